#include "list_rows.h"

#include "translate.h"
#include "values.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// Whether text contains the lower-cased needle, upper-case ASCII letters of the text read as
// lower case. Callers make sure the text is plain ASCII, so that is all lower-casing does to it.
template <typename Char, typename NeedleChar>
bool containsAsciiLowered(const Char *text, std::size_t n, const NeedleChar *needle, std::size_t m) {
  auto lower = [](Char c) { return c >= Char('A') && c <= Char('Z') ? Char(c + 32) : c; };
  for (std::size_t i = 0; i + m <= n; ++i) {
    std::size_t j = 0;
    while (j < m && lower(text[i + j]) == Char(needle[j])) ++j;
    if (j == m) return true;
  }
  return false;
}

// Whether the lower-cased text contains the (lower-cased) needle. Plain ASCII texts, nearly all of
// them, are compared in place: lower-casing a copy of every field of every record was most of the
// cost of a search.
bool containsLowered(const QString &text, const QString &needle) {
  const char16_t *t = reinterpret_cast<const char16_t *>(text.constData());
  const std::size_t n = std::size_t(text.size());
  for (std::size_t i = 0; i < n; ++i)
    if (t[i] >= 0x80) return text.contains(needle, Qt::CaseSensitive) || text.toLower().contains(needle);
  return containsAsciiLowered(t, n, reinterpret_cast<const char16_t *>(needle.constData()), std::size_t(needle.size()));
}

// Whether a field shows its stored text unchanged, so a search can look at the UTF-8 bytes
// without building a display text first.
bool showsStoredText(const FieldDefinition *field, std::string_view key) {
  if (key == "number") return true;
  if (!field) return false;
  switch (field->type) {
  case FieldType::Text:
  case FieldType::Multiline:
  case FieldType::Phone:
  case FieldType::Email: return true;
  default: return false;
  }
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

using IdSet = std::unordered_set<std::string_view>; // views of the ids of the records searched

// One search over the records of one table: the title and every field's display text, lower-cased,
// must contain the lower-cased needle.
class RecordSearch {
public:
  // followReferences: a reference also matches on the fields of the record it names (one level:
  // that record's own references match on their titles only).
  RecordSearch(const RecordData &data, const TableDefinition &table, const QString &search, bool followReferences = true)
      : m_data(data), m_needle(search.toLower()), m_titleKey(table.titleKey()), m_followReferences(followReferences) {
    if (std::all_of(m_needle.begin(), m_needle.end(), [](QChar c) { return c.unicode() < 0x80; }))
      m_asciiNeedle = m_needle.toStdString();
    m_title = {&m_titleKey, showsStoredText(fieldByKey(table, m_titleKey), m_titleKey), nullptr};
    m_fields.reserve(table.fields.size());
    for (const auto &f : table.fields)
      m_fields.push_back({&f.key, showsStoredText(&f, f.key), f.type == FieldType::Ref ? &titlesMatching(f.refTable) : nullptr});
  }

  bool matches(const Record &record) {
    const Json *title = valueOf(record, m_titleKey, m_title.hint);
    auto titleText = [&] { return containsLowered(recordTitle(m_data, &record), m_needle); };
    if (m_title.storedText ? storedTextMatches(title, titleText) : m_title.verdicts.matches(title, titleText))
      return true;
    for (Searched &f : m_fields) {
      const Json *value = valueOf(record, *f.key, f.hint);
      // Empty values show nothing, and nothing contains a non-empty needle.
      if (isEmptyValue(value)) continue;
      if (f.matchingRefs) {
        if (f.matchingRefs->empty()) continue;
        if (value->is_string()) {
          if (f.matchingRefs->count(value->get_ref<const std::string &>())) return true;
          continue;
        }
      }
      auto text = [&] { return containsLowered(displayText(m_data, record, *f.key), m_needle); };
      if (f.storedText ? storedTextMatches(value, text) : f.verdicts.matches(value, text)) return true;
    }
    return false;
  }

private:
  struct Searched {
    const std::string *key;
    bool storedText;
    const IdSet *matchingRefs; // for a reference: the ids of the named records whose titles match
    std::size_t hint = 0;
    FieldVerdicts verdicts{};
  };

  // A stored text shown as it is, matched on its UTF-8 bytes when plain ASCII. A needle that is not
  // plain ASCII after lower-casing can never be found in plain ASCII text.
  template <typename Slow> bool storedTextMatches(const Json *value, const Slow &slow) const {
    if (isEmptyValue(value) || !value->is_string()) return slow();
    const std::string &text = value->get_ref<const std::string &>();
    if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
      return slow();
    return m_asciiNeedle && containsAsciiLowered(text.data(), text.size(), m_asciiNeedle->data(), m_asciiNeedle->size());
  }

  // A reference shows the title of the record it names, and a person looking for a job card
  // types what they know of that record (its owner, phone or model): the records of the named
  // table that match are found once, and each reference is then one look-up among those few.
  const IdSet &titlesMatching(const std::string &tableKey) {
    auto it = m_titlesMatching.find(tableKey);
    if (it != m_titlesMatching.end()) return it->second;
    IdSet ids;
    if (const TableDefinition *named = m_data.product ? m_data.product->findTable(tableKey) : nullptr) {
      if (m_followReferences) {
        RecordSearch inner(m_data, *named, m_needle, false);
        for (const Record &target : m_data.allRecords(tableKey))
          if (inner.matches(target)) ids.insert(target.id);
      } else {
        const std::string key = named->titleKey();
        const bool storedText = showsStoredText(fieldByKey(*named, key), key);
        std::size_t hint = 0;
        for (const Record &target : m_data.allRecords(tableKey)) {
          auto titleText = [&] { return containsLowered(recordTitle(m_data, &target), m_needle); };
          if (storedText ? storedTextMatches(valueOf(target, key, hint), titleText) : titleText()) ids.insert(target.id);
        }
      }
    }
    return m_titlesMatching.emplace(tableKey, std::move(ids)).first->second;
  }

  const RecordData &m_data;
  const QString m_needle;
  std::optional<std::string> m_asciiNeedle;
  const std::string m_titleKey;
  const bool m_followReferences;
  Searched m_title{};
  std::vector<Searched> m_fields;
  std::map<std::string, IdSet, std::less<>> m_titlesMatching;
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
    RecordSearch matching(data, table, search);
    std::erase_if(rows, [&](const Record *r) { return !matching.matches(*r); });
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
  const FieldDefinition *parentField = fieldByKey(childTable, *childTable.parentField);
  return parentField ? referringRecords(data, childTable, *parentField, parent) : std::vector<const Record *>{};
}

std::vector<std::pair<const TableDefinition *, const FieldDefinition *>> referringTables(const ProductDefinition &product,
                                                                                         const TableDefinition &table) {
  std::vector<std::pair<const TableDefinition *, const FieldDefinition *>> out;
  for (const auto &t : product.tables)
    for (const auto &f : t.fields)
      if (f.type == FieldType::Ref && f.refTable == table.key && !(t.parentField && *t.parentField == f.key))
        out.emplace_back(&t, &f);
  return out;
}

std::vector<const Record *> referringRecords(const RecordData &data, const TableDefinition &table,
                                             const FieldDefinition &field, const Record &record) {
  auto rows = data.recordsWhere(table.key, field.key, Json(record.id));
  if (table.newestFirst)
    std::stable_sort(rows.begin(), rows.end(), [](const Record *a, const Record *b) {
      return textValue(*a, "number") > textValue(*b, "number");
    });
  return rows;
}
