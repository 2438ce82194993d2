#pragma once
// The application state: the one owner of all records, settings and counters while the program
// runs. Loads them at start-up, validates, numbers, stores and deletes records, writes every
// changed document at once and notifies the screens.

#include "document_store.h"
#include "record_data.h"
#include "schema.h"
#include "values.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <memory>

// Implemented by the sync library; until it is installed sync is off.
class SyncEngine {
public:
  virtual ~SyncEngine() = default;
  virtual QCoro::Task<void> loadState() = 0;
  virtual bool isOn() const = 0;
  // One run; returns true when at least one remote document was applied to the data.
  virtual QCoro::Task<bool> run() = 0;
};

class RecordStore : public QObject {
  Q_OBJECT
public:
  RecordStore(const ProductDefinition &product, std::unique_ptr<DocumentStore> documents,
              QObject *parent = nullptr);
  ~RecordStore() override;

  const ProductDefinition &product() const { return m_product; }
  RecordData &data() { return m_data; }
  const RecordData &data() const { return m_data; }
  DocumentStore &documents() { return *m_documents; }
  bool loaded() const { return m_loaded; }
  bool syncing() const { return m_syncing; }

  QCoro::Task<void> load();

  Record newRecord(const TableDefinition &table, const Json &presetValues = Json::object());
  // Takes the caller's record: a number given to a new record stays on it even when the save is
  // refused, so trying again does not take another number.
  QCoro::Task<Record> saveRecord(Record &record);
  QCoro::Task<void> deleteRecord(Record record);
  QCoro::Task<void> updateSettings(Json settings);
  QCoro::Task<void> loadSampleData();
  QCoro::Task<void> persistChanges();

  MoneyFormat moneyFormat() const { return moneyFormatOf(m_data); }
  QString recordTitle(const Record *record) const { return ::recordTitle(m_data, record); }
  QString displayText(const Record &record, std::string_view key) const {
    return ::displayText(m_data, record, key);
  }

  void setSyncEngine(std::unique_ptr<SyncEngine> engine);
  SyncEngine *syncEngine() const { return m_sync.get(); }
  QCoro::Task<void> syncNow();
  // Loads the sync state and, with sync on, starts the first run and the periodic timer.
  QCoro::Task<void> startSync();
  bool periodicSyncActive() const { return m_periodic.isActive(); }
  bool changeTimerActive() const { return m_changeTimer.isActive(); }

  void notify();

signals:
  void changed();

private:
  // The refusal or the required check; shared by save and the command line.
  void checkRequired(const TableDefinition &table, const Record &record) const;
  std::string documentText(const std::string &name) const;

  const ProductDefinition &m_product;
  std::unique_ptr<DocumentStore> m_documents;
  RecordData m_data;
  bool m_loaded = false;
  bool m_syncing = false;
  bool m_applyingSync = false;
  std::unique_ptr<SyncEngine> m_sync;
  QTimer m_periodic;
  QTimer m_changeTimer;
};

// Builds the store's data from the documents' texts (the load rules); shared by load and loadNow.
RecordData buildRecordData(const ProductDefinition &product, std::optional<Json> settings,
                           std::optional<Json> counters,
                           std::vector<std::optional<Json>> tableDocuments);
