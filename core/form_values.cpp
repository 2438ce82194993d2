/*
 * Turns the text typed for one field into the Json value to store, or into a translated message
 * that refuses it. Trimming comes first, then the required check, and a switch on the field type
 * then decides how the text is read and what an empty optional field becomes. The variant's
 * alternative tells the two outcomes apart: Json means accepted, QString refused.
 */
#include "form_values.h"

#include "translate.h"
#include "values.h"

std::variant<Json, QString> readFieldInput(const RecordData &data, const FieldDefinition &field, const QString &input) {
  const QString text = input.trimmed();
  const QString required = translate(QStringLiteral("Required"));
  // A required toggle may stay empty, because empty text reads as false below.
  if (text.isEmpty() && field.required && field.type != FieldType::Toggle) return required;
  switch (field.type) {
  case FieldType::Text:
  case FieldType::Multiline:
  case FieldType::Phone:
  case FieldType::Email: return Json(text.toStdString());
  case FieldType::Number:
  case FieldType::Money:
  case FieldType::Percent: {
    if (text.isEmpty()) return Json(0.0);
    if (auto n = readNumber(text)) return Json(*n);
    return translate(QStringLiteral("Enter a number"));
  }
  case FieldType::Date: {
    if (text.isEmpty()) return Json(nullptr);
    // The length test keeps shorter forms from the parser: 2024-5-1 has eight characters and is
    // refused.
    auto d = text.size() == 10 ? parseStoredDate(Json(text.toStdString())) : std::nullopt;
    if (!d) return translate(QStringLiteral("Enter a date as yyyy-MM-dd"));
    return Json(isoDate(*d).toStdString());
  }
  case FieldType::Choice: {
    if (text.isEmpty()) return Json(nullptr);
    // The option's own spelling is stored, so typing "open" for an option "Open" stores "Open".
    for (const auto &o : field.options)
      if (o.compare(text, Qt::CaseInsensitive) == 0) return Json(o.toStdString());
    return translate(QStringLiteral("Choose one of: {options}"),
                     {{QStringLiteral("options"), listInSentence(field.options)}});
  }
  case FieldType::Ref: {
    if (text.isEmpty()) return Json(nullptr);
    const std::string id = text.toStdString();
    // An id wins over a title. Among records with equal titles, the first in allRecords order is
    // taken.
    if (data.findRecord(field.refTable, id)) return Json(id);
    for (const auto &r : data.allRecords(field.refTable))
      if (recordTitle(data, &r).compare(text, Qt::CaseInsensitive) == 0) return Json(r.id);
    const TableDefinition *target = data.product ? data.product->findTable(field.refTable) : nullptr;
    return translate(QStringLiteral("There is no {what} called {name}"),
                     {{QStringLiteral("what"), target ? labelInSentence(target->singularLabel) : QString()},
                      {QStringLiteral("name"), text}});
  }
  case FieldType::Toggle: {
    const QString t = text.toLower();
    if (t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("on")) return Json(true);
    if (t.isEmpty() || t == QLatin1String("no") || t == QLatin1String("false") || t == QLatin1String("off"))
      return Json(false);
    return translate(QStringLiteral("Enter yes or no"));
  }
  }
  return Json(text.toStdString());
}
