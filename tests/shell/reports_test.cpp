// The Reports section and the report page: cards in the product's order, cell texts as the command
// line shows them, the bold totals row, the empty text, following the store, printing and CSV.

#include "run_task.h"
#include "gui_fixture.h"
#include "csv_export.h"
#include "fake_print_service.h"
#include "fake_save_file_service.h"
#include "page_top_bar.h"
#include "record_store.h"
#include "report_printing.h"
#include "report_table_model.h"
#include "report_view.h"
#include "reports_list.h"
#include "root_view.h"
#include "shell_screen.h"
#include "values.h"
#include "workshop.h"

#include <QLabel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorotask.h>

namespace {

using Row = std::vector<Cell>;

// Headings Item, Amount (money), Qty, Note; rows of unequal length, a text in the money column,
// a cell beyond the headings, and a number only the totals row holds in the Note column.
ReportResult mixedResult(const RecordData &) {
  ReportResult r;
  r.headings = {QStringLiteral("Item"), QStringLiteral("Amount"), QStringLiteral("Qty"), QStringLiteral("Note")};
  // Indices are zero-based, so 1 is Amount. A number there gets the money form, while a text such
  // as "Not priced" passes through unchanged.
  r.moneyColumns = {1};
  // The order matters: cellTexts_data names these rows by index 0 to 3, and the alignment test
  // reads its cells from row 0.
  r.rows = {Row{QStringLiteral("Pads"), qint64(1500), qint64(3), QDate(2025, 3, 5)},
            Row{QStringLiteral("Oil")},
            Row{QStringLiteral("Filter"), QStringLiteral("Not priced"), 2.5, QString(), QStringLiteral("beyond")},
            Row{QStringLiteral("Labour"), 1234.5, qint64(1234)}};
  // Amount is 1500 + 1234.5 = 2734.5 and Qty is 3 + 2.5 + 1234 = 1239.5. The 7 under Note sums
  // nothing; it is there to show that a number in the totals row alone leaves the column's
  // alignment as it was.
  r.totalsRow = Row{QStringLiteral("Total"), 2734.5, 1239.5, qint64(7)};
  return r;
}

// Has a totals row but no body rows, which the page must still treat as empty.
ReportResult onlyTotals(const RecordData &) {
  ReportResult r;
  r.headings = {QStringLiteral("Item"), QStringLiteral("Amount")};
  r.totalsRow = Row{QStringLiteral("Total"), qint64(0)};
  return r;
}

// One row per vehicle, so a saved vehicle shows at once.
ReportResult vehicleCount(const RecordData &data) {
  ReportResult r;
  r.headings = {QStringLiteral("Vehicles")};
  for (const Record &vehicle : data.allRecords("vehicles")) r.rows.push_back(Row{QString::fromStdString(vehicle.id)});
  return r;
}

// Swaps only the report list and keeps the rest of the workshop definition, so vehicles can still
// be stored. Tests look these reports up by title, so a changed title must change there too.
ProductDefinition productWithTestReports() {
  ProductDefinition product = workshopDefinition();
  product.reports = {{QStringLiteral("Mixed cells"), QStringLiteral("Every kind of cell."), mixedResult},
                     {QStringLiteral("Only totals"), QStringLiteral("Totals without rows."), onlyTotals},
                     {QStringLiteral("Vehicles seen"), QStringLiteral("One row per vehicle."), vehicleCount}};
  return product;
}

struct Window : guifixture::StoreWindow {
  explicit Window(ProductDefinition definition = productWithTestReports())
      : StoreWindow(std::move(definition), QSize(1200, 800)) {}
  // Returns a reference into product.reports, so the list must not be altered while a caller holds
  // it. The title must match exactly; an unknown one aborts the run through qFatal, which is why
  // nothing is returned after the loop.
  const ReportDefinition &report(const char *title) {
    for (const ReportDefinition &r : product.reports)
      if (r.title == QLatin1String(title)) return r;
    qFatal("no report %s", title);
  }
  ReportView *open(const char *title) { return openReport(shell(), report(title)); }
  // Finds the section by key, so its position may change. The cast yields null when the page then
  // showing is not a ReportsList, and the caller has to check for that.
  ReportsList *openList() {
    const auto &sections = shell().sections();
    for (int i = 0; i < int(sections.size()); ++i)
      if (sections[std::size_t(i)].key == "reports") shell().openSection(i);
    return qobject_cast<ReportsList *>(shell().currentPage());
  }
  // Reads the accessible text because the display text carries direction marks around each cell,
  // which would break a comparison with plain strings.
  static QStringList rowTexts(ReportView *page, int row) {
    QStringList texts;
    const QAbstractItemModel *model = page->table()->model();
    for (int c = 0; c < model->columnCount(); ++c) texts << model->index(row, c).data(Qt::AccessibleTextRole).toString();
    return texts;
  }
};

} // namespace

// Qt Test runs each private slot as a test, with cellTexts run once per row of cellTexts_data.
// Every run builds its own Window, so no test depends on what another stored, opened or printed.
class ReportsTest : public QObject {
  Q_OBJECT

private slots:
  void listShowsTheProductsReportsInOrder() {
    Window w{workshopDefinition()};
    ReportsList *list = w.openList();
    QVERIFY(list);
    QStringList titles, expected;
    for (ReportCard *card : list->cards()) {
      titles << card->title();
      QCOMPARE(card->accessibleName(), card->title());
      QVERIFY(!card->description().isEmpty());
    }
    for (const ReportDefinition &r : w.product.reports) expected << r.title;
    QCOMPARE(titles, expected);

    // Enter on a card opens its report over the section.
    ReportCard *second = list->cards().at(1);
    second->setFocus();
    QTest::keyClick(second, Qt::Key_Return);
    // The page opened last is at the back. The cast gives null if it is some other kind of page,
    // so it is verified before use.
    auto *page = qobject_cast<ReportView *>(w.shell().openPages().back().data());
    QVERIFY(page);
    QCOMPARE(page->topBar()->title(), w.product.reports[1].title);
  }

  // Row 4 is the totals row, coming right after body rows 0 to 3. Money shows no decimals, so
  // 1234.5 becomes "Rs 1,235"; elsewhere 2.5 becomes "2.50" and a whole qint64 stays without
  // decimals.
  void cellTexts_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("numbers, money and a date") << 0 << QStringList{"Pads", "Rs 1,500", "3", "05 Mar 2025"};
    QTest::newRow("short row padded") << 1 << QStringList{"Oil", "", "", ""};
    QTest::newRow("text in money column, extra cell ignored") << 2 << QStringList{"Filter", "Not priced", "2.50", ""};
    QTest::newRow("grouping and decimals") << 3 << QStringList{"Labour", "Rs 1,235", "1,234", ""};
    QTest::newRow("totals row") << 4 << QStringList{"Total", "Rs 2,735", "1,239.50", "7"};
  }
  // The same texts the command line prints for the report.
  void cellTexts() {
    QFETCH(int, row);
    QFETCH(QStringList, texts);
    Window w;
    ReportView *page = w.open("Mixed cells");
    QCOMPARE(page->table()->model()->rowCount(), 5);
    const ReportResult &result = page->result();
    const MoneyFormat money = w.store.moneyFormat();
    QStringList cli;
    // Four body rows make index 4 fall through to the totals row.
    const Row &cells = row < int(result.rows.size()) ? result.rows[std::size_t(row)] : *result.totalsRow;
    // Walking the headings rather than the cells gives every row four texts: "Oil" is padded with
    // three empty ones, and "beyond" at index 4 is never reached.
    for (int i = 0; i < result.headings.size(); ++i)
      cli << (std::size_t(i) < cells.size() ? reportCellText(cells[std::size_t(i)], result.moneyColumns.count(i) > 0, money) : QString());
    // Checked twice: against the shared formatter, so screen and command line agree, and then
    // against literals, so a change in the formatter itself is noticed too.
    QCOMPARE(Window::rowTexts(page, row), cli);
    QCOMPARE(Window::rowTexts(page, row), texts);
    // On screen each cell keeps its own direction, so a date or a minus sign reads the same in a
    // right-to-left table.
    const QAbstractItemModel *model = page->table()->model();
    for (int c = 0; c < model->columnCount(); ++c)
      QCOMPARE(model->index(row, c).data().toString(), isolated(texts[c]));
  }

  void alignmentAndBoldTotals() {
    Window w;
    ReportView *page = w.open("Mixed cells");
    const QAbstractItemModel *model = page->table()->model();
    auto trailing = [&](int column) {
      return (model->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>() & Qt::AlignTrailing) != 0;
    };
    // Amount and Qty hold numbers in rows; Note's only number is in the totals row.
    QCOMPARE((QList<bool>{trailing(0), trailing(1), trailing(2), trailing(3)}), (QList<bool>{false, true, true, false}));
    for (int row = 0; row < model->rowCount(); ++row)
      QCOMPARE(model->index(row, 1).data(Qt::FontRole).value<QFont>().bold(), row == 4);
    QVERIFY(model->headerData(0, Qt::Horizontal, Qt::FontRole).value<QFont>().bold());
    QVERIFY(!(model->index(0, 0).flags() & Qt::ItemIsSelectable));
  }

  void emptyReportSaysSo() {
    Window w;
    ReportView *page = w.open("Only totals");
    QCOMPARE(page->table()->model()->rowCount(), 0);
    QVERIFY(page->emptyText()->isVisible());
    QVERIFY(!page->table()->isVisible());
    QCOMPARE(page->emptyText()->text(), QStringLiteral("Nothing to show yet."));
  }

  void followsTheStore() {
    Window w;
    ReportView *page = w.open("Vehicles seen");
    QVERIFY(page->emptyText()->isVisible());
    RecordBatch batch;
    batch.put = {Record{"vehicles", "v1", Json::parse(R"({"reg":"LEA-4512","owner":"Sana Mirza"})")}};
    runTask(w.store.applyChange(std::move(batch)));
    // Polls instead of checking once, since the page may refresh only after the event loop has
    // run.
    QTRY_VERIFY(page->table()->isVisible());
    QCOMPARE(Window::rowTexts(page, 0), QStringList{"v1"});
  }

  void printsThroughTheService() {
    Window w;
    ReportView *page = w.open("Mixed cells");
    QCOMPARE(page->printButton()->accessibleName(), QStringLiteral("Print or save PDF"));
    QTest::mouseClick(page->printButton(), Qt::LeftButton);
    // Waits for the job, and leaves the test on a timeout, so jobs[0] below is read only when it
    // exists.
    QTRY_COMPARE(w.print.jobs.size(), std::size_t(1));
    QCOMPARE(w.print.jobs[0].name, QStringLiteral("Mixed cells"));
    QVERIFY(w.print.jobs[0].pageCount >= 1);
  }

  void exportsCsv() {
    Window w;
    ReportView *page = w.open("Mixed cells");
    QCOMPARE(page->exportButton()->accessibleName(), QStringLiteral("Export CSV"));
    QTest::mouseClick(page->exportButton(), Qt::LeftButton);
    QTRY_COMPARE(w.saveFile.offers.size(), std::size_t(1));
    // mixedResult ignores its data, so calling it again gives the same cells the page shows and
    // the bytes can be compared exactly.
    const CsvFile expected = reportCsv(w.report("Mixed cells"), mixedResult(w.store.data()));
    QCOMPARE(w.saveFile.offers[0].suggestedName, QStringLiteral("mixed-cells.csv"));
    QCOMPARE(w.saveFile.offers[0].suggestedName, expected.fileName);
    QCOMPARE(w.saveFile.offers[0].bytes, expected.bytes);
  }
};

// Supplies main() with the application object that widgets need. The .moc include has to follow
// the class, because a Q_OBJECT class defined in a .cpp gets its meta-object code from there.
QTEST_MAIN(ReportsTest)
#include "reports_test.moc"
