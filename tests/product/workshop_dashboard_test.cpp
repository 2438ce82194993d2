// Dashboard tiles and what they open, the chart, the two attention lists and the four reports.

#include "list_rows.h"
#include "report_lookup.h"
#include "workshop_dashboard.h"
#include "workshop_figures.h"
#include "workshop_fixture.h"

#include <QtTest>

#include <algorithm>

using namespace fixture;

namespace {

// Texts come in definition order, so a test table can list them by position and a test can pick
// one with at().
QStringList tileTexts(const RecordData &data) {
  QStringList texts;
  const MoneyFormat money = moneyFormatOf(data);
  for (const auto &tile : workshopDefinition().dashboardTiles) texts << tile.value(data, money);
  return texts;
}

// Job cards are compared by their number, which makes a failure readable and also checks the order
// of the list.
QStringList numbers(const std::vector<const Record *> &jobs) {
  QStringList out;
  for (const Record *r : jobs) out << textValue(*r, "number");
  return out;
}

// A cell as the test tables write it: dates as yyyy-MM-dd, whole numbers without a fraction.
QString cellText(const Cell &cell) {
  // An empty cell gets its own mark, so it cannot be mistaken for a cell holding an empty text.
  if (std::holds_alternative<std::monostate>(cell)) return QStringLiteral("<none>");
  if (auto t = std::get_if<QString>(&cell)) return *t;
  if (auto d = std::get_if<QDate>(&cell)) return isoDate(*d);
  if (auto i = std::get_if<qint64>(&cell)) return QString::number(*i);
  // Twelve significant digits print 100.0 as 100 and 1.5 as 1.5, and drop the rounding noise at
  // the end of a double.
  return QString::number(std::get<double>(cell), 'g', 12);
}

// One string per row with the cells joined by bars, so an empty text shows as two bars side by
// side: "|JC-0003||0|".
QStringList rowTexts(const std::vector<std::vector<Cell>> &rows) {
  QStringList out;
  for (const auto &row : rows) {
    QStringList cells;
    for (const auto &c : row) cells << cellText(c);
    out << cells.join(QLatin1Char('|'));
  }
  return out;
}

QString isoOf(int offset) { return QString::fromStdString(day(offset)); }

} // namespace

// Tests that need records fill a Workshop of their own, so no row of a table sees the records of
// another. What they share is the fixed day set before the first test and the definition returned
// by workshopDefinition(), whose tiles and alerts they pick by position.
class TestWorkshopDashboard : public QObject {
  Q_OBJECT

private slots:
  // Day offsets such as -29 and -30 sit right at the edges of the 30-day windows, so the day must
  // not change while the tests run.
  void initTestCase() { Clock::setFixedToday(fixedToday); }
  // The fixed day is set on Clock itself and would outlive this test object, so it is cleared at
  // the end.
  void cleanupTestCase() { Clock::setFixedToday(std::nullopt); }

  // Order is part of what is checked: other tests here take tiles and alerts by index, and
  // findReport accepts a report's position.
  void definitionsInOrder() {
    const auto &p = workshopDefinition();
    QStringList tiles, alerts, reports;
    for (const auto &t : p.dashboardTiles) tiles << t.label;
    for (const auto &a : p.dashboardAlerts) alerts << a.title;
    for (const auto &r : p.reports) reports << r.title;
    QCOMPARE(tiles, QStringList({"Cars in the workshop", "Ready for pickup", "Billed last 30 days",
                                 "Collected last 30 days", "Unpaid balances"}));
    QCOMPARE(alerts, QStringList({"Late: past promised delivery", "Handed over but unpaid"}));
    QCOMPARE(reports, QStringList({"Workshop sales last 30 days", "Mechanic performance last 30 days",
                                   "Service reminders", "Parts used last 30 days"}));
    QCOMPARE(p.dashboardTiles[0].colour, std::optional<QColor>(WorkshopColour::blue));
    QCOMPARE(p.dashboardTiles[1].colour, std::optional<QColor>(WorkshopColour::green));
    // The two 30-day amounts carry no colour of their own, unlike the counts and the unpaid
    // balances.
    QVERIFY(!p.dashboardTiles[2].colour && !p.dashboardTiles[3].colour);
    QCOMPARE(p.dashboardTiles[4].colour, std::optional<QColor>(WorkshopColour::red));
  }

  // One job card with parts worth 3,000 and one payment, dated today.
  void tiles_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<double>("paid");
    // The five texts follow the tile order: cars in the workshop, ready for pickup, billed,
    // collected, unpaid.
    QTest::addColumn<QStringList>("tiles");
    QTest::newRow("in progress, unpaid") << "In progress" << 0 << 0.0
                                         << QStringList{"1", "0", "Rs 3,000", "Rs 0", "Rs 3,000"};
    QTest::newRow("cancelled yesterday") << "Cancelled" << -1 << 0.0 << QStringList{"0", "0", "Rs 0", "Rs 0", "Rs 0"};
    // Day -29 is the oldest day of the 30, today being the first. Billed is the full 3,000, and
    // 3,000 - 1,000 leaves 2,000 unpaid.
    QTest::newRow("handed over 29 days ago, part paid")
        << "Handed over" << -29 << 1000.0 << QStringList{"0", "0", "Rs 3,000", "Rs 1,000", "Rs 2,000"};
    // One day older and the job card leaves the billed figure. The payment is dated today and
    // still counts as collected, and the unpaid balance has no time limit.
    QTest::newRow("handed over 30 days ago, still owing")
        << "Handed over" << -30 << 1000.0 << QStringList{"0", "0", "Rs 0", "Rs 1,000", "Rs 2,000"};
    // A date in the future keeps the job card out of the billed figure, yet the two counts go by
    // status and the balance is owed already.
    QTest::newRow("ready, dated tomorrow")
        << "Ready for pickup" << 1 << 0.0 << QStringList{"1", "1", "Rs 0", "Rs 0", "Rs 3,000"};
    // 3,000 - 5,000 would be -2,000; the tile shows 0 so that one customer's credit does not hide
    // what others owe.
    QTest::newRow("overpaid adds no negative balance")
        << "Checked in" << 0 << 5000.0 << QStringList{"1", "0", "Rs 3,000", "Rs 5,000", "Rs 0"};
  }

  // The workshop of the current row of the tile table: one job card of its status and day, a part
  // of 3,000, and what was paid.
  static void fillTileRow(Workshop &w) {
    // QFETCH reads the current row of whichever test is running, so this helper works for both
    // tests that use the tile table. A test calling it needs the columns status, dayOffset and
    // paid.
    QFETCH(QString, status);
    QFETCH(int, dayOffset);
    QFETCH(double, paid);
    const auto id = w.job(w.vehicle(), {{"status", status.toStdString()}, {"date", day(dayOffset)}});
    // 2 pieces at 1,500 make the 3,000 the table counts on.
    w.part(id, 2, 1500);
    // A row with 0 paid stores no payment at all, rather than a payment of nothing.
    if (paid > 0) w.payment(id, paid);
  }

  void tiles() {
    Workshop w;
    fillTileRow(w);
    QTEST(tileTexts(w.data), "tiles");
  }

  // What a tile opens holds exactly what it counts: the rows behind a count are that many, those
  // behind an amount add up to it, and the report it opens totals it.
  void tilesOpenWhatTheyCount_data() { tiles_data(); }
  // Runs over the same rows as tiles(). The tiles open different things, so each is followed its
  // own way: a list of records, a filtered table or a report. Amounts are compared after
  // formatting, as the user would see them.
  void tilesOpenWhatTheyCount() {
    Workshop w;
    fillTileRow(w);
    const ProductDefinition &product = workshopDefinition();
    const MoneyFormat money = moneyFormatOf(w.data);
    const auto &tiles = product.dashboardTiles;
    QCOMPARE(QString::number(tiles[0].opens->records(w.data).size()), tiles[0].value(w.data, money));

    // This tile names a table and a filter instead of handing over records, so the count is taken
    // through listRecords, with that filter applied.
    const DashboardTarget &ready = *tiles[1].opens;
    QCOMPARE(ready.filter, QStringLiteral("Ready for pickup"));
    // The filter has to be one of the options of the table's filter field; a renamed status would
    // otherwise leave the tile pointing at a choice that does not exist.
    QVERIFY(filterField(product.tableByKey(ready.table))->options.contains(ready.filter));
    QCOMPARE(QString::number(listRecords(w.data, product.tableByKey(ready.table), {}, ready.filter).size()),
             tiles[1].value(w.data, money));

    const ReportDefinition *sales = findReport(product, tiles[2].opens->report);
    QVERIFY(sales);
    // Column 5 of the sales report is "Total", counting from 0. The totals row is read even for
    // rows of the table that bill nothing, so the report must supply one without job cards too.
    QCOMPARE(money.formatMoney(std::get<double>(sales->build(w.data).totalsRow->at(5))), tiles[2].value(w.data, money));

    double collected = 0;
    for (const Record *payment : tiles[3].opens->records(w.data)) collected += numericValue(*payment, "amount");
    QCOMPARE(money.formatMoney(collected), tiles[3].value(w.data, money));

    double owed = 0;
    // In the overpaid row this sum has to come to 0 as well, matching the tile.
    for (const Record *job : tiles[4].opens->records(w.data)) owed += balanceDue(*job, w.data);
    QCOMPARE(money.formatMoney(owed), tiles[4].value(w.data, money));
  }

  void collectedByPaymentDate_data() {
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<QString>("collected");
    // The window is today and the 29 days before it, the same as for billed amounts, but measured
    // on the payment's date.
    QTest::newRow("today") << 0 << "Rs 700";
    QTest::newRow("29 days ago") << -29 << "Rs 700";
    QTest::newRow("30 days ago") << -30 << "Rs 0";
    QTest::newRow("tomorrow") << 1 << "Rs 0";
  }

  void collectedByPaymentDate() {
    QFETCH(int, dayOffset);
    Workshop w;
    // The job card's own date does not matter, only the payment's.
    const auto id = w.job(w.vehicle(), {{"date", day(-300)}});
    w.payment(id, 700, dayOffset);
    QTEST(tileTexts(w.data).at(3), "collected");
  }

  void tilesUseTheMoneyFormatHandedIn() {
    Workshop w;
    const auto id = w.job(w.vehicle(), {{"labour", 1250.5}});
    // Currency and decimals differ from the Rs without decimals that the tile table expects, so a
    // tile that looked up the format itself would fail. Nothing is paid, so billed and unpaid are
    // both 1,250.50.
    MoneyFormat money{QStringLiteral("USD"), 2};
    QCOMPARE(workshopDefinition().dashboardTiles[2].value(w.data, money), QStringLiteral("USD 1,250.50"));
    QCOMPARE(workshopDefinition().dashboardTiles[4].value(w.data, money), QStringLiteral("USD 1,250.50"));
    Q_UNUSED(id);
  }

  // One job card (labour 1,000) or one payment (400) dated `on`, seen from `today`: the week of the
  // chart it lands in, none for -1.
  void chartWeeks_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("monday"); // of the current week
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QDate>("on");
    // Weeks count from 0, the oldest, to 11, the one that holds `today`.
    QTest::addColumn<int>("week");
    const QDate wednesday(2025, 3, 5), monday(2025, 3, 3), sunday(2025, 3, 9), newYear(2025, 1, 1);
    const QDate newYearMonday(2024, 12, 30);
    QTest::newRow("job on this week's Monday") << wednesday << monday << "job" << monday << 11;
    QTest::newRow("job on the Sunday before") << wednesday << monday << "job" << QDate(2025, 3, 2) << 10;
    QTest::newRow("job today") << wednesday << monday << "job" << wednesday << 11;
    // 6 March lies inside the current week, 3 to 9 March, but after today, so the week's figure
    // must leave it out.
    QTest::newRow("job later this week, not billed yet") << wednesday << monday << "job" << QDate(2025, 3, 6) << -1;
    // 16 December is 77 days, or 11 weeks, before Monday 3 March, which makes it the first day of
    // week 0. The day before it falls off the chart.
    QTest::newRow("job on the first Monday shown") << wednesday << monday << "job" << QDate(2024, 12, 16) << 0;
    QTest::newRow("job on the Sunday before that") << wednesday << monday << "job" << QDate(2024, 12, 15) << -1;
    QTest::newRow("cancelled job") << wednesday << monday << "cancelled" << QDate(2025, 3, 4) << -1;
    QTest::newRow("payment today") << wednesday << monday << "payment" << wednesday << 11;
    QTest::newRow("payment on the Sunday before") << wednesday << monday << "payment" << QDate(2025, 3, 2) << 10;
    QTest::newRow("payment on the first Monday shown") << wednesday << monday << "payment" << QDate(2024, 12, 16) << 0;
    QTest::newRow("payment before the first week") << wednesday << monday << "payment" << QDate(2024, 12, 15) << -1;
    QTest::newRow("payment tomorrow") << wednesday << monday << "payment" << QDate(2025, 3, 6) << -1;
    QTest::newRow("today a Monday, job that day") << monday << monday << "job" << monday << 11;
    QTest::newRow("today a Monday, job the day before") << monday << monday << "job" << QDate(2025, 3, 2) << 10;
    // Weeks run from Monday to Sunday: on Sunday 9 March the current week is still the one that
    // began on the 3rd.
    QTest::newRow("today a Sunday, job on its Monday") << sunday << monday << "job" << monday << 11;
    QTest::newRow("today a Sunday, job today") << sunday << monday << "job" << sunday << 11;
    QTest::newRow("today a Sunday, job 12 Mondays back") << sunday << monday << "job" << QDate(2024, 12, 16) << 0;
    // 1 January 2025 is a Wednesday, so its week begins in the old year, on 30 December.
    QTest::newRow("new year's day, job on the Monday before it")
        << newYear << newYearMonday << "job" << newYearMonday << 11;
    QTest::newRow("new year's day, job on the Sunday before that")
        << newYear << newYearMonday << "job" << QDate(2024, 12, 29) << 10;
  }

  void chartWeeks() {
    QFETCH(QDate, today);
    QFETCH(QDate, monday);
    QFETCH(QString, kind);
    QFETCH(QDate, on);
    QFETCH(int, week);
    Workshop w;
    const std::string date = isoDate(on).toStdString();
    if (kind == "payment") {
      // The job card is dated years before the chart, so its labour of 5,000 must not show up and
      // the billed series stays at zero.
      const auto id = w.job(w.vehicle(), {{"date", "2020-01-06"}, {"labour", 5000.0}});
      // The fixture takes an offset from the fixed day, not from the row's `today`, so the wanted
      // date is converted against fixedToday.
      w.payment(id, 400, int(fixedToday.daysTo(on)));
    } else {
      w.job(w.vehicle(), {{"date", date}, {"labour", 1000.0}, {"status", kind == "job" ? "Handed over" : "Cancelled"}});
    }

    // The day is passed in, which lets the rows try Mondays, Sundays and new year's day without
    // touching the clock.
    const ChartData chart = billedAndCollected(w.data, today);
    QCOMPARE(chart.periods.size(), std::size_t(12));
    QCOMPARE(chart.periods.back().first, monday);
    QList<double> billed, collected;
    QDate next = chart.periods.front().first;
    for (const ChartPeriod &p : chart.periods) {
      // Each period must start the day after the previous one ends and last seven days, so no date
      // falls between two weeks or into both.
      QCOMPARE(p.first, next);
      QCOMPARE(p.last, p.first.addDays(6));
      next = p.last.addDays(1);
      QCOMPARE(p.values.size(), std::size_t(2));
      billed << p.values[0];
      collected << p.values[1];
    }
    // Whole series are compared, not just the expected week, so an amount that lands in a second
    // week or in the other series fails the test.
    QList<double> expectedBilled(12, 0), expectedCollected(12, 0);
    // The first choice picks the series and the second its amount. A week of -1 leaves both series
    // at zero.
    if (week >= 0) (kind == "payment" ? expectedCollected : expectedBilled)[week] = kind == "payment" ? 400 : 1000;
    QCOMPARE(billed, expectedBilled);
    QCOMPARE(collected, expectedCollected);
  }

  // Records dated inside the tiles' 30 days or outside the chart's 12 weeks: the chart's sums are the
  // tiles' figures, before and after a change the index follows.
  void chartAgreesWithTiles() {
    // Tiles cover 30 days and the chart 12 weeks, so the sums agree only while nothing countable
    // is dated in between. Records added here must be at most 29 days old, or older than the
    // chart's first Monday, which is 77 to 83 days back.
    Workshop w;
    const auto v = w.vehicle();
    const auto a = w.job(v, {{"date", day(-29)}, {"labour", 1200.5}, {"discount", 100.0}});
    // Job card a comes to 3 x 450.25 + 1,200.50 - 100 = 2,451.25, and b below adds 500.
    w.part(a, 3, 450.25);
    w.payment(a, 800, -20);
    w.payment(a, 0.3, 0);
    const auto b = w.job(v, {{"date", day(0)}, {"status", "Handed over"}, {"labour", 500.0}});
    w.payment(b, 900, -2);
    w.job(v, {{"date", day(-3)}, {"status", "Cancelled"}, {"labour", 700.0}});
    w.job(v, {{"date", day(1)}, {"labour", 999.0}});
    w.job(v, {{"date", day(-200)}, {"labour", 999.0}});
    // A date stored as free text rather than yyyy-MM-dd; chart and tile must treat it alike.
    w.job(v, {{"date", "5 March"}, {"labour", 999.0}});
    // A payment whose job card is not stored. Whatever one side does with it, the other has to do
    // too.
    w.payment("deleted-job", 250, -5);
    w.payment(a, 999, 1);
    w.payment(a, 999, -120);

    auto compare = [&] {
      const ChartData chart = billedAndCollected(w.data, fixedToday);
      double billed = 0, collected = 0;
      for (const ChartPeriod &p : chart.periods) {
        billed += p.values[0];
        collected += p.values[1];
      }
      // Two decimals, so that a difference of cents between chart and tiles is not rounded away.
      const MoneyFormat money{QStringLiteral("Rs"), 2};
      const auto &tiles = workshopDefinition().dashboardTiles;
      QCOMPARE(money.formatMoney(billed), tiles[2].value(w.data, money));
      QCOMPARE(money.formatMoney(collected), tiles[3].value(w.data, money));
    };
    // The first comparison reads the figures before the change. The new part and payment then
    // raise b by 75.50 billed and 60.25 collected, and both sides must show it.
    compare();
    w.part(b, 1, 75.5);
    w.payment(b, 60.25, -1);
    compare();
  }

  void late_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("promised"); // day offset, or a stored text; empty: none
    QTest::addColumn<bool>("late");
    QTest::newRow("in progress, promised yesterday") << "In progress"
                                                     << "-1" << true;
    QTest::newRow("waiting, promised long ago") << "Waiting for parts"
                                                << "-40" << true;
    // The promised day itself still counts as on time; a job card is late from the next day on.
    QTest::newRow("promised today") << "In progress"
                                    << "0" << false;
    // From this status on the work is done, so an old promised date no longer matters.
    QTest::newRow("ready for pickup is never late") << "Ready for pickup"
                                                    << "-10" << false;
    QTest::newRow("handed over") << "Handed over"
                                 << "-5" << false;
    QTest::newRow("cancelled") << "Cancelled"
                               << "-5" << false;
    QTest::newRow("no promised date") << "Checked in"
                                      << "" << false;
    QTest::newRow("unreadable promised date") << "Checked in"
                                              << "x2025-01-01" << false;
  }

  void late() {
    QFETCH(QString, status);
    QFETCH(QString, promised);
    Workshop w;
    Json values = {{"status", status.toStdString()}};
    bool isOffset = false;
    // Tells an offset from a stored text. The empty string is not a number either, but it matches
    // neither branch below, so the job card gets no promised date at all.
    const int offset = promised.toInt(&isOffset);
    if (isOffset)
      values["promised"] = day(offset);
    else if (!promised.isEmpty())
      values["promised"] = promised.toStdString();
    w.job(w.vehicle(), values);
    QFETCH(bool, late);
    // The one job card in a new workshop is numbered JC-0001.
    QCOMPARE(numbers(workshopDefinition().dashboardAlerts[0].rows(w.data)),
             late ? QStringList{"JC-0001"} : QStringList{});
  }

  void handedOverUnpaid() {
    Workshop w;
    const auto v = w.vehicle();
    const auto owing = w.job(v, {{"status", "Handed over"}, {"labour", 500.0}});   // JC-0001
    const auto settled = w.job(v, {{"status", "Handed over"}, {"labour", 500.0}}); // JC-0002
    // 500 - 500 leaves nothing owing, so JC-0002 must stay off the list although it is handed
    // over.
    w.payment(settled, 500);
    w.job(v, {{"status", "In progress"}, {"labour", 500.0}}); // JC-0003: owing but not handed over
    const auto later = w.job(v, {{"status", "Handed over"}}); // JC-0004
    // JC-0004 has no labour; the 10 for its part alone is enough to owe something.
    w.part(later, 1, 10);
    QCOMPARE(numbers(workshopDefinition().dashboardAlerts[1].rows(w.data)), QStringList({"JC-0001", "JC-0004"}));
    Q_UNUSED(owing);
  }

  void salesReportRows() {
    Workshop w;
    const auto v = w.vehicle("LEA-9");
    const auto a = w.job(v, {{"date", day(-3)}, {"labour", 100.0}, {"status", "Handed over"}}); // JC-0001
    // 2 x 50 in parts and 100 in labour make 200, and the payment of 200 below brings the balance
    // to 0.
    w.part(a, 2, 50);
    w.payment(a, 200);
    w.job(v, {{"date", day(-1)}, {"labour", 40.0}});                                    // JC-0002
    // The vehicle is not stored: the row stays in the report with an empty Vehicle cell. Its total
    // is 10 - 5 discount = 5.
    w.job("deleted-vehicle", {{"date", day(-3)}, {"labour", 10.0}, {"discount", 5.0}}); // JC-0003
    w.job(v, {{"date", day(-1)}, {"labour", 999.0}, {"status", "Cancelled"}});          // JC-0004
    // Days -30 and 1 lie just outside the window on either side, and day -29 below is the last one
    // inside. The 999 in the unwanted job cards would stand out in the totals.
    w.job(v, {{"date", day(-30)}, {"labour", 999.0}});                                  // JC-0005
    w.job(v, {{"date", day(1)}, {"labour", 999.0}});                                    // JC-0006
    w.job(v, {{"date", day(-29)}, {"labour", 1.5}});                                    // JC-0007

    const ReportResult r = salesReport(w.data);
    QCOMPARE(r.headings, QStringList({"Date", "Job", "Vehicle", "Parts", "Labour", "Total", "Balance"}));
    // Columns count from 0, so these are Parts, Labour, Total and Balance.
    QCOMPARE(r.moneyColumns, std::set<int>({3, 4, 5, 6}));
    // Newest first; equal dates keep their stored order.
    QCOMPARE(rowTexts(r.rows), QStringList({
                                   isoOf(-1) + "|JC-0002|LEA-9|0|40|40|40",
                                   isoOf(-3) + "|JC-0001|LEA-9|100|100|200|0",
                                   isoOf(-3) + "|JC-0003||0|10|5|5",
                                   isoOf(-29) + "|JC-0007|LEA-9|0|1.5|1.5|1.5",
                               }));
    QVERIFY(r.totalsRow);
    // Sums of the four rows above: labour 40 + 100 + 10 + 1.5 = 151.5, total 40 + 200 + 5 + 1.5 =
    // 246.5, balance 40 + 0 + 5 + 1.5 = 46.5. The labour column is before discount, so parts and
    // labour exceed the total by 5.
    QCOMPARE(rowTexts({*r.totalsRow}), QStringList({"Total|||100|151.5|246.5|46.5"}));
  }

  void salesReportWithoutJobCards() {
    Workshop w;
    const ReportResult r = salesReport(w.data);
    QVERIFY(r.rows.empty());
    // The totals row exists even with no job cards and holds zeros, which the test of the billed
    // tile relies on.
    QVERIFY(r.totalsRow);
    QCOMPARE(rowTexts({*r.totalsRow}), QStringList({"Total|||0|0|0|0"}));
  }

  void mechanicReportRows() {
    Workshop w;
    const auto v = w.vehicle();
    const auto busy = w.mechanic("Busy", 12.5);
    w.mechanic("Idle", 20);
    // A cancelled job card counts here, unlike in the sales report: 3,000 + 1,000 = 4,000 labour
    // over 2 jobs, and 12.5 percent of that is 500.
    w.job(v, {{"mechanic", busy}, {"labour", 3000.0}, {"date", day(-29)}, {"status", "Cancelled"}});
    w.job(v, {{"mechanic", busy}, {"labour", 1000.0}, {"date", day(0)}});
    w.job(v, {{"mechanic", busy}, {"labour", 5000.0}, {"date", day(-30)}});
    w.job(v, {{"mechanic", busy}, {"labour", 5000.0}, {"date", day(1)}});

    const ReportResult r = mechanicReport(w.data);
    QCOMPARE(r.headings, QStringList({"Mechanic", "Jobs", "Labour", "Commission"}));
    QCOMPARE(r.moneyColumns, std::set<int>({2, 3}));
    QVERIFY(!r.totalsRow);
    // A mechanic without job cards in the window is listed with zeros instead of being left out.
    QCOMPARE(rowTexts(r.rows), QStringList({"Busy|2|4000|500", "Idle|0|0|0"}));
  }

  void serviceReminders_data() {
    QTest::addColumn<QString>("nextServices"); // day offsets of one vehicle's job cards
    QTest::addColumn<QString>("daysLeft");     // empty: the vehicle is not listed
    // The limit is 30 days ahead, that day included. There is no limit backwards, as the row 400
    // days overdue shows.
    QTest::newRow("31 days ahead") << "[31]"
                                   << "";
    QTest::newRow("30 days ahead") << "[30]"
                                   << "30";
    QTest::newRow("today") << "[0]"
                           << "0";
    QTest::newRow("long overdue") << "[-400]"
                                  << "-400";
    // Only the vehicle's latest next service counts. Here that is 90 days ahead, so the older
    // date, overdue by 10 days, does not bring the vehicle into the list.
    QTest::newRow("latest date counts") << "[-10, 90]"
                                        << "";
    QTest::newRow("no next service") << "[]"
                                     << "";
  }

  void serviceReminders() {
    QFETCH(QString, nextServices);
    QFETCH(QString, daysLeft);
    Workshop w;
    const auto v = w.vehicle("ICT-1", {{"model", "Civic"}, {"owner", "Owner"}, {"phone", "+92 300 1"}});
    // One job card per offset; an empty list leaves a vehicle without job cards, which must not be
    // listed.
    for (const auto &offset : parse(nextServices)) w.job(v, {{"nextservice", day(offset.get<int>())}});
    const ReportResult r = serviceRemindersReport(w.data);
    QCOMPARE(r.headings, QStringList({"Vehicle", "Model", "Owner", "Phone", "Due on", "Days left", "Reminder sent on"}));
    QVERIFY(r.moneyColumns.empty() && !r.totalsRow);
    if (daysLeft.isEmpty()) {
      QCOMPARE(rowTexts(r.rows), QStringList());
    } else {
      const QString due = isoOf(daysLeft.toInt());
      // The last cell is "Reminder sent on", empty because no reminder was recorded.
      QCOMPARE(rowTexts(r.rows), QStringList({"ICT-1|Civic|Owner|+92 300 1|" + due + "|" + daysLeft + "|<none>"}));
      // The row carries the id of the vehicle, not of the job card the date came from.
      QCOMPARE(r.rowIds, std::vector<std::string>{v});
    }
  }

  void serviceRemindersMostOverdueFirst() {
    Workshop w;
    // Stored in an order that is neither rising nor falling, so the expected order can only come
    // from sorting. The phone is empty, which must not drop a vehicle from the report.
    for (int offset : {20, -3, -50, 5}) {
      const auto v = w.vehicle(QString::number(offset).toUtf8().constData(), {{"phone", ""}});
      w.job(v, {{"nextservice", day(offset)}});
    }
    QStringList order;
    // Column 5 is "Days left"; negative values are overdue.
    for (const auto &row : serviceRemindersReport(w.data).rows) order << cellText(row[5]);
    QCOMPARE(order, QStringList({"-50", "-3", "5", "20"}));
  }

  void partsUsedRows() {
    Workshop w;
    const auto v = w.vehicle();
    const auto recent = w.job(v, {{"date", day(-2)}});
    const auto cancelled = w.job(v, {{"date", day(-1)}, {"status", "Cancelled"}});
    const auto old = w.job(v, {{"date", day(-30)}});
    w.part(recent, 1, 1200, "Oil filter");
    w.part(recent, 2, 1100, "oil filter"); // its own group: items are not case-folded
    // Parts of a cancelled job card count as used: 1 + 3 = 4 filters at 1,200 make 4,800.
    w.part(cancelled, 3, 1200, "Oil filter");
    w.part(recent, 1, 5000, "");
    // Outside the 30 days, and the next part belongs to no stored job card. Either would add
    // 99,990 to the group if it were counted.
    w.part(old, 10, 9999, "Oil filter");
    w.part("missing-job", 10, 9999, "Oil filter");
    w.part(recent, 0.5, 100, "Grease");

    const ReportResult r = partsUsedReport(w.data);
    QCOMPARE(r.headings, QStringList({"Part", "Quantity", "Value"}));
    QCOMPARE(r.moneyColumns, std::set<int>({2}));
    QVERIFY(!r.totalsRow);
    // Highest value first: 5,000, 4,800, 2,200, 50. Parts without a name form a group of their
    // own, shown with an empty first cell.
    QCOMPARE(rowTexts(r.rows), QStringList({"|1|5000", "Oil filter|4|4800", "oil filter|2|2200", "Grease|0.5|50"}));
  }

  void findReportByPositionOrTitle_data() {
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("title"); // empty: none
    // Positions count from 1 in the order of the definition, so "0" and "5" find nothing among
    // four reports.
    QTest::newRow("first") << "1"
                           << "Workshop sales last 30 days";
    QTest::newRow("last") << "4"
                          << "Parts used last 30 days";
    QTest::newRow("zero") << "0"
                          << "";
    QTest::newRow("past the end") << "5"
                                  << "";
    QTest::newRow("exact title") << "Service reminders"
                                 << "Service reminders";
    // Titles must match letter for letter, capitals included.
    QTest::newRow("title in other case") << "service reminders"
                                         << "";
  }

  void findReportByPositionOrTitle() {
    QFETCH(QString, asked);
    const ReportDefinition *r = findReport(workshopDefinition(), asked);
    // findReport returns null when nothing matches; that becomes an empty text, which is how the
    // table writes "none".
    QTEST(r ? r->title : QString(), "title");
  }
};

// Runs the tests without a window system, since they read figures and texts and show no widgets.
QTEST_GUILESS_MAIN(TestWorkshopDashboard)
#include "workshop_dashboard_test.moc"
