/*
 * Keeps the records of a product in memory, one RecordTable per table key, and turns every batch
 * of changes into a description of what changed. A RecordTable holds records, their cached JSON
 * texts and an id index that must agree on positions, so its changing methods update the three
 * together. RecordData adds ids, running numbers, settings and counters on top. Single edits go
 * through addRecord, putRecord and removeRecord, which only move the revision; apply takes a whole
 * batch and also logs it. Readers compare revisions and ask changesSince for the logged steps
 * between them.
 */
#include "record_data.h"

#include "clock.h"
#include "schema.h"
#include "translate.h"
#include "user_error.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <unordered_set>

// Writes the id first, then the values in their own order, straight into one string without
// building a JSON object. A record without values gives just the id in braces.
std::string recordText(const Record &record) {
  std::string out;
  out.reserve(64 + record.values.size() * 24);
  out += "{\"id\":";
  appendJsonString(out, record.id);
  for (auto it = record.values.begin(); it != record.values.end(); ++it) {
    out.push_back(',');
    appendJsonString(out, it.key());
    out.push_back(':');
    appendJsonText(out, it.value());
  }
  out.push_back('}');
  return out;
}

// The pointer leads into m_records, so adding or removing records can leave it dangling.
const Record *RecordTable::find(std::string_view id) const {
  const auto at = position(id);
  return at ? &m_records[*at] : nullptr;
}

std::optional<std::size_t> RecordTable::position(std::string_view id) const { return m_index.find(id, ids()); }

// A known id is overwritten at its old position, so the stored order holds; a new one goes to the
// end. The returned reference lasts only until the table next adds or removes records.
Record &RecordTable::put(Record record, std::string text) {
  m_revision.bump();
  const auto found = position(record.id);
  const std::size_t at = found ? *found : m_records.size();
  if (found) {
    m_records[at] = std::move(record);
  } else {
    m_records.push_back(std::move(record));
    // The record is appended first because the index is given the new size and the ids with the
    // new one among them.
    m_index.insert(at, m_records.size(), ids());
  }
  // Texts past the end of m_texts are made when first needed, so a load keeps no empty ones.
  if (at < m_texts.size()) {
    // An empty text is stored too: it wipes the text of the old values, and storedText then makes
    // a new one.
    m_texts[at] = std::move(text);
  } else if (!text.empty()) {
    // With 5 records and 2 texts, a text for position 5 first grows m_texts to 5 with empty
    // entries, then lands at 5.
    m_texts.resize(at);
    m_texts.push_back(std::move(text));
  }
  return m_records[at];
}

bool RecordTable::remove(std::string_view id) {
  const auto found = position(id);
  if (!found) return false;
  m_revision.bump();
  const std::size_t at = *found;
  // Done before the erase, while positions and the viewed id are still valid. When the index
  // reports false it is rebuilt below, after the record has gone.
  const bool indexed = m_index.remove({{at, m_records[at].id}}, m_records.size());
  m_records.erase(m_records.begin() + std::ptrdiff_t(at));
  if (at < m_texts.size()) m_texts.erase(m_texts.begin() + std::ptrdiff_t(at));
  if (!indexed) m_index.rebuild(m_records.size(), ids());
  return true;
}

// Returns the ids really removed, in the caller's order; unknown ids are skipped. If none is
// found, the revision stays as it was.
std::vector<std::string> RecordTable::removeAll(const std::vector<std::string> &ids) {
  std::vector<std::pair<std::size_t, const std::string *>> found;
  for (const auto &id : ids)
    if (const auto at = position(id)) found.emplace_back(*at, &id);
  std::vector<std::string> removed;
  if (found.empty()) return removed;
  // An id listed twice goes once, reported where it was first listed.
  std::stable_sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  // Sorting has put equal positions side by side, so this leaves each position once, in ascending
  // order, as the compaction below needs.
  found.erase(std::unique(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first == b.first; }),
              found.end());
  std::vector<char> listed(m_records.size(), 0);
  for (const auto &[at, id] : found) listed[at] = 1;
  // Clearing the mark at the first hit drops repeats: for c, a, c the result is c, a.
  for (const auto &id : ids)
    if (const auto at = position(id); at && listed[*at]) {
      listed[*at] = 0;
      removed.push_back(id);
    }
  m_revision.bump();
  std::vector<std::pair<std::size_t, std::string_view>> gone;
  gone.reserve(found.size());
  // These are views of ids inside m_records, so the index must be finished with them before any
  // record moves.
  for (const auto &[at, id] : found) gone.emplace_back(at, m_records[at].id);
  const bool indexed = m_index.remove(gone, m_records.size());
  if (m_texts.size() < m_records.size()) m_texts.resize(m_records.size());
  // One compaction and at most one re-index, however many records go.
  std::size_t write = found.front().first, next = 0;
  // With A B C D E and positions 1 and 3 going, C moves to 1 and E to 2, and the size becomes 3.
  // The first position read is always a removed one, so write stays behind read and no record is
  // moved onto itself.
  for (std::size_t read = found.front().first; read < m_records.size(); ++read) {
    if (next < found.size() && found[next].first == read) {
      ++next;
      continue;
    }
    m_records[write] = std::move(m_records[read]);
    m_texts[write] = std::move(m_texts[read]);
    ++write;
  }
  m_records.resize(write);
  m_texts.resize(write);
  // The parameter named ids hides the member function, hence this->.
  if (!indexed) m_index.rebuild(m_records.size(), this->ids());
  return removed;
}

void RecordTable::reserve(std::size_t n) {
  m_records.reserve(n);
  m_index.rebuild(m_records.size(), ids(), n);
}

std::vector<Record> RecordTable::takeRecords() {
  m_revision.bump();
  m_index.clear();
  m_texts.clear();
  std::vector<Record> records = std::move(m_records);
  m_records.clear();
  return records;
}

// Makes the text on first request and keeps it until put replaces it. The position must be below
// the number of records; it is not checked.
const std::string &RecordTable::storedText(std::size_t position) const {
  if (m_texts.size() < m_records.size()) m_texts.resize(m_records.size());
  std::string &text = m_texts[position];
  if (text.empty()) text = recordText(m_records[position]);
  return text;
}

// One counter for the whole process, usable from several threads; the first value given out is 1.
quint64 nextRevision() {
  static std::atomic<quint64> counter{0};
  return ++counter;
}

// Follows the log as a chain. With steps 10 to 14 and 14 to 17 and a present revision of 17,
// asking from 10 gives both and from 14 the second. Asking from 12, or after a later edit outside
// apply, gives nothing because the chain misses the target. An empty result therefore means either
// no change or an unknown one: compare revisions to tell them apart. The pointers lead into m_log,
// which drops old entries.
std::vector<const StoreChange *> RecordData::changesSince(quint64 revision) const {
  std::vector<const StoreChange *> out;
  const quint64 target = this->revision();
  for (const auto &logged : m_log) {
    if (logged.from != revision) continue;
    out.push_back(&logged.change);
    revision = logged.to;
  }
  if (revision != target) out.clear();
  return out;
}

// Tables can be changed directly through tableRecords, so their own revisions count as well.
quint64 RecordData::revision() const {
  quint64 latest = m_revision.value();
  for (const auto &[key, table] : tables) latest = std::max(latest, table.revision());
  return latest;
}

// Creates the table when it is missing, unlike allRecords and findRecord, which leave the data
// untouched.
RecordTable &RecordData::tableRecords(std::string_view tableKey) {
  auto it = tables.find(tableKey);
  if (it == tables.end()) it = tables.emplace(std::string(tableKey), RecordTable()).first;
  return it->second;
}

const std::vector<Record> &RecordData::allRecords(std::string_view tableKey) const {
  static const std::vector<Record> none;
  auto it = tables.find(tableKey);
  return it == tables.end() ? none : it->second.records();
}

const Record *RecordData::findRecord(std::string_view tableKey, std::string_view id) const {
  auto it = tables.find(tableKey);
  return it == tables.end() ? nullptr : it->second.find(id);
}

std::vector<const Record *> RecordData::recordsWhere(std::string_view tableKey, std::string_view fieldKey,
                                                     const Json &value) const {
  std::vector<const Record *> out;
  const std::string key(fieldKey);
  for (const auto &r : allRecords(tableKey)) {
    auto it = r.values.find(key);
    // A record without the field never matches, not even when null is sought.
    if (it == r.values.end()) continue;
    const Json &v = *it;
    // Numbers compare as doubles, so 5 matches 5.0, but the text "5" does not match the number 5.
    const bool equal = (v.is_string() && value.is_string())   ? v.get_ref<const std::string &>() ==
                                                                  value.get_ref<const std::string &>()
                       : (v.is_number() && value.is_number()) ? v.get<double>() == value.get<double>()
                                                              : v == value;
    if (equal) out.push_back(&r);
  }
  return out;
}

namespace {
// Digits come out lowest first and are reversed at the end: 36 gives "10" and 1295 gives "zz".
std::string base36(quint64 v) {
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  if (v == 0) return "0";
  std::string s;
  while (v) {
    s.push_back(digits[v % 36]);
    v /= 36;
  }
  std::reverse(s.begin(), s.end());
  return s;
}

std::string prefixOf(const ProductDefinition *product, std::string_view tableKey) {
  if (product)
    if (auto t = product->findTable(tableKey); t && t->numberPrefix) return t->numberPrefix->toStdString();
  return {};
}
} // namespace

std::string recordIdFor(qint64 micros, qint64 sequence) {
  return base36(quint64(micros)) + base36(quint64(sequence));
}

// Pads to four digits but never cuts: with prefix "A-", 7 gives "A-0007" and 12345 gives
// "A-12345".
std::string formatNumber(std::string_view prefix, qint64 counter) {
  std::string digits = std::to_string(counter);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return std::string(prefix) + digits;
}

// The reverse of formatNumber: "A-0012" gives 12. A wrong prefix, no digits after it, or a value
// too large for qint64 gives none.
std::optional<qint64> numberCounter(std::string_view prefix, std::string_view number) {
  if (number.size() <= prefix.size() || number.substr(0, prefix.size()) != prefix) return std::nullopt;
  const std::string_view digits = number.substr(prefix.size());
  // from_chars alone would accept a minus sign.
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  qint64 value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The two parts are joined without a separator, so different pairs can give the same text: 1 and
// 36 give "110", as do 37 and 0. The loop takes the next sequence value until the id is free in
// the table; with an empty table key nothing is checked.
std::string RecordData::newRecordId(std::string_view tableKey) {
  const qint64 micros = Clock::nowMicros();
  std::string id;
  do {
    id = recordIdFor(micros, idSequence++);
  } while (!tableKey.empty() && findRecord(tableKey, id));
  return id;
}

qint64 RecordData::counter(std::string_view name) const {
  auto it = counters.find(name);
  return it == counters.end() ? 0 : it->second;
}

void RecordData::setCounter(std::string_view name, qint64 value) {
  // No new revision: nothing is derived from the counters, and a number taken for a new record
  // must not make every index rebuild.
  if (auto it = counters.find(name); it != counters.end()) it->second = value;
  else counters.emplace(std::string(name), value);
}

std::size_t counterLimit(const ProductDefinition &product) { return (product.tables.size() + 2) * 16; }

std::optional<qint64> counterFromJson(const Json &value) {
  if (!value.is_number()) return std::nullopt;
  // Unsigned values come first because is_number_integer is true for them too, and the largest do
  // not fit in qint64.
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    if (v > std::uint64_t(std::numeric_limits<qint64>::max())) return std::nullopt;
    return qint64(v);
  }
  if (value.is_number_integer()) return value.get<qint64>();
  // Fractions are cut towards zero, so 12.9 gives 12. The bound lies just under the qint64 limit,
  // which keeps the cast defined.
  const double v = std::trunc(value.get<double>());
  if (!std::isfinite(v) || std::fabs(v) > 9.0e18) return std::nullopt;
  return qint64(v);
}

// Numbers that do not fit the table's present prefix are ignored; with none left the result is 0.
qint64 RecordData::highestStoredNumber(std::string_view tableKey) const {
  const std::string prefix = prefixOf(product, tableKey);
  qint64 highest = 0;
  for (const auto &r : allRecords(tableKey)) {
    const Json *v = nullptr;
    if (auto it = r.values.find("number"); it != r.values.end()) v = &*it;
    if (!v || !v->is_string()) continue;
    if (auto n = numberCounter(prefix, v->get_ref<const std::string &>()); n && *n > highest) highest = *n;
  }
  return highest;
}

std::string RecordData::nextNumber(std::string_view tableKey) {
  // A counters document that was lost or damaged must never hand out a number a second time.
  const qint64 highest = std::max(counter(tableKey), highestStoredNumber(tableKey));
  // A stored number at the very top would make the next one wrap round to a negative number.
  if (highest == std::numeric_limits<qint64>::max()) {
    const TableDefinition *table = product ? product->findTable(tableKey) : nullptr;
    throw UserError(UI_TEXT("There are no numbers left for {table}: the highest number the program can count is already in use."),
                    {{QStringLiteral("table"), table ? translate(table->pluralLabel) : QString::fromUtf8(tableKey.data(), qsizetype(tableKey.size()))}});
  }
  // With a counter of 7 and a highest stored number of 12, this gives 13 and the counter moves up
  // to it. The counter also remembers numbers whose records were removed since.
  const qint64 next = highest + 1;
  setCounter(tableKey, next);
  return formatNumber(prefixOf(product, tableKey), next);
}

// A null pointer stands for a missing field. Zero, false and empty lists count as values.
bool isEmptyValue(const Json *v) {
  return !v || v->is_null() || (v->is_string() && v->get_ref<const std::string &>().empty());
}

Record &RecordData::addRecord(std::string_view tableKey, const Json &values, bool numbered) {
  Record record{std::string(tableKey), newRecordId(tableKey), values.is_object() ? values : Json::object()};
  if (numbered) {
    // A number supplied by the caller is kept. If nextNumber throws, the record has not been
    // stored yet.
    auto it = record.values.find("number");
    if (isEmptyValue(it == record.values.end() ? nullptr : &*it)) record.values["number"] = nextNumber(tableKey);
  }
  return putRecord(std::move(record));
}

Record &RecordData::putRecord(Record record) {
  const std::string key = record.tableKey;
  m_revision.bump();
  return tableRecords(key).put(std::move(record));
}

void RecordData::removeRecord(const Record &record) {
  const std::string key = record.tableKey;
  m_revision.bump();
  tableRecords(key).remove(record.id);
}

// The order matters: tables are replaced, then records removed, then put, so an id both removed
// and put ends up present. Texts match batch.put by index and may be fewer; a missing one is made
// on demand.
StoreChange RecordData::apply(RecordBatch batch, std::vector<std::string> texts,
                              std::map<std::string, std::vector<std::string>, std::less<>> replacedTexts) {
  const quint64 from = revision();
  StoreChange change;
  for (auto &[key, records] : batch.replaceTables) {
    RecordTable fresh;
    fresh.reserve(records.size());
    std::vector<std::string> *made = nullptr;
    // Ready-made texts are used only when there is one for each record, as they are paired by
    // position.
    if (auto it = replacedTexts.find(key); it != replacedTexts.end() && it->second.size() == records.size()) made = &it->second;
    for (std::size_t j = 0; j < records.size(); ++j) fresh.put(std::move(records[j]), made ? std::move((*made)[j]) : std::string());
    tables[key] = std::move(fresh);
    change.tables[key].replaced = true;
  }
  // Grouped by table so that each table is compacted once.
  std::map<std::string, std::vector<std::string>, std::less<>> removals;
  for (const auto &[key, id] : batch.remove) removals[key].push_back(id);
  for (const auto &[key, ids] : removals) {
    auto it = tables.find(key);
    if (it == tables.end()) continue;
    std::vector<std::string> removed = it->second.removeAll(ids);
    if (!removed.empty()) change.tables[key].removed = std::move(removed);
  }
  std::unordered_set<std::string> listed; // table key and id: a record put twice is listed once
  for (std::size_t i = 0; i < batch.put.size(); ++i) {
    Record &r = batch.put[i];
    const std::string key = r.tableKey;
    const std::string id = r.id;
    RecordTable &table = tableRecords(key);
    // Must be asked before the put, after which every id is known.
    const bool known = table.find(id) != nullptr;
    table.put(std::move(r), i < texts.size() ? std::move(texts[i]) : std::string());
    TableChange &t = change.tables[key];
    // A replaced table lists no single ids. For a repeated record the first put decides, so a new
    // one stays under added.
    if (t.replaced || !listed.insert(key + '\n' + id).second) continue;
    (known ? t.changed : t.added).push_back(id);
  }
  if (batch.settings) {
    settings = batch.settings->is_object() ? std::move(*batch.settings) : Json::object();
    change.settings = true;
  }
  if (batch.replaceCounters) {
    counters = std::move(*batch.replaceCounters);
    change.counters = true;
  }
  // Runs after the replacement and only ever raises: a stored 9 stays 9 when 7 arrives.
  for (const auto &[name, value] : batch.raiseCounters)
    if (value > counter(name)) {
      setCounter(name, value);
      change.counters = true;
    }
  // Settings and counters do not move the revision themselves, so this gives the logged step an
  // end of its own.
  m_revision.bump();
  // A handful of changes is enough for an index that is asked after every change.
  m_log.push_back(LoggedChange{from, revision(), change});
  while (m_log.size() > 8) m_log.pop_front();
  return change;
}

// Copies everything as puts and raised counters, without removals, so applying it to other data
// merges rather than replaces.
RecordBatch batchOf(const RecordData &data) {
  RecordBatch batch;
  for (const auto &[key, table] : data.tables)
    for (const auto &r : table.records()) batch.put.push_back(r);
  if (!data.settings.empty()) batch.settings = data.settings;
  batch.raiseCounters.assign(data.counters.begin(), data.counters.end());
  return batch;
}
