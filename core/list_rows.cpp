#include "list_rows.h"

#include "translate.h"
#include "values.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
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

// One table's searched values, coded: for the title and for each field, every distinct stored
// value once, and each record's value as its number among them. A display text depends only on
// the stored value (and on the data and the language, which a search reads afresh), so a search
// decides each distinct value once and then reads one number per record and field: a long table
// holds few distinct dates, statuses, amounts and references, and walking every record's values
// was nearly all of a search. The coding follows the table change by change (records added and
// changed are coded again, as the data's log tells); removals and replaced tables code it afresh.
class SearchColumns {
public:
  struct Column {
    std::string key;
    std::vector<Json> values;         // values[0] is nothing: absent, null or empty
    std::vector<std::uint32_t> codes; // by record position
  };

  static std::shared_ptr<const SearchColumns> of(const RecordData &data, const TableDefinition &table) {
    auto it = data.tables.find(table.key);
    if (it == data.tables.end()) return std::make_shared<SearchColumns>(table, RecordTable{}, 0);
    const RecordTable &records = it->second;
    // Revisions are unique across the process, so a table made afresh at the same address is
    // never taken for the one coded before.
    thread_local std::map<std::pair<const RecordTable *, const TableDefinition *>, std::shared_ptr<SearchColumns>> cache;
    if (cache.size() > 32) cache.clear();
    std::shared_ptr<SearchColumns> &entry = cache[{&records, &table}];
    if (entry && entry->m_tableRevision == records.revision()) return entry;
    if (!entry || entry.use_count() > 1 || !entry->follow(data, table, records))
      entry = std::make_shared<SearchColumns>(table, records, data.revision());
    return entry;
  }

  SearchColumns(const TableDefinition &table, const RecordTable &records, quint64 dataRevision)
      : m_tableRevision(records.revision()), m_dataRevision(dataRevision) {
    std::vector<std::string> keys{table.titleKey()};
    for (const auto &f : table.fields) keys.push_back(f.key);
    columns.resize(keys.size());
    m_coders.reserve(keys.size());
    for (std::size_t c = 0; c < keys.size(); ++c) {
      columns[c].key = keys[c];
      columns[c].values.emplace_back();
      m_coders.emplace_back(columns[c].values);
    }
    code(records.records(), 0);
  }

  std::vector<Column> columns; // the title's, then each field's in the table's order

private:
  // Codes the records from position `from` on.
  // Record by record: each record's values are read while they are at hand.
  void code(const std::vector<Record> &records, std::size_t from) {
    for (Column &column : columns) column.codes.resize(records.size());
    std::vector<std::size_t> hints(columns.size(), 0);
    for (std::size_t p = from; p < records.size(); ++p)
      for (std::size_t c = 0; c < columns.size(); ++c)
        columns[c].codes[p] = m_coders[c].code(valueOf(records[p], columns[c].key, hints[c]));
  }

  bool follow(const RecordData &data, const TableDefinition &table, const RecordTable &records) {
    const std::vector<const StoreChange *> changes = data.changesSince(m_dataRevision);
    if (changes.empty()) return false;
    const std::size_t before = columns.front().codes.size();
    std::vector<std::size_t> changed;
    std::size_t added = 0;
    for (const StoreChange *change : changes) {
      if (change->reloaded) return false;
      auto it = change->tables.find(table.key);
      if (it == change->tables.end()) continue;
      const TableChange &tc = it->second;
      if (tc.replaced || !tc.removed.empty()) return false;
      added += tc.added.size();
      for (const std::string &id : tc.changed) {
        const auto position = records.position(id);
        if (!position) return false;
        changed.push_back(*position);
      }
    }
    if (before + added != records.size()) return false;
    const std::vector<Record> &all = records.records();
    for (std::size_t p : changed)
      if (p < before)
        for (std::size_t c = 0; c < columns.size(); ++c) columns[c].codes[p] = m_coders[c].code(valueOf(all[p], columns[c].key));
    code(all, before);
    m_tableRevision = records.revision();
    m_dataRevision = data.revision();
    return true;
  }

  class Coder {
  public:
    explicit Coder(std::vector<Json> &values) : m_values(&values) {}

    std::uint32_t code(const Json *value) {
      if (isEmptyValue(value)) return 0;
      switch (value->type()) {
      case Json::value_t::string: {
        const std::string &text = value->get_ref<const std::string &>();
        auto it = m_texts.find(text);
        if (it != m_texts.end()) return it->second;
        const std::uint32_t code = add(*value);
        m_texts.emplace(m_values->back().get_ref<const std::string &>(), code);
        return code;
      }
      case Json::value_t::number_float: return number(0, value->get<double>(), *value);
      case Json::value_t::number_integer: return number(1, value->get<std::int64_t>(), *value);
      case Json::value_t::number_unsigned: return number(2, value->get<std::uint64_t>(), *value);
      case Json::value_t::boolean: return number(3, value->get<bool>(), *value);
      default: return add(*value); // lists and objects: each its own
      }
    }

  private:
    using NumberKey = std::pair<int, std::uint64_t>;
    struct NumberHash {
      std::size_t operator()(const NumberKey &k) const { return std::hash<std::uint64_t>()(k.second * 31 + std::uint64_t(k.first)); }
    };

    std::uint32_t add(const Json &value) {
      m_values->push_back(value);
      return std::uint32_t(m_values->size() - 1);
    }
    template <typename T> std::uint32_t number(int kind, T v, const Json &value) {
      std::uint64_t bits = 0;
      std::memcpy(&bits, &v, sizeof v);
      auto [it, added] = m_numbers.emplace(NumberKey{kind, bits}, 0);
      if (added) it->second = add(value);
      return it->second;
    }

    std::vector<Json> *m_values;
    std::unordered_map<std::string_view, std::uint32_t> m_texts; // views into the values' own texts
    std::unordered_map<NumberKey, std::uint32_t, NumberHash> m_numbers;
  };

  quint64 m_tableRevision;
  quint64 m_dataRevision; // the data's, when the coding last caught up
  std::vector<Coder> m_coders; // by column
};

using IdSet = std::unordered_set<std::string_view>; // views of the ids of the records searched

// One search over the records of one table: the title and every field's display text, lower-cased,
// must contain the lower-cased needle.
class RecordSearch {
public:
  // followReferences: a reference also matches on the fields of the record it names (one level:
  // that record's own references match on their titles only).
  RecordSearch(const RecordData &data, const TableDefinition &table, const QString &search, bool followReferences = true)
      : m_data(data), m_table(table), m_records(data.allRecords(table.key)), m_columns(SearchColumns::of(data, table)),
        m_needle(search.toLower()), m_followReferences(followReferences) {
    if (std::all_of(m_needle.begin(), m_needle.end(), [](QChar c) { return c.unicode() < 0x80; }))
      m_asciiNeedle = m_needle.toStdString();
    const std::string titleKey = table.titleKey();
    m_searched.reserve(m_columns->columns.size());
    for (std::size_t c = 0; c < m_columns->columns.size(); ++c) {
      const FieldDefinition *field = c == 0 ? fieldByKey(table, titleKey) : &table.fields[c - 1];
      Searched s;
      s.column = &m_columns->columns[c];
      s.title = c == 0;
      s.storedText = showsStoredText(field, s.column->key);
      s.ref = c > 0 && field->type == FieldType::Ref ? field : nullptr;
      s.verdicts.assign(s.column->values.size(), Verdict::Unknown);
      // Nothing shows nothing, and nothing contains a non-empty needle; only a title reads
      // "(untitled)" then.
      if (!s.title) s.verdicts[0] = Verdict::No;
      m_searched.push_back(std::move(s));
    }
  }

  // record: one of the table's stored records.
  bool matches(const Record &record) {
    const std::size_t position = std::size_t(&record - m_records.data());
    for (Searched &s : m_searched)
      if (decided(s, s.column->codes[position])) return true;
    return false;
  }

  // Drops the rows (stored records of the table) that do not match, column by column: each pass
  // reads one array of codes in order.
  void keepMatching(std::vector<const Record *> &rows) {
    std::vector<std::uint32_t> positions(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) positions[i] = std::uint32_t(rows[i] - m_records.data());
    std::vector<char> found(rows.size(), 0);
    for (Searched &s : m_searched) {
      const std::uint32_t *codes = s.column->codes.data();
      for (std::size_t i = 0; i < rows.size(); ++i)
        if (!found[i]) found[i] = decided(s, codes[positions[i]]);
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (found[i]) rows[kept++] = rows[i];
    rows.resize(kept);
  }

  bool titleMatches(const Record &record) {
    Searched &title = m_searched.front();
    return decided(title, title.column->codes[std::size_t(&record - m_records.data())]);
  }

private:
  enum class Verdict : char { Unknown, Yes, No };
  struct Searched {
    const SearchColumns::Column *column = nullptr;
    bool title = false;
    bool storedText = false;
    const FieldDefinition *ref = nullptr;
    std::vector<Verdict> verdicts; // by code
  };

  bool decided(Searched &s, std::uint32_t code) {
    Verdict &v = s.verdicts[code];
    if (v == Verdict::Unknown) v = decide(s, s.column->values[code]) ? Verdict::Yes : Verdict::No;
    return v == Verdict::Yes;
  }

  bool decide(const Searched &s, const Json &value) {
    if (s.ref && value.is_string()) {
      const IdSet &matching = titlesMatching(s.ref->refTable);
      return matching.count(value.get_ref<const std::string &>()) > 0;
    }
    // A stored text shown as it is, matched on its UTF-8 bytes when plain ASCII. A needle that is
    // not plain ASCII after lower-casing can never be found in plain ASCII text.
    if (s.storedText && value.is_string()) {
      const std::string &text = value.get_ref<const std::string &>();
      if (!text.empty() && std::none_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return m_asciiNeedle && containsAsciiLowered(text.data(), text.size(), m_asciiNeedle->data(), m_asciiNeedle->size());
    }
    // The display text of a record holding only this value: it depends on nothing else.
    Record alone{m_table.key, {}, Json::object()};
    if (!value.is_null()) alone.values[s.column->key] = value;
    return containsLowered(s.title ? recordTitle(m_data, &alone) : displayText(m_data, alone, s.column->key), m_needle);
  }

  // A reference shows the title of the record it names, and a person looking for a job card
  // types what they know of that record (its owner, phone or model): the records of the named
  // table that match are found once, and each reference is then one look-up among those few.
  const IdSet &titlesMatching(const std::string &tableKey) {
    auto it = m_titlesMatching.find(tableKey);
    if (it != m_titlesMatching.end()) return it->second;
    IdSet ids;
    if (const TableDefinition *named = m_data.product ? m_data.product->findTable(tableKey) : nullptr) {
      RecordSearch inner(m_data, *named, m_needle, false);
      for (const Record &target : m_data.allRecords(tableKey))
        if (m_followReferences ? inner.matches(target) : inner.titleMatches(target)) ids.insert(target.id);
    }
    return m_titlesMatching.emplace(tableKey, std::move(ids)).first->second;
  }

  const RecordData &m_data;
  const TableDefinition &m_table;
  const std::vector<Record> &m_records;
  const std::shared_ptr<const SearchColumns> m_columns;
  const QString m_needle;
  std::optional<std::string> m_asciiNeedle;
  const bool m_followReferences;
  std::vector<Searched> m_searched;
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
    RecordSearch(data, table, search).keepMatching(rows);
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
