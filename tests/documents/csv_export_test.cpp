// The CSV dialect byte for byte, and the report and table exports built on it.

#include "run_task.h"
#include "csv_export.h"
#include "fake_save_file_service.h"
#include "record_data.h"
#include "translate.h"
#include "workshop.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

// Every expected file starts with these three bytes, the UTF-8 byte order mark. They stay in a
// literal of their own because a hex escape swallows any hex digits that follow it, so a heading
// starting with A to F could not share the literal.
const QByteArray bom = QByteArrayLiteral("\xEF\xBB\xBF");

// The workshop's tables as they are now, without computed columns, so the golden bytes below
// stay about fields.
const ProductDefinition &workshopFieldsOnly() {
  // Built once and handed out by reference, so the pointer a RecordData takes and the tables
  // looked up later belong to the same object, which outlives the test.
  static const ProductDefinition product = [] {
    ProductDefinition p = workshopDefinition();
    for (TableDefinition &table : p.tables) table.computedColumns.clear();
    return p;
  }();
  return product;
}

// The lambda holds its own copy of the value and ignores both arguments, so the column shows the
// same cell in every row. The copy matters because the column outlives this call.
ComputedColumn computed(const char *label, Cell value) {
  ComputedColumn c;
  c.label = QString::fromUtf8(label);
  c.compute = [value](const Record &, const RecordData &) { return value; };
  return c;
}

} // namespace

// Slots ending in _data fill a table, and Qt Test runs the slot of the same name once per row. The
// expected bytes also depend on the translator that init installs, so changing a word there
// changes what the table exports must contain.
class CsvExportTest : public QObject {
  Q_OBJECT

private slots:
  void init() {
    // The three changed words make translation visible in the bytes: "Handed over" and "Yes" must
    // come out changed in table fields, while "Cash" must stay "Cash" in reports and computed
    // columns. Other texts pass through with only their placeholders filled.
    installTranslate([](const QString &text, const TranslateValues &values) {
      if (text == QLatin1String("Handed over")) return QStringLiteral("Delivered");
      if (text == QLatin1String("Yes")) return QStringLiteral("Ja");
      if (text == QLatin1String("Cash")) return QStringLiteral("Nakad");
      return fillPlaceholders(text, values);
    });
  }
  // Runs after each test, a failed one too, and replaces the translator with an empty function so
  // that none of these words outlives the test.
  void cleanup() { installTranslate({}); }

  void field_data() {
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<QString>("expected");
    const auto text = [](const char *s) { return Cell{QString::fromUtf8(s)}; };
    // Text starting with =, +, -, @, tab or carriage return gets an apostrophe in front, so that a
    // spreadsheet takes it as text and not as a formula. The rows below pin the exception: signed
    // text that reads as a number as a whole stays as it is.
    QTest::newRow("formula") << text("=SUM(A1)") << QStringLiteral("'=SUM(A1)");
    QTest::newRow("negative number text") << text("-5") << QStringLiteral("-5");
    QTest::newRow("signed fraction text") << text("+3.5") << QStringLiteral("+3.5");
    QTest::newRow("exponent text") << text("-1.5e-3") << QStringLiteral("-1.5e-3");
    // A trailing space still counts as part of a number, but a space between sign and digits, as
    // in "+ 3" below, does not.
    QTest::newRow("trailing space number") << text("-5 ") << QStringLiteral("-5 ");
    QTest::newRow("point only fraction") << text("-.5") << QStringLiteral("-.5");
    QTest::newRow("lone minus") << text("-") << QStringLiteral("'-");
    QTest::newRow("sign then space") << text("+ 3") << QStringLiteral("'+ 3");
    QTest::newRow("infinity is no number") << text("-Infinity") << QStringLiteral("'-Infinity");
    QTest::newRow("phone with spaces") << text("+92 300 1234567") << QStringLiteral("'+92 300 1234567");
    QTest::newRow("at sign") << text("@x") << QStringLiteral("'@x");
    QTest::newRow("tab") << text("\tcmd") << QStringLiteral("'\tcmd");
    // A carriage return needs both treatments, guard and quotes; the tab above needs only the
    // guard, as it neither separates fields nor ends a line.
    QTest::newRow("carriage return") << text("\rx") << QStringLiteral("\"'\rx\"");
    // The guard goes on before the quotes: =a,b becomes '=a,b and then "'=a,b". The other way
    // round, the apostrophe would stand outside the quotes and the field would no longer count as
    // quoted.
    QTest::newRow("guard then quote") << text("=a,b") << QStringLiteral("\"'=a,b\"");
    // Only the very first character decides about the guard, so a leading space leaves the text
    // alone.
    QTest::newRow("space before equals") << text(" =1") << QStringLiteral(" =1");
    QTest::newRow("quotes") << text("say \"hi\"") << QStringLiteral("\"say \"\"hi\"\"\"");
    QTest::newRow("line break") << text("line 1\nline 2") << QStringLiteral("\"line 1\nline 2\"");
    QTest::newRow("crlf") << text("a\r\nb") << QStringLiteral("\"a\r\nb\"");
    QTest::newRow("plain") << text("Oil filter") << QStringLiteral("Oil filter");
    QTest::newRow("non-latin") << text("محمد") << QStringLiteral("محمد");
    QTest::newRow("empty text") << text("") << QString();
    QTest::newRow("nothing") << Cell{} << QString();
    // Whole numbers are written without a decimal part and reals always show one unless they use
    // an exponent: qint64 3 gives 3, the double 1500 gives 1500.0.
    QTest::newRow("integer") << Cell{qint64(3)} << QStringLiteral("3");
    QTest::newRow("negative integer") << Cell{qint64(-42)} << QStringLiteral("-42");
    QTest::newRow("whole real") << Cell{1500.0} << QStringLiteral("1500.0");
    QTest::newRow("fraction") << Cell{0.25} << QStringLiteral("0.25");
    QTest::newRow("negative real") << Cell{-5.0} << QStringLiteral("-5.0");
    // These rows fix where the exponent form begins: 0.000001 is still plain and 1e-7 is not; 1e20
    // is still plain and 1.5e21 is not.
    QTest::newRow("tiny") << Cell{1e-7} << QStringLiteral("1e-7");
    QTest::newRow("smallest plain") << Cell{0.000001} << QStringLiteral("0.000001");
    QTest::newRow("huge") << Cell{1.5e21} << QStringLiteral("1.5e+21");
    QTest::newRow("just below exponent") << Cell{1e20} << QStringLiteral("100000000000000000000.0");
    // The fewest digits that read back as the same double. 0.3 would be a different value, so all
    // seventeen digits are needed.
    QTest::newRow("shortest") << Cell{0.1 + 0.2} << QStringLiteral("0.30000000000000004");
    // Values that are not finite have no form in the file and leave the field empty, just like an
    // empty cell.
    QTest::newRow("not a number") << Cell{std::numeric_limits<double>::quiet_NaN()} << QString();
    QTest::newRow("infinity") << Cell{-std::numeric_limits<double>::infinity()} << QString();
    QTest::newRow("date") << Cell{QDate(2025, 3, 5)} << QStringLiteral("2025-03-05");
  }

  void field() {
    QFETCH(Cell, cell);
    QFETCH(QString, expected);
    QCOMPARE(csvField(cell), expected);
  }

  void wholeText() {
    const QStringList headings{QStringLiteral("Item"), QStringLiteral("Notes, extra"), QStringLiteral("=Total")};
    const std::vector<std::vector<Cell>> rows{
        {QStringLiteral("Oil"), QStringLiteral("two\nlines"), 1500.0},
        {Cell{}, Cell{}, qint64(7)},
    };
    // Headings follow the same guard and quote rules as cells. Lines end in a bare line feed, the
    // last one included, and empty cells keep their commas, so the second row is ",,7".
    QCOMPARE(csvBytes(headings, rows),
             bom + QByteArrayLiteral("Item,\"Notes, extra\",'=Total\nOil,\"two\nlines\",1500.0\n,,7\n"));
    QCOMPARE(csvBytes(headings, {}), bom + QByteArrayLiteral("Item,\"Notes, extra\",'=Total\n"));
  }

  void reportFileName_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("expected");
    QTest::newRow("words") << QStringLiteral("Parts used") << QStringLiteral("parts-used.csv");
    // After lower-casing, each run of characters other than a-z and 0-9 becomes one hyphen, and
    // hyphens at the ends stay: " (" gives one and the closing ")" leaves one before ".csv".
    QTest::newRow("runs") << QStringLiteral("Jobs by mechanic (last 30 days)") << QStringLiteral("jobs-by-mechanic-last-30-days-.csv");
    QTest::newRow("leading") << QStringLiteral("  Unpaid") << QStringLiteral("-unpaid.csv");
    QTest::newRow("punctuation only") << QStringLiteral("?!") << QStringLiteral("-.csv");
    QTest::newRow("accented") << QStringLiteral("Über 2025") << QStringLiteral("-ber-2025.csv");
  }

  void reportFileName() {
    QFETCH(QString, title);
    QFETCH(QString, expected);
    // The leading :: is needed because this slot has the same name as the function under test and
    // would hide it.
    QCOMPARE(::reportFileName(title), expected);
  }

  // Raw values: dates as stored dates, numbers without currency or grouping, texts untranslated.
  void report() {
    ReportDefinition report;
    report.title = QStringLiteral("Payments by method");
    ReportResult result;
    result.headings = {QStringLiteral("Method"), QStringLiteral("Last"), QStringLiteral("Amount")};
    result.moneyColumns = {2};
    // Rows need not match the headings: the fourth cell, "beyond", is dropped, and the single
    // "Card" is filled up to "Card,,".
    result.rows = {{QStringLiteral("Cash"), QDate(2025, 3, 5), 43700.0, QStringLiteral("beyond")},
                   {QStringLiteral("Card")}};
    result.totalsRow = std::vector<Cell>{QStringLiteral("Total"), Cell{}, qint64(43700)};
    const CsvFile file = reportCsv(report, result);
    QCOMPARE(file.fileName, QStringLiteral("payments-by-method.csv"));
    QCOMPARE(file.bytes, bom + QByteArrayLiteral("Method,Last,Amount\nCash,2025-03-05,43700.0\nCard,,\nTotal,,43700\n"));

    FakeSaveFileService files;
    runTask(exportReport(report, result, files));
    QCOMPARE(files.offers.size(), std::size_t(1));
    QCOMPARE(files.offers[0].suggestedName, file.fileName);
    QCOMPARE(files.offers[0].bytes, file.bytes);
  }

  // The workshop's own tables: numbers as reals, display texts for the rest, translated where the
  // screens translate.
  void workshopTables() {
    RecordData data(&workshopFieldsOnly());
    const std::string mechanic = data.addRecord("mechanics", {{"name", "Saleem Akhtar"}}, false).id;
    const std::string v0 = data.addRecord("vehicles", {{"reg", "LEA-4512"}, {"model", "Toyota Corolla GLi"},
                                                       {"year", 2017}, {"owner", "Imran Qureshi"},
                                                       {"phone", "+923001234510"}}, false).id;
    // The year is stored as text here and as a number above, yet both export as reals. The spaces
    // in this phone number stop it from reading as a number, so it gets the guard that
    // +923001234510 does not.
    data.addRecord("vehicles", {{"reg", "=HYPERLINK(\"x\")"}, {"year", "1899"}, {"owner", "Shan Traders, Lahore"},
                                {"phone", "+92 300 1234511"}}, false);
    data.addRecord("jobs", {{"vehicle", v0}, {"date", "2025-03-05"}, {"odo", 60000}, {"complaint", "Brake noise,\n\"squeal\""},
                            {"mechanic", mechanic}, {"labour", "2500"}, {"status", "Handed over"}}, true);
    // Each value here is hard to read: an unknown vehicle and a date in another format export as
    // empty, the discount "1,250" and the absent odometer as 0.0, and the promised time is cut to
    // its day.
    data.addRecord("jobs", {{"vehicle", "gone"}, {"date", "5/3/2025"}, {"labour", 1234.5}, {"discount", "1,250"},
                            {"promised", "2025-03-07T10:00"}, {"status", "Checked in"}}, true);
    // Removed only after the first job refers to it, so that job's Mechanic field must come out
    // empty and not show the id.
    data.removeRecord(*data.findRecord("mechanics", mechanic));
    const ProductDefinition &p = workshopFieldsOnly();

    const CsvFile vehicles = tableCsv(data, p.tableByKey("vehicles"));
    QCOMPARE(vehicles.fileName, QStringLiteral("vehicles.csv"));
    QCOMPARE(vehicles.bytes,
             bom + QByteArrayLiteral("Registration number,Make and model,Model year,Owner name,Owner phone,Chassis / VIN,"
                                     "Reminder sent on\n"
                                     "LEA-4512,Toyota Corolla GLi,2017.0,Imran Qureshi,+923001234510,,\n"
                                     "\"'=HYPERLINK(\"\"x\"\")\",,1899.0,\"Shan Traders, Lahore\",'+92 300 1234511,,\n"));

    const CsvFile jobs = tableCsv(data, p.tableByKey("jobs"));
    QCOMPARE(jobs.fileName, QStringLiteral("jobs.csv"));
    QCOMPARE(jobs.bytes,
             bom + QByteArrayLiteral("Number,Vehicle,Received on,Odometer,Customer complaint,Work done,Mechanic,"
                                     "Labour charges,Discount,Promised delivery,Next service due on,Status\n"
                                     "JC-0001,LEA-4512,05 Mar 2025,60000.0,\"Brake noise,\n\"\"squeal\"\"\",,,2500.0,0.0,,,Delivered\n"
                                     "JC-0002,,,0.0,,,,1234.5,0.0,07 Mar 2025,,Checked in\n"));

    const CsvFile empty = tableCsv(data, p.tableByKey("payments"));
    QCOMPARE(empty.bytes, bom + QByteArrayLiteral("Job card,Date,Amount,Method\n"));
  }

  // Computed columns follow the fields, raw: dates as stored dates, numbers unformatted.
  void computedColumns() {
    ProductDefinition product;
    product.defaultCurrency = QStringLiteral("Rs");
    TableDefinition orders;
    orders.key = "orders";
    orders.numberPrefix = QStringLiteral("OR-");
    orders.fields = {makeField("name", "Name", FieldType::Text), makeField("qty", "Quantity", FieldType::Number),
                     makeField("paid", "Paid", FieldType::Toggle), makeField("rate", "Rate", FieldType::Percent)};
    orders.computedColumns = {computed("Due", QDate(2025, 12, 31)), computed("Total", 1500.0),
                              computed("Count", qint64(2)), computed("Label", QStringLiteral("=2+3")),
                              computed("Status", QStringLiteral("Cash")), computed("Missing", Cell{}),
                              computed("Ratio", std::nan(""))};
    // The list takes a copy, so later changes to orders would not reach the export. It is filled
    // before RecordData gets the product's address.
    product.tables = {orders};
    RecordData data(&product);
    data.addRecord("orders", {{"name", "Filter"}, {"qty", 1.5}, {"paid", true}, {"rate", "abc"}}, true);
    // Only a stored true counts as paid: the text "true" exports as No, and the absent quantity as
    // 0.0.
    data.addRecord("orders", {{"name", "Oil"}, {"paid", "true"}}, true);

    const CsvFile file = tableCsv(data, product.tables[0]);
    QCOMPARE(file.fileName, QStringLiteral("orders.csv"));
    QCOMPARE(file.bytes, bom + QByteArrayLiteral("Number,Name,Quantity,Paid,Rate,Due,Total,Count,Label,Status,Missing,Ratio\n"
                                                 "OR-0001,Filter,1.5,Ja,0.0,2025-12-31,1500.0,2,'=2+3,Cash,,\n"
                                                 "OR-0002,Oil,0.0,No,0.0,2025-12-31,1500.0,2,'=2+3,Cash,,\n"));

    FakeSaveFileService files;
    // Even when the save is cancelled, the file must have been offered once, with the same name
    // and bytes as tableCsv gives.
    files.cancel = true;
    runTask(exportTable(data, product.tables[0], files));
    QCOMPARE(files.offers.size(), std::size_t(1));
    QCOMPARE(files.offers[0].suggestedName, QStringLiteral("orders.csv"));
    QCOMPARE(files.offers[0].bytes, file.bytes);
  }
};

// Supplies main. The moc file is included after it because a Q_OBJECT class defined in a .cpp file
// needs its generated code in the same file.
QTEST_MAIN(CsvExportTest)
#include "csv_export_test.moc"
