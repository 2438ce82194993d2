#include "record_data.h"

#include "clock.h"
#include "schema.h"

#include <algorithm>
#include <atomic>

const Record *RecordTable::find(std::string_view id) const {
  auto it = m_index.find(std::string(id));
  return it == m_index.end() ? nullptr : &m_records[it->second];
}

Record &RecordTable::put(Record record) {
  m_revision.bump();
  auto it = m_index.find(record.id);
  if (it != m_index.end()) {
    m_records[it->second] = std::move(record);
    return m_records[it->second];
  }
  m_index.emplace(record.id, m_records.size());
  m_records.push_back(std::move(record));
  return m_records.back();
}

bool RecordTable::remove(std::string_view id) {
  auto it = m_index.find(std::string(id));
  if (it == m_index.end()) return false;
  m_revision.bump();
  const std::size_t at = it->second;
  m_index.erase(it);
  m_records.erase(m_records.begin() + std::ptrdiff_t(at));
  for (std::size_t i = at; i < m_records.size(); ++i) m_index[m_records[i].id] = i;
  return true;
}

void RecordTable::reserve(std::size_t n) {
  m_records.reserve(n);
  m_index.reserve(n);
}

quint64 nextRevision() {
  static std::atomic<quint64> counter{0};
  return ++counter;
}

quint64 RecordData::revision() const {
  quint64 latest = m_revision.value();
  for (const auto &[key, table] : tables) latest = std::max(latest, table.revision());
  return latest;
}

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
    if (it == r.values.end()) continue;
    const Json &v = *it;
    const bool equal = (v.is_string() && value.is_string())   ? v.get_ref<const std::string &>() ==
                                                                  value.get_ref<const std::string &>()
                       : (v.is_number() && value.is_number()) ? v.get<double>() == value.get<double>()
                                                              : v == value;
    if (equal) out.push_back(&r);
  }
  return out;
}

namespace {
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
} // namespace

std::string recordIdFor(qint64 micros, qint64 sequence) {
  return base36(quint64(micros)) + base36(quint64(sequence));
}

std::string formatNumber(std::string_view prefix, qint64 counter) {
  std::string digits = std::to_string(counter);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return std::string(prefix) + digits;
}

std::string RecordData::newRecordId() { return recordIdFor(Clock::nowMicros(), idSequence++); }

qint64 RecordData::counter(std::string_view name) const {
  for (const auto &[k, v] : counters)
    if (k == name) return v;
  return 0;
}

void RecordData::setCounter(std::string_view name, qint64 value) {
  m_revision.bump();
  for (auto &[k, v] : counters)
    if (k == name) {
      v = value;
      return;
    }
  counters.emplace_back(std::string(name), value);
}

std::string RecordData::nextNumber(std::string_view tableKey) {
  const qint64 next = counter(tableKey) + 1;
  setCounter(tableKey, next);
  markChanged("_counters");
  std::string prefix;
  if (product)
    if (auto t = product->findTable(tableKey); t && t->numberPrefix) prefix = t->numberPrefix->toStdString();
  return formatNumber(prefix, next);
}

bool isEmptyValue(const Json *v) {
  return !v || v->is_null() || (v->is_string() && v->get_ref<const std::string &>().empty());
}

Record &RecordData::addRecord(std::string_view tableKey, const Json &values, bool numbered) {
  Record record{std::string(tableKey), newRecordId(), values.is_object() ? values : Json::object()};
  if (numbered) {
    auto it = record.values.find("number");
    if (isEmptyValue(it == record.values.end() ? nullptr : &*it)) record.values["number"] = nextNumber(tableKey);
  }
  return putRecord(std::move(record));
}

Record &RecordData::putRecord(Record record) {
  const std::string key = record.tableKey;
  Record &stored = tableRecords(key).put(std::move(record));
  markChanged(key);
  return stored;
}

void RecordData::removeRecord(const Record &record) {
  const std::string key = record.tableKey;
  tableRecords(key).remove(record.id);
  markChanged(key);
}

void RecordData::markChanged(std::string_view documentName) {
  m_revision.bump();
  if (std::find(changed.begin(), changed.end(), documentName) == changed.end())
    changed.emplace_back(documentName);
}
