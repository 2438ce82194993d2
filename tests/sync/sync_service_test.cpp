// Data folders syncing through the real sync service, started on a free loopback port over a
// SQLite file: convergence of three devices, a new password set elsewhere, a service that goes
// away, the push batches as the service numbers them, and no record readable in its database.

#include "run_task.h"
#include "sync_device.h"


#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

namespace {

// Adds one call that gathers both ways a run can fail, so a test compares a single value with
// std::nullopt.
struct Device : SyncDevice {
  using SyncDevice::SyncDevice;

  // A run as the screen starts it: its own failure is recorded, not thrown.
  std::optional<QString> sync() {
    // A thrown failure wins. The engine's own lastError() is read only once the run has ended
    // without throwing.
    const std::optional<QString> failed = waitForFailure(store->syncNow());
    if (failed) return failed;
    return engine->lastError();
  }
};

} // namespace

class SyncServiceTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  // Holds only the long-running service; the one-shot commands in runServer() get a process of
  // their own.
  QProcess m_service;
  QString m_database;
  QUrl m_base;
  QString m_key;
  // Numbers databases and device folders alike and is not reset between tests. The first test gets
  // sync1.db and device2 to device4, the next one sync5.db, so no test finds an earlier one's
  // data.
  int m_folders = 0;
  // Held by pointer so that the references device() hands out stay valid when the vector grows.
  std::vector<std::unique_ptr<Device>> m_devices;

  // Runs one command against the test's database and waits up to 30 seconds. The result is only
  // what was printed, so a command that prints nothing gives an empty string, which init() checks
  // for.
  QString runServer(const QStringList &args) {
    QProcess p;
    p.start(QStringLiteral(TORQUELL_SYNC_SERVER), QStringList{QStringLiteral("--db"), QStringLiteral("sqlite:") + m_database} + args);
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
  }

  bool startService() {
    // Port 0 lets the system choose a free port, so the real number has to be read from the first
    // line the service prints.
    m_service.start(QStringLiteral(TORQUELL_SYNC_SERVER), {QStringLiteral("--db"), QStringLiteral("sqlite:") + m_database,
                                                           QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")});
    if (!m_service.waitForStarted(10000)) return false;
    QByteArray line;
    QElapsedTimer waited;
    waited.start();
    // Output may arrive in pieces, so collect it until a whole line is there or ten seconds have
    // passed.
    while (!line.contains('\n') && waited.elapsed() < 10000) {
      m_service.waitForReadyRead(200);
      line += m_service.readAllStandardOutput();
    }
    const QByteArray port = line.left(line.indexOf('\n')).split(':').last().trimmed();
    if (port.toInt() <= 0) return false;
    m_base = QUrl(QStringLiteral("http://127.0.0.1:%1/api/sync/").arg(QString::fromLatin1(port)));
    return true;
  }

  // Does no harm when the service is already stopped, so cleanup() can call it after a test that
  // stopped the service itself.
  void stopService() {
    m_service.terminate();
    m_service.waitForFinished(10000);
  }

  // Each call makes a new folder under the same account key. The address is the one known now, so
  // a device made before a restart has to be told the new one.
  Device &device() {
    m_devices.push_back(std::make_unique<Device>(m_dir.filePath(QStringLiteral("device%1").arg(++m_folders)), m_key,
                                                 ServiceSyncEngine::Options{nullptr, m_base.toString(), nullptr}));
    return *m_devices.back();
  }

  // With newPassword false the password must match the one already set for the account, if there
  // is one; true replaces it.
  static std::optional<QString> turnOn(Device &d, QString password = QStringLiteral("correct horse"), bool newPassword = false) {
    return waitForFailure(d.store->turnSyncOn(password, newPassword));
  }

private slots:
  // The order matters: runServer() and startService() both read m_database, and device() needs the
  // key and the address.
  void init() {
    m_devices.clear();
    m_database = m_dir.filePath(QStringLiteral("sync%1.db").arg(++m_folders));
    m_key = runServer({QStringLiteral("add-account"), QStringLiteral("garage")});
    QVERIFY(!m_key.isEmpty());
    QVERIFY(startService());
  }
  void cleanup() {
    m_devices.clear();
    stopService();
  }

  void threeDevicesConverge() {
    Device &a = device();
    Device &b = device();
    Device &c = device();
    a.put("o1", "Asha");
    b.put("o2", "Ben");
    c.put("o3", "Chen");
    for (Device *d : {&a, &b, &c}) QCOMPARE(turnOn(*d), std::nullopt);
    // Interleaved: an edit, a delete, and the same record changed on two devices.
    a.put("o1", "Asha Patel");
    QCOMPARE(a.sync(), std::nullopt);
    // This run must bring in Chen's record from c, because the next line dereferences it.
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(waitForFailure(b.store->deleteRecord(*b.owner("o3"))), std::nullopt);
    // Both devices change o2 before either has seen the other's edit. c syncs first and b second,
    // which makes b's the later push.
    c.put("o2", "Ben from C");
    b.put("o2", "Ben from B");
    QCOMPARE(c.sync(), std::nullopt);
    QCOMPARE(b.sync(), std::nullopt);
    // Within one round a device cannot see what a later one sends, so the second round carries
    // those changes back to the earlier ones.
    for (int round = 0; round < 2; ++round)
      for (Device *d : {&a, &b, &c}) QCOMPARE(d->sync(), std::nullopt);
    QVERIFY(a.documents() == b.documents());
    QVERIFY(b.documents() == c.documents());
    QCOMPARE(a.ownerName("o1"), QStringLiteral("Asha Patel"));
    QVERIFY(!c.owner("o3"));
    // The later push of the same record wins everywhere.
    QCOMPARE(c.ownerName("o2"), QStringLiteral("Ben from B"));

    // The service's database holds no record in a form anyone could read.
    stopService();
    // Read only after the service has stopped, so nothing is still being written. SQLite may keep
    // recent writes in the -wal file, which can be absent after a clean close.
    QFile db(m_database);
    QVERIFY(db.open(QIODevice::ReadOnly));
    QByteArray bytes = db.readAll();
    QFile wal(m_database + QStringLiteral("-wal"));
    if (wal.open(QIODevice::ReadOnly)) bytes += wal.readAll();
    for (const char *plain : {"Asha", "Ben from", "owners/o1", "Chen"}) QVERIFY2(!bytes.contains(plain), plain);
  }

  void batchesAsTheServiceCountsThem() {
    Device &a = device();
    RecordBatch batch;
    for (int i = 0; i < 149; ++i) batch.put.push_back(record("owners", "o" + std::to_string(i), R"({"name":"N"})"));
    RecordStore::ChangeOptions options;
    options.local = false;
    QVERIFY(!waitForFailure(a.store->applyChange(std::move(batch), options)));
    QCOMPARE(turnOn(a), std::nullopt);
    // 149 records, the settings and the counters: 151 items, all accepted, none pulled back.
    QCOMPARE(a.engine->state().at("cursor").get<qint64>(), qint64(151));
    // The cursor only counts items. A fresh device has to rebuild all 149 owners from what the
    // service stored.
    Device &b = device();
    QCOMPARE(turnOn(b), std::nullopt);
    QCOMPARE(int(b.store->data().allRecords("owners").size()), 149);
  }

  void newPasswordElsewhereTurnsSyncOff() {
    Device &a = device();
    Device &b = device();
    QCOMPARE(turnOn(a), std::nullopt);
    QCOMPARE(turnOn(b), std::nullopt);
    // Replaces the password while b still holds the old one. The edit b makes next is therefore
    // still unsent when its run is refused.
    QCOMPARE(turnOn(a, QStringLiteral("another password"), true), std::nullopt);
    b.put("o1", "Kept here");
    QCOMPARE(b.sync(), std::optional<QString>(QStringLiteral(
                           "The sync password was changed on another device. Turn sync on again with the new password.")));
    // The refusal switches sync off but leaves the local edit in place. The old password is then
    // turned down and the new one accepted.
    QVERIFY(!b.engine->isOn());
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Kept here"));
    QCOMPARE(turnOn(b), std::optional<QString>(QStringLiteral("That is not the sync password set on your other device.")));
    QCOMPARE(turnOn(b, QStringLiteral("another password")), std::nullopt);
  }

  void serviceGoneLeavesDataAlone() {
    Device &a = device();
    a.put("o1", "Asha");
    QCOMPARE(turnOn(a), std::nullopt);
    a.put("o2", "Ben");
    // Taken after Ben was added, so the snapshot includes a change the service has not received.
    const auto before = a.documents();
    stopService();
    QCOMPARE(a.sync(), std::optional<QString>(QStringLiteral("No connection. Sync will try again later.")));
    QVERIFY(a.documents() == before);
    // Unlike a changed password, a lost connection leaves sync on, so a later run can carry on
    // without turnOn().
    QVERIFY(a.engine->isOn());
    // Back again on its old database: the next run sends what waited.
    QVERIFY(startService());
    // The restarted service listens on a newly chosen port, so the address a was built with no
    // longer applies.
    QCOMPARE(waitForFailure(a.engine->setServiceAddress(m_base.toString())), std::nullopt);
    QCOMPARE(a.sync(), std::nullopt);
    Device &b = device();
    QCOMPARE(turnOn(b), std::nullopt);
    QCOMPARE(b.ownerName("o2"), QStringLiteral("Ben"));
  }

  void unknownAccountIsSaid() {
    Device &a = device();
    // Replaced before sync is turned on, so the first contact with the service already uses the
    // unknown key.
    a.secrets->entries[ServiceSyncEngine::accountEntry] = QStringLiteral("not-a-key");
    QCOMPARE(turnOn(a), std::optional<QString>(QStringLiteral("This account key is not known to the sync service.")));
    QVERIFY(!a.engine->isOn());
  }
};

// No widgets are used, so a core application without a display is enough.
QTEST_GUILESS_MAIN(SyncServiceTest)
#include "sync_service_test.moc"
