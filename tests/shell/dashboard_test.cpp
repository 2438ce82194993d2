// The dashboard: the welcome block and its two buttons, the tile grid's columns by width, and the
// alert lists with their limit, their count of the rest, their empty text and rows that open.

#include "gui_fixture.h"
#include "dashboard_screen.h"
#include "fake_print_service.h"
#include "fake_save_file_service.h"
#include "page_top_bar.h"
#include "record_detail_screen.h"
#include "record_list_view.h"
#include "record_store.h"
#include "root_view.h"
#include "shell_screen.h"
#include "tile_grid.h"
#include "workshop.h"

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <set>

namespace {

// The workshop with its tiles cut to tileCount and, in place of its alerts, one that lists every
// vehicle in stored order.
ProductDefinition testProduct(int tileCount) {
  ProductDefinition product = workshopDefinition();
  product.dashboardTiles.resize(std::size_t(tileCount));
  product.dashboardAlerts = {DashboardAlert{QStringLiteral("Every vehicle"), QStringLiteral("No vehicle yet."),
                                            [](const RecordData &data) {
                                              std::vector<const Record *> rows;
                                              for (const Record &r : data.allRecords("vehicles")) rows.push_back(&r);
                                              return rows;
                                            }}};
  return product;
}

struct Workshop : guifixture::StoreWindow {
  explicit Workshop(ProductDefinition definition = workshopDefinition())
      : StoreWindow(std::move(definition), QSize(1300, 900)) {}

  void addVehicles(int count) {
    RecordBatch batch;
    for (int i = 0; i < count; ++i)
      batch.put.push_back(Record{"vehicles", "v" + std::to_string(i),
                                 Json{{"reg", "REG-" + std::to_string(i)}, {"owner", "Owner"}}});
    RecordStore::ChangeOptions asStored;
    asStored.local = false;
    QCoro::waitFor(store.applyChange(std::move(batch), asStored));
  }

  DashboardScreen *dashboard() { return qobject_cast<DashboardScreen *>(shell().currentPage()); }
  template <typename T> T *part(const QString &name) { return dashboard()->findChild<T *>(name); }
};

} // namespace

class DashboardTest : public QObject {
  Q_OBJECT

private slots:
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
    QVERIFY(!w.part<QWidget>(QStringLiteral("welcome")));
    // Deleting every record brings it back.
    QCoro::waitFor(w.store.deleteRecord(*w.store.data().findRecord("vehicles", "v0")));
    QVERIFY(w.part<QWidget>(QStringLiteral("welcome")));
  }

  void startOpensTheFirstTable() {
    Workshop w;
    w.part<QPushButton>(QStringLiteral("startOwnRecords"))->click();
    QCOMPARE(w.shell().selectedSection(), 1);
    QVERIFY(w.store.data().allRecords("jobs").empty());
  }

  void sampleDataFillsTheDashboard() {
    Workshop w;
    w.part<QPushButton>(QStringLiteral("trySampleData"))->click();
    QTRY_VERIFY(!w.store.data().allRecords("jobs").empty());
    QTRY_VERIFY(!w.part<QWidget>(QStringLiteral("welcome")));
    TileGrid *grid = w.dashboard()->tileGrid();
    QCOMPARE(grid->tiles().size(), std::size_t(5));
    QCOMPARE(grid->tiles().front()->label(), QStringLiteral("Cars in the workshop"));
    QVERIFY(grid->tiles().front()->value().toInt() > 0);
  }

  void gridColumns_data() {
    QTest::addColumn<int>("tiles");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("rows");
    QTest::newRow("five wide") << 5 << 1000 << 3 << 2;
    QTest::newRow("four wide") << 4 << 1000 << 4 << 1;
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
    DashboardScreen screen(w.shell(), [](int) {});
    screen.resize(width + 2 * 20, 2000); // the page margins taken off leave the grid its width
    screen.show();
    TileGrid *grid = screen.tileGrid();
    QTRY_COMPARE(grid->width(), width);
    std::set<int> xs, ys;
    for (DashboardTileCard *tile : grid->tiles()) {
      xs.insert(tile->x());
      ys.insert(tile->y());
      QCOMPARE(tile->width(), (width - 8 * (columns - 1)) / columns);
    }
    QCOMPARE(int(xs.size()), columns);
    QCOMPARE(int(ys.size()), rows);
  }

  void alertRows_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("more");
    QTest::newRow("none") << 0 << 0 << QString();
    QTest::newRow("eight") << 8 << 8 << QString();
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
    auto *moreLine = w.part<QLabel>(QStringLiteral("alert:0:more"));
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
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(w.shell().openPages().size(), std::size_t(1));
    auto *page = qobject_cast<RecordDetailScreen *>(w.shell().openPages().back().data());
    QVERIFY(page);
    QVERIFY(page->topBar()->title().endsWith(QStringLiteral("REG-1")));
  }
};

QTEST_MAIN(DashboardTest)
#include "dashboard_test.moc"
