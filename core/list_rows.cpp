#include "list_rows.h"

#include "translate.h"
#include "values.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <map>
#include <unordered_map>
#include <unordered_set>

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

// The stored text itself when a field shows its stored text unchanged, so a search can look at the
// UTF-8 bytes without building a display text first.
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

// Whether plain ASCII text contains the lower-cased needle, ignoring ASCII case; none when the text
// is not plain ASCII and needs the full comparison. A needle that is not plain ASCII after
// lower-casing can never be found in plain ASCII text.
std::optional<bool> asciiContains(std::string_view text, const std::optional<std::string> &asciiNeedle) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
  if (!asciiNeedle) return false;
  const std::string &p = *asciiNeedle;
  const std::size_t n = text.size(), m = p.size();
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
  for (std::size_t i = 0; i + m <= n; ++i) {
    std::size_t j = 0;
    while (j < m && lower(text[i + j]) == p[j]) ++j;
    if (j == m) return true;
  }
  return false;
}

// Finds a member by key, trying first where the previous record kept it: records of one table are
// nearly always written with their members in the same order, so a search of thousands of
// records finds each field at once instead of comparing keys member by member.
const Json *memberAt(const Record &record, const std::string &key, std::size_t &hint) {
  if (!record.values.is_object()) return nullptr;
  const auto &members = record.values.get_ref<const Json::object_t &>();
  if (hint < members.size()) {
    const auto at = members.begin() + std::ptrdiff_t(hint);
    if (at->first == key) return &at->second;
  }
  std::size_t i = 0;
  for (auto it = members.begin(); it != members.end(); ++it, ++i)
    if (it->first == key) {
      hint = i;
      return &it->second;
    }
  return nullptr;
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
    std::optional<std::string> asciiNeedle;
    if (std::all_of(needle.begin(), needle.end(), [](QChar c) { return c.unicode() < 0x80; }))
      asciiNeedle = needle.toStdString();
    // A stored text shown as it is, matched without building its display text when plain ASCII.
    auto storedTextMatches = [&](const Json *value, const auto &slow) {
      if (value && value->is_string()) {
        const std::string &text = value->get_ref<const std::string &>();
        if (!text.empty())
          if (auto found = asciiContains(text, asciiNeedle)) return *found;
      }
      return slow();
    };
    // A reference shows the title of the record it names, so the records of the named table whose
    // titles match are found once, and each reference is then one look-up among those few.
    std::map<std::string, std::unordered_set<std::string_view>, std::less<>> matchingTitles;
    auto titleMatchesOf = [&](const std::string &tableKey) -> const std::unordered_set<std::string_view> & {
      auto it = matchingTitles.find(tableKey);
      if (it != matchingTitles.end()) return it->second;
      std::unordered_set<std::string_view> ids;
      if (const TableDefinition *named = data.product ? data.product->findTable(tableKey) : nullptr) {
        const std::string key = named->titleKey();
        const bool storedText = showsStoredText(fieldByKey(*named, key), key);
        std::size_t hint = 0;
        for (const Record &target : data.allRecords(tableKey)) {
          auto slow = [&] { return containsLowered(recordTitle(data, &target), needle); };
          if (storedText ? storedTextMatches(memberAt(target, key, hint), slow) : slow()) ids.insert(target.id);
        }
      }
      return matchingTitles.emplace(tableKey, std::move(ids)).first->second;
    };
    struct Searched {
      const std::string *key;
      bool storedText;
      const std::unordered_set<std::string_view> *matchingRefs;
      std::size_t hint = 0;
      FieldVerdicts verdicts;
    };
    const std::string titleKey = table.titleKey();
    Searched title{&titleKey, showsStoredText(fieldByKey(table, titleKey), titleKey), nullptr, 0, {}};
    std::vector<Searched> fields;
    fields.reserve(table.fields.size());
    for (const auto &f : table.fields)
      fields.push_back({&f.key, showsStoredText(&f, f.key),
                        f.type == FieldType::Ref ? &titleMatchesOf(f.refTable) : nullptr, 0, {}});
    std::erase_if(rows, [&](const Record *r) {
      const Json *titleValue = memberAt(*r, titleKey, title.hint);
      auto titleSlow = [&] { return containsLowered(recordTitle(data, r), needle); };
      if (title.storedText ? storedTextMatches(titleValue, titleSlow) : title.verdicts.matches(titleValue, titleSlow))
        return false;
      for (Searched &f : fields) {
        const Json *value = memberAt(*r, *f.key, f.hint);
        // Missing and empty values show nothing, and nothing contains a non-empty needle.
        if (!value || value->is_null() || (value->is_string() && value->get_ref<const std::string &>().empty()))
          continue;
        if (f.matchingRefs) {
          if (f.matchingRefs->empty()) continue;
          if (value->is_string()) {
            if (f.matchingRefs->count(std::string_view(value->get_ref<const std::string &>()))) return false;
            continue;
          }
        }
        auto slow = [&] { return containsLowered(displayText(data, *r, *f.key), needle); };
        if (f.storedText ? storedTextMatches(value, slow) : f.verdicts.matches(value, slow)) return false;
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
