#include "list_rows.h"

#include "translate.h"
#include "values.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace {

// Whether the lower-cased text contains the (lower-cased) needle. Plain ASCII texts, nearly all of
// them, are compared in place: lower-casing a copy of every field of every record was most of the
// cost of a search.
bool containsLowered(const QString &text, const QString &needle) {
  const char16_t *t = reinterpret_cast<const char16_t *>(text.constData());
  const qsizetype n = text.size();
  for (qsizetype i = 0; i < n; ++i)
    if (t[i] >= 0x80) return text.contains(needle, Qt::CaseSensitive) || text.toLower().contains(needle);
  const char16_t *p = reinterpret_cast<const char16_t *>(needle.constData());
  const qsizetype m = needle.size();
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
  for (qsizetype i = 0; i + m <= n; ++i) {
    qsizetype j = 0;
    while (j < m && lower(t[i + j]) == p[j]) ++j;
    if (j == m) return true;
  }
  return false;
}

// One search's verdicts for one field, by stored value. A display text depends only on the stored
// value (and on the data and the language, which stay as they are during one search), and most
// values repeat across records (dates, statuses, amounts, references), so each distinct value is
// formatted and compared once per search. A field whose values hardly repeat stops being
// remembered, so it costs no more than before.
class FieldVerdicts {
public:
  template <typename Decide> bool matches(const Json *value, const Decide &decide) {
    if (!m_on || !value) return decide();
    if (++m_lookups == 256 && m_hits * 4 < m_lookups) {
      m_on = false;
      m_texts = {};
      m_numbers = {};
      return decide();
    }
    switch (value->type()) {
    case Json::value_t::string: return remembered(m_texts, std::string_view(value->get_ref<const std::string &>()), decide);
    case Json::value_t::number_float: return remembered(m_numbers, numberKey(0, value->get<double>()), decide);
    case Json::value_t::number_integer: return remembered(m_numbers, numberKey(1, value->get<std::int64_t>()), decide);
    case Json::value_t::number_unsigned: return remembered(m_numbers, numberKey(2, value->get<std::uint64_t>()), decide);
    case Json::value_t::boolean: return remembered(m_numbers, numberKey(3, value->get<bool>()), decide);
    case Json::value_t::null: return remembered(m_numbers, numberKey(4, 0), decide);
    default: return decide();
    }
  }

private:
  using NumberKey = std::pair<int, std::uint64_t>;
  struct NumberHash {
    std::size_t operator()(const NumberKey &k) const { return std::hash<std::uint64_t>()(k.second * 31 + std::uint64_t(k.first)); }
  };
  template <typename T> static NumberKey numberKey(int kind, T v) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof v);
    return {kind, bits};
  }
  template <typename Map, typename Key, typename Decide> bool remembered(Map &map, const Key &key, const Decide &decide) {
    auto it = map.find(key);
    if (it != map.end()) {
      ++m_hits;
      return it->second;
    }
    const bool verdict = decide();
    map.emplace(key, verdict);
    return verdict;
  }

  bool m_on = true;
  int m_lookups = 0;
  int m_hits = 0;
  std::unordered_map<std::string_view, bool> m_texts; // views into the records searched
  std::unordered_map<NumberKey, bool, NumberHash> m_numbers;
};

} // namespace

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
    const std::string titleKey = table.titleKey();
    FieldVerdicts titleVerdicts;
    std::vector<FieldVerdicts> fieldVerdicts(table.fields.size());
    std::erase_if(rows, [&](const Record *r) {
      if (titleVerdicts.matches(valueOf(*r, titleKey),
                                [&] { return containsLowered(recordTitle(data, r), needle); }))
        return false;
      for (std::size_t i = 0; i < table.fields.size(); ++i) {
        const std::string &key = table.fields[i].key;
        if (fieldVerdicts[i].matches(valueOf(*r, key),
                                     [&] { return containsLowered(displayText(data, *r, key), needle); }))
          return false;
      }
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
