// The "Invoice" and "Job card" documents of a job card.

#include "workshop_fixture.h"
#include "workshop_print.h"

#include <QtTest>

using namespace fixture;

namespace {

// Flattens label and value pairs to "label=value" strings, so that one QCOMPARE checks the count,
// the order and the text of the rows together, and a mismatch prints something readable.
QStringList pairs(const std::vector<std::pair<QString, QString>> &rows) {
  QStringList out;
  for (const auto &[label, value] : rows) out << label + "=" + value;
  return out;
}

// Joins the cells of a row with "|", giving for example "Brake pads|2|1,500|3,000". An empty cell
// still leaves its separator, so a missing value can't pass for a missing column.
QStringList tableRows(const PrintTable &table) {
  QStringList out;
  for (const auto &row : table.rows) out << row.join(QLatin1Char('|'));
  return out;
}

// A job card of a known vehicle and mechanic, with two parts, a payment and a next service date.
struct PrintFixture : Workshop {
  // Id of the job card, set at the end of the set-up below; the parts, the payment and both
  // documents refer to it.
  std::string id;
  explicit PrintFixture(Json extra = Json::object()) {
    // The vehicle and the mechanic are added first because the job card stores their ids.
    const auto v =
        vehicle("LEA-4512", {{"model", "Toyota Corolla"}, {"owner", "Hamza Farooqi"}, {"phone", "+92 321 5550110"}});
    const auto m = mechanic("Nadeem Akhtar");
    Json values = {{"date", day(0)},        {"odo", 71234.0},     {"work", "Brakes and filter"},
                   {"complaint", "Squeal"}, {"mechanic", m},      {"labour", 2000.0},
                   {"discount", 300.0},     {"promised", day(2)}, {"nextservice", "2026-03-12"}};
    // Values in `extra` win over those above, and job() then lays the result over its own
    // defaults. A test can therefore blank a field by passing null or an empty string, while the
    // status stays "Checked in" unless it is given.
    values.update(extra);
    id = job(v, values);
    // Parts come to 2 × 1,500 = 3,000 and 1.5 × 1,234.56 = 1,851.84. The fractions are there to
    // make the rounding on paper visible.
    part(id, 2, 1500, "Brake pads");
    part(id, 1.5, 1234.56, "Brake fluid");
    payment(id, 5000);
  }
  // The record is looked up and the document built anew on each call, so a change to `data`
  // between two calls shows in the second. The id must exist, as get() dereferences what it finds.
  PrintDocument invoice() const { return invoiceDocument(jobRecord(id), data); }
  PrintDocument jobCard() const { return jobCardDocument(jobRecord(id), data); }
};

} // namespace

class TestWorkshopPrint : public QObject {
  Q_OBJECT

private slots:
  // Today is set for the whole run and released at the end, so the result doesn't depend on the
  // day the tests are run.
  void initTestCase() { Clock::setFixedToday(fixedToday); }
  void cleanupTestCase() { Clock::setFixedToday(std::nullopt); }

  void templatesInOrder() {
    QStringList labels;
    // Reads the labels from the product definition itself, so a template that is added, renamed or
    // moved shows up here.
    for (const auto &t : workshopDefinition().tableByKey("jobs").printTemplates) labels << t.label;
    QCOMPARE(labels, QStringList({"Invoice", "Job card"}));
  }

  void invoice() {
    PrintFixture f;
    const PrintDocument doc = f.invoice();
    QCOMPARE(doc.title, QStringLiteral("Invoice"));
    // job() asks for a number, and this is the first job card in a new RecordData, hence 0001.
    QCOMPARE(doc.number, QStringLiteral("JC-0001"));
    QCOMPARE(doc.dateText, QStringLiteral("05 Mar 2025"));
    // U+2068 and U+2069 open and close a directional isolate around each joined value. The
    // mechanic stands alone in its row and has none.
    QCOMPARE(pairs(doc.infoRows),
             QStringList({"Customer=\u2068Hamza Farooqi\u2069 · \u2068+92 321 5550110\u2069",
                          "Vehicle=\u2068LEA-4512\u2069 · \u2068Toyota Corolla\u2069", "Odometer=71,234",
                          "Mechanic=Nadeem Akhtar"}));
    QCOMPARE(doc.tables.size(), std::size_t(1));
    const PrintTable &t = doc.tables[0];
    QCOMPARE(t.headings, QStringList({"Item", "Qty", "Price", "Amount"}));
    // Column indexes count from 0, so these are Qty, Price and Amount; the item text keeps its
    // normal side.
    QCOMPARE(t.rightAligned, std::set<int>({1, 2, 3}));
    QVERIFY(!t.totalsRow);
    // Whole numbers only: 1.5 × 1,234.56 = 1,851.84.
    QCOMPARE(tableRows(t), QStringList({"Brake pads|2|1,500|3,000", "Brake fluid|2|1,235|1,852",
                                        "Labour: \u2068Brakes and filter\u2069|1|2,000|2,000"}));
    // Unrounded, the parts (4,851.84) and labour (2,000) less the discount (300) make 6,551.84,
    // printed as 6,552. Less the 5,000 paid, 1,551.84 is left, printed as 1,552.
    QCOMPARE(pairs(doc.totalsRows),
             QStringList({"Discount=Rs 300", "Total=Rs 6,552", "Paid=Rs 5,000", "Balance=Rs 1,552"}));
    QCOMPARE(doc.note, QStringLiteral("Next service due on \u206812 Mar 2026\u2069."));
    QCOMPARE(doc.signatureLabels, QStringList({"Customer", "Workshop"}));
  }

  // Printed money uses the chosen currency but never decimals.
  void invoiceIgnoresScreenDecimals() {
    PrintFixture f;
    // Set after the records are in place, which is early enough because the invoice reads the
    // settings when it is built.
    f.data.settings = {{"currency", "PKR"}, {"decimals", 2}};
    QCOMPARE(pairs(f.invoice().totalsRows),
             QStringList({"Discount=PKR 300", "Total=PKR 6,552", "Paid=PKR 5,000", "Balance=PKR 1,552"}));
    QCOMPARE(tableRows(f.invoice().tables[0]).at(1), QStringLiteral("Brake fluid|2|1,235|1,852"));
  }

  // Each row changes a few job values through JSON text and names the last table row, the first
  // totals line and the note. Those are the places where an optional line appears or drops out.
  void invoiceOptionalLines_data() {
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QString>("lastRow");
    QTest::addColumn<QString>("firstTotal");
    QTest::addColumn<QString>("note");
    const QString note = QStringLiteral("Next service due on \u206812 Mar 2026\u2069.");
    const QString labourRow = QStringLiteral("Labour: \u2068Brakes and filter\u2069|1|2,000|2,000");
    QTest::newRow("no labour: no labour row") << R"({"labour":0})"
                                              << "Brake fluid|2|1,235|1,852"
                                              << "Discount=Rs 300" << note;
    // Without the discount the total is the full 6,851.84, and Total moves up to be the first
    // line.
    QTest::newRow("no discount: no discount line") << R"({"discount":0})" << labourRow << "Total=Rs 6,852" << note;
    // Null and an empty string both count as zero: the parts alone make 4,851.84.
    QTest::newRow("missing labour and discount") << R"({"labour":null,"discount":""})"
                                                 << "Brake fluid|2|1,235|1,852"
                                                 << "Total=Rs 4,852" << note;
    QTest::newRow("no next service: no note") << R"({"nextservice":""})" << labourRow << "Discount=Rs 300" << "";
  }

  void invoiceOptionalLines() {
    QFETCH(QString, extra);
    PrintFixture f(parse(extra));
    const PrintDocument doc = f.invoice();
    // last() and first() need non-empty lists; the two parts of the fixture and the Total line see
    // to that.
    QTEST(tableRows(doc.tables[0]).last(), "lastRow");
    QTEST(pairs(doc.totalsRows).first(), "firstTotal");
    QTEST(doc.note, "note");
  }

  void withoutVehicleOrMechanic() {
    Workshop w;
    // Neither id matches a record, as happens when a vehicle or mechanic is gone but the job card
    // still points to it.
    const auto id = w.job("deleted", {{"mechanic", "gone"}});
    for (const PrintDocument &doc :
         {invoiceDocument(w.jobRecord(id), w.data), jobCardDocument(w.jobRecord(id), w.data)}) {
      // The first four rows are the same in both documents; mid() cuts off the promised delivery
      // that the job card adds. Missing names leave the bare separator, and a missing odometer
      // reads 0.
      QCOMPARE(pairs(doc.infoRows).mid(0, 4), QStringList({"Customer= · ", "Vehicle= · ", "Odometer=0", "Mechanic="}));
    }
    const PrintDocument invoice = invoiceDocument(w.jobRecord(id), w.data);
    // No parts and no labour give a table without rows, not a document without a table, so at(0)
    // still works.
    QVERIFY(invoice.tables.at(0).rows.empty());
    QCOMPARE(pairs(invoice.totalsRows), QStringList({"Total=Rs 0", "Paid=Rs 0", "Balance=Rs 0"}));
  }

  void jobCard() {
    PrintFixture f;
    const PrintDocument doc = f.jobCard();
    QCOMPARE(doc.title, QStringLiteral("Job card"));
    QCOMPARE(doc.number, QStringLiteral("JC-0001"));
    QCOMPARE(doc.dateText, QStringLiteral("05 Mar 2025"));
    // Same four rows as the invoice, then the promised date: day(2) is two days after 5 March.
    QCOMPARE(pairs(doc.infoRows),
             QStringList({"Customer=\u2068Hamza Farooqi\u2069 · \u2068+92 321 5550110\u2069",
                          "Vehicle=\u2068LEA-4512\u2069 · \u2068Toyota Corolla\u2069", "Odometer=71,234",
                          "Mechanic=Nadeem Akhtar", "Promised delivery=07 Mar 2025"}));
    QCOMPARE(doc.tables.size(), std::size_t(1));
    QCOMPARE(doc.tables[0].headings, QStringList({"Customer complaint", "Work to do"}));
    QCOMPARE(tableRows(doc.tables[0]), QStringList({"Squeal|Brakes and filter"}));
    QVERIFY(doc.tables[0].rightAligned.empty());
    QVERIFY(!doc.tables[0].totalsRow);
    // The job card carries no money: no totals and no note, although this job has a payment and a
    // next service date.
    QVERIFY(doc.totalsRows.empty());
    QVERIFY(doc.note.isEmpty());
    QCOMPARE(doc.signatureLabels, QStringList({"Customer", "Service advisor"}));
  }

  // Values joined into one text are isolated one by one, so each reads in its own direction
  // (an Urdu owner does not pull the phone after it into a right-to-left run); a missing value
  // leaves nothing to isolate.
  void joinedValuesIsolated_data() {
    QTest::addColumn<QString>("vehicleValues");
    QTest::addColumn<QString>("jobValues");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("vehicle");
    QTest::addColumn<QString>("labourItem");
    QTest::newRow("Urdu owner and work")
        << R"({"owner":"حمزہ فاروقی","phone":"+92 321 5550110","reg":"LEA-4512","model":"ٹویوٹا کرولا"})"
        << R"({"work":"بریک پیڈ 2 عدد"})"
        << QStringLiteral("\u2068حمزہ فاروقی\u2069 · \u2068+92 321 5550110\u2069")
        << QStringLiteral("\u2068LEA-4512\u2069 · \u2068ٹویوٹا کرولا\u2069")
        << QStringLiteral("Labour: \u2068بریک پیڈ 2 عدد\u2069");
    // An empty phone or model leaves the separator with nothing after it, and no empty pair of
    // isolate marks.
    QTest::newRow("no phone, no model") << R"({"owner":"Imran Qureshi","phone":"","reg":"LEA-4512","model":""})"
                                        << R"({"work":"Tuning"})" << QStringLiteral("\u2068Imran Qureshi\u2069 · ")
                                        << QStringLiteral("\u2068LEA-4512\u2069 · ")
                                        << QStringLiteral("Labour: \u2068Tuning\u2069");
  }

  void joinedValuesIsolated() {
    QFETCH(QString, vehicleValues);
    QFETCH(QString, jobValues);
    Workshop w;
    Json job = parse(jobValues);
    // Labour has to be above zero, or the invoice would have no labour row to check below.
    job["labour"] = 1000.0;
    const auto id = w.job(w.vehicle("LEA-4512", parse(vehicleValues)), job);
    for (const PrintDocument &doc : {invoiceDocument(w.jobRecord(id), w.data), jobCardDocument(w.jobRecord(id), w.data)}) {
      QTEST(doc.infoRows.at(0).second, "customer");
      QTEST(doc.infoRows.at(1).second, "vehicle");
    }
    // No parts were added, so the labour row is the one row of the table.
    QTEST(invoiceDocument(w.jobRecord(id), w.data).tables.at(0).rows.back().at(0), "labourItem");
  }

  void jobCardWithoutDates() {
    // One date is null and the other is not in ISO form. Both print as empty text, and the
    // promised delivery row keeps its label.
    PrintFixture f(Json{{"promised", nullptr}, {"date", "05/03/2025"}});
    const PrintDocument doc = f.jobCard();
    QCOMPARE(doc.dateText, QString());
    QCOMPARE(doc.infoRows.back(), std::make_pair(QStringLiteral("Promised delivery"), QString()));
  }
};

// The documents are plain data, so the tests run on a core application without a GUI.
QTEST_GUILESS_MAIN(TestWorkshopPrint)
#include "workshop_print_test.moc"
