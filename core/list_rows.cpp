#include "list_rows.h"

#include "translate.h"
#include "values.h"

#include <algorithm>

const FieldDefinition *filterField(const TableDefinition &table) {
  for (const auto &f : table.fields)
    if (f.type == FieldType::Choice) return &f;
  return nullptr;
}

std::vector<const Record *> listRecords(const RecordData &data, const TableDefinition &table,
                                        const QString &search, const QString &filter) {
  const auto &records = data.allRecords(table.key);
  std::vector<const Record *> rows;
  rows.reserve(records.size());
  for (const auto &r : records) rows.push_back(&r);
  if (table.newestFirst) std::reverse(rows.begin(), rows.end());

  const FieldDefinition *ff = filterField(table);
  if (ff && !filter.isEmpty()) {
    const std::string wanted = filter.toStdString();
    std::erase_if(rows, [&](const Record *r) { return !valueIs(*r, ff->key, wanted); });
  }
  if (!search.isEmpty()) {
    const QString needle = search.toLower();
    auto matches = [&](const QString &text) { return text.contains(needle, Qt::CaseSensitive) || text.toLower().contains(needle); };
    std::erase_if(rows, [&](const Record *r) {
      if (matches(recordTitle(data, r))) return false;
      for (const auto &f : table.fields)
        if (matches(displayText(data, *r, f.key))) return false;
      return true;
    });
  }
  return rows;
}

QStringList rowSubtitle(const RecordData &data, const TableDefinition &table, const Record &record) {
  QStringList parts;
  for (const auto &f : table.fields) {
    if (!f.showInList) continue;
    const QString text = displayText(data, record, f.key);
    if (!text.isEmpty()) parts << text;
  }
  const MoneyFormat money = moneyFormatOf(data);
  for (const auto &c : table.computedColumns) {
    if (!c.showInList || !c.compute) continue;
    const QString value = computedText(c.compute(record, data), c.isMoney, money);
    if (!value.isEmpty()) parts << translate(c.label) + QStringLiteral(": ") + value;
  }
  return parts;
}

std::optional<StatusBadge> recordBadge(const RecordData &data, const TableDefinition &table, const Record &record) {
  if (!table.badge) return std::nullopt;
  return table.badge(record, data);
}

std::vector<const TableDefinition *> childTables(const ProductDefinition &product, const TableDefinition &table) {
  std::vector<const TableDefinition *> out;
  for (const auto &t : product.tables) {
    if (!t.parentField) continue;
    const FieldDefinition *f = fieldByKey(t, *t.parentField);
    if (f && f->type == FieldType::Ref && f->refTable == table.key) out.push_back(&t);
  }
  return out;
}

std::vector<const Record *> childRecords(const RecordData &data, const TableDefinition &childTable,
                                         const Record &parent) {
  auto rows = data.recordsWhere(childTable.key, *childTable.parentField, Json(parent.id));
  if (childTable.newestFirst)
    std::stable_sort(rows.begin(), rows.end(), [](const Record *a, const Record *b) {
      return textValue(*a, "number") > textValue(*b, "number");
    });
  return rows;
}
