// Importing a read sheet into a table: dates as people write them, columns found by their header,
// cells converted by field type, rows without a required value skipped and counted, job cards
// numbered from the counter, and a table that would outgrow its document refused whole.

#include "clock.h"
#include "run_task.h"
#include "table_import.h"
#include "test_support.h"
#include "workshop.h"

#include <QtTest>

using fixture::json;
using fixture::record;

namespace {

const ProductDefinition &product() { return workshopDefinition(); }
const TableDefinition &table(const char *key) { return product().tableByKey(key); }

// A stored value as its JSON text, so a comparison shows both sides.
QByteArray stored(const Record &record, const char *key) { return fixture::text(record.values.value(key, Json())); }

ImportSheet sheet(QStringList keys, const std::vector<QStringList> &rows) {
  ImportSheet out{std::move(keys), {}, {}};
  for (const QStringList &row : rows) out.rows.push_back(row);
  return out;
}

// The workshop with one vehicle, two mechanics of whom the first is "Nadeem Akhtar", and job
// cards already numbered up to JC-0007.
std::unique_ptr<RecordStore> garage(const QString &folder) {
  auto store = fixture::makeStore(product(), folder);
  runTask(store->load());
  RecordBatch batch;
  batch.put = {record("vehicles", "v1", R"({"reg":"LEA-4512","owner":"Hamza"})"),
               record("mechanics", "m1", R"({"name":"Nadeem Akhtar"})"),
               record("mechanics", "m2", R"({"name":"nadeem akhtar"})"),
               record("jobs", "j1", R"({"vehicle":"v1","number":"JC-0007","date":"2026-01-02","complaint":"Noise"})")};
  RecordStore::ChangeOptions asStored;
  asStored.local = false;
  runTask(store->applyChange(std::move(batch), asStored));
  return store;
}

QString importInto(RecordStore &store, const char *tableKey, const ImportSheet &rows) {
  const TableDefinition &t = table(tableKey);
  ConvertedRows converted = convertRows(t, rows, importLookups(store.data(), t));
  const int added = runTask(addImportedRows(store, t, std::move(converted.values)));
  return importOutcome(t, added, converted);
}

} // namespace

class TableImportTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { Clock::setFixedToday(QDate(2026, 12, 14)); }
  void cleanupTestCase() { Clock::setFixedToday(std::nullopt); }

  void dates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("date");
    const QDate fifthMarch(2024, 3, 5);
    QTest::newRow("year first") << "2024-03-05" << fifthMarch;
    QTest::newRow("year first with a time") << "2024-03-05T10:30:00" << fifthMarch;
    QTest::newRow("day first, slashes") << "05/03/2024" << fifthMarch;
    QTest::newRow("day first, dots, short year") << "5.3.24" << fifthMarch;
    QTest::newRow("year first, slashes") << "2024/03/05" << fifthMarch;
    QTest::newRow("words") << "5 March 2024" << fifthMarch;
    QTest::newRow("month first in words") << "March 5th, 2024" << fifthMarch;
    QTest::newRow("mail date") << "Tue, 05 Mar 2024" << fifthMarch;
    QTest::newRow("month first when the day cannot be") << "03/25/2024" << QDate(2024, 3, 25);
    QTest::newRow("with white space and a time after") << "  05-03-2024 14:00 " << fifthMarch;
    QTest::newRow("leap day") << "29.02.2024" << QDate(2024, 2, 29);
    QTest::newRow("no 31 April") << "31/04/2024" << QDate();
    QTest::newRow("no 29 February in 2023") << "2023-02-29" << QDate();
    QTest::newRow("both above 12") << "13/13/2024" << QDate();
    QTest::newRow("year before 1000") << "0999-01-01" << QDate();
    QTest::newRow("words without a day") << "March 2024" << QDate();
    QTest::newRow("not a date") << "soon" << QDate();
    QTest::newRow("empty") << "   " << QDate();
  }
  void dates() {
    QFETCH(QString, text);
    QFETCH(QDate, date);
    QCOMPARE(readImportDate(DateOrder::Auto, text).value_or(QDate()), date);
  }

  void columnsFoundByHeader_data() {
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("matches");
    QTest::newRow("abbreviation is not the label") << "Reg. No" << "Registration" << "registration" << false;
    QTest::newRow("same letters as the label") << "Reg. No" << "Reg No" << "registration" << true;
    QTest::newRow("same letters as the key") << "Reg. No" << "Registration" << "reg_no" << true;
    QTest::newRow("key whatever the label") << "Phone" << "Owner's mobile" << "phone" << true;
    QTest::newRow("a second column of the same name") << "name_2" << "Name" << "name" << false;
  }
  void columnsFoundByHeader() {
    QFETCH(QString, header);
    QFETCH(QString, label);
    QFETCH(QString, key);
    QFETCH(bool, matches);
    TableDefinition t;
    t.key = "things";
    t.fields = {makeField(key.toStdString(), "", FieldType::Text)};
    t.fields[0].label = label;
    const std::vector<int> columns = matchColumns(t, sheet({QStringLiteral("other"), header}, {}));
    QCOMPARE(columns.at(0), matches ? 1 : -1);
  }

  // Each type's reading, what an unreadable cell does, and a required reference that finds
  // nothing dropping its row.
  void cellsConvertedByType() {
    QTemporaryDir dir;
    auto store = garage(dir.path());
    const QString said = importInto(
        *store, "jobs",
        sheet({"vehicle", "receivedon", "odometer", "complaint", "mechanic", "labourcharges", "status", "promiseddelivery", "number"},
              {{"lea-4512", "05/03/2026", "71,234", "Squeal", "NADEEM AKHTAR", "abc", "Parked outside", "someday", "JC-9999"},
               {"LEA-4512", "", "", "AC", "Nobody", "1 500.50", "", "2026-12-20", ""},
               {"KHI-0000", "2026-01-01", "5", "Unknown car", "", "", "", "", ""}}));
    QCOMPARE(said, QStringLiteral("Imported 2 job cards. Skipped a row with a missing required value (Vehicle)."));
    const auto &jobs = store->data().allRecords("jobs");
    QCOMPARE(jobs.size(), std::size_t(3));
    const Record &first = jobs[1];
    QCOMPARE(stored(first, "vehicle"), fixture::text(Json("v1")));
    QCOMPARE(stored(first, "date"), fixture::text(Json("2026-03-05")));
    QCOMPARE(stored(first, "odo"), fixture::text(Json(71234.0)));
    QCOMPARE(stored(first, "mechanic"), fixture::text(Json("m1"))); // the first of two titles that differ in case
    QCOMPARE(stored(first, "labour"), fixture::text(Json(0.0)));   // unreadable numbers are 0
    QCOMPARE(stored(first, "status"), fixture::text(Json("Parked outside")));
    QVERIFY(!first.values.contains("promised"));                  // an unreadable date leaves the default
    QCOMPARE(stored(first, "number"), fixture::text(Json("JC-0008"))); // from the counter, not the file
    const Record &second = jobs[2];
    QCOMPARE(stored(second, "date"), fixture::text(Json("2026-12-14"))); // empty cell: the default, today
    QCOMPARE(stored(second, "status"), fixture::text(Json("Checked in")));
    QVERIFY(!second.values.contains("mechanic"));
    QCOMPARE(stored(second, "number"), fixture::text(Json("JC-0009")));
  }

  void toggles_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("on");
    for (const char *yes : {"yes", "TRUE", "1", "Y"}) QTest::newRow(yes) << QString::fromLatin1(yes) << true;
    for (const char *no : {"no", "0", "on", "x"}) QTest::newRow(no) << QString::fromLatin1(no) << false;
  }
  void toggles() {
    QFETCH(QString, text);
    QFETCH(bool, on);
    TableDefinition t;
    t.key = "things";
    t.fields = {makeField("active", "Active", FieldType::Toggle)};
    const ConvertedRows rows = convertRows(t, sheet({"active"}, {{text}}), ImportLookups{});
    QCOMPARE(fixture::text(rows.values.at(0).value("active", Json())), fixture::text(Json(on)));
  }

  // No column matches: every row takes the defaults, which leave the required fields empty, so
  // every row is skipped and the sentence counts them once.
  void nothingMatches() {
    QTemporaryDir dir;
    auto store = garage(dir.path());
    std::vector<QStringList> rows(500, QStringList{"x", "y"});
    const auto before = store->data().allRecords("vehicles").size();
    QCOMPARE(importInto(*store, "vehicles", sheet({"colour", "seats"}, rows)),
             QStringLiteral("Imported 0 vehicles. Skipped 500 rows with a missing required value (Registration number, Owner name)."));
    QCOMPARE(store->data().allRecords("vehicles").size(), before);

    TableDefinition optional;
    optional.key = "vehicles";
    optional.pluralLabel = QStringLiteral("Vehicles");
    optional.fields = {makeField("model", "Make and model", FieldType::Text)};
    const ConvertedRows kept = convertRows(optional, sheet({"colour"}, {{"red"}, {"blue"}}), ImportLookups{});
    QCOMPARE(kept.values.size(), std::size_t(2));
    QCOMPARE(kept.skipped, 0);
  }

  // A table that would outgrow its document is refused before anything is written, saying how
  // many of the rows would fit; the rows past the limit are not even converted.
  void tooLargeForTheTable() {
    QTemporaryDir dir;
    auto store = garage(dir.path());
    const QByteArray before = fixture::readBytes(dir.filePath(QStringLiteral("vehicles.json.json"))).value_or("?");
    const QString filler(200, QLatin1Char('x'));
    std::vector<QStringList> rows;
    for (int i = 0; i < 40000; ++i) rows.push_back({QStringLiteral("REG-%1").arg(i), filler});
    const TableDefinition &t = table("vehicles");
    ConvertedRows converted = convertRows(t, sheet({"reg", "owner"}, rows), importLookups(store->data(), t));
    QVERIFY(converted.unconverted > 0);
    QCOMPARE(converted.values.size() + converted.unconverted, std::size_t(40000));
    const std::optional<QString> refusal =
        fixture::waitForFailure(addImportedRows(*store, t, std::move(converted.values), converted.unconverted));
    QVERIFY(refusal);
    QVERIFY2(refusal->startsWith(QStringLiteral("Vehicles can hold at most 8 MiB, and only 3")), qPrintable(*refusal));
    QVERIFY2(refusal->endsWith(QStringLiteral(" of these 40000 rows would fit, so nothing was imported.")), qPrintable(*refusal));
    QCOMPARE(fixture::readBytes(dir.filePath(QStringLiteral("vehicles.json.json"))).value_or("?"), before);
    QCOMPARE(store->data().allRecords("vehicles").size(), std::size_t(1));
  }

  // Cancelling stops the conversion with nothing to add.
  void cancelledConversionKeepsNothing() {
    std::atomic<bool> cancelled{true};
    const TableDefinition &t = table("mechanics");
    const ConvertedRows rows = convertRows(t, sheet({"name"}, {{"Ali"}, {"Sana"}}), ImportLookups{}, &cancelled);
    QVERIFY(rows.values.empty());
  }
};

QTEST_MAIN(TableImportTest)
#include "table_import_test.moc"
