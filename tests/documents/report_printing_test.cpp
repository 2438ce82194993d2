// A report as a printed document: cell texts, right-aligned columns, the date and short rows.

#include "clock.h"
#include "report_printing.h"
#include "translate.h"

#include <QTest>

namespace {

// No decimals, so 43700.0 is expected as "Rs 43,700".
const MoneyFormat rupees{QStringLiteral("Rs"), 0};

} // namespace

// Checks the text of single cells first and then whole documents built from a report. The
// translator and the fixed date are shared by the entire process, so they are set and reset around
// the tests.
class ReportPrintingTest : public QObject {
  Q_OBJECT

private slots:
  // Runs before each test and each data row. Only "Cash" gets a different text, so "Nakad" in a
  // result shows that the cell went through translation.
  void init() {
    installTranslate([](const QString &text, const TranslateValues &values) {
      if (text == QLatin1String("Cash")) return QStringLiteral("Nakad");
      return fillPlaceholders(text, values);
    });
  }
  // Runs after a failed test as well, so neither the translator nor the fixed date carries over
  // into the next one.
  void cleanup() {
    installTranslate({});
    Clock::setFixedToday(std::nullopt);
  }

  void cellText_data() {
    QTest::addColumn<Cell>("cell");
    QTest::addColumn<bool>("money");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing") << Cell{} << false << QString();
    QTest::newRow("date") << Cell{QDate(2025, 3, 5)} << false << QStringLiteral("05 Mar 2025");
    QTest::newRow("text translated") << Cell{QStringLiteral("Cash")} << false << QStringLiteral("Nakad");
    // The money flag changes how numbers are written and leaves text alone.
    QTest::newRow("text in money column") << Cell{QStringLiteral("Cash")} << true << QStringLiteral("Nakad");
    QTest::newRow("whole number") << Cell{qint64(1234)} << false << QStringLiteral("1,234");
    QTest::newRow("whole real") << Cell{3.0} << false << QStringLiteral("3");
    // A real number with a fraction gets two decimals, while 3.0 above prints as a whole number.
    QTest::newRow("fraction") << Cell{1234.5} << false << QStringLiteral("1,234.50");
    QTest::newRow("money") << Cell{qint64(-1500)} << true << QStringLiteral("Rs -1,500");
    // 2.5 lies exactly halfway and must go up to 3, where rounding half to even would give 2.
    QTest::newRow("money fraction rounded") << Cell{2.5} << true << QStringLiteral("Rs 3");
  }

  void cellText() {
    QFETCH(Cell, cell);
    QFETCH(bool, money);
    QFETCH(QString, expected);
    QCOMPARE(reportCellText(cell, money, rupees), expected);
  }

  void printDocument() {
    // The document takes its date from the clock, so today has to be fixed for the expected text
    // to hold.
    Clock::setFixedToday(QDate(2025, 3, 5));
    ReportDefinition report;
    report.title = QStringLiteral("Payments by method");
    ReportResult result;
    result.headings = {QStringLiteral("Method"), QStringLiteral("Count"), QStringLiteral("Amount"), QStringLiteral("Note")};
    result.moneyColumns = {2};
    result.rows = {
        {QStringLiteral("Cash"), qint64(3), 43700.0, QStringLiteral("x"), QStringLiteral("beyond the headings")},
        {QStringLiteral("Card")}, // short: the rest print empty
    };
    // The only number of the last column sits in the totals row: that column stays left-aligned.
    result.totalsRow = std::vector<Cell>{QStringLiteral("Total"), qint64(3), 43700.0, qint64(7)};

    const PrintDocument doc = reportPrintDocument(report, result, rupees);
    QCOMPARE(doc.title, QStringLiteral("Payments by method"));
    QVERIFY(doc.number.isEmpty());
    QCOMPARE(doc.dateText, QStringLiteral("05 Mar 2025"));
    QVERIFY(doc.infoRows.empty() && doc.totalsRows.empty() && doc.note.isEmpty() && doc.signatureLabels.isEmpty());
    QCOMPARE(doc.tables.size(), std::size_t(1));
    const PrintTable &table = doc.tables[0];
    QCOMPARE(table.headings, result.headings);
    QCOMPARE(table.rows.size(), std::size_t(2));
    // The fifth cell has no heading and is cut off.
    QCOMPARE(table.rows[0], (QStringList{QStringLiteral("Nakad"), QStringLiteral("3"), QStringLiteral("Rs 43,700"),
                                         QStringLiteral("x")}));
    QCOMPARE(table.rows[1], (QStringList{QStringLiteral("Card"), QString(), QString(), QString()}));
    QVERIFY(table.totalsRow);
    QCOMPARE(*table.totalsRow, (QStringList{QStringLiteral("Total"), QStringLiteral("3"), QStringLiteral("Rs 43,700"),
                                            QStringLiteral("7")}));
    // Columns count from 0. Count and Amount hold numbers in the body, and the blanks of the short
    // row do not change that.
    QCOMPARE(table.rightAligned, (std::set<int>{1, 2}));
  }

  void noRows() {
    ReportDefinition report;
    report.title = QStringLiteral("Empty");
    ReportResult result;
    result.headings = {QStringLiteral("A"), QStringLiteral("B")};
    const PrintDocument doc = reportPrintDocument(report, result, rupees);
    QCOMPARE(doc.tables.size(), std::size_t(1));
    // Without rows the table is still there with its headings, and no column has a number that
    // would align it right.
    QVERIFY(doc.tables[0].rows.empty());
    QVERIFY(!doc.tables[0].totalsRow);
    QVERIFY(doc.tables[0].rightAligned.empty());
  }
};

QTEST_MAIN(ReportPrintingTest)
#include "report_printing_test.moc"
