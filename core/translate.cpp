/*
 * Sends text through one replaceable function, which at first only fills placeholders, and builds
 * labels and lists for use inside sentences.
 */
#include "translate.h"

#include <QLocale>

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
  // A placeholder without a value stays in the text as written.
  for (const auto &[name, value] : values) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
  return text;
}

QString translate(const QString &text, const TranslateValues &values) { return current()(text, values); }

// The function must not be empty, since translate calls it unchecked.
void installTranslate(std::function<QString(const QString &, const TranslateValues &)> fn) {
  current() = std::move(fn);
}

QString labelInSentence(const QString &label) { return inSentence(translate(label)); }

QString inSentence(const QString &translatedLabel) {
  return labelsKeepCapitals() ? translatedLabel : QLocale().toLower(translatedLabel);
}

void setLabelsKeepCapitals(bool keep) { labelsKeepCapitals() = keep; }

// Joins from the left, so a, b, c grows as "a", "a, b", "a, b, c"; the translated pattern supplies
// the separator. No items give an empty string.
QString listInSentence(const QStringList &items) {
  QString list = items.value(0);
  for (qsizetype i = 1; i < items.size(); ++i)
    list = translate(QStringLiteral("{list}, {item}"), {{QStringLiteral("list"), list}, {QStringLiteral("item"), items[i]}});
  return list;
}
