/*
 * Loads a translation table from JSON and looks texts up in it. readCatalogue reads the file and
 * hands it to parseCatalogue; translateWith then tries the text itself, next the text with its
 * first number replaced, and finally falls back to the text as given.
 */
#include "catalogue.h"

#include "json.h"

#include <QFile>
#include <QRegularExpression>

Catalogue parseCatalogue(const QByteArray &json) {
  Catalogue catalogue;
  const std::optional<Json> parsed = parseJson(std::string_view(json.constData(), std::size_t(json.size())));
  if (!parsed || !parsed->is_object()) return catalogue;
  for (const auto &[key, value] : parsed->items()) {
    if (!value.is_string()) continue;
    const std::string &text = value.get_ref<const std::string &>();
    if (text.empty()) continue;
    catalogue.insert(QString::fromStdString(key), QString::fromStdString(text));
  }
  return catalogue;
}

Catalogue readCatalogue(const QString &folder, const QString &code) {
  QFile file(folder + QLatin1Char('/') + code + QStringLiteral(".json"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return parseCatalogue(file.readAll());
}

QString translateWith(const Catalogue &catalogue, const QString &text, const TranslateValues &values) {
  const auto found = catalogue.constFind(text);
  if (found != catalogue.constEnd()) return fillPlaceholders(*found, values);
  // Only a text without values can have its number built in already; otherwise the placeholders
  // carry the numbers.
  if (values.empty() && !catalogue.isEmpty()) {
    // ASCII digits only, as the catalogues' keys are written.
    static const QRegularExpression number(QStringLiteral("[0-9][0-9,.]*"));
    const QRegularExpressionMatch match = number.match(text);
    if (match.hasMatch()) {
      QString key = text;
      // "Imported 1,250 rows" is looked up as "Imported {n} rows", and the number goes back into
      // the translation exactly as it was written. Only the first number in the text is replaced.
      key.replace(match.capturedStart(), match.capturedLength(), QStringLiteral("{n}"));
      const auto withNumber = catalogue.constFind(key);
      if (withNumber != catalogue.constEnd()) {
        QString translated = *withNumber;
        return translated.replace(QStringLiteral("{n}"), match.captured());
      }
    }
  }
  return fillPlaceholders(text, values);
}
