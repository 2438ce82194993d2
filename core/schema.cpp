/*
 * Answers questions about a product's description: how a field type is treated, and which table or
 * field a key names. Lookups scan in declared order, so the first match wins, and return pointers
 * into the definition's own vectors, valid only while those stay in place.
 */
#include "schema.h"

#include <stdexcept>

bool isTextLike(FieldType type) {
  switch (type) {
  case FieldType::Text:
  case FieldType::Multiline:
  case FieldType::Number:
  case FieldType::Money:
  case FieldType::Percent:
  case FieldType::Phone:
  case FieldType::Email: return true;
  // Date, choice, reference and toggle end here, as does a type added to the enum but not listed
  // above.
  default: return false;
  }
}

FieldDefinition makeField(std::string key, const char *label, FieldType type, bool required, bool showInList) {
  FieldDefinition f;
  f.key = std::move(key);
  f.label = QString::fromUtf8(label);
  f.type = type;
  f.required = required;
  f.showInList = showInList;
  return f;
}

FieldDefinition makeRefField(std::string key, const char *label, std::string refTable, bool required,
                             bool showInList) {
  FieldDefinition f = makeField(std::move(key), label, FieldType::Ref, required, showInList);
  f.refTable = std::move(refTable);
  return f;
}

bool isNumeric(FieldType type) {
  return type == FieldType::Number || type == FieldType::Money || type == FieldType::Percent;
}

// The key need not be in fields: a numbered table can give "number" without such a field, and a
// table with no title field, prefix or fields gives an empty key.
std::string TableDefinition::titleKey() const {
  if (titleField) return *titleField;
  if (numberPrefix) return "number";
  return fields.empty() ? std::string() : fields.front().key;
}

const TableDefinition *ProductDefinition::findTable(std::string_view key) const {
  for (const auto &t : tables)
    if (t.key == key) return &t;
  return nullptr;
}

const TableDefinition &ProductDefinition::tableByKey(std::string_view key) const {
  if (auto t = findTable(key)) return *t;
  throw std::logic_error("unknown table " + std::string(key));
}

const FieldDefinition *fieldByKey(const TableDefinition &table, std::string_view key) {
  for (const auto &f : table.fields)
    if (f.key == key) return &f;
  return nullptr;
}
