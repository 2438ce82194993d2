#include "translate.h"

namespace {
std::function<QString(const QString &, const TranslateValues &)> &current() {
  static std::function<QString(const QString &, const TranslateValues &)> fn =
      [](const QString &text, const TranslateValues &values) { return fillPlaceholders(text, values); };
  return fn;
}
bool &labelsKeepCapitals() {
  static bool keep = false;
  return keep;
}
} // namespace

QString fillPlaceholders(QString text, const TranslateValues &values) {
  for (const auto &[name, value] : values) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
  return text;
}

QString translate(const QString &text, const TranslateValues &values) { return current()(text, values); }

void installTranslate(std::function<QString(const QString &, const TranslateValues &)> fn) {
  current() = std::move(fn);
}

QString labelInSentence(const QString &label) {
  const QString translated = translate(label);
  return labelsKeepCapitals() ? translated : translated.toLower();
}

void setLabelsKeepCapitals(bool keep) { labelsKeepCapitals() = keep; }
