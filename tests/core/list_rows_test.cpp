// Which records a list shows, in which order, and what each row says.

#include "test_support.h"

#include "list_rows.h"
#include "workshop.h"

#include <QTest>

using fixture::record;

namespace {

// Keeps the order of the rows, so comparing the result with a list checks the sorting as well as
// the selection.
QStringList ids(const std::vector<const Record *> &rows) {
  QStringList out;
  for (const Record *r : rows) out << QString::fromStdString(r->id);
  return out;
}

// Builds the records that the listing, search and subtitle tests share. The order of the calls
// matters: expected rows follow stored order, or its reverse for "plain", so a record inserted in
// the middle shifts the expectations.
RecordData shopData() {
  RecordData data(&fixture::testProduct());
  data.putRecord(record("owners", "o1", R"({"name":"Asha Rao"})"));
  data.putRecord(record("items", "i1",
                        R"({"name":"Brake pads","kind":"Ready for pickup","owner":"o1","when":"2025-03-05","price":1250,"paid":true})"));
  // The kind differs from i1's only in the case of its first letter, and i3's only by a trailing
  // space, so a filter that folded case or trimmed would let them through.
  data.putRecord(record("items", "i2", R"({"name":"Oil filter","kind":"ready for pickup","odo":45000})"));
  data.putRecord(record("items", "i3", R"({"name":"Clutch","kind":"Ready for pickup ","notes":"Squeaks LOUDLY"})"));
  data.putRecord(record("items", "i4", R"({"kind":"Waiting"})"));
  // No record o9 is stored, which makes this the dangling reference. The name also gives the
  // search a text outside ASCII.
  data.putRecord(record("items", "i5", R"({"name":"Çelik bağlantı","kind":"Waiting","owner":"o9"})"));
  data.putRecord(record("plain", "p1", R"({"label":"first","state":"Checked in"})"));
  data.putRecord(record("plain", "p2", R"({"label":"second","state":"In progress"})"));
  data.putRecord(record("plain", "p3", R"({"label":"third","state":"Checked in"})"));
  return data;
}

} // namespace

// Qt Test runs the private slots as tests and pairs each one with the slot of the same name plus
// "_data", so the two must be renamed together.
class ListRowsTest : public QObject {
  Q_OBJECT
private slots:
  void listRecords_data();
  void listRecords();
  void workshopJobCards();
  void searchFollowsChanges();
  void rowSubtitle_data();
  void rowSubtitle();
  void childLists();
};

// An empty search or filter leaves the list unrestricted. Rows name the expected ids in display
// order, and an empty list means that nothing may match.
void ListRowsTest::listRecords_data() {
  QTest::addColumn<QString>("table");
  QTest::addColumn<QString>("search");
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QStringList>("rows");
  QTest::newRow("stored order") << "items" << "" << "" << QStringList{"i1", "i2", "i3", "i4", "i5"};
  QTest::newRow("newest first") << "plain" << "" << "" << QStringList{"p3", "p2", "p1"};
  QTest::newRow("filter is exact") << "items" << "" << "Ready for pickup" << QStringList{"i1"};
  // Both conditions must hold: "oil" occurs only in i2, whose lower-case kind fails the filter,
  // while i1 passes the filter but has no "oil".
  QTest::newRow("filter and search together") << "items" << "oil" << "Ready for pickup" << QStringList();
  QTest::newRow("search is lower-cased") << "items" << "BRAKE" << "" << QStringList{"i1"};
  // Trimming the search would leave "pads" and find i1. With the space kept, it needs a text where
  // a space follows "pads", and "Brake pads" ends there.
  QTest::newRow("search is not trimmed") << "items" << "pads " << "" << QStringList();
  QTest::newRow("inner space") << "items" << " pads" << "" << QStringList{"i1"};
  QTest::newRow("every field, not only list fields") << "items" << "loudly" << "" << QStringList{"i3"};
  QTest::newRow("reference by its title") << "items" << "asha" << "" << QStringList{"i1"};
  QTest::newRow("date as displayed") << "items" << "05 mar" << "" << QStringList{"i1"};
  // i1 stores 2025-03-05 but is searched as "05 Mar 2025", so the stored form must find nothing.
  QTest::newRow("stored date form is not shown") << "items" << "2025-03" << "" << QStringList();
  QTest::newRow("money as displayed") << "items" << "rs 1,250" << "" << QStringList{"i1"};
  QTest::newRow("number as displayed") << "items" << "45,000" << "" << QStringList{"i2"};
  QTest::newRow("toggle as displayed") << "items" << "yes" << "" << QStringList{"i1"};
  QTest::newRow("accented text, case folded") << "items" << "ÇELIK" << "" << QStringList{"i5"};
  QTest::newRow("plain needle inside accented text") << "items" << "lik" << "" << QStringList{"i5"};
  QTest::newRow("accented needle, plain texts") << "items" << "ç" << "" << QStringList{"i5"};
  // i5 does hold "o9" as its owner, but the raw id is never displayed, so a search must not reveal
  // it.
  QTest::newRow("reference to a missing record shows nothing") << "items" << "o9" << "" << QStringList();
  QTest::newRow("untitled title") << "items" << "untitled" << "" << QStringList{"i4"};
  // "zebra" does appear in the row subtitles as the computed score, so being visible in a row is
  // not enough to be searchable.
  QTest::newRow("computed values are not searched") << "items" << "zebra" << "" << QStringList();
  QTest::newRow("nothing matches") << "items" << "xyz" << "" << QStringList();
}

void ListRowsTest::listRecords() {
  QFETCH(QString, table);
  QFETCH(QString, search);
  QFETCH(QString, filter);
  QFETCH(QStringList, rows);
  const RecordData data = shopData();
  // The leading :: is needed because the test method of the same name would otherwise hide the
  // function under test.
  QCOMPARE(ids(::listRecords(data, fixture::testProduct().tableByKey(table.toStdString()), search, filter)), rows);
}

// Runs the same listing on the real workshop definition, where a job card must also be found
// through the vehicle it refers to.
void ListRowsTest::workshopJobCards() {
  const ProductDefinition &product = workshopDefinition();
  RecordData data(&product);
  data.putRecord(record("vehicles", "v1", R"({"reg":"MH12 AB 1234","owner":"Asha","phone":"0300 1234567","model":"Toyota Corolla"})"));
  data.putRecord(record("vehicles", "v2", R"({"reg":"KA01 Z 9","owner":"Ravi","model":"Honda Civic"})"));
  data.putRecord(record("jobs", "j1", R"({"vehicle":"v1","number":"JC-0001","status":"Ready for pickup"})"));
  data.putRecord(record("jobs", "j2", R"({"vehicle":"v2","number":"JC-0002","status":"ready for pickup"})"));
  data.putRecord(record("jobs", "j3", R"({"vehicle":"v1","status":"Ready  for pickup"})"));
  data.putRecord(record("jobs", "j4", R"({"vehicle":"v2","number":"JC-0003","status":"Checked in"})"));
  const TableDefinition &jobs = product.tableByKey("jobs");

  QCOMPARE(ids(::listRecords(data, jobs, {}, {})), (QStringList{"j4", "j3", "j2", "j1"}));
  // j3 has no number, so it drops out here, yet it is still found by its vehicle's registration in
  // the next check.
  QCOMPARE(ids(::listRecords(data, jobs, QStringLiteral("jc-00"), {})), (QStringList{"j4", "j2", "j1"}));
  QCOMPARE(ids(::listRecords(data, jobs, QStringLiteral("mh12"), {})), (QStringList{"j3", "j1"}));
  // Only j1 matches exactly: j2 differs in case and j3 has two spaces after "Ready".
  QCOMPARE(ids(::listRecords(data, jobs, {}, QStringLiteral("Ready for pickup"))), QStringList{"j1"});
  // A customer is found by what the owner knows: the vehicle's owner, phone, make and model.
  const std::vector<std::pair<QString, QStringList>> byVehicle = {
      {QStringLiteral("ravi"), {"j4", "j2"}},
      {QStringLiteral("0300 12"), {"j3", "j1"}},
      {QStringLiteral("COROLLA"), {"j3", "j1"}},
      {QStringLiteral("honda civic"), {"j4", "j2"}},
      {QStringLiteral("toyota civic"), {}},
  };
  // "toyota civic" takes one word from each vehicle, so it must find nothing: the words of a
  // search have to stand together in one text, not merely occur somewhere.
  for (const auto &[search, expected] : byVehicle)
    QVERIFY2(ids(::listRecords(data, jobs, search, {})) == expected, qPrintable(search));
  QCOMPARE(filterField(jobs)->key, std::string("status"));
  QVERIFY(!filterField(product.tableByKey("vehicles")));
}

// Searches on the same data reuse what they learnt of its values: every change must show at once,
// to the next search, whichever record changes and wherever it stands.
void ListRowsTest::searchFollowsChanges() {
  RecordData data = shopData();
  const TableDefinition &items = fixture::testProduct().tableByKey("items");
  // Captures the data by reference, so each call searches the records as they stand at that
  // moment.
  auto search = [&](const char *text) { return ids(::listRecords(data, items, QString::fromUtf8(text), {})); };
  // Changes as the store makes them, logged one by one.
  auto put = [&](Record r) {
    RecordBatch batch;
    batch.put.push_back(std::move(r));
    data.apply(std::move(batch));
  };
  // These searches must come before the first change. They let the data's values be learnt, so
  // that the later checks can catch a stale one.
  QCOMPARE(search("brake"), QStringList{"i1"});
  QCOMPARE(search("oil"), QStringList{"i2"});

  // The new record replaces i2 whole but keeps its place, hence i1 before i2 below. Its price is
  // new as well, so "rs 1,250" now finds two records.
  put(record("items", "i2", R"({"name":"Brake fluid","kind":"Waiting","price":1250})"));
  QCOMPARE(search("oil"), QStringList());
  QCOMPARE(search("brake"), (QStringList{"i1", "i2"}));
  QCOMPARE(search("rs 1,250"), (QStringList{"i1", "i2"}));

  // Several changes between two searches: an added record, then a change to it and to another.
  put(record("items", "i6", R"({"name":"Wiper","owner":"o1"})"));
  // The second change to i6 comes before any search has seen the first, so the later text must
  // win.
  put(record("items", "i6", R"({"name":"Wiper blades","owner":"o1"})"));
  put(record("items", "i3", R"({"name":"Clutch","notes":"Quiet now"})"));
  QCOMPARE(search("blades"), QStringList{"i6"});
  QCOMPARE(search("asha"), (QStringList{"i1", "i6"}));
  QCOMPARE(search("squeaks"), QStringList());
  QCOMPARE(search("quiet"), QStringList{"i3"});

  // The record named changes, not the records naming it.
  put(record("owners", "o1", R"({"name":"Bilal Khan"})"));
  QCOMPARE(search("asha"), QStringList());
  // Neither i1 nor i6 was written again; only the title they show for o1 changed.
  QCOMPARE(search("bilal"), (QStringList{"i1", "i6"}));

  // Records after a removed one move up a place.
  RecordBatch removal;
  removal.remove.emplace_back("items", "i1");
  data.apply(std::move(removal));
  // With i1 gone, each remaining item stands one place earlier. Texts still tied to the old places
  // would return a neighbour instead of i2, i6 or i3.
  QCOMPARE(search("brake"), QStringList{"i2"});
  QCOMPARE(search("wiper"), QStringList{"i6"});
  QCOMPARE(search("quiet"), QStringList{"i3"});

  // Changed beside the log, as a fixture does.
  data.putRecord(record("items", "i2", R"({"name":"Coolant"})"));
  QCOMPARE(search("coolant"), QStringList{"i2"});
  QCOMPARE(search("brake"), QStringList());

  // The same search over another data set of the same shape.
  const RecordData other = shopData();
  // The first data set has just answered "brake" with nothing, while this one still has i1's
  // "Brake pads". An answer carried over from the other set would therefore be empty.
  QCOMPARE(ids(::listRecords(other, items, QStringLiteral("brake"), {})), QStringList{"i1"});
}

// The name is left out because it is the row's title, and i1's price and paid flag are left out
// because they are not list fields.
void ListRowsTest::rowSubtitle_data() {
  QTest::addColumn<QString>("id");
  QTest::addColumn<QStringList>("subtitle");
  // List fields in field order (odometer, date, kind, owner), then the shown computed columns.
  QTest::newRow("all list fields") << "i1" << QStringList{"05 Mar 2025", "Ready for pickup", "Asha Rao", "Score: zebra"};
  QTest::newRow("empty entries dropped") << "i4" << QStringList{"Waiting", "Score: zebra"};
  QTest::newRow("number field") << "i2" << QStringList{"45,000", "ready for pickup", "Score: zebra"};
}

// The found record is dereferenced directly, so every id in the data rows has to be an item stored
// by shopData.
void ListRowsTest::rowSubtitle() {
  QFETCH(QString, id);
  QFETCH(QStringList, subtitle);
  const RecordData data = shopData();
  const Record *r = data.findRecord("items", id.toStdString());
  QCOMPARE(::rowSubtitle(data, fixture::testProduct().tableByKey("items"), *r), subtitle);
}

void ListRowsTest::childLists() {
  const ProductDefinition &product = workshopDefinition();
  auto keys = [](const std::vector<const TableDefinition *> &tables) {
    QStringList out;
    for (auto t : tables) out << QString::fromStdString(t->key);
    return out;
  };
  // A child table is one whose records belong to the given table. Mechanics has none, although job
  // cards name a mechanic; that link is reported by referringTables instead.
  QCOMPARE(keys(childTables(product, product.tableByKey("vehicles"))), QStringList{"jobs"});
  QCOMPARE(keys(childTables(product, product.tableByKey("jobs"))), (QStringList{"parts", "payments"}));
  QCOMPARE(keys(childTables(product, product.tableByKey("mechanics"))), QStringList());
  // Names without belonging: only the job card's mechanic; parents are children, not repeated.
  auto referring = [&](const char *table) {
    QStringList out;
    for (const auto &[t, f] : referringTables(product, product.tableByKey(table))) out << QString::fromStdString(t->key + "." + f->key);
    return out;
  };
  QCOMPARE(referring("mechanics"), QStringList{"jobs.mechanic"});
  QCOMPARE(referring("vehicles"), QStringList());
  QCOMPARE(referring("jobs"), QStringList());

  // A newest-first child list is sorted by number, descending; the others keep stored order.
  RecordData data(&product);
  // The vehicle is never stored in the data; the jobs are matched by its id alone.
  const Record vehicle = record("vehicles", "v1", R"({"reg":"MH12"})");
  data.putRecord(record("jobs", "j1", R"({"vehicle":"v1","number":"JC-0002"})"));
  data.putRecord(record("jobs", "j2", R"({"vehicle":"v1","number":"JC-0010"})"));
  data.putRecord(record("jobs", "j3", R"({"vehicle":"v2","number":"JC-0011"})"));
  data.putRecord(record("jobs", "j4", R"({"vehicle":"v1","number":"JC-0001"})"));
  // Stored order is j1, j2, j4, so simple reversal would give j4, j2, j1. Sorting by number gives
  // JC-0010, JC-0002, JC-0001, and j3 is left out because it belongs to v2.
  QCOMPARE(ids(childRecords(data, product.tableByKey("jobs"), vehicle)), (QStringList{"j2", "j1", "j4"}));
  // Carries no field values, as only the id is needed to find the parts.
  const Record job = record("jobs", "j1");
  data.putRecord(record("parts", "p1", R"({"job":"j1","item":"B"})"));
  data.putRecord(record("parts", "p2", R"({"job":"j1","item":"A"})"));
  // The items run B then A, so a sort by item or a reversal would both show up as p2 first.
  QCOMPARE(ids(childRecords(data, product.tableByKey("parts"), job)), (QStringList{"p1", "p2"}));
}

// Supplies a main function without a GUI application. The moc file included after it is needed
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(ListRowsTest)
#include "list_rows_test.moc"
