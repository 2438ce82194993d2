#pragma once
// Keeps the records, settings and counters of one business the same on several devices through a
// sync service that only ever holds sealed blobs: each run pulls what other devices stored, applies
// it through the store, and pushes what changed here.

#include "json.h"
#include "record_store.h"
#include "secure_storage.h"
#include "sync_client.h"
#include "sync_crypto.h"

#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>

class ServiceSyncEngine : public SyncEngine {
public:
  struct Options {
    std::shared_ptr<SecureStorage> secrets; // keys, account key and device identifier
    // The service address of the build, used until the user names one for this data folder.
    QString builtInService;
    // Makes the transport for a base address; tests hand in a service of their own.
    std::function<std::unique_ptr<SyncTransport>(const QUrl &base)> transport;
    // Keeps the data as a copy and returns where, before a device joining a space takes the
    // service's version of its records; none keeps no copy.
    std::function<QCoro::Task<QString>(const RecordData &current)> keepLocalCopy;
  };

  ServiceSyncEngine(RecordStore &store, Options options);
  ~ServiceSyncEngine() override; // the keys are wiped

  QCoro::Task<void> loadState() override;
  bool isOn() const override;
  QCoro::Task<int> runSync() override;
  QCoro::Task<void> turnOn(QString password, bool newPassword) override;
  QCoro::Task<void> turnOff() override;
  std::optional<QDateTime> lastSynced() const override;
  // Records the service holds whose copy this device could not open (damaged there), until a copy
  // that opens arrives.
  int unopenedRecords() const;
  std::optional<QString> lastError() const override;

  // The service this data folder syncs through: the one named for it, else the build's; none when
  // neither is set. Known after loadState().
  std::optional<QUrl> serviceAddress() const;
  // Where the records were kept before the service's versions replaced them, by the first run
  // after sync was last turned on here; none when that run kept nothing.
  std::optional<QString> keptBeforeJoin() const { return m_keptBeforeJoin; }
  // Throws SyncError when the address is not one sync may use; nothing is kept then.
  QCoro::Task<void> setServiceAddress(QString typed);
  QCoro::Task<bool> hasAccountKey();
  // Throws SyncError when it is empty or cannot be kept in secure storage.
  QCoro::Task<void> setAccountKey(QString key);

  // The state as it is saved (digests included); for tests and inspection.
  Json state() const;

  static constexpr int pushBatch = 150;
  static constexpr qint64 stateLimit = 64 * 1024 * 1024;
  static inline const QString deviceEntry = QStringLiteral("qd.device.v1");
  static inline const QString accountEntry = QStringLiteral("sync-account");
  static inline const QString stateDocument = QStringLiteral("sync-state.json");
  static inline const QString configDocument = QStringLiteral("sync-config.json");

private:
  struct DocumentSet;
  struct Pulled;

  QCoro::Task<Json> identity();
  QCoro::Task<QString> deviceId();
  SyncTransport &transport();
  using Shadow = std::unordered_map<std::string, std::string>; // document key -> agreed digest
  // Digests a run has changed but not yet saved; none removes the entry.
  using ShadowChanges = std::unordered_map<std::string, std::optional<std::string>>;
  // With `replace` the digests are replaced by it, else the ones held are saved.
  QCoro::Task<void> saveState(Json state, std::optional<Shadow> replace, std::optional<quint64> run = std::nullopt);
  // Throws when sync was turned off or on since the run that started at `run` began: what it
  // holds belongs to keys that are gone, so it ends without applying or saving anything.
  void stillOn(quint64 run) const;
  // Not a coroutine: reads the data before anything waits.
  QCoro::Task<void> keepBeforeJoin(const RecordData &current, quint64 run);
  QCoro::Task<Json> request(QString name, Json body);
  QCoro::Task<void> pull(Json identity, std::vector<std::string> *dirty, std::set<std::string> *adopt, bool joining,
                         ShadowChanges *changes, Pulled *pulled, quint64 run);
  QCoro::Task<void> applyPulled(DocumentSet *documents, Json state, ShadowChanges changes, Pulled *pulled, quint64 run,
                                bool joining);
  QCoro::Task<void> push(Json identity, DocumentSet *documents, std::vector<std::string> dirty, quint64 run);
  QCoro::Task<void> failRun(QString message);

  RecordStore &m_store;
  Options m_options;
  bool m_loaded = false;
  // What may be saved: it agrees with the records on disk. The digests are kept apart from the
  // JSON state because an object of the JSON library finds a member by a linear search.
  Json m_state = Json::object();
  Shadow m_shadow;
  std::optional<SyncKeys> m_keys;
  std::optional<QUrl> m_service;
  qint64 m_lastRevision = 0;
  quint64 m_turnedOff = 0; // how many times sync was turned off in this program run
  quint64 m_switches = 0;  // how many times it was turned off or on
  std::optional<QString> m_keptBeforeJoin;
  std::unique_ptr<SyncTransport> m_transport;
  QUrl m_transportBase;
};

// The engine every program installs in the store of the data folder it opens: the build's service
// until the user names one, and the folder's own secrets.
std::function<std::unique_ptr<SyncEngine>(RecordStore &, const QString &folder)>
serviceSync(std::function<std::shared_ptr<SecureStorage>(const QString &folder)> secretsOf);

// The document key and JSON text of every record, the settings and the counters, in the order a
// run works through them.
std::vector<std::pair<std::string, std::string>> syncDocuments(const RecordData &data);
// "Sync is on.", and where the records were kept when the first run replaced them.
QString syncTurnedOnSentence(const ServiceSyncEngine &engine);
// What sync is doing, as the settings page and `torquell sync status` say it: "Syncing…", the last
// failure, when it last completed, or that it is off.
QString syncStatusLine(const ServiceSyncEngine &engine, bool syncing);

// The state document's text: the state with its digests as the member "shadow".
// `changes`, when given, is laid over `shadow` (none removes an entry).
std::string syncStateText(const Json &state, const std::unordered_map<std::string, std::string> &shadow,
                          const std::unordered_map<std::string, std::optional<std::string>> *changes = nullptr);
// A record's values as one document text, from its stored text without parsing it again: "{" and
// the values' members as they are stored, or "{}" and nothing.
std::pair<std::string_view, std::string_view> recordDocumentParts(const RecordTable &table, std::size_t position);
std::string recordDocumentText(const RecordTable &table, std::size_t position);
