// The dashboard: the welcome block and its two buttons, the tile grid's columns by width, the chart
// (its figures as read out, its tooltips, its layout by width and direction), and the alert lists
// with their limit, their count of the rest, their empty text and rows that open; what a tile and
// an alert's "and N more" open, by mouse and keyboard, and Back from there.

#include "run_task.h"
#include "gui_fixture.h"
#include "bar_chart.h"
#include "clock.h"
#include "dashboard_screen.h"
#include "fake_print_service.h"
#include "fake_save_file_service.h"
#include "list_pages.h"
#include "page_top_bar.h"
#include "record_detail_screen.h"
#include "record_list_screen.h"
#include "record_list_view.h"
#include "record_store.h"
#include "report_view.h"
#include "root_view.h"
#include "shell_screen.h"
#include "tile_grid.h"
#include "workshop.h"

#include <QAccessible>
#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <map>

namespace {

// The workshop with its tiles cut to tileCount and, in place of its alerts, one that lists every
// vehicle in stored order.
ProductDefinition testProduct(int tileCount) {
  // A copy, so that the changes below do not reach the shared definition.
  ProductDefinition product = workshopDefinition();
  // tileCount must not exceed the workshop's five tiles, because resize would otherwise append
  // blank ones.
  product.dashboardTiles.resize(std::size_t(tileCount));
  product.dashboardAlerts = {DashboardAlert{QStringLiteral("Every vehicle"), QStringLiteral("No vehicle yet."),
                                            [](const RecordData &data) {
                                              // The pointers lead into data itself, so the loop
                                              // has to take its records by reference; pointers to
                                              // copies would dangle. They hold only until the
                                              // records change.
                                              std::vector<const Record *> rows;
                                              for (const Record &r : data.allRecords("vehicles")) rows.push_back(&r);
                                              return rows;
                                            },
                                            std::nullopt}};
  // The alert has no target of its own, so its "and N more" opens the rows selected above. A test
  // that wants a list instead sets opens on this result before making the window.
  return product;
}

// A window of 1300 by 900 over a store of its own. The product is handed over at construction, so
// a test that varies tiles, alerts or the chart has to edit its copy first.
struct Workshop : guifixture::StoreWindow {
  explicit Workshop(ProductDefinition definition = workshopDefinition())
      : StoreWindow(std::move(definition), QSize(1300, 900)) {}

  // Adds the vehicles as one change, with ids v0, v1 and so on and registrations REG-0, REG-1 to
  // match. Tests find a record by that number, and a count of 0 applies an empty batch.
  void addVehicles(int count) {
    RecordBatch batch;
    for (int i = 0; i < count; ++i)
      batch.put.push_back(Record{"vehicles", "v" + std::to_string(i),
                                 Json{{"reg", "REG-" + std::to_string(i)}, {"owner", "Owner"}}});
    RecordStore::ChangeOptions asStored;
    asStored.local = false;
    runTask(store.applyChange(std::move(batch), asStored));
  }

  // Stores ready-made records under the ids they bring, so a payment can name its job card and a
  // job card its vehicle within the same batch.
  void put(std::vector<Record> records) {
    RecordBatch batch;
    batch.put = std::move(records);
    RecordStore::ChangeOptions asStored;
    asStored.local = false;
    runTask(store.applyChange(std::move(batch), asStored));
  }

  // Looked up afresh on each call, and null when the page in front is not a dashboard.
  DashboardScreen *dashboard() { return qobject_cast<DashboardScreen *>(shell().currentPage()); }
  // Finds a widget of the dashboard by object name, null when there is none; tests use that null
  // to check that something is absent. The dashboard must be the current page. Ask again after a
  // store change, since parts come and go with the records.
  template <typename T> T *part(const QString &name) { return dashboard()->findChild<T *>(name); }
};

// Wednesday 5 March 2025.
const QDate fixedToday(2025, 3, 5);

// A vehicle with two job cards ready for pickup, paid in full, and one in progress still owing.
std::vector<Record> threeJobs() {
  // The three cards share a vehicle and a date and differ in status and labour, which is all the
  // tiles under test tell them apart by.
  auto job = [](const char *id, const char *number, const char *status, double labour) {
    return Record{"jobs", id,
                  Json{{"vehicle", "v1"}, {"number", number}, {"date", "2025-03-03"}, {"complaint", "Noise"},
                       {"status", status}, {"labour", labour}}};
  };
  // Only JC-0003 owes money: the 1000 of JC-0001 is met by pay1, JC-0002 bills nothing, and the
  // 500 of JC-0003 has no payment.
  return {Record{"vehicles", "v1", Json{{"reg", "LEA-4512"}, {"owner", "Sana Mirza"}}},
          job("j1", "JC-0001", "Ready for pickup", 1000), job("j2", "JC-0002", "Ready for pickup", 0),
          job("j3", "JC-0003", "In progress", 500),
          Record{"payments", "pay1", Json{{"job", "j1"}, {"date", "2025-03-04"}, {"amount", 1000}}}};
}

// Twelve weeks ending with today's, billed and collected by week; weeks not given hold nothing.
ChartData twelveWeeks(const std::map<int, std::vector<double>> &values) {
  ChartData data;
  // A Monday. Week 0 runs from 16 to 22 December, and week 11, 77 days later, from 3 to 9 March,
  // which holds the fixed today.
  const QDate first(2024, 12, 16);
  for (int week = 0; week < 12; ++week) {
    // The map's key is the week's index, 0 being the oldest. A week left out still gets two zeros,
    // so both series have a value in all twelve periods.
    auto it = values.find(week);
    data.periods.push_back({first.addDays(7 * week), first.addDays(7 * week + 6),
                            it == values.end() ? std::vector<double>{0, 0} : it->second});
  }
  return data;
}

// Makes a chart with no parent and no store behind it, so geometry can be tested at any size. The
// caller owns the pointer; the tests put it in a unique_ptr.
BarChart *makeChart(ChartData data, int decimals = 0) {
  return new BarChart(QStringLiteral("Billed and collected"), {QStringLiteral("Billed"), QStringLiteral("Collected")},
                      QStringLiteral("This week"), std::move(data), MoneyFormat{QStringLiteral("Rs"), decimals});
}

// Keeps the wording and drops the rectangles, for tests that care only about what the labels say.
QStringList texts(const std::vector<BarChart::Text> &labels) {
  QStringList out;
  for (const auto &label : labels) out << label.text;
  return out;
}

// WCAG's contrast ratio of two colours.
double contrast(const QColor &a, const QColor &b) {
  // Each channel is first turned from its stored sRGB value into linear light, then weighted by
  // how bright the eye finds it. The weights add up to 1, so white has luminance 1 and black 0.
  auto luminance = [](const QColor &c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. Black and white
  // give 1.05 / 0.05 = 21, two equal colours 1.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

// Drives the dashboard as a user would, through real windows over a store, and reads back its
// widgets, accessible texts and opened pages. Tests of the whole screen build a Workshop, put
// records in the store and then look the widgets up by name. Tests of the chart's layout make a
// bare BarChart and ask it for its geometry at a given size. The fixed date and the installed
// translation are shared by the whole run: the date stays for all tests, the translation is put
// back after each one.
class DashboardTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    guifixture::prepareApplication();
    // Set before any window is made, because the chart's twelve weeks end with today's.
    Clock::setFixedToday(fixedToday);
  }
  void cleanupTestCase() { Clock::setFixedToday(std::nullopt); }
  // Runs after each test, failed ones included, so the translation chartRetranslates installs
  // cannot reach the tests that follow.
  void cleanup() { guifixture::plainTranslate(); }

  void welcomeWhileEveryTableIsEmpty() {
    Workshop w;
    QVERIFY(w.dashboard());
    auto *title = w.part<QLabel>(QStringLiteral("welcomeTitle"));
    QVERIFY(title && title->isVisible());
    QCOMPARE(title->text(), QStringLiteral("Welcome to ") + w.product.name);
    auto *start = w.part<QPushButton>(QStringLiteral("startOwnRecords"));
    auto *sample = w.part<QPushButton>(QStringLiteral("trySampleData"));
    QCOMPARE(start->accessibleName(), QStringLiteral("Start with my own records"));
    QCOMPARE(sample->accessibleName(), QStringLiteral("Try with sample data"));

    w.addVehicles(1);
    // One record in any table is enough to end the welcome. The lookup is repeated because the
    // block is gone rather than hidden.
    QVERIFY(!w.part<QWidget>(QStringLiteral("welcome")));
    // Deleting every record brings it back.
    runTask(w.store.deleteRecord(*w.store.data().findRecord("vehicles", "v0")));
    QVERIFY(w.part<QWidget>(QStringLiteral("welcome")));
  }

  void startOpensTheFirstTable() {
    Workshop w;
    w.part<QPushButton>(QStringLiteral("startOwnRecords"))->click();
    QCOMPARE(w.shell().selectedSection(), 1);
    // Job cards are what the sample data would have filled, so this tells the two buttons apart.
    QVERIFY(w.store.data().allRecords("jobs").empty());
  }

  void sampleDataFillsTheDashboard() {
    Workshop w;
    w.part<QPushButton>(QStringLiteral("trySampleData"))->click();
    // The samples may still be loading when click returns, so both the records and the changed
    // dashboard are waited for.
    QTRY_VERIFY(!w.store.data().allRecords("jobs").empty());
    QTRY_VERIFY(!w.part<QWidget>(QStringLiteral("welcome")));
    TileGrid *grid = w.dashboard()->tileGrid();
    QCOMPARE(grid->tiles().size(), std::size_t(5));
    QCOMPARE(grid->tiles().front()->label(), QStringLiteral("Cars in the workshop"));
    // The figure depends on what the samples contain, so the test asks only that some cars are
    // counted.
    QVERIFY(grid->tiles().front()->value().toInt() > 0);
  }

  void gridColumns_data() {
    QTest::addColumn<int>("tiles");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    // Five tiles make a row of three and a row of two, four in a row being kept for exactly four
    // tiles.
    QTest::newRow("five wide") << 5 << 1000 << 3 << 2;
    QTest::newRow("four wide") << 4 << 1000 << 4 << 1;
    // The change lies between 700 and 701: above 700 four tiles share one row, at 700 they fall
    // into two rows of two.
    QTest::newRow("four just above 700") << 4 << 701 << 4 << 1;
    QTest::newRow("four at 700") << 4 << 700 << 2 << 2;
    QTest::newRow("three narrow") << 3 << 500 << 2 << 2;
  }
  void gridColumns() {
    QFETCH(int, tiles);
    QFETCH(int, width);
    QFETCH(int, columns);
    QFETCH(int, rows);
    Workshop w(testProduct(tiles));
    // A second dashboard outside the window, so that its width can be set freely. It is declared
    // after w and so goes before the shell it refers to.
    DashboardScreen screen(w.shell(), [](int) {});
    screen.resize(width + 2 * 20, 2000); // the page margins taken off leave the grid its width
    screen.show();
    TileGrid *grid = screen.tileGrid();
    QTRY_COMPARE(grid->width(), width);
    // Tiles with the same top edge form a row. The map sorts by that edge, so its first entry is
    // the top row, the one the expected column count is about.
    std::map<int, std::vector<QRect>> byRow;
    for (DashboardTileCard *tile : grid->tiles()) byRow[tile->y()].push_back(tile->geometry());
    QCOMPARE(int(byRow.begin()->second.size()), columns);
    QCOMPARE(int(byRow.size()), rows);
    // Each row, the last one too, shares the whole width between its tiles, 8 apart: no empty slot.
    for (auto &[top, places] : byRow) {
      std::sort(places.begin(), places.end(), [](const QRect &a, const QRect &b) { return a.x() < b.x(); });
      const int n = int(places.size());
      QCOMPARE(places.front().left(), 0);
      // QRect's right() is the last pixel inside, so a tile ending at the edge of a 1000 wide grid
      // has 999 here.
      QCOMPARE(places.back().right(), width - 1);
      for (int i = 0; i < n; ++i) {
        // The gaps are taken off before the width is shared. Four tiles in 701 leave 677 pixels,
        // 169 each and one over, hence the allowance of one pixel.
        QVERIFY(qAbs(places[std::size_t(i)].width() - (width - 8 * (n - 1)) / n) <= 1);
        // The extra 1 is due to right() again: a tile ending at pixel 99 and one starting at 108
        // are 8 apart.
        if (i > 0) QCOMPARE(places[std::size_t(i)].left() - places[std::size_t(i - 1)].right() - 1, 8);
      }
    }
  }

  void chartOnlyWhenTheProductHasOne_data() {
    QTest::addColumn<bool>("hasChart");
    QTest::newRow("the workshop") << true;
    QTest::newRow("a product without a chart") << false;
  }
  void chartOnlyWhenTheProductHasOne() {
    QFETCH(bool, hasChart);
    ProductDefinition product = workshopDefinition();
    // Taken out before the window is built, which is when the dashboard is given its product.
    if (!hasChart) product.dashboardChart.reset();
    Workshop w(std::move(product));
    BarChart *chart = w.dashboard()->chart();
    auto *title = w.part<QLabel>(QStringLiteral("dashboardChart:title"));
    QCOMPARE(chart != nullptr, hasChart);
    QCOMPARE(title != nullptr, hasChart);
    // The checks below need the chart, and here both pointers are null, as was just checked.
    if (!hasChart) return;
    QCOMPARE(title->text(), QStringLiteral("Billed and collected, last 12 weeks"));
    QCOMPARE(chart->accessibleName(), title->text());
    // The chart offers nothing to press, so it is no Tab stop; its figures reach screen readers
    // through the accessible description.
    QCOMPARE(chart->focusPolicy(), Qt::NoFocus);
    QCOMPARE(texts(chart->geometryAt(chart->size()).legendLabels), QStringList({"Billed", "Collected"}));
    // Under the tiles and as wide as they are.
    TileGrid *grid = w.dashboard()->tileGrid();
    QTRY_VERIFY(chart->isVisible());
    QCOMPARE(chart->width(), grid->width());
    QVERIFY(chart->y() > grid->geometry().bottom());
    // The newest period starts on the Monday of today's week, not twelve weeks counted back from
    // Wednesday.
    QCOMPARE(chart->data().periods.back().first, QDate(2025, 3, 3));
  }

  // Records put through the store after the dashboard was made: a job card of 3,000 and a payment
  // of 1,000 (dates empty: none).
  void chartDescription_data() {
    QTest::addColumn<QString>("jobDate");
    QTest::addColumn<QString>("paymentDate");
    QTest::addColumn<QString>("description");
    QTest::newRow("no records") << "" << "" << "Nothing to show yet.";
    // 2 March is a Sunday, the last day of the week before, so the payment counts in the total but
    // not in this week.
    QTest::newRow("billed this week, paid last week")
        << "2025-03-05" << "2025-03-02"
        << "This week: Billed Rs 3,000, Collected Rs 0. Total: Billed Rs 3,000, Collected Rs 1,000.";
    // 8 January falls in the fourth of the twelve weeks, so the bill is in the total only.
    QTest::newRow("paid this week, billed weeks ago")
        << "2025-01-08" << "2025-03-03"
        << "This week: Billed Rs 0, Collected Rs 1,000. Total: Billed Rs 3,000, Collected Rs 1,000.";
    // 15 December is the day before the first week begins, so neither figure is in the chart
    // although both records exist.
    QTest::newRow("only before the twelve weeks") << "2024-12-15" << "2024-12-15" << "Nothing to show yet.";
  }
  void chartDescription() {
    QFETCH(QString, jobDate);
    QFETCH(QString, paymentDate);
    Workshop w;
    // The vehicle is there in all rows, so "no records" means no job cards or payments and the
    // dashboard is past its welcome.
    std::vector<Record> records{Record{"vehicles", "v1", Json{{"reg", "LEA-1"}, {"owner", "Owner"}}}};
    if (!jobDate.isEmpty())
      records.push_back(Record{"jobs", "j1",
                               Json{{"number", "JC-0001"}, {"vehicle", "v1"}, {"date", jobDate.toStdString()},
                                    {"status", "Handed over"}, {"labour", 3000}}});
    if (!paymentDate.isEmpty())
      records.push_back(
          Record{"payments", "p1", Json{{"job", "j1"}, {"date", paymentDate.toStdString()}, {"amount", 1000}}});
    w.put(std::move(records));
    BarChart *chart = w.dashboard()->chart();
    QTEST(chart->accessibleDescription(), "description");
  }

  void chartRetranslates_data() {
    QTest::addColumn<bool>("storeNotifies"); // else a language change event
    QTest::newRow("language chosen, store notifies") << true;
    QTest::newRow("language change event") << false;
  }
  void chartRetranslates() {
    QFETCH(bool, storeNotifies);
    Workshop w;
    // Marks whatever passes through translation with DE:, so a text still in its old form shows at
    // once. It is installed after the window was built, so the texts already on screen have to be
    // made again.
    installTranslate([](const QString &text, const TranslateValues &values) {
      return QStringLiteral("DE:") + fillPlaceholders(text, values);
    });
    if (storeNotifies) {
      // The two ways a new language reaches the dashboard. Each must refresh the title, the
      // accessible texts and the legend by itself, so a row uses only one of them.
      w.store.announceLanguage();
    } else {
      QEvent event(QEvent::LanguageChange);
      QCoreApplication::sendEvent(w.dashboard(), &event);
    }
    // Fetched after the change rather than before, so the test holds even if the dashboard makes a
    // new chart.
    BarChart *chart = w.dashboard()->chart();
    QCOMPARE(w.part<QLabel>(QStringLiteral("dashboardChart:title"))->text(),
             QStringLiteral("DE:Billed and collected, last 12 weeks"));
    QCOMPARE(chart->accessibleName(), QStringLiteral("DE:Billed and collected, last 12 weeks"));
    QCOMPARE(chart->accessibleDescription(), QStringLiteral("DE:Nothing to show yet."));
    QCOMPARE(texts(chart->geometryAt(chart->size()).legendLabels), QStringList({"DE:Billed", "DE:Collected"}));
  }

  void chartToolTip() {
    std::unique_ptr<BarChart> chart(makeChart(twelveWeeks({{11, {3000, 1000}}, {0, {250, 0}}})));
    chart->resize(900, BarChart::chartHeight);
    chart->show();
    const BarChart::Geometry g = chart->geometryAt(chart->size());
    // Anywhere in a week's column, its labels included; the legend belongs to no week.
    QCOMPARE(chart->periodAt(g.columns[0].center()), 0);
    // Four pixels above the bottom edge is below the bars, among the week labels, and still
    // belongs to the week above it.
    QCOMPARE(chart->periodAt(QPoint(g.columns[0].center().x(), chart->height() - 4)), 0);
    // -1 stands for no week.
    QCOMPARE(chart->periodAt(g.legendLabels[0].rect.center()), -1);
    const QPoint at = g.columns[11].center();
    // Sent straight to the chart, which spares the wait for a real hover. The event needs the
    // point twice: in the chart to find the week, on the screen to place the tip.
    QHelpEvent help(QEvent::ToolTip, at, chart->mapToGlobal(at));
    QCoreApplication::sendEvent(chart.get(), &help);
    QTRY_VERIFY(QToolTip::isVisible());
    // The amounts are expected inside isolated(), so the comparison covers the marks around them
    // as well as the figures.
    QCOMPARE(QToolTip::text(), QStringLiteral("03 Mar – 09 Mar 2025\nBilled: ") + isolated(QStringLiteral("Rs 3,000")) +
                                   QStringLiteral("\nCollected: ") + isolated(QStringLiteral("Rs 1,000")));
    // The tip is a window shared by the application and would otherwise stay up into the next
    // test.
    QToolTip::hideText();
  }

  // The oldest week's billed bar and the newest week's collected bar; the legend and the value
  // labels on the side where reading starts.
  void chartMirrorsRightToLeft_data() {
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
  }
  void chartMirrorsRightToLeft() {
    QFETCH(Qt::LayoutDirection, direction);
    // One bar at each end of the time span and in opposite series, so the oldest and newest weeks
    // can be told apart whichever way the chart runs.
    std::unique_ptr<BarChart> chart(makeChart(twelveWeeks({{0, {3000, 0}}, {11, {0, 3000}}})));
    chart->resize(800, BarChart::chartHeight);
    chart->setLayoutDirection(direction);
    const BarChart::Geometry g = chart->geometryAt(chart->size());
    const int middle = chart->width() / 2;
    // The checks below compare a side with this flag instead of branching, so the same lines serve
    // both directions.
    const bool rightToLeft = direction == Qt::RightToLeft;
    QCOMPARE(g.columns.front().center().x() > middle, rightToLeft);
    QCOMPARE(g.bars.front()[0].center().x() > middle, rightToLeft);
    QCOMPARE(g.bars.back()[1].center().x() > middle, !rightToLeft);
    QCOMPARE(g.swatches.front().center().x() > middle, rightToLeft);
    QCOMPARE(g.gridlineLabels.back().rect.center().x() > middle, rightToLeft);
    // The newest week's label sits at the end of the reading direction, opposite the legend and
    // the value labels.
    QCOMPARE(g.periodLabels.back().rect.center().x() > middle, !rightToLeft);

    // Painted where laid out: the oldest billed bar, and nothing at its mirror image.
    const QImage image = chart->grab().toImage();
    const QPoint bar = g.bars.front()[0].center();
    // Pixels run from 0 to width - 1, so in a chart 800 wide the mirror image of x = 100 is 699.
    const QPoint mirror(chart->width() - 1 - bar.x(), bar.y());
    QCOMPARE(image.pixelColor(bar), Theme::seriesColour(chart->palette(), 0));
    QCOMPARE(image.pixelColor(mirror), chart->palette().color(QPalette::Base));
  }

  // From the narrowest page to a wide one: week labels never overlap and the newest one is always
  // there; values, bars and labels stay inside the card.
  void chartFitsItsWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("everyWeekLabelled");
    QTest::newRow("700") << 700 << false;
    QTest::newRow("1000") << 1000 << true;
    QTest::newRow("1600") << 1600 << true;
  }
  void chartFitsItsWidth() {
    QFETCH(int, width);
    QFETCH(bool, everyWeekLabelled);
    // An amount above a million makes the value labels wide, which leaves the least room for the
    // weeks.
    std::unique_ptr<BarChart> chart(makeChart(twelveWeeks({{3, {1234567, 987654}}, {11, {45000, 40000}}})));
    chart->resize(width, BarChart::chartHeight);
    const BarChart::Geometry g = chart->geometryAt(chart->size());
    // Labels must keep 4 pixels clear of the widget's edge on all sides.
    const QRect card = chart->rect().adjusted(4, 4, -4, -4);
    QCOMPARE(g.periodLabels.back().text, QStringLiteral("03 Mar"));
    // At 700 there is no room for twelve labels, so some weeks go without. The newest is not among
    // those, as the line above checks.
    QCOMPARE(int(g.periodLabels.size()) == 12, everyWeekLabelled);
    QVERIFY(g.periodLabels.size() >= 4);
    for (std::size_t i = 0; i < g.periodLabels.size(); ++i) {
      QVERIFY(card.contains(g.periodLabels[i].rect));
      // right() is the last pixel inside, so this asks for at least three free pixels between
      // neighbouring labels.
      if (i) QVERIFY(g.periodLabels[i].rect.left() >= g.periodLabels[i - 1].rect.right() + 4);
      for (const auto &value : g.gridlineLabels) QVERIFY(!value.rect.intersects(g.periodLabels[i].rect));
    }
    for (const auto &value : g.gridlineLabels) {
      QVERIFY(card.contains(value.rect));
      QVERIFY(!value.rect.intersects(g.plot));
    }
    // Three steps cover 1,234,567, and the fourth label is the zero line.
    QCOMPARE(int(g.gridlineLabels.size()), 4); // up to Rs 1,500,000 in steps of 500,000
    QCOMPARE(g.gridlineLabels.back().text, QStringLiteral("Rs 1,500,000"));
    for (const auto &group : g.bars)
      for (const QRect &bar : group)
        if (!bar.isEmpty()) QVERIFY(g.plot.contains(bar));
  }

  // Gridlines are whole steps: their labels drop the cents the figures show.
  void gridlineLabelsWithDecimals() {
    // The money format has two decimals, yet the top line reads 1,500 and not 1,500.00. The
    // largest value of 1,400 gives three steps of 500.
    std::unique_ptr<BarChart> whole(makeChart(twelveWeeks({{11, {1400, 900}}}), 2));
    whole->resize(900, BarChart::chartHeight);
    QCOMPARE(whole->geometryAt(whole->size()).gridlineLabels.back().text, QStringLiteral("Rs 1,500"));
  }

  void chartScale_data() {
    QTest::addColumn<double>("largest");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("lines");
    // A chart without values still gets a step of 1, so nothing is divided by zero, and no lines
    // above the base.
    QTest::newRow("nothing") << 0.0 << 1.0 << 0;
    QTest::newRow("below one") << 0.4 << 1.0 << 1;
    // At most four lines are drawn. Steps of 2 would need five to reach 9, and 2.5 is not a whole
    // step, so 5 is next and two lines reach 10.
    QTest::newRow("a few") << 9.0 << 5.0 << 2;
    QTest::newRow("exactly three steps") << 3000.0 << 1000.0 << 3;
    QTest::newRow("exactly four steps") << 4000.0 << 1000.0 << 4;
    // 4,100 would need a fifth line in steps of 1,000, so the step doubles and three lines reach
    // 6,000.
    QTest::newRow("just over four steps") << 4100.0 << 2000.0 << 3;
    // Sums of money in doubles can end a hair above the round figure. Plain rounding up would add
    // a fourth line for it.
    QTest::newRow("a rounding error over") << 3000.0000000001 << 1000.0 << 3;
    // Steps of 20,000 would need five lines, while 25,000 reaches 100,000 in four.
    QTest::newRow("quarter steps") << 87654.0 << 25000.0 << 4;
    QTest::newRow("five thousands") << 10500.0 << 5000.0 << 3;
    QTest::newRow("millions") << 1000000.0 << 250000.0 << 4;
  }
  void chartScale() {
    QFETCH(double, largest);
    // The :: picks the free function, which this slot's own name hides.
    const ChartScale scale = ::chartScale(largest);
    QTEST(scale.step, "step");
    QTEST(scale.lines, "lines");
  }

  void seriesColoursStandOut_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void seriesColoursStandOut() {
    QFETCH(bool, dark);
    const QPalette palette = Theme::palette(dark);
    const QColor billed = Theme::seriesColour(palette, 0), collected = Theme::seriesColour(palette, 1);
    // 3 to 1 is the least contrast WCAG asks of graphics such as bars, lower than what it asks of
    // body text.
    QVERIFY(contrast(billed, palette.color(QPalette::Base)) >= 3);
    QVERIFY(contrast(collected, palette.color(QPalette::Base)) >= 3);
    QVERIFY(billed != collected);
  }

  void alertRows_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("more");
    QTest::newRow("none") << 0 << 0 << QString();
    QTest::newRow("eight") << 8 << 8 << QString();
    // An alert shows at most eight rows, so eleven leave 3 for the line below. Exactly eight, in
    // the row above, must not produce that line.
    QTest::newRow("eleven") << 11 << 8 << QStringLiteral("and 3 more");
  }
  void alertRows() {
    QFETCH(int, records);
    QFETCH(int, shown);
    QFETCH(QString, more);
    Workshop w(testProduct(4));
    w.addVehicles(records);
    QCOMPARE(w.part<QLabel>(QStringLiteral("alert:0:title"))->text(), QStringLiteral("Every vehicle"));
    auto *empty = w.part<QLabel>(QStringLiteral("alert:0:empty"));
    auto *list = w.part<RecordListView>(QStringLiteral("alert:0:rows"));
    auto *moreLine = w.part<QPushButton>(QStringLiteral("alert:0:more"));
    // With no records the empty text stands in place of the list, so list may be null here and is
    // then counted as 0 rows.
    QCOMPARE(empty != nullptr, records == 0);
    if (empty) QCOMPARE(empty->text(), QStringLiteral("No vehicle yet."));
    QCOMPARE(list ? list->model()->rowCount() : 0, shown);
    QCOMPARE(moreLine ? moreLine->text() : QString(), more);
  }

  void rowOpensTheDetail() {
    Workshop w(testProduct(4));
    w.addVehicles(3);
    auto *list = w.part<RecordListView>(QStringLiteral("alert:0:rows"));
    list->setFocus();
    // Row 1 is the second vehicle, REG-1, because the test alert keeps stored order. Choosing a
    // row other than the first shows that the current row is opened and not simply the top one.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(w.shell().openPages().size(), std::size_t(1));
    auto *page = qobject_cast<RecordDetailScreen *>(w.shell().openPages().back().data());
    QVERIFY(page);
    QVERIFY(page->topBar()->title().endsWith(QStringLiteral("REG-1")));
  }

  // A tile opens what its figure counts over the dashboard: the job cards ready for pickup as the
  // job-card list with its filter set, the money billed as the report that sums it, the balances
  // owed as exactly the job cards owing; Back returns to the dashboard.
  void tileOpensWhatItCounts_data() {
    QTest::addColumn<int>("tile");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("rows");
    // Rows are in the order the list shows them, JC-0002 ahead of JC-0001 although it was stored
    // later. JC-0003 is in progress and must be filtered out.
    QTest::newRow("filter tile") << 1 << "recordListPage" << "Job cards" << QStringList{"JC-0002", "JC-0001"};
    QTest::newRow("money tile") << 2 << "reportView" << "Workshop sales last 30 days"
                                << QStringList{"JC-0001", "JC-0002", "JC-0003"};
    // JC-0002 is absent because a card that bills nothing owes nothing, JC-0001 because its
    // payment covers it.
    QTest::newRow("records tile") << 4 << "recordRowsPage" << "Unpaid balances" << QStringList{"JC-0003"};
  }
  void tileOpensWhatItCounts() {
    QFETCH(int, tile);
    QFETCH(QString, page);
    QFETCH(QString, title);
    QFETCH(QStringList, rows);
    Workshop w;
    w.put(threeJobs());
    DashboardTileCard *card = w.dashboard()->tileGrid()->tiles()[std::size_t(tile)];
    QTest::mouseClick(card, Qt::LeftButton, Qt::NoModifier, card->rect().center());
    QCOMPARE(w.shell().openPages().size(), std::size_t(1));
    QWidget *opened = w.shell().openPages().back();
    QCOMPARE(opened->objectName(), page);
    QCOMPARE(opened->findChild<PageTopBar *>()->title(), title);
    QStringList shown;
    // The money tile opens a report and the others a list view, so the job card numbers are
    // gathered in two ways.
    if (auto *report = qobject_cast<ReportView *>(opened)) {
      // Column 1 of this report holds the job card's number as text; std::get throws if the cell
      // is of another kind.
      for (const auto &row : report->result().rows) shown << std::get<QString>(row[1]);
      // The report's own order is not under test, so its numbers are sorted to match the expected
      // row. The lists are compared in the order shown.
      shown.sort();
    } else {
      auto *list = opened->findChild<RecordListView *>();
      for (int i = 0; i < list->model()->rowCount(); ++i) shown << list->model()->index(i, 0).data().toString();
    }
    QCOMPARE(shown, rows);
    if (auto *listPage = qobject_cast<RecordListPage *>(opened)) {
      // The filter must be set both in the list and in the box the user sees, or the box would
      // name another choice than the rows below it.
      QCOMPARE(listPage->list()->filter(), QStringLiteral("Ready for pickup"));
      QCOMPARE(listPage->list()->filterBox()->currentText(), QStringLiteral("Ready for pickup"));
    }
    opened->findChild<PageTopBar *>()->backButton()->click();
    QTRY_VERIFY(w.shell().openPages().empty());
    QVERIFY(w.dashboard() && w.dashboard()->isVisible());
  }

  // A tile that opens something is a button for the keyboard and screen readers; one that only
  // shows a figure is no Tab stop.
  void tileByKeyboard_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("enter") << int(Qt::Key_Return);
    QTest::newRow("space") << int(Qt::Key_Space);
  }
  void tileByKeyboard() {
    QFETCH(int, key);
    ProductDefinition product = workshopDefinition();
    // The first tile loses its target before the window is made, which gives one tile that only
    // shows a figure next to one that opens something.
    product.dashboardTiles[0].opens.reset();
    Workshop w(std::move(product));
    w.put(threeJobs());
    // A reference to the grid's own tiles, taken after the records are in so that it shows the
    // finished figures.
    const auto &tiles = w.dashboard()->tileGrid()->tiles();
    QCOMPARE(tiles[0]->focusPolicy(), Qt::NoFocus);
    QCOMPARE(QAccessible::queryAccessibleInterface(tiles[0])->role(), QAccessible::StaticText);
    // Label and figure are read out together. The 3 is the number of job cards, two ready and one
    // in progress, although they share one vehicle.
    QCOMPARE(QAccessible::queryAccessibleInterface(tiles[0])->text(QAccessible::Name),
             QStringLiteral("Cars in the workshop: 3"));
    DashboardTileCard *ready = tiles[1];
    QCOMPARE(ready->focusPolicy(), Qt::StrongFocus);
    QAccessibleInterface *readOut = QAccessible::queryAccessibleInterface(ready);
    QCOMPARE(readOut->role(), QAccessible::Button);
    QCOMPARE(readOut->text(QAccessible::Name), QStringLiteral("Ready for pickup: 2"));
    // Focus arrives as it would from the Tab key, and then the key under test alone must open the
    // page.
    ready->setFocus(Qt::TabFocusReason);
    QTest::keyClick(ready, Qt::Key(key));
    QTRY_COMPARE(w.shell().openPages().size(), std::size_t(1));
    QCOMPARE(w.shell().openPages().back()->objectName(), QStringLiteral("recordListPage"));
  }

  // "and N more" opens every record the alert selects (exactly those rows, or the table's list
  // when the alert names one), over the dashboard.
  void moreOpensTheWholeAlert_data() {
    QTest::addColumn<bool>("namesAList");
    QTest::addColumn<QString>("page");
    QTest::newRow("the alert's rows") << false << "recordRowsPage";
    QTest::newRow("the table's list") << true << "recordListPage";
  }
  void moreOpensTheWholeAlert() {
    QFETCH(bool, namesAList);
    QFETCH(QString, page);
    ProductDefinition product = testProduct(4);
    // With a target named, the button opens the full table's list instead of the rows the alert
    // selected, and the title follows: Vehicles, not Every vehicle.
    if (namesAList) product.dashboardAlerts[0].opens = DashboardTarget::list("vehicles");
    Workshop w(std::move(product));
    // Eleven is over the limit of eight, without which there would be no button to press.
    w.addVehicles(11);
    w.part<QPushButton>(QStringLiteral("alert:0:more"))->click();
    QCOMPARE(w.shell().openPages().size(), std::size_t(1));
    QWidget *opened = w.shell().openPages().back();
    QCOMPARE(opened->objectName(), page);
    QCOMPARE(opened->findChild<PageTopBar *>()->title(), namesAList ? QStringLiteral("Vehicles") : QStringLiteral("Every vehicle"));
    auto *list = opened->findChild<RecordListView *>();
    // All eleven, the eight already on the dashboard among them, and not just the three that were
    // left out.
    QCOMPARE(list->model()->rowCount(), 11);
    // The rows open their records, and Back comes back through each page.
    list->setFocus();
    // The last row is one the dashboard itself did not show.
    list->setCurrentIndex(list->model()->index(10, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(w.shell().openPages().size(), std::size_t(2));
    // The detail page lies over the list, so its Back uncovers the list first, and the list's own
    // Back then leads to the dashboard.
    qobject_cast<RecordDetailScreen *>(w.shell().openPages().back().data())->topBar()->backButton()->click();
    QTRY_COMPARE(w.shell().openPages().size(), std::size_t(1));
    opened->findChild<PageTopBar *>()->backButton()->click();
    QTRY_VERIFY(w.shell().openPages().empty());
  }

  // Exactly the alert's rows follow the store: when none is left the page says so.
  void rowsPageFollowsTheStore() {
    Workshop w(testProduct(4));
    // Nine is one more than the alert shows, just enough for the button to appear.
    w.addVehicles(9);
    w.part<QPushButton>(QStringLiteral("alert:0:more"))->click();
    auto *opened = qobject_cast<RecordRowsPage *>(w.shell().openPages().back().data());
    QVERIFY(opened && opened->rows()->isVisible());
    RecordBatch none;
    // Replacing the table with an empty set removes all nine vehicles in one change while the page
    // is open.
    none.replaceTables["vehicles"] = {};
    runTask(w.store.applyChange(std::move(none)));
    QTRY_VERIFY(opened->emptyText()->isVisible());
    QCOMPARE(opened->emptyText()->text(), QStringLiteral("No vehicle yet."));
  }
};

// Widgets need a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(DashboardTest)
#include "dashboard_test.moc"
