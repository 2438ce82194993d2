/*
 * Runs simulated devices against one in-memory sync service and checks what each device holds,
 * what was sent and what reached the disk. A test builds devices, edits records through their
 * stores, turns sync on through the store and then runs the engines by hand. The fake service
 * numbers the items it stores, logs requests and has hooks that fail, replace or delay its
 * answers. The order of the sync calls matters: an edit travels when its own device runs and
 * arrives when another device runs after that. Hooks stay set until a test clears them or init()
 * replaces the service.
 */
#include "backup_file.h"
#include "fake_sync_service.h"
#include "run_task.h"
#include "sync_crypto.h"
#include "sync_device.h"


#include <QTemporaryDir>
#include <qcoro/qcorotimer.h>
#include <QtTest>

using namespace fixture;

namespace {

// 13 characters, so it passes the minimum of 8 that turnOnRefusals checks.
const QString password = QStringLiteral("correct horse");

// Lets a test start a task and go on without waiting for it, as QCoro tasks begin running at once.
// The task is taken by value so that this coroutine keeps it alive; the flag must outlive the
// coroutine, which sets it only if the task ends without an exception.
QCoro::Task<void> markDone(QCoro::Task<void> task, bool *done) {
  co_await std::move(task);
  *done = true;
}

// Adds shorthands for the engine and its state file. sync() and turnOn() give nullopt on success
// and the message for the user on failure.
struct Device : SyncDevice {
  using SyncDevice::SyncDevice;

  // The doubled ending is the file's real name; the owners table is likewise stored as
  // owners.json.json.
  QString stateFile() const { return folder + QStringLiteral("/sync-state.json.json"); }
  Json state() const { return engine->state(); }
  std::optional<QString> sync() { return waitForFailure(engine->runSync()); }
  // Goes through the store, not the engine, so that periodic sync is started too. With newPassword
  // false it creates the space or joins an existing one; true sets a new password on it.
  std::optional<QString> turnOn(bool newPassword = false, QString typed = password) {
    return waitForFailure(store->turnSyncOn(typed, newPassword));
  }
};

} // namespace

// Qt Test calls init() before every test function and again before each data row, so rows share no
// devices or service contents. A slot ending in _data supplies the rows for the slot of the same
// name.
class SyncEngineTest : public QObject {
  Q_OBJECT
  QTemporaryDir m_dir;
  // Not reset by init(): all tests share m_dir, so the number must keep rising or a later device
  // would load the records of an earlier one.
  int m_folders = 0;
  // Held by pointer so that the references device() hands out stay valid when the vector grows.
  std::vector<std::unique_ptr<Device>> m_devices;
  // The transports keep the address of this object. init() assigns a new value into it, so the
  // address stays the same from test to test.
  FakeSyncService m_service;

  // keepCopies: a join keeps the device's records as an automatic backup, as the programs do.
  Device &device(const char *account = "acct-1", bool keepCopies = false) {
    FakeSyncService *service = &m_service;
    // The SyncDevice constructor puts in each device's own secrets. The address is not contacted,
    // because the factory ignores its URL and returns a transport tied to m_service.
    ServiceSyncEngine::Options options{nullptr, QStringLiteral("https://sync.example.com"),
                                       [service](const QUrl &) { return std::make_unique<FakeTransport>(service); }, {}};
    const QString folder = m_dir.filePath(QStringLiteral("device%1").arg(++m_folders));
    // The folder is captured by value, as the engine calls this long after device() has returned.
    if (keepCopies)
      options.keepLocalCopy = [folder](const RecordData &current) { return keepAutomaticBackup(current, folder); };
    m_devices.push_back(std::make_unique<Device>(folder, QString::fromLatin1(account), options));
    return *m_devices.back();
  }

  // The keys of the space the service holds, as a device typing the password derives them.
  SyncKeys spaceKeys() {
    // Needs a space to exist, so call it only after some device has turned sync on. It uses the
    // constant password and does not fit a space whose password was changed.
    const auto &space = m_service.spaces.begin()->second;
    return SyncCrypto::deriveKeys(password, QByteArray::fromBase64(QByteArray::fromStdString(space.salt)));
  }

private slots:
  // The devices go first, so that no engine of the previous test is left when the service is
  // replaced.
  void init() {
    m_devices.clear();
    m_service = FakeSyncService();
  }

  void offSendsNothing() {
    Device &a = device();
    a.put("o1", "Asha");
    // With sync off a run is a success that does nothing, whether started on the engine or through
    // the store. Saving a record must not start the change timer either.
    QCOMPARE(runTask(a.engine->runSync()), 0);
    QCOMPARE(waitForFailure(a.store->syncNow()), std::nullopt);
    QVERIFY(m_service.requests.empty());
    QVERIFY(!QFileInfo::exists(a.stateFile()));
    QVERIFY(!a.store->changeTimerActive());
  }

  // The last column is how many requests the refused device may send: 0 means that it was refused
  // before anything left the device.
  void turnOnRefusals_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("spaceExists");
    QTest::addColumn<bool>("account");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("requests");
    QTest::newRow("seven characters") << QStringLiteral("1234567") << false << true << QStringLiteral("Use at least 8 characters.") << 0;
    // U+1F600 takes two UTF-16 units, so this QString has size() 8 but 7 characters. A check on
    // size() would let it through.
    QTest::newRow("seven characters, one of them outside the BMP")
        << QStringLiteral("123456\U0001F600") << false << true << QStringLiteral("Use at least 8 characters.") << 0;
    // One request is needed here, because the password can be judged only against what the service
    // holds for the space.
    QTest::newRow("wrong password for the space") << QStringLiteral("not the password") << true << true
                                                  << QStringLiteral("That is not the sync password set on your other device.") << 1;
    QTest::newRow("no account key") << password << false << false << QStringLiteral("Enter the account key of your sync service first.") << 0;
  }

  void turnOnRefusals() {
    QFETCH(QString, typed);
    QFETCH(bool, spaceExists);
    QFETCH(bool, account);
    QFETCH(QString, message);
    QFETCH(int, requests);
    if (spaceExists) {
      Device &first = device();
      QCOMPARE(first.turnOn(), std::nullopt);
      // Drops what the first device sent, so that the count below covers only the refused device.
      m_service.requests.clear();
    }
    Device &d = device();
    if (!account) d.secrets->entries.erase(ServiceSyncEngine::accountEntry);
    d.put("o1", "Asha");
    QCOMPARE(d.turnOn(false, typed), std::optional<QString>(message));
    QCOMPARE(int(m_service.requests.size()), requests);
    // A refusal must leave no trace: no state file, no keys in secure storage and no periodic
    // sync. Otherwise a later start could find sync half turned on.
    QVERIFY(!d.engine->isOn());
    QVERIFY(!QFileInfo::exists(d.stateFile()));
    QVERIFY(!d.secrets->entries.count(QString::fromLatin1(SyncCrypto::keysEntryName)));
    QVERIFY(!d.store->periodicSyncActive());
  }

  void devicesConverge() {
    Device &a = device();
    Device &b = device();
    Device &c = device();
    a.put("o1", "Asha");
    a.put("o2", "Ben");
    b.put("o3", "Chen");
    QCOMPARE(a.turnOn(), std::nullopt); // creates the space and pushes everything
    QVERIFY(a.engine->isOn());
    QVERIFY(a.store->periodicSyncActive());
    QCOMPARE(b.turnOn(), std::nullopt); // joins: pulls everything, pushes its own
    QCOMPARE(c.turnOn(), std::nullopt);
    // The first device ran before b had pushed o3, so it needs another run to see it. c joined
    // last and already has everything.
    QCOMPARE(a.sync(), std::nullopt);
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Asha"));
    QCOMPARE(a.ownerName("o3"), QStringLiteral("Chen"));

    // Interleaved edits and deletes on every device.
    a.put("o1", "Asha Patel");
    // b can delete o2 because its join pulled it from a.
    QCOMPARE(waitForFailure(b.store->deleteRecord(*b.owner("o2"))), std::nullopt);
    c.put("o4", "Dara");
    QCOMPARE(a.sync(), std::nullopt);
    QCOMPARE(c.sync(), std::nullopt);
    QCOMPARE(b.sync(), std::nullopt);
    // c pulled "Asha Patel" in the run above, so this edit builds on the latest version and must
    // win everywhere.
    c.put("o1", "Asha P.");
    QCOMPARE(c.sync(), std::nullopt);
    // Two rounds, because a runs first in each: what b or c sends in the first round reaches a
    // only in the second.
    for (int round = 0; round < 2; ++round)
      for (Device *d : {&a, &b, &c}) QCOMPARE(d->sync(), std::nullopt);

    QCOMPARE(a.ownerName("o1"), QStringLiteral("Asha P."));
    QVERIFY(!a.owner("o2") && !c.owner("o2"));
    QCOMPARE(b.ownerName("o4"), QStringLiteral("Dara"));
    QVERIFY(a.documents() == b.documents());
    QVERIFY(b.documents() == c.documents());
    // Once all agree, a run costs one pull and no push. A push here would mean that the engine
    // sees a difference where there is none.
    m_service.requests.clear();
    QCOMPARE(a.sync(), std::nullopt);
    QCOMPARE(m_service.count(QStringLiteral("pull")), 1);
    QCOMPARE(m_service.count(QStringLiteral("push")), 0);

    // The state on disk is what the engine holds, and it holds no key material.
    const Json onDisk = *parseJson(readBytes(a.stateFile())->toStdString());
    QCOMPARE(text(onDisk), text(a.state()));
    // "k" and "m" are the fields in which an older state kept its keys; see
    // keysOfAnOlderStateMoveToSecureStorage.
    QVERIFY(!onDisk.contains("k") && !onDisk.contains("m"));
    QVERIFY(onDisk.at("joined").get<bool>());
    QVERIFY(a.engine->lastSynced().has_value());
    // Only sealed blobs reach the service.
    for (const auto &[id, space] : m_service.spaces)
      for (const auto &[k, item] : space.items) QVERIFY(!QByteArray::fromStdString(item.blob).contains("Asha"));
  }

  // Both devices have an o1 before they meet. On a join the service's version replaces the local
  // one, unlike in a later run, where a local edit made since the last sync wins over the pulled
  // one.
  void joiningTakesTheServiceVersion() {
    Device &a = device();
    Device &b = device();
    a.put("o1", "Asha");
    b.put("o1", "Asha (typed on the laptop)");
    QCOMPARE(a.turnOn(), std::nullopt);
    QCOMPARE(b.turnOn(), std::nullopt);
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Asha"));
    QCOMPARE(b.state().at("joined").get<bool>(), true);
  }

  // Shows how a device gives way when its push is refused. The key goes on the "adopt" list in its
  // state, and the next run takes the service's version of that record in place of its own.
  void refusedPushIsAdopted() {
    Device &a = device();
    Device &b = device();
    a.put("o1", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    QCOMPARE(b.turnOn(), std::nullopt);
    a.put("o1", "Asha from A");
    b.put("o1", "Asha from B");
    QCOMPARE(a.sync(), std::nullopt);
    // B's own edit wins over the pulled one, but the service refuses it.
    m_service.refuse.insert(SyncCrypto::itemIdentifier(*SyncCrypto::keysFromEntry(b.secrets->entries.at(QString::fromLatin1(SyncCrypto::keysEntryName))), QStringLiteral("owners/o1")).toStdString());
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Asha from B"));
    QCOMPARE(text(b.state().at("adopt")), QByteArray(R"(["owners/o1"])"));
    // The cursor goes back to 0 because a's version was already pulled in this run. From a later
    // position the next pull would not bring it again and there would be nothing to adopt.
    QCOMPARE(b.state().at("cursor").get<qint64>(), qint64(0));
    m_service.refuse.clear();
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Asha from A"));
    QCOMPARE(text(b.state().at("adopt")), QByteArray("[]"));
  }

  void pushesInBatchesOf150() {
    Device &a = device();
    // 149 records, the settings and the counters.
    RecordBatch batch;
    // 149 records plus the settings and the counters make 151 documents, one more than a push
    // holds.
    for (int i = 0; i < 149; ++i) batch.put.push_back(record("owners", "o" + std::to_string(i), R"({"name":"N"})"));
    RecordStore::ChangeOptions options;
    options.local = false;
    QVERIFY(!waitForFailure(a.store->applyChange(std::move(batch), options)));
    QCOMPARE(a.turnOn(), std::nullopt);
    std::vector<std::size_t> sizes;
    for (const auto &[name, body] : m_service.requests)
      if (name == QLatin1String("push")) sizes.push_back(body.at("items").size());
    // 151 documents split as 150 + 1: a full batch, then the rest.
    QCOMPARE(sizes, (std::vector<std::size_t>{150, 1}));
    // Revisions rise strictly, and every item has exactly its four fields in order.
    qint64 last = 0;
    for (const auto &[name, body] : m_service.requests)
      if (name == QLatin1String("push"))
        for (const Json &item : body.at("items")) {
          // Joins the first two field names: "k" and "rev" give "krev". A Json type that sorted
          // its keys would put "blob" and "del" first.
          QCOMPARE(QByteArray::fromStdString(item.begin().key() + (++item.begin()).key()), QByteArray("krev"));
          // The variable last is not reset between requests, so the revisions must also rise from
          // the first batch to the second.
          QVERIFY(item.at("rev").get<qint64>() > last);
          last = item.at("rev").get<qint64>();
        }
    // Nobody else wrote: the device need not pull its own items back.
    QCOMPARE(a.state().at("cursor").get<qint64>(), qint64(151));
  }

  void deletionIsPushed() {
    Device &a = device();
    a.put("o1", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    // The shadow holds what the device last agreed with the service. A key that is there but no
    // longer in the store is how a run notices a deletion.
    QVERIFY(a.state().at("shadow").contains("owners/o1"));
    QCOMPARE(waitForFailure(a.store->deleteRecord(*a.owner("o1"))), std::nullopt);
    m_service.requests.clear();
    QCOMPARE(a.sync(), std::nullopt);
    // A run pulls before it pushes, so the last request logged is the push.
    const Json &item = m_service.requests.back().second.at("items").at(0);
    QVERIFY(item.at("del").get<bool>());
    const SyncKeys keys = *SyncCrypto::keysFromEntry(a.secrets->entries.at(QString::fromLatin1(SyncCrypto::keysEntryName)));
    // The deletion is also inside the sealed text, as a null "json". This is what other devices go
    // by, not the open "del" flag.
    QCOMPARE(*SyncCrypto::open(keys, QString::fromStdString(item.at("blob").get<std::string>())),
             QStringLiteral(R"({"key":"owners/o1","json":null})"));
    QVERIFY(!a.state().at("shadow").contains("owners/o1"));
  }

  // A record deleted on one device is kept in the other's Recently deleted; putting it back there
  // is a change of that device, which its next run sends, so the first device has it again.
  void pulledDeletionCanBePutBack() {
    Device &a = device();
    a.put("o1", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    // b is made after a's push, so its join brings it o1 from the service.
    Device &b = device();
    QCOMPARE(b.turnOn(), std::nullopt);
    QVERIFY(b.owner("o1"));
    QCOMPARE(waitForFailure(a.store->deleteRecord(*a.owner("o1"))), std::nullopt);
    QCOMPARE(a.sync(), std::nullopt);
    QCOMPARE(b.sync(), std::nullopt);
    QVERIFY(!b.owner("o1"));
    const std::vector<TrashEntry> kept = b.store->recentlyDeleted();
    QCOMPARE(kept.size(), std::size_t(1));
    // The two entries differ in how they came about: b's by sync, a's by the user of that device.
    QCOMPARE(kept[0].how, TrashEntry::How::Sync);
    QCOMPARE(kept[0].records.at(0).id, std::string("o1"));
    QCOMPARE(a.store->recentlyDeleted().at(0).how, TrashEntry::How::Here);
    // Recently deleted never travels: only the record does.
    for (const auto &[name, body] : m_service.requests)
      if (body.contains("items"))
        for (const Json &item : body.at("items")) {
          // Requests without "items" are skipped above; each sealed text that was sent is opened
          // here, because the key of a document cannot be seen from outside.
          const auto opened = SyncCrypto::open(spaceKeys(), QString::fromStdString(item.at("blob").get<std::string>()));
          QVERIFY(opened && !opened->contains(QLatin1String("_trash")));
        }
    // The list in kept is a copy, so its entry can still be used after putBack has emptied the
    // store's own list.
    const RecordStore::PutBack back = runTask(b.store->putBack(kept[0].id));
    QCOMPARE(back.records.size(), std::size_t(1));
    QVERIFY(b.store->recentlyDeleted().empty());
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(a.sync(), std::nullopt);
    QVERIFY(a.owner("o1"));
  }

  // Two pushes travel at once, and the service may store the second first. The cursor passes the
  // numbers our pushes took, in whatever order; a number another device took in between stops it,
  // so the next run pulls what that device sent.
  void pushesStoredOutOfTurn_data() {
    QTest::addColumn<bool>("otherBetween");
    QTest::newRow("ours only") << false;
    QTest::newRow("another device's push between") << true;
  }
  void pushesStoredOutOfTurn() {
    QFETCH(bool, otherBetween);
    Device &a = device();
    a.put("o0", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    Device &b = device();
    QCOMPARE(b.turnOn(), std::nullopt);
    // 160 changed records are more than one batch of 150, so the run sends two pushes, of 150 and
    // 10.
    for (int i = 1; i <= 160; ++i) a.put(("o" + std::to_string(i)).c_str(), "N");
    int pushes = 0;
    m_service.beforePushAnswer = [&]() -> QCoro::Task<void> {
      // Calls are numbered as they arrive: 0 is a's first push, 1 its second and, in the second
      // row, 2 the push of b's run. Call 0 waits for the count to reach 2, or 3 when b takes part,
      // so it is answered out of turn.
      const int n = pushes++;
      if (n == 0) {
        // The first push waits until the second is stored.
        while (pushes < 2) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        if (otherBetween) {
          while (pushes < 3) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        }
      } else if (n == 1 && otherBetween) {
        // b's whole run happens inside the hook for a's second push, which is held back until that
        // run is over. So b's record gets a number among those of a's pushes.
        b.put("ob", "Between");
        co_await b.engine->runSync();
      }
    };
    QCOMPARE(a.sync(), std::nullopt);
    // The hook refers to local variables of this test and is not wanted for the runs below.
    m_service.beforePushAnswer = nullptr;
    QVERIFY(pushes >= 2);
    const qint64 latest = m_service.spaces.begin()->second.seq;
    const qint64 cursor = a.state().at("cursor").get<qint64>();
    if (otherBetween) {
      // The number b took is not one of a's, so the cursor must stop before it. Moving it to the
      // latest number would skip b's record for good.
      QVERIFY(cursor < latest);
      QVERIFY(!a.owner("ob"));
      QCOMPARE(a.sync(), std::nullopt);
      QCOMPARE(a.ownerName("ob"), QStringLiteral("Between"));
    } else {
      // If the pull left the cursor at 10, say, and the 160 items took 11 to 170, those numbers
      // have no gap, whichever push was stored first, and the cursor ends at 170.
      QCOMPARE(cursor, latest);
    }
    QCOMPARE(b.sync(), std::nullopt);
    QVERIFY(a.documents() == b.documents());
  }

  // Counters merge by the higher value for each name, even on a join, where records take the
  // service's version. A counter that went down could give out a number twice.
  void countersNeverGoDown() {
    Device &a = device();
    Device &b = device();
    RecordBatch low;
    low.raiseCounters = {{"items", 3}};
    QVERIFY(!waitForFailure(a.store->applyChange(std::move(low))));
    RecordBatch high;
    high.raiseCounters = {{"items", 7}, {"owners", 1}};
    QVERIFY(!waitForFailure(b.store->applyChange(std::move(high))));
    QCOMPARE(a.turnOn(), std::nullopt);
    QCOMPARE(b.turnOn(), std::nullopt);
    // a has put 3 on the service and b holds 7, so b keeps 7.
    QCOMPARE(b.store->data().counter("items"), qint64(7));
    // B's higher counters differ from what it agreed with the service, so its next run sends them.
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(a.sync(), std::nullopt);
    QCOMPARE(a.store->data().counter("items"), qint64(7));
    QCOMPARE(a.store->data().counter("owners"), qint64(1));
  }

  void turningOffDuringARunEndsIt_data() {
    QTest::addColumn<bool>("duringPush");
    QTest::newRow("while the pull waits") << false;
    QTest::newRow("while a push waits") << true;
  }

  // The user turns sync off while a run waits for the service: the run ends without applying or
  // saving anything, and sync stays off with its keys gone.
  void turningOffDuringARunEndsIt() {
    QFETCH(bool, duringPush);
    Device &a = device();
    Device &b = device();
    a.put("o1", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    b.put("o2", "Ben");
    QCOMPARE(b.turnOn(), std::nullopt);
    a.put("o3", "Chen");
    int turnedOff = 0;
    // Turns sync off on the first call only but counts each call. A final count of 1 therefore
    // also shows that the run sent no second request of that kind.
    auto turnOff = [&a, &turnedOff]() -> QCoro::Task<void> {
      if (turnedOff++ == 0) co_await a.store->turnSyncOff();
    };
    (duringPush ? m_service.beforePushAnswer : m_service.beforePullAnswer) = turnOff;
    // Ending early because the user turned sync off is not a failure, so no message is returned.
    QCOMPARE(a.sync(), std::nullopt);
    QCOMPARE(turnedOff, 1);
    QVERIFY(!a.engine->isOn());
    QVERIFY(!a.secrets->entries.count(QString::fromLatin1(SyncCrypto::keysEntryName)));
    // The state is emptied, in memory and on disk; the file itself stays, holding an empty object.
    QCOMPARE(QString::fromStdString(jsonText(a.state())), QStringLiteral("{}"));
    QCOMPARE(readBytes(a.stateFile()), std::optional<QByteArray>("{}"));
    if (!duringPush) QVERIFY(!a.owner("o2")); // applied only by a run that ends
    QCOMPARE(a.ownerName("o3"), QStringLiteral("Chen"));
  }

  void deletionFlagOutsideTheSeal_data() {
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<bool>("flag");
    QTest::addColumn<bool>("kept");
    QTest::newRow("a record flagged as deleted") << false << true << true;
    QTest::newRow("a deletion with its flag cleared") << true << false << false;
  }

  // The service can change the open deletion flag but not the sealed text: only the sealed text
  // says whether a record is gone.
  void deletionFlagOutsideTheSeal() {
    QFETCH(bool, deleted);
    QFETCH(bool, flag);
    QFETCH(bool, kept);
    Device &a = device();
    Device &b = device();
    a.put("o1", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    QCOMPARE(b.turnOn(), std::nullopt);
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Asha"));
    if (deleted) {
      QCOMPARE(waitForFailure(a.store->deleteRecord(*a.owner("o1"))), std::nullopt);
      QCOMPARE(a.sync(), std::nullopt);
    }
    for (auto &[id, space] : m_service.spaces)
      for (auto &[k, item] : space.items) {
        item.del = flag;
        // A pull brings only items numbered past the device's cursor. Without a new number b would
        // not see the changed flag and the test would prove nothing.
        item.seq = ++space.seq;
      }
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(bool(b.owner("o1")), kept);
  }

  // A copy on the service that no longer opens (a flipped byte) is said in the status line, and a
  // device that holds the record sends it again, so a device that joins later still receives it.
  void damagedCopyIsSaidAndRepaired() {
    Device &a = device();
    a.put("o1", "Asha");
    a.put("o2", "Ben");
    QCOMPARE(a.turnOn(), std::nullopt);
    const std::string damaged = SyncCrypto::itemIdentifier(spaceKeys(), QStringLiteral("owners/o1")).toStdString();
    auto &space = m_service.spaces.begin()->second;
    FakeSyncService::Item &item = space.items.at(damaged);
    // The character always changes: an 'A' becomes 'B' and any other becomes 'A'. Writing a fixed
    // letter could leave the blob as it was.
    item.blob[20] = item.blob[20] == 'A' ? 'B' : 'A';
    // The new number puts the damaged copy past a's cursor, so that a's next run pulls it and
    // notices.
    item.seq = ++space.seq;

    Device &b = device();
    QCOMPARE(b.turnOn(), std::nullopt);
    QVERIFY(!b.owner("o1"));
    QCOMPARE(b.ownerName("o2"), QStringLiteral("Ben"));
    QCOMPARE(b.engine->unopenedRecords(), 1);
    const QString line = syncStatusLine(*b.engine, false);
    // The time in the middle of the line varies, so only its start and end are compared.
    QVERIFY2(line.startsWith(QLatin1String("Sync is on. Last synced ")) &&
                 line.endsWith(QLatin1String(". Records from the service that could not be opened: 1.")),
             qPrintable(line));

    QCOMPARE(a.sync(), std::nullopt); // finds the damaged copy of a record it holds
    QCOMPARE(a.sync(), std::nullopt); // and sends its own again
    // The repaired copy has a new number, so b pulls it; the count returns to 0 and the sentence
    // leaves the status line.
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Asha"));
    QCOMPARE(b.engine->unopenedRecords(), 0);
    QCOMPARE(a.engine->unopenedRecords(), 0);
    QCOMPARE(syncStatusLine(*b.engine, false).count(QLatin1String("could not be opened")), 0);
  }

  // Turning sync on where the service already holds the business takes the service's version of
  // each record; what this device had is kept first as an automatic backup, named in the outcome.
  void joiningKeepsALocalCopyFirst() {
    Device &a = device();
    a.put("o1", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    Device &b = device("acct-1", true);
    b.put("o1", "Asha, edited while sync was off");
    QCOMPARE(b.turnOn(), std::nullopt);
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Asha"));
    const std::optional<QString> kept = b.engine->keptBeforeJoin();
    QVERIFY(kept);
    QCOMPARE(syncTurnedOnSentence(*b.engine), QStringLiteral("Sync is on. Your records as they were before are kept in %1.").arg(*kept));
    QFile file(*kept);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const RecordBatch backup = readBackup(b.store->product(), file.readAll());
    // The backup has b's name for o1 and not the service's, which shows that it was written before
    // the join replaced the record.
    QCOMPARE(QString::fromStdString(backup.replaceTables.at("owners").at(0).values.at("name").get<std::string>()),
             QStringLiteral("Asha, edited while sync was off"));
    // Later runs keep nothing more, and a device with no records of its own keeps nothing.
    QCOMPARE(b.sync(), std::nullopt);
    // Counts the files next to the backup: still one after another run, so only the join makes a
    // copy.
    QCOMPARE(QDir(QFileInfo(*kept).absolutePath()).entryList(QDir::Files).size(), 1);
    Device &c = device("acct-1", true);
    QCOMPARE(c.turnOn(), std::nullopt);
    QVERIFY(!c.engine->keptBeforeJoin());
    QCOMPARE(syncTurnedOnSentence(*c.engine), QStringLiteral("Sync is on."));
  }

  // Another device's counters far past what any product numbers with are not taken: this
  // device's own stay as they were.
  void aFloodOfCountersIsRefused() {
    Device &a = device();
    Device &b = device();
    RecordBatch low;
    low.raiseCounters = {{"items", 3}};
    QVERIFY(!waitForFailure(a.store->applyChange(std::move(low))));
    RecordBatch flood;
    // The loop includes the limit itself, so it adds one name more than allowed, and "items" makes
    // it two more. Taking even part of this document would raise a's "items" from 3 to 7.
    for (std::size_t i = 0; i <= counterLimit(a.store->product()); ++i) flood.raiseCounters.emplace_back("c" + std::to_string(i), 1);
    flood.raiseCounters.emplace_back("items", 7);
    QVERIFY(!waitForFailure(b.store->applyChange(std::move(flood))));
    // b must turn sync on first, so that its counters are on the service when a joins.
    QCOMPARE(b.turnOn(), std::nullopt);
    QCOMPARE(a.turnOn(), std::nullopt);
    QCOMPARE(a.store->data().counter("items"), qint64(3));
    QCOMPARE(a.store->data().counters.size(), std::size_t(1));
  }

  void pullWithoutSeqKeepsTheCursor() {
    Device &a = device();
    a.put("o1", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    const Json cursor = a.state().at("cursor");
    // A value returned here replaces the service's answer; nullopt lets the service answer as
    // usual. This pull answer has no "seq", and the cursor must then stay where it was, not fall
    // back to 0.
    m_service.answerInstead = [](const QString &name, const Json &) -> std::optional<Json> {
      if (name == QLatin1String("pull")) return Json{{"items", Json::array()}};
      return std::nullopt;
    };
    QCOMPARE(a.sync(), std::nullopt);
    QCOMPARE(text(a.state().at("cursor")), text(cursor));
  }

  void deviceIdentifier() {
    Device &a = device();
    // A stored identifier of 21 characters is not accepted: turning sync on puts a new one of 32
    // in its place, and all requests carry the new one.
    a.secrets->entries[ServiceSyncEngine::deviceEntry] = QString(21, QLatin1Char('a'));
    QCOMPARE(a.turnOn(), std::nullopt);
    const QString id = a.secrets->entries.at(ServiceSyncEngine::deviceEntry);
    QCOMPARE(id.size(), 32);
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{32}$")).match(id).hasMatch());
    for (const auto &[name, body] : m_service.requests) {
      QCOMPARE(QString::fromStdString(body.at("device_id").get<std::string>()), id);
      QCOMPARE(body.at("app").get<std::string>(), std::string("testshop"));
    }
  }

  void passwordChangedOnAnotherDevice() {
    Device &a = device();
    Device &b = device();
    QCOMPARE(a.turnOn(), std::nullopt);
    QCOMPARE(b.turnOn(), std::nullopt);
    // Turning sync on again with newPassword true changes the password of the existing space, so
    // the keys b holds no longer fit.
    QCOMPARE(a.turnOn(true, QStringLiteral("a new password")), std::nullopt);
    const QString said = QStringLiteral("The sync password was changed on another device. Turn sync on again with the new password.");
    QCOMPARE(b.sync(), std::optional<QString>(said));
    QVERIFY(!b.engine->isOn());
    QCOMPARE(b.engine->lastError(), std::optional<QString>(said));
    // Only the error is left. The cursor and the shadow are gone, so turning sync on again starts
    // afresh as a join.
    QCOMPARE(text(b.state()), text(Json{{"error", said.toStdString()}}));
    QVERIFY(!b.secrets->entries.count(QString::fromLatin1(SyncCrypto::keysEntryName)));
    // The old password no longer opens the space; the new one does.
    QCOMPARE(b.turnOn(), std::optional<QString>(QStringLiteral("That is not the sync password set on your other device.")));
    QCOMPARE(b.turnOn(false, QStringLiteral("a new password")), std::nullopt);
    QVERIFY(b.engine->isOn());
  }

  void failuresLeaveTheDataAlone_data() {
    QTest::addColumn<QString>("failing");
    QTest::addColumn<bool>("garbage");
    QTest::addColumn<QString>("recorded");
    // The rows with a garbage answer expect an empty text, meaning that no message is returned or
    // recorded.
    const QString noConnection = QStringLiteral("No connection. Sync will try again later.");
    QTest::newRow("down at pull") << QStringLiteral("pull") << false << noConnection;
    QTest::newRow("down at push") << QStringLiteral("push") << false << noConnection;
    QTest::newRow("garbage pull") << QStringLiteral("pull") << true << QString();
    QTest::newRow("garbage push") << QStringLiteral("push") << true << QString();
  }

  void failuresLeaveTheDataAlone() {
    QFETCH(QString, failing);
    QFETCH(bool, garbage);
    QFETCH(QString, recorded);
    Device &a = device();
    Device &b = device();
    a.put("o1", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    QCOMPARE(b.turnOn(), std::nullopt);
    a.put("o1", "Asha Patel");
    QCOMPARE(a.sync(), std::nullopt);
    // Together with a's changed o1 on the service, this gives b's run something to pull and
    // something to push, so each row reaches the step that fails.
    b.put("o2", "Ben");
    const auto before = b.documents();
    const Json stateBefore = b.state();
    if (garbage)
      m_service.answerInstead = [failing](const QString &name, const Json &) -> std::optional<Json> {
        // An empty object parses but has none of the fields the engine looks for.
        if (name == failing) return Json::object();
        return std::nullopt;
      };
    else
      m_service.fail = [failing](const QString &name) {
        if (name == failing) throw SyncError(QStringLiteral("No connection. Sync will try again later."));
      };
    const std::optional<QString> failure = b.sync();
    QCOMPARE(failure.value_or(QString()), recorded);
    QCOMPARE(b.engine->lastError().value_or(QString()), recorded);
    if (failing == QLatin1String("pull")) {
      // Nothing was pulled, so nothing changed here and the cursor stands.
      QVERIFY(b.documents() == before);
      // If the cursor moved on after a failed pull, the items it passed would not be asked for
      // again.
      QCOMPARE(text(b.state().at("cursor")), text(stateBefore.at("cursor")));
    } else if (garbage) {
      // An answer that is no object accepts nothing: the pushed documents are adopted next time.
      QCOMPARE(text(b.state().at("adopt")), QByteArray(R"(["owners/o2"])"));
    }
    QCOMPARE(b.store->data().findRecord("owners", "o2") != nullptr, true);
    // What is on disk is what the engine holds.
    QCOMPARE(text(*parseJson(readBytes(b.stateFile())->toStdString())), text(b.state()));
    // The service comes back: the next run completes and clears the error.
    m_service.fail = nullptr;
    m_service.answerInstead = nullptr;
    QCOMPARE(b.sync(), std::nullopt);
    // After a garbage push the first of these runs still has an adoption to settle, so a second
    // one follows before a pulls.
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(b.engine->lastError(), std::nullopt);
    QCOMPARE(a.sync(), std::nullopt);
    QVERIFY(a.documents() == b.documents());
  }

  // Pulled records and the new sync state must be written in one commit. If the state landed
  // alone, its cursor would already be past o1 and b would not pull the record again.
  void appliedRecordsLandWithTheState() {
    Device &a = device();
    Device &b = device();
    QCOMPARE(a.turnOn(), std::nullopt);
    QCOMPARE(b.turnOn(), std::nullopt);
    a.put("o1", "Asha");
    QCOMPARE(a.sync(), std::nullopt);
    const QByteArray stateBefore = *readBytes(b.stateFile());
    // Makes the write fail at the commit of the journal, when the records and the state are still
    // one pending change.
    b.store->documents().injectFault = [](DocumentStore::WriteStep step, std::size_t) {
      return step == DocumentStore::WriteStep::CommitJournal ? DocumentStore::Fault::Fail : DocumentStore::Fault::None;
    };
    QVERIFY(b.sync().has_value());
    QVERIFY(!b.owner("o1"));
    QCOMPARE(*readBytes(b.stateFile()), stateBefore);
    // b has had no owners so far, so a file for that table could come only from the failed run.
    QVERIFY(!QFileInfo::exists(b.folder + QStringLiteral("/owners.json.json")));
    b.store->documents().injectFault = nullptr;
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Asha"));
  }

  void localEditDuringARunIsKept() {
    Device &a = device();
    Device &b = device();
    a.put("o1", "Asha");
    QCOMPARE(a.turnOn(), std::nullopt);
    QCOMPARE(b.turnOn(), std::nullopt);
    a.put("o1", "Asha from A");
    QCOMPARE(a.sync(), std::nullopt);
    // B's user saves while B's run waits for the pull's answer.
    Device *bp = &b;
    // Saves through the store while the engine is waiting, so the record differs from what it was
    // when the run began. The pulled "Asha from A" must then not overwrite it.
    m_service.beforePullAnswer = [bp]() -> QCoro::Task<void> {
      Record r = record("owners", "o1");
      r.values["name"] = "Asha typed meanwhile";
      co_await bp->store->saveRecord(r);
    };
    QCOMPARE(b.sync(), std::nullopt);
    // Left in place, the hook would save the record on b again during each later pull, a's
    // included.
    m_service.beforePullAnswer = nullptr;
    QCOMPARE(b.ownerName("o1"), QStringLiteral("Asha typed meanwhile"));
    QCOMPARE(b.sync(), std::nullopt);
    QCOMPARE(a.sync(), std::nullopt);
    QCOMPARE(a.ownerName("o1"), QStringLiteral("Asha typed meanwhile"));
  }

  void unknownTablesStayOutOfTheShadow() {
    Device &a = device();
    Device &b = device();
    QCOMPARE(a.turnOn(), std::nullopt);
    // A newer program on another device syncs a table this one does not have.
    const SyncKeys keys = *SyncCrypto::keysFromEntry(a.secrets->entries.at(QString::fromLatin1(SyncCrypto::keysEntryName)));
    FakeSyncService::Space &space = m_service.spaces.begin()->second;
    const std::string k = SyncCrypto::itemIdentifier(keys, QStringLiteral("robots/r1")).toStdString();
    // The sealed text wraps the record as a string under "json", next to its key. The new number
    // makes a pull return the item.
    space.items[k] = {k, 1, false, SyncCrypto::seal(keys, QString::fromStdString(jsonText(Json{{"key", "robots/r1"}, {"json", R"({"name":"R2"})"}}))).toStdString(), ++space.seq};
    QCOMPARE(b.turnOn(), std::nullopt);
    // In the shadow, robots/r1 would be a key without a local record, and b's next run would send
    // a deletion for it, destroying the other program's data.
    QVERIFY(!b.state().at("shadow").contains("robots/r1"));
    QCOMPARE(b.sync(), std::nullopt);
    QVERIFY(!m_service.spaces.begin()->second.items.at(k).del);
  }

  void turningOnSucceedsWhenTheFirstRunFails() {
    Device &a = device();
    a.put("o1", "Asha");
    // Only pull fails, so the space is still created and the password accepted. The failure of the
    // first run goes to lastError() and not to the caller, and periodic sync stays on to try
    // again.
    m_service.fail = [](const QString &name) {
      if (name == QLatin1String("pull")) throw SyncError(QStringLiteral("No connection. Sync will try again later."));
    };
    QCOMPARE(a.turnOn(), std::nullopt);
    QVERIFY(a.engine->isOn());
    QCOMPARE(a.engine->lastError(), std::optional<QString>(QStringLiteral("No connection. Sync will try again later.")));
    QVERIFY(a.store->periodicSyncActive());
    QVERIFY(!a.store->syncing());
  }

  void turningOffWinsOverATurnOnInProgress() {
    Device &a = device();
    QCOMPARE(a.turnOn(), std::nullopt);
    // The user sets a new password, then turns sync off before the service has answered.
    Device *ap = &a;
    bool offDone = false;
    // Keeps the started task until the test ends. It also tells the hook that turning off has
    // begun, so a second init request does not start it again.
    std::optional<QCoro::Task<void>> turningOff;
    m_service.answerInstead = [ap, &offDone, &turningOff](const QString &name, const Json &) -> std::optional<Json> {
      // The hook is a plain function and cannot wait, so turning off is only started here. The
      // answer to init then arrives at an engine that is being turned off.
      if (name == QLatin1String("init") && !turningOff) turningOff = markDone(ap->store->turnSyncOff(), &offDone);
      return std::nullopt;
    };
    QCOMPARE(a.turnOn(true, QStringLiteral("another password")),
             std::optional<QString>(QStringLiteral("Sync was turned off meanwhile, so it stays off.")));
    // Runs the event loop until the task ends, as turning off may finish after turnOn has
    // returned.
    QTRY_VERIFY(offDone);
    QVERIFY(!a.engine->isOn());
    QVERIFY(!a.secrets->entries.count(QString::fromLatin1(SyncCrypto::keysEntryName)));
    QVERIFY(!a.store->periodicSyncActive());
  }

  void keysOfAnOlderStateMoveToSecureStorage() {
    Device &a = device();
    // The two keys have different bytes, so mixing them up while moving them would be noticed.
    const SyncKeys keys{QByteArray(32, 'e'), QByteArray(32, 'i')};
    Json old = Json{{"on", true}, {"v", "x"}, {"cursor", 0}, {"shadow", Json::object()},
                    {"k", keys.encryptionKey.toBase64().toStdString()}, {"m", keys.identifierKey.toBase64().toStdString()}};
    QVERIFY(writeBytes(a.stateFile(), QByteArray::fromStdString(jsonText(old))));
    // The device was set up before this file was written, so its state has to be loaded again by
    // hand.
    runTask(a.engine->loadState());
    QVERIFY(a.engine->isOn());
    QCOMPARE(SyncCrypto::keysFromEntry(a.secrets->entries.at(QString::fromLatin1(SyncCrypto::keysEntryName))), std::optional<SyncKeys>(keys));
    QCOMPARE(waitForFailure(a.store->turnSyncOff()), std::nullopt);
    // Turning sync off must clear both places, or the keys could survive in the file they were
    // moved out of.
    QCOMPARE(*readBytes(a.stateFile()), QByteArray("{}"));
    QVERIFY(!a.secrets->entries.count(QString::fromLatin1(SyncCrypto::keysEntryName)));
  }
};

// Gives the tests an event loop without a GUI, which the tasks and timers need. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(SyncEngineTest)
#include "sync_engine_test.moc"
