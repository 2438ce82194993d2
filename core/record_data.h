#pragma once
// The in-memory records, settings and counters, with their synchronous operations. Nothing here
// writes files or notifies; RecordStore adds that, and is the only way the running program
// changes them.

#include "id_index.h"
#include "json.h"

#include <QtGlobal>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// The stored text of one record: an object whose first member is "id", then its values in order.
std::string recordText(const Record &record);

// One table's records in stored order, with lookup by id. Each record's stored text is kept until
// the record changes, so writing a large table costs little more than copying its bytes.
class RecordTable {
public:
  const std::vector<Record> &records() const { return m_records; }
  std::size_t size() const { return m_records.size(); }
  bool empty() const { return m_records.empty(); }
  const Record *find(std::string_view id) const;
  std::optional<std::size_t> position(std::string_view id) const;
  // Stores the record under its id: a known id keeps its place, a new one is appended. `text`, when
  // given, is the record's stored text, already made.
  Record &put(Record record, std::string text = {});
  bool remove(std::string_view id);
  // Removes every record with one of these ids in one pass; returns the ids that were there.
  std::vector<std::string> removeAll(const std::vector<std::string> &ids);
  void reserve(std::size_t n);
  quint64 revision() const { return m_revision.value(); }
  const std::string &storedText(std::size_t position) const;
  // Hands the records over, leaving the table empty.
  std::vector<Record> takeRecords();

private:
  Revision m_revision;
  std::vector<Record> m_records;
  mutable std::vector<std::string> m_texts; // empty until first needed
  IdIndex m_index;

  auto ids() const {
    return [this](std::size_t position) -> std::string_view { return m_records[position].id; };
  }
};

// What one change of the store did, for screens and indexes that update instead of rebuilding.
struct TableChange {
  std::vector<std::string> added;   // appended, in order
  std::vector<std::string> changed; // replaced in place
  std::vector<std::string> removed;
  bool replaced = false; // the whole table was replaced: nothing of the old one can be assumed
};

struct StoreChange {
  std::map<std::string, TableChange, std::less<>> tables;
  bool reloaded = false; // every record, setting and counter is new (load, restore)
  bool settings = false;
  bool counters = false;
  bool language = false;
  bool syncState = false;
  bool trash = false; // Recently deleted gained or lost entries

  bool touchesData() const { return reloaded || settings || counters || !tables.empty(); }
  bool touchesTable(std::string_view key) const { return reloaded || tables.find(key) != tables.end(); }
};

// Record counters by name (a table key); looked up by name at every number given and every
// counter read, so a data set with many of them still loads in linear time.
using Counters = std::map<std::string, qint64, std::less<>>;
// How many counters a backup or another device may bring: a product numbers a table with at most
// one counter, so anything far past that was not written by a program that numbers records.
std::size_t counterLimit(const ProductDefinition &product);
// A stored counter as the store keeps it: a number's whole part; none for anything else, or for a
// number too large to count with.
std::optional<qint64> counterFromJson(const Json &value);

// Many records, settings and counters changed as one: the store writes it whole or not at all.
// Applied in this order: whole tables replaced, records removed, records put; counters replaced,
// then raised.
struct RecordBatch {
  std::map<std::string, std::vector<Record>, std::less<>> replaceTables;
  std::vector<std::pair<std::string, std::string>> remove; // table key, id
  std::vector<Record> put; // added, or replacing the stored record with the same id in place
  std::optional<Json> settings;
  std::vector<std::pair<std::string, qint64>> raiseCounters; // each counter at least this value
  // Every counter exactly as given, even lower than before (a restored backup).
  std::optional<Counters> replaceCounters;

  bool empty() const {
    return replaceTables.empty() && remove.empty() && put.empty() && !settings && raiseCounters.empty() &&
           !replaceCounters;
  }
};

struct RecordData {
  explicit RecordData(const ProductDefinition *product = nullptr) : product(product) {}

  const ProductDefinition *product;
  std::map<std::string, RecordTable, std::less<>> tables;
  Json settings = Json::object();
  Counters counters;
  qint64 idSequence = 0;

  RecordTable &tableRecords(std::string_view tableKey);
  const std::vector<Record> &allRecords(std::string_view tableKey) const;
  const Record *findRecord(std::string_view tableKey, std::string_view id) const;
  // Records whose value under fieldKey equals value: texts by content, numbers by numeric value.
  std::vector<const Record *> recordsWhere(std::string_view tableKey, std::string_view fieldKey,
                                           const Json &value) const;
  // A new id: the time in microseconds and the run's sequence number; an id the table already
  // holds is passed over, so a new record never replaces another.
  std::string newRecordId(std::string_view tableKey = {});
  // The table's counter raised by one, but never to a number at or below one already stored in
  // the table with its prefix; returns the formatted number.
  std::string nextNumber(std::string_view tableKey);
  Record &addRecord(std::string_view tableKey, const Json &values, bool numbered);
  Record &putRecord(Record record);
  void removeRecord(const Record &record);

  qint64 counter(std::string_view name) const; // 0 when absent
  void setCounter(std::string_view name, qint64 value);
  // The highest number stored in the table after its prefix (JC-0042 gives 42); 0 when none.
  qint64 highestStoredNumber(std::string_view tableKey) const;

  // Applies a batch (the store has checked and written it) and says what changed. `texts` holds the
  // stored texts already made for the records put, in the order of batch.put, and `replacedTexts`
  // those of replaced tables' records, by position (an empty text is made when needed).
  StoreChange apply(RecordBatch batch, std::vector<std::string> texts = {},
                    std::map<std::string, std::vector<std::string>, std::less<>> replacedTexts = {});

  // Grows on every change of any table or of the settings, so indexes derived from the data can
  // tell when they are stale.
  quint64 revision() const;

  // The recent changes made through apply(), each with the revisions before and after it, so an
  // index can catch up change by change instead of rebuilding.
  struct LoggedChange {
    quint64 from;
    quint64 to;
    StoreChange change;
  };
  const std::deque<LoggedChange> &changeLog() const { return m_log; }
  // The logged changes that lead from that revision to the current one, in order; none when the
  // log no longer holds every one of them (or the revision is the current one).
  std::vector<const StoreChange *> changesSince(quint64 revision) const;

private:
  Revision m_revision;
  std::deque<LoggedChange> m_log;
};

// Every record, the settings and the counters of a data set made beside the store (sample data, a
// test's fixture), as one batch that adds them.
RecordBatch batchOf(const RecordData &data);

// Base-36 of the time in microseconds followed by base-36 of the sequence number.
std::string recordIdFor(qint64 micros, qint64 sequence);
// Prefix followed by the counter zero-padded to at least four digits.
std::string formatNumber(std::string_view prefix, qint64 counter);
// The counter in a number of the given prefix ("JC-0042" gives 42); none for anything else.
std::optional<qint64> numberCounter(std::string_view prefix, std::string_view number);
