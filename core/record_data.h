#pragma once
// The in-memory records, settings and counters, with their synchronous operations. Nothing here
// writes files or notifies; RecordStore adds that.

#include "json.h"

#include <QtGlobal>

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct ProductDefinition;

// Revisions come from one process-wide counter, so no two states of any data ever share a value:
// a cache keyed by address and revision can never mistake new data for old.
quint64 nextRevision();

// Carries a fresh revision into every copy and move, so a copied or replaced table or data set is
// never taken for the one it came from.
class Revision {
public:
  Revision() : m_value(nextRevision()) {}
  Revision(const Revision &) : m_value(nextRevision()) {}
  Revision &operator=(const Revision &) {
    bump();
    return *this;
  }
  void bump() { m_value = nextRevision(); }
  quint64 value() const { return m_value; }

private:
  quint64 m_value;
};

// Nothing, null or the empty text: a value that shows nothing and counts as not filled in.
bool isEmptyValue(const Json *value);

struct Record {
  std::string tableKey;
  std::string id;
  Json values = Json::object(); // never holds "id"
};

// One table's records in stored order, with lookup by id.
class RecordTable {
public:
  const std::vector<Record> &records() const { return m_records; }
  std::size_t size() const { return m_records.size(); }
  bool empty() const { return m_records.empty(); }
  const Record *find(std::string_view id) const;
  // Stores the record under its id: a known id keeps its place, a new one is appended.
  Record &put(Record record);
  bool remove(std::string_view id);
  void reserve(std::size_t n);
  quint64 revision() const { return m_revision.value(); }

private:
  Revision m_revision;
  std::vector<Record> m_records;
  std::unordered_map<std::string, std::size_t> m_index;
};

struct RecordData {
  explicit RecordData(const ProductDefinition *product = nullptr) : product(product) {}

  const ProductDefinition *product;
  std::map<std::string, RecordTable, std::less<>> tables;
  Json settings = Json::object();
  std::vector<std::pair<std::string, qint64>> counters; // in stored order
  std::vector<std::string> changed;                     // document names in order of first marking
  qint64 idSequence = 0;

  RecordTable &tableRecords(std::string_view tableKey);
  const std::vector<Record> &allRecords(std::string_view tableKey) const;
  const Record *findRecord(std::string_view tableKey, std::string_view id) const;
  // Records whose value under fieldKey equals value: texts by content, numbers by numeric value.
  std::vector<const Record *> recordsWhere(std::string_view tableKey, std::string_view fieldKey,
                                           const Json &value) const;
  std::string newRecordId();
  std::string nextNumber(std::string_view tableKey);
  Record &addRecord(std::string_view tableKey, const Json &values, bool numbered);
  Record &putRecord(Record record);
  void removeRecord(const Record &record);
  void markChanged(std::string_view documentName);

  qint64 counter(std::string_view name) const; // 0 when absent
  void setCounter(std::string_view name, qint64 value);

  // Grows on every change of any table (and on markChanged and touch), so indexes derived from the
  // data can tell when they are stale.
  quint64 revision() const;
  void touch() { m_revision.bump(); }

private:
  Revision m_revision;
};

// Base-36 of the time in microseconds followed by base-36 of the sequence number.
std::string recordIdFor(qint64 micros, qint64 sequence);
// Prefix followed by the counter zero-padded to at least four digits.
std::string formatNumber(std::string_view prefix, qint64 counter);
