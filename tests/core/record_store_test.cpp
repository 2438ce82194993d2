// The record store: loading damaged documents, defaults of new records, numbering and the required
// check, deletion with children and blocking references, writing what changed, notification and
// start-up without sync.

#include "test_support.h"

#include "clock.h"
#include "program.h"
#include "translate.h"
#include "workshop.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using fixture::json;
using fixture::readBytes;
using fixture::record;
using fixture::text;
using fixture::waitForFailure;
using fixture::writeBytes;

namespace {

// Every record of the product in stored order, as "table:id" entries.
QStringList contents(const RecordStore &store) {
  QStringList out;
  for (const auto &table : store.product().tables)
    for (const auto &r : store.data().allRecords(table.key))
      out << QString::fromStdString(table.key + ":" + r.id);
  return out;
}

QStringList changedNames(const RecordStore &store) {
  QStringList out;
  for (const auto &n : store.data().changed) out << QString::fromStdString(n);
  return out;
}

class FakeSync : public SyncEngine {
public:
  explicit FakeSync(bool on, std::function<bool()> apply = {}) : on(on), apply(std::move(apply)) {}
  QCoro::Task<void> loadState() override {
    ++statesLoaded;
    co_return;
  }
  bool isOn() const override { return on; }
  QCoro::Task<bool> run() override {
    ++runs;
    const bool applied = apply ? apply() : false;
    co_return applied;
  }
  bool on;
  std::function<bool()> apply; // what a run brings in; may throw
  int statesLoaded = 0;
  int runs = 0;
};

} // namespace

class RecordStoreTest : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();
  void damagedDocumentLoadsAsDefault_data();
  void damagedDocumentLoadsAsDefault();
  void loadRules();
  void newRecordDefaults();
  void numberingComesBeforeTheRequiredCheck();
  void numberingRules();
  void requiredCheck_data();
  void requiredCheck();
  void requiredMessageIsTranslated();
  void deleteRecord_data();
  void deleteRecord();
  void failedWriteKeepsTheUnwrittenNames_data();
  void failedWriteKeepsTheUnwrittenNames();
  void settingsAndMoneyFormat();
  void notifiesAfterTheWrites();
  void overlappingSavesEndWithTheLatestContent();
  void syncRunWritesWhatItApplied();
  void startUp_data();
  void startUp();
  void revisionGrowsOnEveryChange();

private:
  std::unique_ptr<QTemporaryDir> m_dir;
  std::unique_ptr<RecordStore> m_store;
  QString file(const QString &name) const { return m_dir->path() + QLatin1Char('/') + name; }
  RecordStore &workshop() {
    m_store = fixture::makeStore(workshopDefinition(), m_dir->path());
    return *m_store;
  }
  RecordStore &testShop() {
    m_store = fixture::makeStore(fixture::testProduct(), m_dir->path());
    return *m_store;
  }
};

void RecordStoreTest::init() {
  m_dir = std::make_unique<QTemporaryDir>();
  Clock::setFixedToday(QDate(2025, 3, 5));
}

void RecordStoreTest::cleanup() {
  m_store.reset();
  Clock::setFixedToday(std::nullopt);
}

void RecordStoreTest::damagedDocumentLoadsAsDefault_data() {
  QTest::addColumn<QString>("document");
  QTest::addColumn<QByteArray>("bytes");
  const QByteArray tooLarge = "[" + QByteArray(8388608, ' ') + "]";
  for (const char *doc : {"settings.json.json", "counters.json.json", "jobs.json.json"}) {
    const QString d = QString::fromLatin1(doc);
    QTest::addRow("%s too large", doc) << d << tooLarge;
    QTest::addRow("%s not UTF-8", doc) << d << QByteArray("{\"business\":\"caf\xe9\"}");
    QTest::addRow("%s not JSON", doc) << d << QByteArray("{\"jobs\":");
    QTest::addRow("%s empty", doc) << d << QByteArray("");
  }
  QTest::newRow("nothing stored") << QString() << QByteArray();
  QTest::newRow("settings not an object") << "settings.json.json" << QByteArray(R"([{"currency":"$"}])");
  QTest::newRow("counters not an object") << "counters.json.json" << QByteArray(R"([["jobs",5]])");
  QTest::newRow("counters a number") << "counters.json.json" << QByteArray("5");
  QTest::newRow("table an object") << "jobs.json.json" << QByteArray(R"({"id":"a"})");
  QTest::newRow("table a text") << "jobs.json.json" << QByteArray(R"("[]")");
}

void RecordStoreTest::damagedDocumentLoadsAsDefault() {
  QFETCH(QString, document);
  QFETCH(QByteArray, bytes);
  if (!document.isEmpty()) QVERIFY(writeBytes(file(document), bytes));
  // A sound document beside the damaged one still loads.
  QVERIFY(writeBytes(file(QStringLiteral("vehicles.json.json")), R"([{"id":"v1","reg":"MH12"}])"));
  RecordStore &store = workshop();
  QSignalSpy changed(&store, &RecordStore::changed);
  QCoro::waitFor(store.load());
  QVERIFY(store.loaded());
  QVERIFY(changed.count() >= 1);
  QCOMPARE(text(store.data().settings), QByteArray("{}"));
  QVERIFY(store.data().counters.empty());
  QCOMPARE(contents(store), QStringList{"vehicles:v1"});
  QCOMPARE(store.moneyFormat().currency, QStringLiteral("Rs"));
  // The damaged file is left as it was until the document is written again.
  if (!document.isEmpty()) QCOMPARE(readBytes(file(document)), bytes);
}

void RecordStoreTest::loadRules() {
  QVERIFY(writeBytes(file(QStringLiteral("settings.json.json")), R"({"currency":"€","decimals":2,"extra":[1]})"));
  QVERIFY(writeBytes(file(QStringLiteral("counters.json.json")),
                     R"({"jobs":"7","vehicles":3.9,"parts":12,"mechanics":1e3,"payments":true})"));
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")),
                     R"([{"id":"a","number":"JC-0001","odo":1},{"number":"JC-0002","id":"b"},5,"x",null,)"
                     R"({"odo":2},{"id":"a","number":"JC-0009"},{"id":7,"number":"JC-0007"},{"id":null,"odo":3}])"));
  RecordStore &store = workshop();
  store.data().idSequence = 5;
  QCoro::waitFor(store.load());

  QCOMPARE(text(store.data().settings), QByteArray(R"({"currency":"€","decimals":2,"extra":[1]})"));
  // Counters that are not numbers are skipped; the others are truncated towards zero, in order.
  const std::vector<std::pair<std::string, qint64>> counters{{"vehicles", 3}, {"parts", 12}, {"mechanics", 1000}};
  QCOMPARE(store.data().counters, counters);
  QCOMPARE(store.data().counter("jobs"), qint64(0));

  // An id met twice keeps its first place and its last content; a missing or null id is "null";
  // the id is not among the values.
  QCOMPARE(contents(store), (QStringList{"jobs:a", "jobs:b", "jobs:null", "jobs:7"}));
  const auto &jobs = store.data().allRecords("jobs");
  QCOMPARE(text(jobs[0].values), QByteArray(R"({"number":"JC-0009"})"));
  QCOMPARE(text(jobs[1].values), QByteArray(R"({"number":"JC-0002"})"));
  QCOMPARE(text(jobs[2].values), QByteArray(R"({"odo":3})"));
  QCOMPARE(text(jobs[3].values), QByteArray(R"({"number":"JC-0007"})"));
  QCOMPARE(store.data().idSequence, qint64(0));
  QVERIFY(store.data().changed.empty());
}

void RecordStoreTest::newRecordDefaults() {
  RecordStore &store = workshop();
  const auto &product = workshopDefinition();
  const Record job = store.newRecord(product.tableByKey("jobs"));
  QCOMPARE(job.tableKey, std::string("jobs"));
  QCOMPARE(text(job.values), QByteArray(R"({"date":"2025-03-05","status":"Checked in"})"));
  QVERIFY(!store.data().findRecord("jobs", job.id));

  const Record payment = store.newRecord(product.tableByKey("payments"));
  QCOMPARE(text(payment.values), QByteArray(R"({"date":"2025-03-05","method":"Cash"})"));
  QVERIFY(payment.id != job.id);

  // A preset wins over a default and may add keys of its own.
  const Record preset = store.newRecord(product.tableByKey("jobs"), json(R"({"status":"In progress","vehicle":"v1"})"));
  QCOMPARE(text(preset.values), QByteArray(R"({"date":"2025-03-05","status":"In progress","vehicle":"v1"})"));

  // A choice without a default takes its first option; one without options gets no value.
  RecordStore &shop = testShop();
  QCOMPARE(text(shop.newRecord(fixture::testProduct().tableByKey("plain")).values), QByteArray(R"({"state":"Checked in"})"));
}

void RecordStoreTest::numberingComesBeforeTheRequiredCheck() {
  RecordStore &store = workshop();
  Record job = store.newRecord(workshopDefinition().tableByKey("jobs"), json(R"({"vehicle":"v1"})"));
  QCOMPARE(waitForFailure(store.saveRecord(job)), QStringLiteral("Customer complaint is required."));
  // The refused card keeps its number; nothing is stored or written yet.
  QCOMPARE(job.values.value("number", ""), std::string("JC-0001"));
  QCOMPARE(store.data().counter("jobs"), qint64(1));
  QVERIFY(store.data().allRecords("jobs").empty());
  QVERIFY(!QFile::exists(file(QStringLiteral("jobs.json.json"))));
  QVERIFY(!QFile::exists(file(QStringLiteral("counters.json.json"))));

  // Trying again does not take another number, and the counter is written with it.
  job.values["complaint"] = "Brakes squeal";
  QCOMPARE(waitForFailure(store.saveRecord(job)), std::nullopt);
  QCOMPARE(store.data().counter("jobs"), qint64(1));
  QCOMPARE(readBytes(file(QStringLiteral("counters.json.json"))), QByteArray(R"({"jobs":1})"));
  QCOMPARE(readBytes(file(QStringLiteral("jobs.json.json"))),
           QByteArray::fromStdString(R"([{"id":")" + job.id +
                                     R"(","date":"2025-03-05","status":"Checked in","vehicle":"v1",)"
                                     R"("number":"JC-0001","complaint":"Brakes squeal"}])"));
  QVERIFY(store.data().changed.empty());

  // Saving it again keeps its number.
  job.values["work"] = "Pads replaced";
  QCOMPARE(waitForFailure(store.saveRecord(job)), std::nullopt);
  QCOMPARE(store.data().findRecord("jobs", job.id)->values.value("number", ""), std::string("JC-0001"));
  QCOMPARE(store.data().counter("jobs"), qint64(1));
}

void RecordStoreTest::numberingRules() {
  RecordStore &store = workshop();
  const auto &jobs = workshopDefinition().tableByKey("jobs");
  const Json filled = json(R"({"vehicle":"v1","complaint":"Noise"})");

  // A card that already carries a number keeps it and takes none.
  Record imported = store.newRecord(jobs, filled);
  imported.values["number"] = "JC-0500";
  QVERIFY(!waitForFailure(store.saveRecord(imported)));
  QCOMPARE(store.data().counter("jobs"), qint64(0));

  // A stored card without a number stays without one.
  Record bare = record("jobs", "old", R"({"vehicle":"v1","date":"2025-03-01","complaint":"Noise","number":""})");
  store.data().putRecord(bare);
  QVERIFY(!waitForFailure(store.saveRecord(bare)));
  QCOMPARE(store.data().findRecord("jobs", "old")->values.value("number", "?"), std::string());
  QCOMPARE(store.data().counter("jobs"), qint64(0));

  // Other tables are not numbered.
  Record vehicle = store.newRecord(workshopDefinition().tableByKey("vehicles"), json(R"({"reg":"MH12","owner":"Asha"})"));
  QVERIFY(!waitForFailure(store.saveRecord(vehicle)));
  QVERIFY(!store.data().findRecord("vehicles", vehicle.id)->values.contains("number"));

  // The 10,000th card.
  store.data().setCounter("jobs", 9999);
  Record next = store.newRecord(jobs, filled);
  QVERIFY(!waitForFailure(store.saveRecord(next)));
  QCOMPARE(next.values.value("number", ""), std::string("JC-10000"));
  QCOMPARE(readBytes(file(QStringLiteral("counters.json.json"))), QByteArray(R"({"jobs":10000})"));
}

void RecordStoreTest::requiredCheck_data() {
  QTest::addColumn<QByteArray>("values");
  QTest::addColumn<QString>("refusal");
  QTest::newRow("false and zero pass") << QByteArray(R"({"flag":false,"count":0,"name":"x"})") << "";
  QTest::newRow("zero as a real passes") << QByteArray(R"({"flag":true,"count":0.0,"name":"x"})") << "";
  QTest::newRow("zero as text passes") << QByteArray(R"({"flag":false,"count":"0","name":"x"})") << "";
  QTest::newRow("white space only") << QByteArray(R"({"flag":false,"count":1,"name":" \t\n "})")
                                    << "Name is required.";
  QTest::newRow("missing text") << QByteArray(R"({"flag":false,"count":1})") << "Name is required.";
  QTest::newRow("null number") << QByteArray(R"({"flag":false,"count":null,"name":"x"})") << "Count is required.";
  QTest::newRow("empty number") << QByteArray(R"({"flag":false,"count":"","name":"x"})") << "Count is required.";
  QTest::newRow("first empty field decides") << QByteArray(R"({"count":""})") << "Confirmed is required.";
}

void RecordStoreTest::requiredCheck() {
  QFETCH(QByteArray, values);
  QFETCH(QString, refusal);
  RecordStore &store = testShop();
  Record r = record("flags", "f1", values.constData());
  const auto failure = waitForFailure(store.saveRecord(r));
  if (refusal.isEmpty()) {
    QCOMPARE(failure, std::nullopt);
    QCOMPARE(text(store.data().findRecord("flags", "f1")->values), text(json(values.constData())));
    QVERIFY(QFile::exists(file(QStringLiteral("flags.json.json"))));
  } else {
    QCOMPARE(failure, refusal);
    QVERIFY(!store.data().findRecord("flags", "f1"));
    QVERIFY(store.data().changed.empty());
    QVERIFY(!QFile::exists(file(QStringLiteral("flags.json.json"))));
  }
}

void RecordStoreTest::requiredMessageIsTranslated() {
  installTranslate([](const QString &text, const TranslateValues &values) {
    if (text == QLatin1String("{field} is required.")) return fillPlaceholders(QStringLiteral("{field} est obligatoire."), values);
    if (text == QLatin1String("Name")) return QStringLiteral("Nom");
    return fillPlaceholders(text, values);
  });
  RecordStore &store = testShop();
  Record r = record("flags", "f1", R"({"flag":true,"count":1})");
  const auto failure = waitForFailure(store.saveRecord(r));
  installTranslate([](const QString &text, const TranslateValues &values) { return fillPlaceholders(text, values); });
  QCOMPARE(failure, QStringLiteral("Nom est obligatoire."));
}

void RecordStoreTest::deleteRecord_data() {
  QTest::addColumn<QString>("table");
  QTest::addColumn<QString>("id");
  QTest::addColumn<QString>("refusal");
  QTest::addColumn<QStringList>("removed");
  QTest::addColumn<QStringList>("written");
  QTest::newRow("mechanic named on two job cards")
      << "mechanics" << "m1"
      << "This record is used by 2 other records (job card JC-0001). Delete or change those first." << QStringList()
      << QStringList();
  QTest::newRow("record without referrers") << "mechanics" << "m2" << "" << QStringList{"mechanics:m2"}
                                            << QStringList{"mechanics.json.json"};
  QTest::newRow("vehicle takes its job cards but not theirs")
      << "vehicles" << "v1" << "" << QStringList{"jobs:j1", "jobs:j3", "vehicles:v1"}
      << QStringList{"jobs.json.json", "vehicles.json.json"};
  QTest::newRow("job card takes its parts and payments")
      << "jobs" << "j1" << "" << QStringList{"jobs:j1", "parts:p1", "payments:pay1"}
      << QStringList{"jobs.json.json", "parts.json.json", "payments.json.json"};
  QTest::newRow("part") << "parts" << "p2" << "" << QStringList{"parts:p2"} << QStringList{"parts.json.json"};
}

void RecordStoreTest::deleteRecord() {
  QFETCH(QString, table);
  QFETCH(QString, id);
  QFETCH(QString, refusal);
  QFETCH(QStringList, removed);
  QFETCH(QStringList, written);
  RecordStore &store = workshop();
  RecordData &data = store.data();
  data.putRecord(record("vehicles", "v1", R"({"reg":"MH12 AB 1234","owner":"Asha"})"));
  data.putRecord(record("vehicles", "v2", R"({"reg":"KA01 Z 9","owner":"Ravi"})"));
  data.putRecord(record("mechanics", "m1", R"({"name":"Imran"})"));
  data.putRecord(record("mechanics", "m2", R"({"name":"Sunil"})"));
  data.putRecord(record("jobs", "j1", R"({"vehicle":"v1","mechanic":"m1","number":"JC-0001"})"));
  data.putRecord(record("jobs", "j2", R"({"vehicle":"v2","mechanic":"m1","number":"JC-0002"})"));
  data.putRecord(record("jobs", "j3", R"({"vehicle":"v1","number":"JC-0003"})"));
  data.putRecord(record("parts", "p1", R"({"job":"j1","item":"Pads"})"));
  data.putRecord(record("parts", "p2", R"({"job":"j3","item":"Oil"})"));
  data.putRecord(record("payments", "pay1", R"({"job":"j1","amount":500})"));
  data.changed.clear(); // as after a load
  const QStringList before = contents(store);

  const Record target = *data.findRecord(table.toStdString(), id.toStdString());
  const auto failure = waitForFailure(store.deleteRecord(target));
  QCOMPARE(failure.value_or(QString()), refusal);
  QStringList expected = before;
  for (const auto &r : removed) expected.removeOne(r);
  QCOMPARE(contents(store), expected);
  QVERIFY(data.changed.empty());
  QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files, QDir::Name), written);
  // Each written document holds its table as it now stands.
  for (const auto &name : written) {
    const auto document = QCoro::waitFor(store.documents().readJson(name.chopped(5)));
    QVERIFY(document && document->is_array());
    QStringList ids, stored;
    for (const auto &element : *document) ids << QString::fromStdString(element.at("id").get<std::string>());
    for (const auto &r : data.allRecords(name.chopped(10).toStdString())) stored << QString::fromStdString(r.id);
    QCOMPARE(ids, stored);
  }
}

void RecordStoreTest::failedWriteKeepsTheUnwrittenNames_data() {
  QTest::addColumn<int>("failingWrite");
  QTest::addColumn<QStringList>("stillChanged");
  QTest::addColumn<QStringList>("written");
  QTest::newRow("first") << 1 << QStringList{"vehicles", "_counters", "jobs"} << QStringList();
  QTest::newRow("second") << 2 << QStringList{"_counters", "jobs"} << QStringList{"vehicles.json.json"};
  QTest::newRow("last") << 3 << QStringList{"jobs"} << QStringList{"counters.json.json", "vehicles.json.json"};
}

void RecordStoreTest::failedWriteKeepsTheUnwrittenNames() {
  QFETCH(int, failingWrite);
  QFETCH(QStringList, stillChanged);
  QFETCH(QStringList, written);
  RecordStore &store = workshop();
  store.data().putRecord(record("vehicles", "v1", R"({"reg":"MH12","owner":"Asha"})"));
  Record job = record("jobs", "j1", R"({"vehicle":"v1","date":"2025-03-05","complaint":"Noise"})");
  int writes = 0;
  store.documents().failBefore = [&](DocumentStore::WriteStep step) {
    return step == DocumentStore::WriteStep::Write && ++writes == failingWrite;
  };
  // The save numbers the card, stores it and writes: the failure reaches its caller.
  QVERIFY(waitForFailure(store.saveRecord(job)));
  QVERIFY(store.data().findRecord("jobs", "j1"));
  QCOMPARE(changedNames(store), stillChanged);
  QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name), written);

  // The next write saves what the failure left.
  store.documents().failBefore = nullptr;
  QCOMPARE(waitForFailure(store.persistChanges()), std::nullopt);
  QVERIFY(store.data().changed.empty());
  QCOMPARE(readBytes(file(QStringLiteral("counters.json.json"))), QByteArray(R"({"jobs":1})"));
  QCOMPARE(readBytes(file(QStringLiteral("vehicles.json.json"))), QByteArray(R"([{"id":"v1","reg":"MH12","owner":"Asha"}])"));
  QCOMPARE(readBytes(file(QStringLiteral("jobs.json.json"))),
           QByteArray(R"([{"id":"j1","vehicle":"v1","date":"2025-03-05","complaint":"Noise","number":"JC-0001"}])"));
}

void RecordStoreTest::settingsAndMoneyFormat() {
  RecordStore &store = workshop();
  QCOMPARE(store.moneyFormat().currency, QStringLiteral("Rs"));
  QCOMPARE(store.moneyFormat().decimals, 0);
  QCOMPARE(waitForFailure(store.updateSettings(json(R"({"business":"Sharma Motors","currency":"₹","decimals":2})"))),
           std::nullopt);
  QCOMPARE(store.moneyFormat().currency, QStringLiteral("₹"));
  QCOMPARE(store.moneyFormat().formatMoney(1250.5), QStringLiteral("₹ 1,250.50"));
  QCOMPARE(readBytes(file(QStringLiteral("settings.json.json"))),
           QByteArray(R"({"business":"Sharma Motors","currency":"₹","decimals":2})"));
}

void RecordStoreTest::notifiesAfterTheWrites() {
  RecordStore &store = workshop();
  Record vehicle = record("vehicles", "v1", R"({"reg":"MH12","owner":"Asha"})");
  QStringList seen;
  connect(&store, &RecordStore::changed, this, [&] {
    seen << QString::fromUtf8(readBytes(file(QStringLiteral("vehicles.json.json"))).value_or("missing"));
  });
  QVERIFY(!waitForFailure(store.saveRecord(vehicle)));
  QVERIFY(!seen.isEmpty());
  for (const auto &s : seen) QVERIFY2(s.contains(QLatin1String("MH12")), qPrintable(s));

  seen.clear();
  QVERIFY(!waitForFailure(store.deleteRecord(vehicle)));
  QVERIFY(!seen.isEmpty());
  for (const auto &s : seen) QCOMPARE(s, QStringLiteral("[]"));
}

void RecordStoreTest::overlappingSavesEndWithTheLatestContent() {
  RecordStore &store = workshop();
  Record first = record("mechanics", "m1", R"({"name":"Imran"})");
  Record second = record("mechanics", "m2", R"({"name":"Sunil"})");
  // The second save starts while the first one's write is still under way.
  auto a = store.saveRecord(first);
  auto b = store.saveRecord(second);
  QCOMPARE(waitForFailure(std::move(a)), std::nullopt);
  QCOMPARE(waitForFailure(std::move(b)), std::nullopt);
  QCOMPARE(readBytes(file(QStringLiteral("mechanics.json.json"))),
           QByteArray(R"([{"id":"m1","name":"Imran"},{"id":"m2","name":"Sunil"}])"));
  QVERIFY(store.data().changed.empty());
}

void RecordStoreTest::syncRunWritesWhatItApplied() {
  RecordStore &store = workshop();
  QCoro::waitFor(store.load());
  store.setSyncEngine(std::make_unique<FakeSync>(true, [&store] {
    store.data().tableRecords("mechanics").put(record("mechanics", "m9", R"({"name":"Remote"})"));
    store.data().markChanged("mechanics");
    return true;
  }));
  QCOMPARE(waitForFailure(store.syncNow()), std::nullopt);
  QCOMPARE(readBytes(file(QStringLiteral("mechanics.json.json"))), QByteArray(R"([{"id":"m9","name":"Remote"}])"));
  QVERIFY(!store.syncing());
  // Writing what another device sent is no local change to send back.
  QVERIFY(!store.changeTimerActive());

  // A failure other than the run's own is passed on, with the store settled.
  store.setSyncEngine(std::make_unique<FakeSync>(true, []() -> bool { throw std::runtime_error("engine broke"); }));
  QCOMPARE(waitForFailure(store.syncNow()), QStringLiteral("engine broke"));
  QVERIFY(!store.syncing());
}

void RecordStoreTest::startUp_data() {
  QTest::addColumn<int>("engine"); // 0 none, 1 off, 2 on
  QTest::newRow("no sync engine") << 0;
  QTest::newRow("sync off") << 1;
  QTest::newRow("sync on") << 2;
}

void RecordStoreTest::startUp() {
  QFETCH(int, engine);
  QVERIFY(writeBytes(file(QStringLiteral("vehicles.json.json")), R"([{"id":"v1","reg":"MH12","owner":"Asha"}])"));
  RecordStore &store = workshop();
  FakeSync *sync = nullptr;
  if (engine) {
    auto fake = std::make_unique<FakeSync>(engine == 2);
    sync = fake.get();
    store.setSyncEngine(std::move(fake));
  }
  QCoro::waitFor(::startUp(store));
  QVERIFY(store.loaded());
  QVERIFY(store.data().findRecord("vehicles", "v1"));
  QCOMPARE(store.periodicSyncActive(), engine == 2);
  if (sync) {
    QCOMPARE(sync->statesLoaded, 1);
    QCOMPARE(sync->runs, engine == 2 ? 1 : 0);
  }
  // A save restarts the change timer only with sync on.
  Record mechanic = record("mechanics", "m1", R"({"name":"Imran"})");
  QVERIFY(!waitForFailure(store.saveRecord(mechanic)));
  QCOMPARE(store.changeTimerActive(), engine == 2);
}

void RecordStoreTest::revisionGrowsOnEveryChange() {
  RecordData data(&workshopDefinition());
  quint64 last = data.revision();
  auto grows = [&](const char *what) {
    const quint64 now = data.revision();
    QVERIFY2(now > last, what);
    last = now;
  };
  data.putRecord(record("vehicles", "v1", R"({"reg":"A"})"));
  grows("new record");
  data.putRecord(record("vehicles", "v1", R"({"reg":"B"})"));
  grows("replaced record");
  data.addRecord("jobs", json(R"({"vehicle":"v1"})"), true);
  grows("added record");
  data.tableRecords("parts").put(record("parts", "p1"));
  grows("record put into a table");
  data.removeRecord(record("vehicles", "v1"));
  grows("removed record");
  data.nextNumber("jobs");
  grows("next number");
  data.setCounter("jobs", 40);
  grows("counter set");
  data.settings["currency"] = "$";
  data.markChanged("_settings");
  grows("settings marked changed");
  data.touch();
  grows("touch");

  // Data replaced by a load never repeats a revision the old data had.
  RecordStore &store = workshop();
  for (int i = 0; i < 50; ++i) store.data().putRecord(record("vehicles", "v" + std::to_string(i)));
  const quint64 before = store.data().revision();
  QCoro::waitFor(store.load());
  QVERIFY(store.data().revision() > before);
}

QTEST_GUILESS_MAIN(RecordStoreTest)
#include "record_store_test.moc"
