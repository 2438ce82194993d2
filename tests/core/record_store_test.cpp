// The record store: damaged documents kept before anything replaces them, defaults of new
// records, numbering that never repeats, ids that never collide, the required check, deletion with
// everything below a record, changes that land whole at every failing or crashing step, what a
// change announces, and start-up with and without sync.

#include "run_task.h"
#include "test_support.h"

#include "clock.h"
#include "fake_action_prompts.h"
#include "program.h"
#include "translate.h"
#include "workshop.h"

#include <QDir>
#include <QMap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <set>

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

class FakeSync : public SyncEngine {
public:
  explicit FakeSync(bool on, std::function<std::optional<RecordBatch>()> apply = {}, RecordStore *store = nullptr)
      : on(on), apply(std::move(apply)), store(store) {}
  QCoro::Task<void> loadState() override {
    ++statesLoaded;
    co_return;
  }
  bool isOn() const override { return on; }
  // Writes what it brings as a run does: taken as it is, marked as coming from sync.
  QCoro::Task<int> runSync() override {
    ++runs;
    std::optional<RecordBatch> applied = apply ? apply() : std::nullopt;
    if (!applied) co_return 0;
    RecordStore::ChangeOptions options;
    options.local = false;
    options.fromSync = true;
    co_await store->applyChange(std::move(*applied), std::move(options));
    co_return 1;
  }
  QCoro::Task<void> turnOn(QString, bool) override {
    on = true;
    co_return;
  }
  QCoro::Task<void> turnOff() override {
    on = false;
    co_return;
  }
  std::optional<QDateTime> lastSynced() const override { return std::nullopt; }
  std::optional<QString> lastError() const override { return std::nullopt; }
  bool on;
  std::function<std::optional<RecordBatch>()> apply; // what a run brings in; may throw
  RecordStore *store;
  int statesLoaded = 0;
  int runs = 0;
};

// Adds records as they are, without the required check (as a backup or another device would).
void seed(RecordStore &store, std::vector<Record> records, std::vector<std::pair<std::string, qint64>> counters = {}) {
  RecordBatch batch;
  batch.put = std::move(records);
  batch.raiseCounters = std::move(counters);
  RecordStore::ChangeOptions unchecked;
  unchecked.local = false;
  runTask(store.applyChange(std::move(batch), unchecked));
}

// Every file of the folder with its bytes, to compare a folder before and after.
QMap<QString, QByteArray> folderBytes(const QString &folder) {
  QMap<QString, QByteArray> out;
  for (const auto &name : QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name))
    out[name] = readBytes(folder + QLatin1Char('/') + name).value_or(QByteArray());
  return out;
}

} // namespace

class RecordStoreTest : public QObject {
  Q_OBJECT
private slots:
  void init();
  void cleanup();
  void unreadableDocumentIsKeptBeforeItIsReplaced_data();
  void unreadableDocumentIsKeptBeforeItIsReplaced();
  void entriesThatCannotBeLoadedKeepTheFile();
  void deleteIsNotCheckedAgainstAnUnreadTable();
  void readOnlyFolderKeepsNothingAndRefusesChanges();
  void loadRules();
  void newRecordDefaults();
  void numberingComesBeforeTheRequiredCheck();
  void numberingRules();
  void numbersNeverRepeat_data();
  void numbersNeverRepeat();
  void numbersNeverOverflow();
  void idsNeverCollide();
  void requiredCheck_data();
  void requiredCheck();
  void requiredMessageIsTranslated();
  void deleteRecord_data();
  void deleteRecord();
  void putBack_data();
  void putBack();
  void trashKeepsTheNewestWithinItsLimits_data();
  void trashKeepsTheNewestWithinItsLimits();
  void damagedTrashIsKeptAside();
  void deleteFollowsEarlierChanges_data();
  void deleteFollowsEarlierChanges();
  void changeLandsWholeAtEveryStep_data();
  void changeLandsWholeAtEveryStep();
  void failureAfterTheCommitPointStillApplies();
  void sizeLimitNamesTheTable();
  void settingsAndMoneyFormat();
  void changeSaysWhatChanged();
  void overlappingSavesEndWithTheLatestContent();
  void changesDecideInTheirTurn();
  void waitingChangeNeverResumesIntoAGoneStore();
  void replacedTableIsWrittenAsItIsHeld();
  void syncRunWritesWhatItApplied();
  void startUp_data();
  void startUp();
  void revisionMovesOnlyWithTheData();
  void removalIsWrittenFromTheRecordsThatStay_data();
  void removalIsWrittenFromTheRecordsThatStay();
  void removedRecordsLeaveTheLookupWhole_data();
  void removedRecordsLeaveTheLookupWhole();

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
  // The kept copies of a document's file.
  QStringList keptFiles(const QString &document) const {
    return QDir(m_dir->path()).entryList({document + QStringLiteral(".unreadable-*")}, QDir::Files, QDir::Name);
  }
};

namespace {

// Everything a store holds, as text: each table's records, the settings and the counters.
QString dump(const RecordStore &store, bool withCounters = true) {
  QString out;
  for (const auto &t : store.product().tables)
    for (const auto &r : store.data().allRecords(t.key))
      out += QString::fromStdString(t.key + " " + recordText(r)) + QLatin1Char('\n');
  out += QString::fromStdString("settings " + jsonText(store.data().settings)) + QLatin1Char('\n');
  if (withCounters)
    for (const auto &[k, v] : store.data().counters) out += QStringLiteral("counter %1 %2\n").arg(QString::fromStdString(k)).arg(v);
  for (const TrashEntry &e : store.recentlyDeleted()) out += QString::fromStdString("trash " + e.text) + QLatin1Char('\n');
  return out;
}

// "table:id" of every record an entry of Recently deleted holds, in its order.
QStringList entryRecords(const TrashEntry &e) {
  QStringList out;
  for (const Record &r : e.records) out << QString::fromStdString(r.tableKey + ":" + r.id);
  return out;
}

// Two vehicles; two mechanics, the first named on two job cards; job cards j1 and j3 of v1 with
// a part each, and a payment on j1.
std::vector<Record> garage() {
  return {record("vehicles", "v1", R"({"reg":"MH12 AB 1234","owner":"Asha"})"),
          record("vehicles", "v2", R"({"reg":"KA01 Z 9","owner":"Ravi"})"),
          record("mechanics", "m1", R"({"name":"Imran"})"),
          record("mechanics", "m2", R"({"name":"Sunil"})"),
          record("jobs", "j1", R"({"vehicle":"v1","mechanic":"m1","number":"JC-0001","date":"2025-03-01","complaint":"Noise","labour":900})"),
          record("jobs", "j2", R"({"vehicle":"v2","mechanic":"m1","number":"JC-0002","date":"2025-03-02","complaint":"Oil"})"),
          record("jobs", "j3", R"({"vehicle":"v1","number":"JC-0003","date":"2025-03-03","complaint":"AC"})"),
          record("parts", "p1", R"({"job":"j1","item":"Pads","qty":1,"price":400})"),
          record("parts", "p2", R"({"job":"j3","item":"Oil","qty":1,"price":300})"),
          record("payments", "pay1", R"({"job":"j1","date":"2025-03-04","amount":500})")};
}

} // namespace

void RecordStoreTest::init() {
  m_dir = std::make_unique<QTemporaryDir>();
  Clock::setFixedToday(QDate(2025, 3, 5));
  Clock::setFixedNowMicros(std::nullopt);
}

void RecordStoreTest::cleanup() {
  m_store.reset();
  Clock::setFixedToday(std::nullopt);
  Clock::setFixedNowMicros(std::nullopt);
}

void RecordStoreTest::unreadableDocumentIsKeptBeforeItIsReplaced_data() {
  QTest::addColumn<QString>("document");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("named"); // what the notice names
  const QByteArray tooLarge = "[" + QByteArray(8388608, ' ') + "]";
  const QByteArray jobs = R"([{"id":"j1","number":"JC-0004","vehicle":"v1","complaint":"Noise"}])";
  for (const char *doc : {"settings.json.json", "counters.json.json", "jobs.json.json"}) {
    const QString d = QString::fromLatin1(doc);
    const QString named = d.startsWith(QLatin1String("settings")) ? QStringLiteral("The settings")
                          : d.startsWith(QLatin1String("counters")) ? QStringLiteral("The record numbers")
                                                                    : QStringLiteral("Job cards");
    QTest::addRow("%s too large", doc) << d << tooLarge << named;
    QTest::addRow("%s not UTF-8", doc) << d << QByteArray("{\"business\":\"caf\xe9\"}") << named;
    QTest::addRow("%s truncated", doc) << d << jobs.left(jobs.size() / 2) << named;
    QTest::addRow("%s one stray byte", doc) << d << QByteArray(jobs).insert(2, '#') << named;
    QTest::addRow("%s empty", doc) << d << QByteArray("") << named;
  }
  QTest::newRow("settings not an object") << "settings.json.json" << QByteArray(R"([{"currency":"$"}])") << "The settings";
  QTest::newRow("counters a number") << "counters.json.json" << QByteArray("5") << "The record numbers";
  QTest::newRow("table an object") << "jobs.json.json" << QByteArray(R"({"id":"a"})") << "Job cards";
  QTest::newRow("table a text") << "jobs.json.json" << QByteArray(R"("[]")") << "Job cards";
  QTest::newRow("table nested too deep") << "jobs.json.json" << QByteArray(600, '[') + QByteArray(600, ']') << "Job cards";
}

void RecordStoreTest::unreadableDocumentIsKeptBeforeItIsReplaced() {
  QFETCH(QString, document);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, named);
  QVERIFY(writeBytes(file(document), bytes));
  // A sound document beside the damaged one still loads.
  QVERIFY(writeBytes(file(QStringLiteral("vehicles.json.json")), R"([{"id":"v1","reg":"MH12","owner":"Asha"}])"));
  RecordStore &store = workshop();
  runTask(store.load());
  QVERIFY(store.loaded());
  QCOMPARE(contents(store), QStringList{"vehicles:v1"});
  QCOMPARE(store.moneyFormat().currency, QStringLiteral("Rs"));

  // Told once, in one sentence naming what could not be read and where its bytes are.
  const QStringList kept = keptFiles(document);
  QCOMPARE(kept.size(), 1);
  QCOMPARE(readBytes(file(kept[0])), bytes);
  const QStringList notices = store.notices();
  QCOMPARE(notices.size(), 1);
  QVERIFY2(notices[0].startsWith(named) && notices[0].contains(document) && notices[0].endsWith(kept[0] + QLatin1Char('.')),
           qPrintable(notices[0]));

  // The next save replaces the damaged document; the kept bytes stay as they were.
  if (document.startsWith(QLatin1String("settings")))
    QCOMPARE(waitForFailure(store.updateSettings(json(R"({"business":"Asha Motors"})"))), std::nullopt);
  else
    QCOMPARE(waitForFailure(store.saveRecord(store.newRecord(workshopDefinition().tableByKey("jobs"),
                                                             json(R"({"vehicle":"v1","complaint":"Brakes"})")))),
             std::nullopt);
  QVERIFY(readBytes(file(document)) != bytes);
  QCOMPARE(keptFiles(document), kept);
  QCOMPARE(readBytes(file(kept[0])), bytes);

  // A second start finds a sound document and says nothing.
  RecordStore &again = workshop();
  runTask(again.load());
  QCOMPARE(again.notices(), QStringList());
}

void RecordStoreTest::entriesThatCannotBeLoadedKeepTheFile() {
  const QByteArray bytes = R"([{"id":"a","odo":1},5,"x",{"id":"a","odo":2},{"id":"b","odo":3}])";
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")), bytes));
  RecordStore &store = workshop();
  runTask(store.load());
  // What can be read is there; the whole file is kept, since the next save drops the rest.
  QCOMPARE(contents(store), (QStringList{"jobs:a", "jobs:b"}));
  const QStringList kept = keptFiles(QStringLiteral("jobs.json.json"));
  QCOMPARE(kept.size(), 1);
  QCOMPARE(readBytes(file(kept[0])), bytes);
  QCOMPARE(store.notices().size(), 1);
  QVERIFY2(store.notices()[0].startsWith(QLatin1String("3 entries of jobs.json.json")), qPrintable(store.notices()[0]));
}

// A delete is checked against every table that could refer to the record; one that could not be
// read cannot be checked, so the delete is refused rather than leave its records pointing at nothing.
void RecordStoreTest::deleteIsNotCheckedAgainstAnUnreadTable() {
  {
    RecordStore &setUp = workshop();
    seed(setUp, garage());
  }
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")), "[{\"id\":\"j1\",\"mechanic\":\"m2\""));
  RecordStore &store = workshop();
  runTask(store.load());
  QCOMPARE(waitForFailure(store.deleteRecord(*store.data().findRecord("mechanics", "m2"))),
           QStringLiteral("Job cards could not all be read when Torquell started, so it cannot tell whether this record "
                          "is still used there; nothing was deleted."));
  QVERIFY(store.data().findRecord("mechanics", "m2"));
  // Nothing refers to a payment: it can go.
  QCOMPARE(waitForFailure(store.deleteRecord(*store.data().findRecord("payments", "pay1"))), std::nullopt);
}

void RecordStoreTest::readOnlyFolderKeepsNothingAndRefusesChanges() {
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")), "[{"));
  RecordStore &store = workshop();
  store.documents().setReadOnly(QStringLiteral("The folder is read-only."));
  runTask(store.load());
  QCOMPARE(keptFiles(QStringLiteral("jobs.json.json")), QStringList());
  QCOMPARE(store.notices().size(), 1);
  QVERIFY2(store.notices()[0].endsWith(QLatin1String("the file is left as it is.")), qPrintable(store.notices()[0]));
  const auto before = folderBytes(m_dir->path());
  const auto failure = waitForFailure(store.saveRecord(record("mechanics", "m1", R"({"name":"Imran"})")));
  QCOMPARE(failure, QStringLiteral("The data folder is open for reading only, so this change was not saved."));
  QCOMPARE(folderBytes(m_dir->path()), before);
  QVERIFY(!store.data().findRecord("mechanics", "m1"));
}

void RecordStoreTest::loadRules() {
  QVERIFY(writeBytes(file(QStringLiteral("settings.json.json")), R"({"currency":"€","decimals":2,"extra":[1]})"));
  QVERIFY(writeBytes(file(QStringLiteral("counters.json.json")),
                     R"({"jobs":"7","vehicles":3.9,"parts":12,"mechanics":1e3,"payments":true})"));
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")),
                     R"([{"id":"a","number":"JC-0001","odo":1},{"number":"JC-0002","id":"b"},)"
                     R"({"odo":2},{"id":7,"number":"JC-0007"},{"id":null,"odo":3}])"));
  RecordStore &store = workshop();
  runTask(store.load());

  QCOMPARE(text(store.data().settings), QByteArray(R"({"currency":"€","decimals":2,"extra":[1]})"));
  // Counters that are not numbers are skipped; the others are truncated towards zero.
  const Counters counters{{"vehicles", 3}, {"parts", 12}, {"mechanics", 1000}};
  QCOMPARE(store.data().counters, counters);
  QCOMPARE(store.data().counter("jobs"), qint64(0));

  // An entry without an id (or with a null one) becomes a record of its own with a new id; the id
  // is not among the values.
  const auto &jobs = store.data().allRecords("jobs");
  QCOMPARE(jobs.size(), std::size_t(5));
  QCOMPARE(QString::fromStdString(jobs[0].id), QStringLiteral("a"));
  QCOMPARE(QString::fromStdString(jobs[3].id), QStringLiteral("7"));
  QVERIFY(jobs[2].id != jobs[4].id && jobs[2].id != "null" && !jobs[2].id.empty() && !jobs[4].id.empty());
  QCOMPARE(text(jobs[2].values), QByteArray(R"({"odo":2})"));
  QCOMPARE(text(jobs[4].values), QByteArray(R"({"odo":3})"));
  QCOMPARE(text(jobs[3].values), QByteArray(R"({"number":"JC-0007"})"));
  QCOMPARE(store.notices(), QStringList());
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
  // The refused card has taken a number; nothing is stored or written yet.
  QCOMPARE(store.data().counter("jobs"), qint64(1));
  QVERIFY(store.data().allRecords("jobs").empty());
  QVERIFY(!QFile::exists(file(QStringLiteral("jobs.json.json"))));
  QVERIFY(!QFile::exists(file(QStringLiteral("counters.json.json"))));

  // Another new card meanwhile takes the next number, never the refused card's.
  Record other = store.newRecord(workshopDefinition().tableByKey("jobs"), json(R"({"vehicle":"v1","complaint":"AC"})"));
  QCOMPARE(waitForFailure(store.saveRecord(other)), std::nullopt);
  QCOMPARE(store.data().findRecord("jobs", other.id)->values.value("number", ""), std::string("JC-0002"));

  // Trying again does not take another number, and the counter is written with it.
  job.values["complaint"] = "Brakes squeal";
  QCOMPARE(waitForFailure(store.saveRecord(job)), std::nullopt);
  QCOMPARE(store.data().counter("jobs"), qint64(2));
  QCOMPARE(readBytes(file(QStringLiteral("counters.json.json"))), QByteArray(R"({"jobs":2})"));
  const Record *stored = store.data().findRecord("jobs", job.id);
  QCOMPARE(text(stored->values),
           QByteArray(R"({"date":"2025-03-05","status":"Checked in","vehicle":"v1","complaint":"Brakes squeal","number":"JC-0001"})"));

  // Saving it again keeps its number.
  Record edited = *stored;
  edited.values["work"] = "Pads replaced";
  QCOMPARE(waitForFailure(store.saveRecord(edited)), std::nullopt);
  QCOMPARE(store.data().findRecord("jobs", job.id)->values.value("number", ""), std::string("JC-0001"));
  QCOMPARE(store.data().counter("jobs"), qint64(2));
}

void RecordStoreTest::numberingRules() {
  RecordStore &store = workshop();
  const auto &jobs = workshopDefinition().tableByKey("jobs");
  const Json filled = json(R"({"vehicle":"v1","complaint":"Noise"})");

  // A card that already carries a number keeps it, and the counter moves past it.
  Record imported = store.newRecord(jobs, filled);
  imported.values["number"] = "JC-0500";
  QVERIFY(!waitForFailure(store.saveRecord(imported)));
  QCOMPARE(store.data().counter("jobs"), qint64(500));

  // A stored card without a number stays without one.
  seed(store, {record("jobs", "old", R"({"vehicle":"v1","date":"2025-03-01","complaint":"Noise","number":""})")});
  QVERIFY(!waitForFailure(store.saveRecord(*store.data().findRecord("jobs", "old"))));
  QCOMPARE(store.data().findRecord("jobs", "old")->values.value("number", "?"), std::string());
  QCOMPARE(store.data().counter("jobs"), qint64(500));

  // Other tables are not numbered.
  Record vehicle = store.newRecord(workshopDefinition().tableByKey("vehicles"), json(R"({"reg":"MH12","owner":"Asha"})"));
  QVERIFY(!waitForFailure(store.saveRecord(vehicle)));
  QVERIFY(!store.data().findRecord("vehicles", vehicle.id)->values.contains("number"));

  // The 10,000th card.
  seed(store, {}, {{"jobs", 9999}});
  Record next = store.newRecord(jobs, filled);
  QVERIFY(!waitForFailure(store.saveRecord(next)));
  QCOMPARE(store.data().findRecord("jobs", next.id)->values.value("number", ""), std::string("JC-10000"));
  QCOMPARE(readBytes(file(QStringLiteral("counters.json.json"))), QByteArray(R"({"jobs":10000})"));
}

void RecordStoreTest::numbersNeverRepeat_data() {
  QTest::addColumn<QByteArray>("counters"); // empty: no counters document
  QTest::newRow("missing") << QByteArray();
  QTest::newRow("damaged") << QByteArray(R"({"jobs":)");
  QTest::newRow("negative") << QByteArray(R"({"jobs":-5})");
  QTest::newRow("a text") << QByteArray(R"({"jobs":"twelve"})");
  QTest::newRow("lower than stored") << QByteArray(R"({"jobs":2})");
  QTest::newRow("other table only") << QByteArray(R"({"vehicles":40})");
}

void RecordStoreTest::numbersNeverRepeat() {
  QFETCH(QByteArray, counters);
  if (!counters.isEmpty()) QVERIFY(writeBytes(file(QStringLiteral("counters.json.json")), counters));
  // JC-0007 is the highest number stored; a number of another form does not count.
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")),
                     R"([{"id":"a","number":"JC-0007"},{"id":"b","number":"JC-0003"},{"id":"c","number":"X-0099"}])"));
  RecordStore &store = workshop();
  runTask(store.load());
  Record job = store.newRecord(workshopDefinition().tableByKey("jobs"), json(R"({"vehicle":"v1","complaint":"Noise"})"));
  QVERIFY(!waitForFailure(store.saveRecord(job)));
  QCOMPARE(store.data().findRecord("jobs", job.id)->values.value("number", ""), std::string("JC-0008"));
  QCOMPARE(store.data().counter("jobs"), qint64(8));
}

// Past the largest number there is no next one: the new card is refused with a sentence naming the
// table, never numbered with a number that wrapped round.
void RecordStoreTest::numbersNeverOverflow() {
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")), R"([{"id":"a","number":"JC-9223372036854775807"}])"));
  const std::optional<QByteArray> before = readBytes(file(QStringLiteral("jobs.json.json")));
  RecordStore &store = workshop();
  runTask(store.load());
  const std::size_t count = store.data().allRecords("jobs").size();
  Record job = store.newRecord(workshopDefinition().tableByKey("jobs"), json(R"({"vehicle":"v1","complaint":"Noise"})"));
  const std::optional<QString> refusal = waitForFailure(store.saveRecord(job));
  QVERIFY(refusal);
  QCOMPARE(*refusal, QStringLiteral("There are no numbers left for Job cards: the highest number the program can count is already in use."));
  QCOMPARE(store.data().allRecords("jobs").size(), count);
  QCOMPARE(readBytes(file(QStringLiteral("jobs.json.json"))), before);
}

void RecordStoreTest::idsNeverCollide() {
  // Two runs in the same microsecond: the second run's first id is the first run's first id.
  Clock::setFixedNowMicros(1741170600000000);
  {
    RecordStore &first = workshop();
    runTask(first.load());
    QVERIFY(!waitForFailure(first.saveRecord(first.newRecord(workshopDefinition().tableByKey("mechanics"), json(R"({"name":"Imran"})")))));
  }
  RecordStore &second = workshop();
  runTask(second.load());
  const Record mechanic = second.newRecord(workshopDefinition().tableByKey("mechanics"), json(R"({"name":"Sunil"})"));
  QVERIFY(!second.data().findRecord("mechanics", mechanic.id));
  QVERIFY(!waitForFailure(second.saveRecord(mechanic)));
  QStringList names;
  for (const auto &r : second.data().allRecords("mechanics")) names << textValue(r, "name");
  QCOMPARE(names, (QStringList{"Imran", "Sunil"}));
  // Microseconds, as base 36, followed by the run's sequence.
  QCOMPARE(QString::fromStdString(second.data().allRecords("mechanics")[0].id),
           QString::fromStdString(recordIdFor(1741170600000000, 0)));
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
  // Every delete also writes Recently deleted, in the same change.
  QTest::newRow("record without referrers") << "mechanics" << "m2" << "" << QStringList{"mechanics:m2"}
                                            << QStringList{"mechanics.json.json", "trash.json.json"};
  QTest::newRow("vehicle takes its job cards and theirs")
      << "vehicles" << "v1" << "" << QStringList{"vehicles:v1", "jobs:j1", "jobs:j3", "parts:p1", "parts:p2", "payments:pay1"}
      << QStringList{"jobs.json.json", "parts.json.json", "payments.json.json", "trash.json.json", "vehicles.json.json"};
  QTest::newRow("vehicle whose job card names a mechanic")
      << "vehicles" << "v2" << "" << QStringList{"vehicles:v2", "jobs:j2"}
      << QStringList{"jobs.json.json", "trash.json.json", "vehicles.json.json"};
  QTest::newRow("job card takes its parts and payments")
      << "jobs" << "j1" << "" << QStringList{"jobs:j1", "parts:p1", "payments:pay1"}
      << QStringList{"jobs.json.json", "parts.json.json", "payments.json.json", "trash.json.json"};
  QTest::newRow("part") << "parts" << "p2" << "" << QStringList{"parts:p2"} << QStringList{"parts.json.json", "trash.json.json"};
}

void RecordStoreTest::deleteRecord() {
  QFETCH(QString, table);
  QFETCH(QString, id);
  QFETCH(QString, refusal);
  QFETCH(QStringList, removed);
  QFETCH(QStringList, written);
  {
    RecordStore &setUp = workshop();
    seed(setUp, garage());
  }
  const auto filesBefore = folderBytes(m_dir->path());
  RecordStore &store = workshop();
  runTask(store.load());
  const QStringList before = contents(store);

  const Record target = *store.data().findRecord(table.toStdString(), id.toStdString());
  if (refusal.isEmpty()) {
    const DeletionPlan plan = store.planDeletion(target);
    QCOMPARE(plan.alsoRemoved(), removed.size() - 1);
  }
  const auto failure = waitForFailure(store.deleteRecord(target));
  QCOMPARE(failure.value_or(QString()), refusal);
  QStringList expected = before;
  for (const auto &r : removed) expected.removeOne(r);
  QCOMPARE(contents(store), expected);
  // Only the documents of the tables that lost records were written, each holding its table as it
  // now stands.
  const auto filesAfter = folderBytes(m_dir->path());
  QStringList changedFiles;
  for (auto it = filesAfter.begin(); it != filesAfter.end(); ++it)
    if (filesBefore.value(it.key()) != it.value()) changedFiles << it.key();
  QCOMPARE(changedFiles, written);
  RecordStore &reloaded = workshop();
  runTask(reloaded.load());
  QCOMPARE(contents(reloaded), expected);
  // What went is one entry of Recently deleted, the record first, and it stays there.
  const std::vector<TrashEntry> trash = reloaded.recentlyDeleted();
  QCOMPARE(trash.size(), std::size_t(refusal.isEmpty() ? 1 : 0));
  if (refusal.isEmpty()) {
    QStringList held = entryRecords(trash[0]);
    QCOMPARE(held.first(), removed.first());
    held.sort();
    QStringList want = removed;
    want.sort();
    QCOMPARE(held, want);
    QCOMPARE(trash[0].how, TrashEntry::How::Here);
  }
}

void RecordStoreTest::putBack_data() {
  QTest::addColumn<QString>("deleted");    // "table:id" deleted first; its entry is put back
  QTest::addColumn<QStringList>("meanwhile"); // then: "delete table:id" or "number table:id:NUMBER" (another device's record)
  QTest::addColumn<QStringList>("notes");
  QTest::addColumn<QString>("changed");    // "table:id field=value" of a record that came back different, or empty
  QTest::newRow("a vehicle with everything below it") << "vehicles:v1" << QStringList() << QStringList() << "";
  QTest::newRow("a job card whose vehicle went meanwhile")
      << "jobs:j2" << QStringList{"delete vehicles:v2"}
      << QStringList{"JC-0002: the vehicle it named no longer exists, so that field was cleared."} << "jobs:j2 vehicle=null";
  QTest::newRow("a job card whose number another device gave out meanwhile")
      << "jobs:j3" << QStringList{"number jobs:jx:JC-0003"}
      << QStringList{"JC-0003 came back as JC-0005, because another job card was given its number meanwhile."}
      << "jobs:j3 number=\"JC-0005\"";
}

void RecordStoreTest::putBack() {
  QFETCH(QString, deleted);
  QFETCH(QStringList, meanwhile);
  QFETCH(QStringList, notes);
  QFETCH(QString, changed);
  {
    RecordStore &setUp = workshop();
    seed(setUp, garage(), {{"jobs", 4}});
  }
  RecordStore &store = workshop();
  runTask(store.load());
  auto texts = [](const RecordStore &from, const QStringList &keys) {
    std::map<QString, std::string> out;
    for (const QString &k : keys) {
      const QStringList parts = k.split(QLatin1Char(':'));
      if (const Record *r = from.data().findRecord(parts[0].toStdString(), parts[1].toStdString())) out[k] = recordText(*r);
    }
    return out;
  };
  const QStringList before = contents(store);
  const QStringList parts = deleted.split(QLatin1Char(':'));
  runTask(store.deleteRecord(*store.data().findRecord(parts[0].toStdString(), parts[1].toStdString())));
  const TrashEntry entry = store.recentlyDeleted().at(0);
  const QStringList held = entryRecords(entry);
  const auto heldTexts = [&] {
    std::map<QString, std::string> out;
    for (const Record &r : entry.records) out[QString::fromStdString(r.tableKey + ":" + r.id)] = recordText(r);
    return out;
  }();
  for (const QString &step : meanwhile) {
    const QStringList words = step.split(QLatin1Char(' '));
    const QStringList target = words[1].split(QLatin1Char(':'));
    if (words[0] == QLatin1String("delete")) {
      runTask(store.deleteRecord(*store.data().findRecord(target[0].toStdString(), target[1].toStdString())));
    } else {
      Record r = record(target[0].toStdString().c_str(), target[1].toStdString().c_str(), R"({"vehicle":"v1","date":"2025-03-09","complaint":"Brakes"})");
      r.values["number"] = target[2].toStdString();
      seed(store, {r});
    }
  }

  const RecordStore::PutBack back = runTask(store.putBack(entry.id));
  QCOMPARE(back.notes, notes);
  QStringList came;
  for (const auto &[table, id] : back.records) came << QString::fromStdString(table + ":" + id);
  QCOMPARE(came, held);
  // Every record is back under its id, as it was but for what the notes name; the entry is gone.
  const auto now = texts(store, held);
  for (const QString &k : held) {
    Record expected{k.section(QLatin1Char(':'), 0, 0).toStdString(), k.section(QLatin1Char(':'), 1).toStdString()};
    std::string want = heldTexts.at(k);
    if (!changed.isEmpty() && changed.startsWith(k + QLatin1Char(' '))) {
      const QString assignment = changed.section(QLatin1Char(' '), 1);
      Json values = *parseJson(want);
      values[assignment.section(QLatin1Char('='), 0, 0).toStdString()] = *parseJson(assignment.section(QLatin1Char('='), 1).toStdString());
      want = jsonText(values);
    }
    QCOMPARE(now.at(k), want);
  }
  QVERIFY(store.recentlyDeleted().size() == std::size_t(meanwhile.filter(QStringLiteral("delete")).size()));
  if (meanwhile.isEmpty()) {
    QStringList sortedBefore = before, sortedNow = contents(store);
    sortedBefore.sort();
    sortedNow.sort();
    QCOMPARE(sortedNow, sortedBefore);
  }
  // And so it is read back.
  RecordStore &reloaded = workshop();
  runTask(reloaded.load());
  QCOMPARE(texts(reloaded, held), now);
  QCOMPARE(waitForFailure(reloaded.putBack(entry.id)), QStringLiteral("That entry is no longer in Recently deleted."));
}

void RecordStoreTest::trashKeepsTheNewestWithinItsLimits_data() {
  QTest::addColumn<int>("entries");
  QTest::addColumn<int>("daysApart");   // between one entry and the next older one
  QTest::addColumn<int>("maxBytes");
  QTest::addColumn<int>("kept");
  QTest::newRow("all within a month") << 5 << 6 << 1 << 5;
  QTest::newRow("older than 30 days go") << 5 << 10 << 1 << 3;       // 0, 10, 20 days old; 30 and a moment, and 40, go
  QTest::newRow("at most 500") << 520 << 0 << 1 << 500;
  QTest::newRow("the oldest make room") << 10 << 1 << 0 << 3;        // room for three entries only
}

void RecordStoreTest::trashKeepsTheNewestWithinItsLimits() {
  QFETCH(int, entries);
  QFETCH(int, daysApart);
  QFETCH(int, maxBytes);
  QFETCH(int, kept);
  const qint64 now = 1741170600000000;
  const qint64 day = qint64(24) * 3600 * 1000000;
  RecordData data(&workshopDefinition());
  std::vector<std::pair<std::string, std::string>> removed;
  for (int i = 0; i < entries; ++i) {
    std::string id = std::to_string(i);
    id.insert(id.begin(), 'v');
    data.tableRecords("vehicles").put(record("vehicles", id.c_str(), R"({"reg":"AB 1","owner":"Asha"})"));
    removed.emplace_back("vehicles", id);
  }
  Trash::Entries all;
  int n = 0;
  for (const auto &key : removed) {
    // Newest first: entry i was deleted i steps of daysApart (and a microsecond) ago.
    auto one = Trash::entriesFor(data, {key}, TrashEntry::How::Here, now - qint64(n) * (daysApart * day + 1),
                                 [&] { return std::string("e").append(std::to_string(n)); });
    ++n;
    all.push_back(std::make_shared<const TrashEntry>(std::move(one.at(0))));
  }
  const std::size_t limit = maxBytes ? std::size_t(DocumentStore::maxBytes) : 2 + 3 * (all[0]->text.size() + 1);
  const Trash::Entries out = Trash::kept(all, now, limit);
  QCOMPARE(int(out.size()), kept);
  for (int i = 0; i < kept; ++i) QCOMPARE(out[std::size_t(i)]->id, std::string("e").append(std::to_string(i)));
  QVERIFY(Trash::text(out).size() <= limit);
}

void RecordStoreTest::damagedTrashIsKeptAside() {
  {
    RecordStore &setUp = workshop();
    seed(setUp, garage());
  }
  QFile damaged(QDir(m_dir->path()).filePath(QStringLiteral("trash.json.json")));
  QVERIFY(damaged.open(QIODevice::WriteOnly));
  damaged.write(R"([{"entry":"x"}])");
  damaged.close();
  RecordStore &store = workshop();
  runTask(store.load());
  QVERIFY(store.recentlyDeleted().empty());
  QCOMPARE(keptFiles(QStringLiteral("trash.json.json")).size(), 1);
  QVERIFY(store.notices().join(QLatin1Char(' ')).contains(QLatin1String("Recently deleted records could not be read")));
  // The records are untouched, and the next delete starts the list afresh.
  QCOMPARE(contents(store).size(), int(garage().size()));
  runTask(store.deleteRecord(*store.data().findRecord("parts", "p2")));
  QCOMPARE(store.recentlyDeleted().size(), std::size_t(1));
}

// Changes made before a delete, on the same store: what goes with a record, and what still uses
// it, is what the records say after them; and every document written on the way (whole, or
// extended by records added) holds its table exactly as it stands, even after a refused write.
// A step is "put <table> <id> <values>", "remove <table> <id>", "refused put <table> <id>
// <values>" (its write fails) or "plan <table> <id>".
void RecordStoreTest::deleteFollowsEarlierChanges_data() {
  QTest::addColumn<QStringList>("steps");
  QTest::addColumn<QString>("table");
  QTest::addColumn<QString>("id");
  QTest::addColumn<QString>("refusal");
  QTest::addColumn<QStringList>("removed");
  QTest::newRow("part moved to another job card")
      << QStringList{"plan jobs j1", R"(put parts p1 {"job":"j2","item":"Pads","qty":1,"price":400})"} << "jobs" << "j1" << ""
      << QStringList{"jobs:j1", "payments:pay1"};
  QTest::newRow("moved part goes with its new job card")
      << QStringList{"plan vehicles v2", R"(put parts p1 {"job":"j2","item":"Pads","qty":1,"price":400})"} << "vehicles" << "v2" << ""
      << QStringList{"vehicles:v2", "jobs:j2", "parts:p1"};
  QTest::newRow("records added after a first plan")
      << QStringList{"plan vehicles v1", R"(put parts p3 {"job":"j3","item":"Belt","qty":2,"price":150})",
                     R"(put payments pay2 {"job":"j3","date":"2025-03-05","amount":100})"}
      << "vehicles" << "v1" << "" << QStringList{"vehicles:v1", "jobs:j1", "jobs:j3", "parts:p1", "parts:p2", "parts:p3", "payments:pay1", "payments:pay2"};
  QTest::newRow("mechanic no longer named")
      << QStringList{"plan mechanics m1", R"(put jobs j1 {"vehicle":"v1","mechanic":"m2","number":"JC-0001","date":"2025-03-01","complaint":"Noise"})",
                     R"(put jobs j2 {"vehicle":"v2","number":"JC-0002","date":"2025-03-02","complaint":"Oil"})"}
      << "mechanics" << "m1" << "" << QStringList{"mechanics:m1"};
  QTest::newRow("mechanic named again")
      << QStringList{"plan mechanics m2", R"(put jobs j3 {"vehicle":"v1","mechanic":"m2","number":"JC-0003","date":"2025-03-03","complaint":"AC"})"}
      << "mechanics" << "m2" << "This record is used by 1 other records (job card JC-0003). Delete or change those first." << QStringList();
  QTest::newRow("removed and put back")
      << QStringList{"plan vehicles v1", "remove parts p2", "remove jobs j3",
                     R"(put jobs j3 {"vehicle":"v1","number":"JC-0003","date":"2025-03-03","complaint":"AC"})",
                     R"(put parts p2 {"job":"j3","item":"Oil","qty":1,"price":300})"}
      << "vehicles" << "v1" << "" << QStringList{"vehicles:v1", "jobs:j1", "jobs:j3", "parts:p1", "parts:p2", "payments:pay1"};
  QTest::newRow("a refused write between added records")
      << QStringList{R"(put parts p3 {"job":"j1","item":"Belt","qty":2,"price":150})",
                     R"(refused put parts p4 {"job":"j2","item":"Bulb","qty":1,"price":50})",
                     R"(put parts p5 {"job":"j3","item":"Fuse","qty":1,"price":20})"}
      << "vehicles" << "v2" << "" << QStringList{"vehicles:v2", "jobs:j2"};
}

void RecordStoreTest::deleteFollowsEarlierChanges() {
  QFETCH(QStringList, steps);
  QFETCH(QString, table);
  QFETCH(QString, id);
  QFETCH(QString, refusal);
  QFETCH(QStringList, removed);
  seed(workshop(), garage());
  RecordStore &store = workshop();
  runTask(store.load());
  auto documentsAreTheRecords = [&] {
    for (const auto &t : store.product().tables) {
      std::string expected = "[";
      for (const auto &r : store.data().allRecords(t.key)) expected += (expected.size() > 1 ? "," : "") + recordText(r);
      expected += "]";
      const QByteArray onDisk = readBytes(file(QString::fromStdString(t.key) + QStringLiteral(".json.json"))).value_or("[]");
      if (onDisk.toStdString() != expected) return t.key + " differs: " + onDisk.toStdString();
    }
    return std::string();
  };
  for (const QString &step : steps) {
    const QStringList words = step.split(QLatin1Char(' '));
    const bool refused = words[0] == QLatin1String("refused");
    const QStringList op = refused ? words.mid(1) : words;
    const std::string key = op[1].toStdString(), recordId = op[2].toStdString();
    if (op[0] == QLatin1String("plan")) {
      try {
        (void)store.planDeletion(*store.data().findRecord(key, recordId));
      } catch (const UserError &) {
        // Refused as it stands; only what it leaves behind matters here.
      }
      continue;
    }
    RecordBatch batch;
    if (op[0] == QLatin1String("remove")) batch.remove.emplace_back(key, recordId);
    else batch.put.push_back(record(key, recordId, op.mid(3).join(QLatin1Char(' ')).toUtf8().constData()));
    if (refused)
      store.documents().injectFault = [](DocumentStore::WriteStep s, std::size_t) {
        return s == DocumentStore::WriteStep::Rename ? DocumentStore::Fault::Fail : DocumentStore::Fault::None;
      };
    RecordStore::ChangeOptions unchecked;
    unchecked.local = false;
    const auto failure = waitForFailure(store.applyChange(std::move(batch), unchecked));
    store.documents().injectFault = nullptr;
    QCOMPARE(failure.has_value(), refused);
    QCOMPARE(documentsAreTheRecords(), std::string());
  }
  const QStringList before = contents(store);
  const auto failure = waitForFailure(store.deleteRecord(*store.data().findRecord(table.toStdString(), id.toStdString())));
  QCOMPARE(failure.value_or(QString()), refusal);
  QStringList expected = before;
  for (const auto &r : removed) QVERIFY2(expected.removeOne(r), qPrintable(r));
  QCOMPARE(contents(store), expected);
  QCOMPARE(documentsAreTheRecords(), std::string());
}

void RecordStoreTest::changeLandsWholeAtEveryStep_data() {
  QTest::addColumn<QString>("change");
  QTest::addColumn<int>("fault");
  for (const char *change : {"delete a vehicle", "receive payment", "new job card", "sample data"}) {
    QTest::addRow("%s, failing", change) << QString::fromLatin1(change) << int(DocumentStore::Fault::Fail);
    QTest::addRow("%s, killed", change) << QString::fromLatin1(change) << int(DocumentStore::Fault::Crash);
  }
}

void RecordStoreTest::changeLandsWholeAtEveryStep() {
  QFETCH(QString, change);
  QFETCH(int, fault);
  // Ids and dates are fixed, so every run of the change writes the same bytes.
  Clock::setFixedNowMicros(1741170600000000);
  auto run = [&](RecordStore &store) -> QCoro::Task<void> {
    if (change == QLatin1String("delete a vehicle")) {
      co_await store.deleteRecord(*store.data().findRecord("vehicles", "v1"));
    } else if (change == QLatin1String("receive payment")) {
      FakeActionPrompts prompts;
      prompts.answerForm = [](const FakeActionPrompts::Form &) { return json(R"({"amount":400.0,"method":"Card"})"); };
      ActionContext context{&store, *store.data().findRecord("jobs", "j1"), &prompts};
      for (const auto &a : store.product().tableByKey("jobs").actions)
        if (a.label == QLatin1String("Receive payment")) co_await a.run(context);
    } else if (change == QLatin1String("new job card")) {
      co_await store.saveRecord(store.newRecord(store.product().tableByKey("jobs"), json(R"({"vehicle":"v2","complaint":"Horn"})")));
    } else {
      co_await store.loadSampleData();
    }
  };
  // The folder before and after the change, and how many steps the change takes.
  auto freshFolder = [&](QTemporaryDir &dir) {
    auto store = fixture::makeStore(workshopDefinition(), dir.path());
    runTask(store->load());
    seed(*store, garage(), {{"jobs", 3}});
  };
  QString before, after, beforeRecords, afterRecords;
  int steps = 0;
  {
    QTemporaryDir dir;
    freshFolder(dir);
    auto store = fixture::makeStore(workshopDefinition(), dir.path());
    runTask(store->load());
    before = dump(*store);
    beforeRecords = dump(*store, false);
    store->documents().injectFault = [&](DocumentStore::WriteStep, std::size_t) {
      ++steps;
      return DocumentStore::Fault::None;
    };
    QCOMPARE(waitForFailure(run(*store)), std::nullopt);
    after = dump(*store);
    afterRecords = dump(*store, false);
  }
  QVERIFY(steps > 0);
  QVERIFY(before != after);

  for (int at = 1; at <= steps; ++at) {
    QTemporaryDir dir;
    freshFolder(dir);
    auto store = fixture::makeStore(workshopDefinition(), dir.path());
    runTask(store->load());
    int step = 0;
    bool committed = false, landed = false;
    store->documents().injectFault = [&](DocumentStore::WriteStep s, std::size_t) {
      using Step = DocumentStore::WriteStep;
      if (++step != at) {
        committed = committed || s == Step::CommitJournal;
        return DocumentStore::Fault::None;
      }
      // Past the journal's commit, or after the one rename of a single document, the change stands.
      landed = committed || s == Step::FlushFolder || s == Step::RemoveJournal;
      return DocumentStore::Fault(fault);
    };
    const auto failure = waitForFailure(run(*store));
    QVERIFY2(failure, qPrintable(QStringLiteral("step %1 did not fail").arg(at)));
    if (DocumentStore::Fault(fault) == DocumentStore::Fault::Fail) {
      // Refused whole, or (past the commit point) landed whole; memory says the same as the disk.
      // (A number taken for a refused card stays taken in memory: numbers are never given twice.)
      QCOMPARE(dump(*store, false), landed ? afterRecords : beforeRecords);
    }
    store.reset();
    // The next start finishes or undoes what was cut short, and leaves no stray files.
    auto next = fixture::makeStore(workshopDefinition(), dir.path());
    runTask(next->load());
    const QString found = dump(*next);
    QVERIFY2(found == before || found == after, qPrintable(QStringLiteral("step %1: %2").arg(at).arg(found)));
    if (DocumentStore::Fault(fault) == DocumentStore::Fault::Fail) QCOMPARE(found, landed ? after : before);
    const QStringList stray = QDir(dir.path()).entryList({QStringLiteral("*.tmp"), QStringLiteral("*journal*")}, QDir::Files);
    QVERIFY2(stray.isEmpty(), qPrintable(stray.join(QLatin1Char(' '))));
    QCOMPARE(next->notices(), QStringList());
  }
}

void RecordStoreTest::failureAfterTheCommitPointStillApplies() {
  {
    RecordStore &setUp = workshop();
    seed(setUp, garage());
  }
  RecordStore &store = workshop();
  runTask(store.load());
  store.documents().injectFault = [](DocumentStore::WriteStep step, std::size_t) {
    return step == DocumentStore::WriteStep::FlushFolder ? DocumentStore::Fault::Fail : DocumentStore::Fault::None;
  };
  QSignalSpy announced(&store, &RecordStore::changed);
  QVERIFY(waitForFailure(store.deleteRecord(*store.data().findRecord("jobs", "j1"))));
  // Reported, but the change stands, in memory as on disk.
  QVERIFY(!store.data().findRecord("jobs", "j1"));
  QVERIFY(!store.data().findRecord("parts", "p1"));
  QCOMPARE(announced.count(), 1);
  store.documents().injectFault = nullptr;
  RecordStore &reloaded = workshop();
  runTask(reloaded.load());
  QVERIFY(!reloaded.data().findRecord("jobs", "j1"));
  QVERIFY(!reloaded.data().findRecord("payments", "pay1"));
}

void RecordStoreTest::sizeLimitNamesTheTable() {
  // One owner with a name long enough to take 90 % of the limit.
  const QByteArray big = R"([{"id":"o1","name":")" + QByteArray(DocumentStore::maxBytes * 9 / 10, 'x') + R"("}])";
  QVERIFY(writeBytes(file(QStringLiteral("owners.json.json")), big));
  RecordStore &store = testShop();
  runTask(store.load());
  QCOMPARE(store.notices(),
           QStringList{"Owners fill 90% of the 8 MiB one table can hold; once it is full, nothing more can be added to it."});

  Record more = record("owners", "o2");
  more.values["name"] = std::string(DocumentStore::maxBytes / 5, 'y');
  QCOMPARE(waitForFailure(store.saveRecord(more)),
           QStringLiteral("Owners would grow past 8 MiB, the most one table can hold, so this change was not saved."));
  QCOMPARE(readBytes(file(QStringLiteral("owners.json.json"))), big);
  QVERIFY(!store.data().findRecord("owners", "o2"));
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

void RecordStoreTest::changeSaysWhatChanged() {
  RecordStore &store = workshop();
  runTask(store.load());
  seed(store, garage());
  std::vector<StoreChange> seen;
  QStringList filesSeen;
  connect(&store, &RecordStore::changed, this, [&](const StoreChange &change) {
    seen.push_back(change);
    // Announced once written.
    filesSeen << QString::fromUtf8(readBytes(file(QStringLiteral("mechanics.json.json"))).value_or("missing"));
  });
  auto ids = [](const std::vector<std::string> &list) {
    QStringList out;
    for (const auto &id : list) out << QString::fromStdString(id);
    return out;
  };

  Record added = record("mechanics", "m3", R"({"name":"Tariq"})");
  QVERIFY(!waitForFailure(store.saveRecord(added)));
  QCOMPARE(seen.size(), std::size_t(1));
  QCOMPARE(ids(seen[0].tables.at("mechanics").added), QStringList{"m3"});
  QVERIFY(seen[0].tables.at("mechanics").changed.empty());
  QVERIFY(filesSeen.last().contains(QLatin1String("Tariq")));

  Record edited = *store.data().findRecord("mechanics", "m2");
  edited.values["name"] = "Sunil K";
  QVERIFY(!waitForFailure(store.saveRecord(edited)));
  QCOMPARE(ids(seen[1].tables.at("mechanics").changed), QStringList{"m2"});
  QCOMPARE(seen[1].tables.size(), std::size_t(1));

  QVERIFY(!waitForFailure(store.deleteRecord(*store.data().findRecord("jobs", "j3"))));
  QCOMPARE(ids(seen[2].tables.at("jobs").removed), QStringList{"j3"});
  QCOMPARE(ids(seen[2].tables.at("parts").removed), QStringList{"p2"});
  QVERIFY(seen[2].touchesTable("jobs") && !seen[2].touchesTable("vehicles"));

  // A refused change announces nothing.
  QVERIFY(waitForFailure(store.saveRecord(record("jobs", "j9", R"({"vehicle":"v1"})"))));
  QCOMPARE(seen.size(), std::size_t(3));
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
}

// A change from another device lands while a delete and the sample data wait for their turn:
// both decide on the data as that change left it, so nothing points at a deleted vehicle and no
// job card number is given twice.
void RecordStoreTest::changesDecideInTheirTurn() {
  RecordStore &store = workshop();
  runTask(store.load());
  seed(store, {record("vehicles", "v1", R"({"reg":"LEA-1"})")});
  RecordBatch fromAnotherDevice;
  fromAnotherDevice.put.push_back(record("jobs", "j1", R"({"vehicle":"v1","number":"JC-0090"})"));
  fromAnotherDevice.put.push_back(record("payments", "p1", R"({"job":"j1","amount":100})"));
  RecordStore::ChangeOptions asSynced;
  asSynced.local = false;
  asSynced.fromSync = true;
  auto landing = store.applyChange(std::move(fromAnotherDevice), asSynced);
  auto deleting = store.deleteRecord(*store.data().findRecord("vehicles", "v1"));
  auto sample = store.loadSampleData();
  runTask(std::move(landing));
  const DeletionPlan plan = runTask(std::move(deleting));
  runTask(std::move(sample));

  QCOMPARE(plan.alsoRemoved(), 2);
  QVERIFY(!store.data().findRecord("jobs", "j1"));
  QVERIFY(!store.data().findRecord("payments", "p1"));
  QStringList numbers;
  for (const Record &r : store.data().allRecords("jobs")) numbers << QString::fromStdString(r.values.value("number", ""));
  QVERIFY(!numbers.isEmpty());
  for (const QString &number : numbers) QVERIFY2(number > QLatin1String("JC-0090"), qPrintable(numbers.join(u' ')));
}

// The turn passes to a waiting change from the event loop; a store (and its turns) destroyed
// before then never resumes that change into freed memory.
void RecordStoreTest::waitingChangeNeverResumesIntoAGoneStore() {
  auto turns = std::make_unique<WriteTurns>();
  auto take = [](WriteTurns *t, bool *resumed) -> QCoro::Task<void> {
    co_await t->next();
    *resumed = true;
  };
  bool first = false;
  bool second = false;
  auto holding = take(turns.get(), &first);
  auto waiting = take(turns.get(), &second);
  QVERIFY(first);
  QVERIFY(!second);
  turns->release();
  turns.reset();
  QTest::qWait(20);
  QVERIFY(!second);
}

// A replaced table is written as memory holds it: a repeated id once, in its first place, with its
// last content; a record also put or removed in the same change as the change says. The texts kept
// for the next save are the written ones.
void RecordStoreTest::replacedTableIsWrittenAsItIsHeld() {
  RecordStore &store = workshop();
  runTask(store.load());
  RecordBatch batch;
  batch.replaceTables["mechanics"] = {record("mechanics", "m1", R"({"name":"Imran"})"),
                                      record("mechanics", "m2", R"({"name":"Sunil"})"),
                                      record("mechanics", "m1", R"({"name":"Imran Khan"})"),
                                      record("mechanics", "m3", R"({"name":"Gone"})"),
                                      record("mechanics", "m4", R"({"name":"Old"})")};
  batch.remove.emplace_back("mechanics", "m3");
  batch.put.push_back(record("mechanics", "m4", R"({"name":"New"})"));
  RecordStore::ChangeOptions asStored;
  asStored.local = false;
  QCOMPARE(waitForFailure(store.applyChange(std::move(batch), asStored)), std::nullopt);
  const QByteArray expected = R"([{"id":"m1","name":"Imran Khan"},{"id":"m2","name":"Sunil"},{"id":"m4","name":"New"}])";
  QCOMPARE(readBytes(file(QStringLiteral("mechanics.json.json"))), std::optional<QByteArray>(expected));
  QStringList held;
  const RecordTable &table = store.data().tables.at("mechanics");
  for (std::size_t i = 0; i < table.size(); ++i) held << QString::fromStdString(table.storedText(i));
  QCOMPARE("[" + held.join(QLatin1Char(',')).toUtf8() + "]", expected);

  // The next save writes from those texts.
  QCOMPARE(waitForFailure(store.saveRecord(record("mechanics", "m5", R"({"name":"Ali"})"))), std::nullopt);
  QCOMPARE(readBytes(file(QStringLiteral("mechanics.json.json"))),
           std::optional<QByteArray>(expected.chopped(1) + R"(,{"id":"m5","name":"Ali"}])"));
}

void RecordStoreTest::syncRunWritesWhatItApplied() {
  RecordStore &store = workshop();
  runTask(store.load());
  store.setSyncEngine(std::make_unique<FakeSync>(true, [] {
    RecordBatch remote;
    // Another device's records are taken as they are, required values or not.
    remote.put.push_back(record("jobs", "j9", R"({"number":"JC-0042"})"));
    remote.put.push_back(record("mechanics", "m9", R"({"name":"Remote"})"));
    return std::optional<RecordBatch>(std::move(remote));
  }, &store));
  QCOMPARE(waitForFailure(store.syncNow()), std::nullopt);
  QCOMPARE(readBytes(file(QStringLiteral("mechanics.json.json"))), QByteArray(R"([{"id":"m9","name":"Remote"}])"));
  QVERIFY(store.data().findRecord("jobs", "j9"));
  // A number from another device moves the counter past it.
  QCOMPARE(store.data().counter("jobs"), qint64(42));
  QVERIFY(!store.syncing());
  // Writing what another device sent is no local change to send back.
  QVERIFY(!store.changeTimerActive());

  // A failure other than the run's own is passed on, with the store settled.
  store.setSyncEngine(std::make_unique<FakeSync>(true, []() -> std::optional<RecordBatch> { throw std::runtime_error("engine broke"); }));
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
  runTask(::startUp(store));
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

void RecordStoreTest::revisionMovesOnlyWithTheData() {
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
  RecordBatch batch;
  batch.settings = json(R"({"currency":"$"})");
  data.apply(std::move(batch));
  grows("settings applied");

  // Language and sync flags are no change of the data.
  RecordStore &store = workshop();
  runTask(store.load());
  seed(store, garage());
  const quint64 seeded = store.data().revision();
  store.announceLanguage();
  QCOMPARE(store.data().revision(), seeded);
  store.setSyncEngine(std::make_unique<FakeSync>(true));
  QCOMPARE(waitForFailure(store.syncNow()), std::nullopt);
  QCOMPARE(store.data().revision(), seeded);

  // Data replaced by a load never repeats a revision the old data had.
  runTask(store.load());
  QVERIFY(store.data().revision() > seeded);
}

void RecordStoreTest::removalIsWrittenFromTheRecordsThatStay_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QList<int>>("gone");
  QTest::addColumn<bool>("adds"); // a new record in the same change
  QTest::newRow("first") << 6 << QList<int>{0} << false;
  QTest::newRow("last, one added") << 6 << QList<int>{5} << true;
  QTest::newRow("runs between") << 9 << QList<int>{1, 2, 5, 8} << false;
  QTest::newRow("all") << 4 << QList<int>{0, 1, 2, 3} << false;
  QTest::newRow("all, one added") << 4 << QList<int>{3, 2, 1, 0} << true;
  // More pieces than one system call takes.
  QTest::newRow("every other of 300") << 300 << [] {
    QList<int> odd;
    for (int i = 1; i < 300; i += 2) odd << i;
    return odd;
  }() << true;
}

void RecordStoreTest::removalIsWrittenFromTheRecordsThatStay() {
  QFETCH(int, count);
  QFETCH(QList<int>, gone);
  QFETCH(bool, adds);
  RecordStore &store = workshop();
  runTask(store.load());
  const auto mechanic = [](int i) {
    std::string id = std::to_string(i);
    id.insert(id.begin(), 'm');
    return record("mechanics", id, R"({"name":"Imran","phone":"0300 1234567"})");
  };
  RecordBatch first;
  for (int i = 0; i < count; ++i) first.put.push_back(mechanic(i));
  QCOMPARE(waitForFailure(store.applyChange(std::move(first))), std::nullopt);

  RecordBatch change;
  std::set<int> going(gone.begin(), gone.end());
  for (int at : gone) change.remove.emplace_back("mechanics", mechanic(at).id);
  QStringList stay;
  for (int i = 0; i < count; ++i)
    if (!going.count(i)) stay << QString::fromStdString(recordText(mechanic(i)));
  if (adds) {
    change.put.push_back(mechanic(count));
    stay << QString::fromStdString(recordText(mechanic(count)));
  }
  QCOMPARE(waitForFailure(store.applyChange(std::move(change))), std::nullopt);
  const QByteArray expected = "[" + stay.join(QLatin1Char(',')).toUtf8() + "]";
  QCOMPARE(readBytes(file(QStringLiteral("mechanics.json.json"))), std::optional<QByteArray>(expected));

  // The text kept for the next change is the document as written.
  QCOMPARE(waitForFailure(store.saveRecord(mechanic(count + 1))), std::nullopt);
  stay << QString::fromStdString(recordText(mechanic(count + 1)));
  QCOMPARE(readBytes(file(QStringLiteral("mechanics.json.json"))),
           std::optional<QByteArray>("[" + stay.join(QLatin1Char(',')).toUtf8() + "]"));
}

void RecordStoreTest::removedRecordsLeaveTheLookupWhole_data() {
  QTest::addColumn<int>("count");
  QTest::addColumn<QList<int>>("gone"); // positions, in the order the ids are listed
  QTest::newRow("one in the middle") << 1000 << QList<int>{500};
  QTest::newRow("first and last") << 1000 << QList<int>{999, 0};
  QTest::newRow("scattered, one listed twice") << 3000 << QList<int>{7, 2990, 1500, 7, 31, 32, 33};
  // Ten ids in sixteen slots: runs of taken slots, some wrapping past the end.
  QTest::newRow("small table, first") << 10 << QList<int>{0};
  QTest::newRow("small table, last") << 10 << QList<int>{9};
  QTest::newRow("small table, three") << 10 << QList<int>{6, 2, 5};
  // The index is made again in less room.
  QTest::newRow("most of the table") << 400 << [] {
    QList<int> all;
    for (int i = 0; i < 400; i += 1 + (i % 7 == 0)) all << i;
    return all;
  }();
  QTest::newRow("all of it") << 50 << [] {
    QList<int> all;
    for (int i = 0; i < 50; ++i) all << i;
    return all;
  }();
}

void RecordStoreTest::removedRecordsLeaveTheLookupWhole() {
  QFETCH(int, count);
  QFETCH(QList<int>, gone);
  const auto idOf = [](int i) {
    std::string id = std::to_string(i);
    id.insert(id.begin(), 'p');
    return id;
  };
  RecordTable table;
  table.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) table.put(record("parts", idOf(i), "{}"));
  std::vector<std::string> ids;
  std::set<int> going;
  for (int at : gone) {
    ids.push_back(idOf(at));
    going.insert(at);
  }
  // A single removal and a removal of many take the same way through the index.
  if (ids.size() == 1) QVERIFY(table.remove(ids.front()));
  else QCOMPARE(table.removeAll(ids).size(), going.size());
  QCOMPARE(table.size(), std::size_t(count) - going.size());
  std::size_t expected = 0;
  for (int i = 0; i < count; ++i) {
    const std::string id = idOf(i);
    if (going.count(i)) {
      QVERIFY2(!table.find(id), id.c_str());
      continue;
    }
    QCOMPARE(table.position(id), std::optional<std::size_t>(expected));
    QCOMPARE(table.records()[expected].id, id);
    ++expected;
  }
  // It takes new records afterwards, and an id put back is found where it was appended.
  table.put(record("parts", idOf(gone.front()), "{}"));
  table.put(record("parts", "new", "{}"));
  QCOMPARE(table.position(idOf(gone.front())), std::optional<std::size_t>(expected));
  QCOMPARE(table.position("new"), std::optional<std::size_t>(expected + 1));
}

QTEST_GUILESS_MAIN(RecordStoreTest)
#include "record_store_test.moc"
