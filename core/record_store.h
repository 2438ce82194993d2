#pragma once
// The application state: the one owner of all records, settings and counters while the program
// runs, and the only way to change them. Every change (a save, a delete, or a batch of many
// records, settings and counters) is checked, written as one change that lands whole or not at
// all, applied in memory once written, and announced with what it changed.

#include "document_store.h"
#include "record_data.h"
#include "reference_index.h"
#include "trash.h"
#include "schema.h"
#include "values.h"

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <coroutine>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

class RecordStore;

// Implemented by the sync library; until it is installed sync is off.
class SyncEngine {
public:
  virtual ~SyncEngine() = default;
  virtual QCoro::Task<void> loadState() = 0;
  virtual bool isOn() const = 0;
  // One run: pull, apply what came through the store, push. Returns the number of remote documents
  // applied. A SyncError is recorded in the state before it is thrown.
  virtual QCoro::Task<int> runSync() = 0;
  virtual QCoro::Task<void> turnOn(QString password, bool newPassword) = 0;
  virtual QCoro::Task<void> turnOff() = 0;
  virtual std::optional<QDateTime> lastSynced() const = 0;
  virtual std::optional<QString> lastError() const = 0;
};

// What deleting a record takes with it.
struct DeletionPlan {
  std::vector<std::pair<std::string, std::string>> records; // table key and id; the record itself first
  std::map<std::string, int> countByTable;                  // the records that go with it, by table
  int alsoRemoved() const { return int(records.size()) - 1; }
};

// Hands the store's writes out one at a time: a change builds its documents from the data as the
// previous change left it.
class WriteTurns {
public:
  struct Turn {
    WriteTurns *turns;
    bool await_ready() noexcept;
    void await_suspend(std::coroutine_handle<> waiting);
    void await_resume() noexcept {}
  };
  Turn next() { return Turn{this}; }
  void release();

private:
  bool m_busy = false;
  std::deque<std::coroutine_handle<>> m_waiting;
  QObject m_alive;
};

class RecordStore : public QObject {
  Q_OBJECT
public:
  RecordStore(const ProductDefinition &product, std::unique_ptr<DocumentStore> documents,
              QObject *parent = nullptr);
  ~RecordStore() override;

  const ProductDefinition &product() const { return m_product; }
  const RecordData &data() const { return m_data; }
  DocumentStore &documents() { return *m_documents; }
  bool loaded() const { return m_loaded; }
  bool syncing() const { return m_syncing; }

  // Reads every document. A document that exists but cannot be read is kept aside (when the
  // folder is writable) and the user is told in notices().
  QCoro::Task<void> load();

  // Sentences the user must see until they dismiss them: documents that could not be read,
  // tables nearly at the size limit.
  QStringList notices() const;
  void addNotice(const QString &sentence) { m_notices << sentence; }

  Record newRecord(const TableDefinition &table, const Json &presetValues = Json::object());
  // Returns the stored record (numbered when new). A number given to a new record that is then
  // refused is kept for its id, so trying again does not take another number.
  QCoro::Task<Record> saveRecord(Record record);
  // What a delete would remove; throws RecordInUseError, naming the first of them, when other
  // records refer to any of them.
  DeletionPlan planDeletion(const Record &record) const;
  // Removes the record with every record below it, as one change; returns what went.
  QCoro::Task<DeletionPlan> deleteRecord(Record record);
  QCoro::Task<void> updateSettings(Json settings);
  QCoro::Task<void> loadSampleData();

  // Recently deleted, newest first, none older than 30 days.
  std::vector<TrashEntry> recentlyDeleted() const;
  struct PutBack {
    std::vector<std::pair<std::string, std::string>> records; // table key, id: what came back
    QStringList notes; // references cleared, numbers given anew
  };
  // Brings an entry's records back with their ids as one change and drops the entry. A reference
  // to a record that no longer exists is cleared, and a number another record took meanwhile is
  // replaced by the next free one; each said in notes. Throws UserError when the entry is gone.
  QCoro::Task<PutBack> putBack(std::string entryId);
  QCoro::Task<void> emptyTrash();

  struct ChangeOptions {
    // Entered here: new records of numbered tables are numbered and every record is checked for
    // its required values. False takes records as they are (another device, a backup).
    bool local = true;
    bool fromSync = false;     // does not restart the change timer
    // Runs in the change's turn, before anything is written, on the data the change replaces; a
    // throw stops the change.
    std::function<QCoro::Task<void>(const RecordData &current)> beforeWrite;
    // Runs in the change's turn after beforeWrite, on the data as it is then: may trim the batch
    // and add documents to write in the same change (a sync run's state beside what it applied).
    std::function<void(const RecordData &current, RecordBatch &batch, std::vector<DocumentText> &alongside)> prepare;
    // The records this change removes are kept in Recently deleted, as removed here or by sync.
    std::optional<TrashEntry::How> keepRemoved;
    // Entries of Recently deleted that go in the same change.
    std::function<bool(const TrashEntry &)> dropFromTrash;
  };
  // Writes and applies the batch as one change, after the required check of each record put and
  // the numbering of new records of numbered tables. Throws UserError (nothing changed) or
  // DocumentError (nothing changed unless it says landed()).
  QCoro::Task<StoreChange> applyChange(RecordBatch batch, ChangeOptions options);
  QCoro::Task<StoreChange> applyChange(RecordBatch batch) { return applyChange(std::move(batch), ChangeOptions{}); }

  MoneyFormat moneyFormat() const { return moneyFormatOf(m_data); }
  QString recordTitle(const Record *record) const { return ::recordTitle(m_data, record); }
  QString displayText(const Record &record, std::string_view key) const {
    return ::displayText(m_data, record, key);
  }

  void setSyncEngine(std::unique_ptr<SyncEngine> engine);
  SyncEngine *syncEngine() const { return m_sync.get(); }
  // One run unless one is running or sync is off. The run's SyncError is recorded by the engine and
  // ends here; any other failure is passed on.
  QCoro::Task<void> syncNow();
  // Turns sync on and waits for the first run; throws SyncError (nothing changed) when it cannot.
  QCoro::Task<void> turnSyncOn(QString password, bool newPassword);
  QCoro::Task<void> turnSyncOff();
  bool syncOn() const { return m_sync && m_sync->isOn(); }
  // Loads the sync state and, with sync on, starts the first run and the periodic timer.
  QCoro::Task<void> startSync();
  bool periodicSyncActive() const { return m_periodic.isActive(); }
  bool changeTimerActive() const { return m_changeTimer.isActive(); }

  // The language changed: screens retranslate; the data revision stays.
  void announceLanguage();

  // Size of a stored document in bytes, as last read or written.
  qint64 documentBytes(const std::string &documentKey) const;

signals:
  void changed(const StoreChange &change);

private:
  void checkRequired(const TableDefinition &table, const Record &record) const;
  std::string numberFor(const Record &record);
  void refuseUnsafe(const std::string &documentKey) const;
  void announce(const StoreChange &change);

  const ProductDefinition &m_product;
  std::unique_ptr<DocumentStore> m_documents;
  RecordData m_data;
  // The text last written for each table document, with the table's revision once that change was
  // applied.
  struct WrittenText {
    quint64 revision = 0;
    std::string text;
  };
  std::map<std::string, WrittenText, std::less<>> m_written;
  // Made at the first delete, then kept change by change.
  mutable std::unique_ptr<ReferenceIndex> m_references;
  const ReferenceIndex &references() const;
  bool m_loaded = false;
  bool m_syncing = false;
  bool m_countersPending = false; // a number was taken since the counters were last written
  std::map<std::string, std::map<std::string, std::string>> m_givenNumbers; // table, id -> number
  std::map<std::string, QString> m_unsafe; // documents that may not be replaced, with the reason
  std::set<std::string, std::less<>> m_unreadTables; // tables whose records were not all read at load
  std::map<std::string, qint64> m_documentBytes;
  QStringList m_notices;     // told by the program itself (a read-only folder)
  QStringList m_loadNotices; // found by the last load
  WriteTurns m_turns;
  Trash::Entries m_trash;
  std::unique_ptr<SyncEngine> m_sync;
  QTimer m_periodic;
  QTimer m_changeTimer;
};

// "2 job cards, 3 parts used and 1 payment": counts of records by table, in the product's order.
QString describeRecordCounts(const ProductDefinition &product, const std::map<std::string, int> &countByTable);

// The document keys: a table key, "_settings" or "_counters"; and the document name of each.
QString documentNameOf(const std::string &documentKey);

// Builds the store's data from the documents (the load rules); records without an id get one.
// The values a new record of the table starts with: its fields' defaults ("today" as that date)
// and the first option of a choice without one.
Json newRecordValues(const TableDefinition &table, const QDate &today);

RecordData buildRecordData(const ProductDefinition &product, std::optional<Json> settings,
                           std::optional<Json> counters,
                           std::vector<std::optional<Json>> tableDocuments);
