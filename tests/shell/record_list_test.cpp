// The record list: its model following the store without resets, search and filter from the
// toolbar, the two empty states, the selected row and the rows in view kept through changes,
// opening a row, the toolbar's texts and keys, the export, and how rows are measured, mirrored and
// read by screen readers.

#include "run_task.h"
#include "gui_fixture.h"
#include "assets.h"
#include "csv_export.h"
#include "empty_state.h"
#include "fake_print_service.h"
#include "fake_save_file_service.h"
#include "list_rows.h"
#include "message_bar.h"
#include "program.h"
#include "record_detail_screen.h"
#include "record_list_model.h"
#include "record_list_screen.h"
#include "record_list_view.h"
#include "record_row_delegate.h"
#include "record_store.h"
#include "root_view.h"
#include "theme.h"
#include "translate.h"
#include "values.h"
#include "workshop.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <random>

namespace {

// Parses the values from JSON text, so a call site can show a whole record on one line. Ids are
// given by the tests, which lets them name the same record again after a change.
Record record(std::string table, std::string id, const char *values) {
  return Record{std::move(table), std::move(id), Json::parse(values)};
}

// Builds a job card without a number. The titles JC-0001 and up that the tests expect come from
// saving it, in entry order, so the order of jobs in a batch decides which title each gets.
Record job(std::string id, const char *vehicle, const char *status, const char *date) {
  Record r{"jobs", std::move(id), Json::object()};
  r.values["vehicle"] = vehicle;
  r.values["date"] = date;
  r.values["complaint"] = "Brake noise";
  r.values["status"] = status;
  return r;
}

// One window over a workshop on its own empty data folder.
struct Workshop {
  // The window is shown before the store has loaded, then the load runs to its end, so a test
  // starts with a loaded, empty store. The root is already built when this body runs, because its
  // default member initialiser comes before it.
  explicit Workshop(int width = 1000, int height = 700, const ProductDefinition &product = workshopDefinition())
      : store(product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), dir.path())) {
    root.resize(width, height);
    root.show();
    runTask(store.load());
  }

  // Two vehicles, a mechanic and four job cards numbered JC-0001 to JC-0004 in entry order, whose
  // statuses differ only in case and spacing; the first has a part, so its total shows in its row.
  void seed() {
    // The total of this job is 2000 labour plus two pads at 1750, so 5500, which its row shows as
    // 5,500. The search test relies on that figure, so labour and the part below have to change
    // together with it.
    Record first = job("j1", "v1", "Ready for pickup", "2025-03-01");
    first.values["mechanic"] = "m1";
    first.values["labour"] = 2000;
    // Everything goes in as one batch, the records referred to next to those referring to them.
    // Vehicle v1 gets j1 and j3, v2 gets j2 and j4; expected rows in many tests follow from this
    // split.
    put({record("vehicles", "v1", R"({"reg":"LEA-4512","owner":"Sana Mirza","model":"Civic"})"),
         record("vehicles", "v2", R"({"reg":"KHI-0077","owner":"Bilal Khan"})"),
         record("mechanics", "m1", R"({"name":"Imran"})"), first,
         job("j2", "v2", "ready for pickup", "2025-03-02"), job("j3", "v1", "Ready for pickup ", "2025-03-03"),
         job("j4", "v2", "In progress", "2025-03-04"),
         record("parts", "p1", R"({"job":"j1","item":"Pads","qty":2,"price":1750})")});
  }

  // Applies all records as one change to the store, so a model listening to it sees a single step
  // however many records are given.
  void put(std::vector<Record> records) {
    RecordBatch batch;
    batch.put = std::move(records);
    runTask(store.applyChange(std::move(batch)));
  }
  // Works on a copy, so the stored record stays as it was until the save replaces it. The record
  // must exist: the result of the lookup is dereferenced without a check.
  void edit(const char *table, const char *id, const char *key, Json value) {
    Record r = *store.data().findRecord(table, id);
    r.values[key] = std::move(value);
    runTask(store.saveRecord(std::move(r)));
  }
  // The record must exist, as for an edit. Deleting a vehicle takes its job cards along, which the
  // tests use to remove several rows at once or to empty the jobs table.
  void remove(const char *table, const std::string &id) {
    runTask(store.deleteRecord(*store.data().findRecord(table, id)));
  }

  ShellScreen &shell() { return *root.shell(); }
  // Finds the section by its key, "table:" followed by the table's key, and opens it by position.
  // The result is null when the page then shown is not a record list, so a test that passes a
  // wrong key gets null or whatever list was open before.
  RecordListScreen *openList(const std::string &tableKey) {
    for (std::size_t i = 0; i < shell().sections().size(); ++i)
      if (shell().sections()[i].key == "table:" + tableKey) shell().openSection(int(i));
    // Lets pending layout and paint events run, so sizes and positions read by the caller are
    // those of the shown page.
    QCoreApplication::processEvents();
    return qobject_cast<RecordListScreen *>(shell().currentPage());
  }
  // Needed by tests that ask the application for its focus widget: keyboard focus is reported only
  // while a window is active.
  void activate() {
    root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&root));
  }

  // Order matters from here on: the store opens its files in this folder, and the root refers to
  // the store and both fakes. Members are built top to bottom and destroyed bottom to top, so the
  // window goes first and the folder last.
  QTemporaryDir dir;
  RecordStore store;
  FakeSaveFileService saveFile;
  FakePrintService print;
  RootView root{store, nullptr, ShellServices{&print, &saveFile}};
};

// Returns a reference into the product definition, not a copy. Tests capture it by reference in
// the row sources they hand to models.
const TableDefinition &table(const char *key) { return workshopDefinition().tableByKey(key); }

// Reads one role of every row, top to bottom. Asking for a role also makes the model produce its
// text, so a test can call this just to have all texts made before a change.
QStringList column(const QAbstractItemModel &model, int role) {
  QStringList out;
  for (int row = 0; row < model.rowCount(); ++row) out << model.index(row, 0).data(role).toString();
  return out;
}

// Keeps the order of the records, so comparing with a model's id column checks both which rows
// there are and where they stand. No pointer may be null.
QStringList ids(const std::vector<const Record *> &records) {
  QStringList out;
  for (const Record *r : records) out << QString::fromStdString(r->id);
  return out;
}

// Counts rows rather than signals, so it does not matter how the model groups them. Arguments 1
// and 2 of the signal are the first and last row, both included: a signal for rows 3 to 4 adds 4 -
// 3 + 1 = 2, and two signals for one row each also give 2.
int rowsIn(const QSignalSpy &spy) {
  int rows = 0;
  for (const auto &signal : spy) rows += signal.at(2).toInt() - signal.at(1).toInt() + 1;
  return rows;
}

// How many row texts were made: the one computed column of the counting product counts its calls.
int made = 0;

// A product with one table, one text field and one computed column. It is a static built on first
// use, so the reference stays valid for any store or window made from it.
const ProductDefinition &countingProduct() {
  static const ProductDefinition product = [] {
    ProductDefinition p;
    p.id = "counting";
    p.name = QStringLiteral("Counting");
    TableDefinition items;
    items.key = "items";
    items.pluralLabel = QStringLiteral("Items");
    items.singularLabel = QStringLiteral("Item");
    items.icon = QStringLiteral("gear");
    items.titleField = "name";
    items.fields = {makeField("name", "Name", FieldType::Text)};
    items.computedColumns = {ComputedColumn{QStringLiteral("Made"),
                                            [](const Record &, const RecordData &) -> Cell {
                                              // The counter is a global because the test resets
                                              // and reads it from outside, while this function is
                                              // called by the code under test. It counts calls, so
                                              // a row whose text is made twice counts twice.
                                              ++made;
                                              return QStringLiteral("yes");
                                            },
                                            true, false, {}}};
    p.tables = {std::move(items)};
    return p;
  }();
  return product;
}

// Probes the topmost pixel line in the middle of the viewport, so it also finds a row that is
// partly scrolled out above. The index is invalid if no row is there.
QModelIndex topRow(const RecordListView *view) { return view->indexAt(QPoint(view->viewport()->width() / 2, 0)); }

} // namespace

// Each slot is a test, run once for every row of its _data partner if it has one. Each run builds
// its own Workshop, so records and windows are not shared; only the installed translation and the
// call counter outlive a run.
class RecordListTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    guifixture::prepareApplication();
  }

  // Runs after each data row, also after a failed one. A test may install its own translation for
  // the whole process, and without this step the texts expected by later tests would be affected
  // by it.
  void cleanup() {
    guifixture::plainTranslate();
  }

  // The numbers count rows of the jobs list. An edit that leaves the list's members alone expects
  // zero in all three columns: its new texts must arrive without rows being inserted, removed or
  // reset. Only reading the data again may reset the model.
  void modelFollowsTheStore_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("inserted");
    QTest::addColumn<int>("removed");
    QTest::addColumn<int>("resets");
    QTest::newRow("job card added") << "add" << 1 << 0 << 0;
    QTest::newRow("job card edited") << "edit" << 0 << 0 << 0;
    QTest::newRow("vehicle renamed: its job cards' rows show it") << "rename" << 0 << 0 << 0;
    QTest::newRow("part added: a total changes") << "part" << 0 << 0 << 0;
    // Two rows go because v2 has the job cards j2 and j4. Newest first they stand at rows 0 and 2,
    // so they are not neighbours.
    QTest::newRow("vehicle deleted with its job cards") << "delete" << 0 << 2 << 0;
    QTest::newRow("data read again") << "reload" << 0 << 0 << 1;
  }
  // Changes the store under a live model, then compares the model with a fresh query of the same
  // data. The texts are made beforehand, the spies attached after that, so only the effect of the
  // one change is counted.
  void modelFollowsTheStore() {
    QFETCH(QString, change);
    QFETCH(int, inserted);
    QFETCH(int, removed);
    QFETCH(int, resets);
    Workshop w;
    w.seed();
    const TableDefinition &jobs = table("jobs");
    RecordListModel model(w.store, [&jobs](const RecordData &data) { return listRecords(data, jobs, {}, {}); });
    // Checks the model's own consistency at each signal, such as row counts matching the announced
    // inserts and removes, and reports a breach as a failure of this test.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Every row's texts made once, so texts kept from before the change would show.
    column(model, RecordListModel::SubtitleRole);
    column(model, Qt::AccessibleDescriptionRole);
    QSignalSpy insertedSpy(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removedSpy(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);

    if (change == "add") w.put({job("j5", "v1", "In progress", "2025-03-05")});
    if (change == "edit") w.edit("jobs", "j2", "status", "In progress");
    // The change is in another table than the one listed. Job card rows show the vehicle's
    // registration, so they have to be refreshed although no job card was saved.
    if (change == "rename") w.edit("vehicles", "v1", "reg", "LEA-9999");
    if (change == "part") w.put({record("parts", "p2", R"({"job":"j3","item":"Filter","qty":1,"price":900})")});
    if (change == "delete") w.remove("vehicles", "v2");
    if (change == "reload") runTask(w.store.load());

    QCOMPARE(rowsIn(insertedSpy), inserted);
    QCOMPARE(rowsIn(removedSpy), removed);
    QCOMPARE(resetSpy.count(), resets);
    const RecordData &data = w.store.data();
    // The expected rows come from the same query the model was given, run again on the changed
    // data, so this catches a model that kept an outdated order or selection of rows.
    QCOMPARE(column(model, RecordListModel::RecordIdRole), ids(listRecords(data, jobs, {}, {})));
    // Each text is computed anew from the data and compared with what the model answers, so a
    // cached text that survived the change fails here. Every job card in this test has a status,
    // which is why the badge can be dereferenced.
    for (int row = 0; row < model.rowCount(); ++row) {
      const Record *r = data.findRecord("jobs", model.key(row).id);
      const QModelIndex index = model.index(row);
      QCOMPARE(index.data(Qt::DisplayRole).toString(), recordTitle(data, r));
      QCOMPARE(index.data(RecordListModel::SubtitleRole).toString(),
               joinIsolated(rowSubtitle(data, jobs, *r), QStringLiteral(" \u00b7 ")));
      QCOMPARE(index.data(RecordListModel::BadgeLabelRole).toString(), recordBadge(data, jobs, *r)->label);
    }
    // The loop above compares two results of the same functions. This line adds a fixed
    // expectation: the new registration itself must be visible in the row of j1.
    if (change == "rename") QVERIFY(model.index(model.indexOf({"jobs", "j1"}).row()).data(RecordListModel::SubtitleRole).toString().contains("LEA-9999"));
  }

  // Whatever order a source answers in, the rows reach it by inserts, removes and moves, and every
  // row kept stays the same record for the views that hold it.
  void rowsReachAnyOrder_data() {
    QTest::addColumn<QList<int>>("before");
    QTest::addColumn<QList<int>>("after");
    QTest::addColumn<bool>("keepsEveryRow");
    // The end is not included: range(1, 10) gives 1 to 9, so adding 0 behind it makes the case
    // where the first row moves to the end.
    auto range = [](int from, int to) {
      QList<int> out;
      for (int i = from; i < to; ++i) out << i;
      return out;
    };
    QList<int> reversed = range(0, 20);
    std::reverse(reversed.begin(), reversed.end());
    QList<int> shuffled = range(0, 150);
    // A fixed seed makes the shuffle the same on each run of a given build, so a failure can be
    // repeated.
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    QTest::newRow("reversed") << range(0, 20) << reversed << true;
    QTest::newRow("last to first") << range(0, 10) << (QList<int>{9} + range(0, 9)) << true;
    QTest::newRow("first to last") << range(0, 10) << (range(1, 10) + QList<int>{0}) << true;
    // Here 1 and 4 go, 10 to 13 come, and 0, 2, 3 and 5 keep their order among themselves, so
    // inserts and removes alone are enough.
    QTest::newRow("some go, some come, between kept ones")
        << QList<int>{0, 1, 2, 3, 4, 5} << QList<int>{10, 0, 2, 11, 12, 3, 5, 13} << true;
    // Here 2 goes, 20 and 21 come, and the kept rows turn from 0, 1, 3 into 3, 1, 0, so moves have
    // to work together with inserts and removes.
    QTest::newRow("kept ones also swap") << QList<int>{0, 1, 2, 3} << QList<int>{20, 3, 1, 21, 0} << true;
    QTest::newRow("all new") << range(0, 5) << range(5, 12) << true;
    QTest::newRow("from nothing") << QList<int>{} << range(0, 4) << true;
    QTest::newRow("to nothing") << range(0, 4) << QList<int>{} << true;
    // The first place of a repeated record counts: 1, 0, 1, 2 is listed as 1, 0, 2.
    QTest::newRow("a record twice is listed once") << QList<int>{0, 1} << QList<int>{1, 0, 1, 2} << true;
    // With this many rows out of place the model may drop a row and insert it again, so held
    // indexes may become invalid. The final order and the absence of a reset are still required.
    QTest::newRow("shuffled beyond the move limit") << range(0, 150) << shuffled << false;
  }
  // Drives the model with a source whose answer the test can swap at will. Persistent indexes
  // taken before the swap play the part of a view's selection and show whether each kept row was
  // moved or was dropped and added again.
  void rowsReachAnyOrder() {
    QFETCH(QList<int>, before);
    QFETCH(QList<int>, after);
    QFETCH(bool, keepsEveryRow);
    Workshop w;
    std::vector<Record> mechanics;
    // Enough records for every number used in the data rows, the highest being 149, so the lookup
    // in the source below does not come back null.
    for (int i = 0; i < 160; ++i) {
      const std::string n = std::to_string(i);
      mechanics.push_back(record("mechanics", "m" + n, ("{\"name\":\"Mechanic " + n + "\"}").c_str()));
    }
    w.put(std::move(mechanics));
    QList<int> wanted = before;
    // The list of numbers is captured by reference: assigning to it later changes the source's
    // answer without touching the store.
    RecordListModel model(w.store, [&wanted](const RecordData &data) {
      std::vector<const Record *> rows;
      for (int i : wanted) rows.push_back(data.findRecord("mechanics", "m" + std::to_string(i)));
      return rows;
    });
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::vector<std::pair<QPersistentModelIndex, std::string>> held;
    for (int row = 0; row < model.rowCount(); ++row) held.emplace_back(model.index(row), model.key(row).id);
    QSignalSpy resetSpy(&model, &QAbstractItemModel::modelReset);

    wanted = after;
    // The store has not changed and so announces nothing; the model has to be told to ask its
    // source again.
    model.refresh();

    // The wanted order with repeats left out, each record at its first place.
    QStringList expected;
    for (int i : after)
      if (!expected.contains(QStringLiteral("m%1").arg(i))) expected << QStringLiteral("m%1").arg(i);
    QCOMPARE(column(model, RecordListModel::RecordIdRole), expected);
    QCOMPARE(resetSpy.count(), 0);
    for (const auto &[index, id] : held) {
      const bool kept = expected.contains(QString::fromStdString(id));
      // Checked both ways: a kept record's index must still be valid, and that of a record no
      // longer listed must not be.
      if (keepsEveryRow) QCOMPARE(index.isValid(), kept);
      // Holds for the shuffled case too: an index may be lost there, but one that is still valid
      // must point at its own record, never at another that took its row.
      if (index.isValid()) QCOMPARE(model.key(index.row()).id, id);
    }
  }

  // Titles are listed newest first. In the seeded data v1 belongs to JC-0001 and JC-0003, v2 to
  // JC-0002 and JC-0004, which gives the expected lists for a search by registration or owner.
  void searchAndFilter_data() {
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QStringList>("titles");
    const QStringList all{"JC-0004", "JC-0003", "JC-0002", "JC-0001"};
    QTest::newRow("nothing asked: newest first") << "" << "" << all;
    QTest::newRow("number prefix in lower case") << "jc-00" << "" << all;
    QTest::newRow("a registration finds its job cards") << "lea-4512" << "" << QStringList{"JC-0003", "JC-0001"};
    QTest::newRow("an owner finds the job cards of her vehicle") << "sana" << "" << QStringList{"JC-0003", "JC-0001"};
    QTest::newRow("a total only a computed column shows") << "5,500" << "" << QStringList{};
    QTest::newRow("search is not trimmed") << " jc-0001" << "" << QStringList{};
    // The other two similar statuses are "ready for pickup" in lower case and "Ready for pickup "
    // with a space at its end; neither equals the chosen value, so only JC-0001 remains.
    QTest::newRow("filter compares exactly") << "" << "Ready for pickup" << QStringList{"JC-0001"};
    // The search alone would leave JC-0004 and JC-0002, and only the first of them is in progress:
    // a row has to pass both.
    QTest::newRow("filter and search together") << "khi" << "In progress" << QStringList{"JC-0004"};
  }
  void searchAndFilter() {
    QFETCH(QString, search);
    QFETCH(QString, filter);
    QFETCH(QStringList, titles);
    Workshop w;
    w.seed();
    RecordListScreen *screen = w.openList("jobs");
    QVERIFY(screen);
    QAbstractItemModelTester tester(screen->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The total is shown in its row, so finding nothing means computed values are not searched.
    QVERIFY(column(*screen->model(), RecordListModel::SubtitleRole).join(' ').contains("5,500"));

    // Typed key by key, so the list is narrowed in steps while the model tester watches each one.
    QTest::keyClicks(screen->searchBox(), search);
    // Looks the option up by its stored value, not its shown text. The empty value belongs to the
    // entry for all records, and a value that is not offered gives -1.
    const int option = screen->filterBox()->findData(filter);
    QVERIFY(option >= 0);
    screen->filterBox()->setCurrentIndex(option);

    QCOMPARE(screen->search(), search);
    QCOMPARE(screen->filter(), filter);
    QCOMPARE(column(*screen->model(), Qt::DisplayRole), titles);
    QCOMPARE(screen->showsEmptyState(), titles.isEmpty());
  }

  // One state is for a table without records, the other for records that are all hidden by the
  // search or filter. The last row moves from the second to the first while the search text stays
  // in place.
  void emptyStates_data() {
    QTest::addColumn<bool>("seeded");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<bool>("deleteAll");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("hint");
    QTest::newRow("empty table") << false << "" << "" << false << "No job cards yet"
                                 << "Add your first one with the New button.";
    QTest::newRow("search matches nothing") << true << "zzz" << "" << false << "No matches" << "Try another search.";
    // "Cancelled" is offered as a choice, but no seeded job card has it.
    QTest::newRow("filter matches nothing") << true << "" << "Cancelled" << false << "No matches" << "Try another search.";
    QTest::newRow("last records deleted while nothing matches")
        << true << "zzz" << "" << true << "No job cards yet" << "Add your first one with the New button.";
  }
  void emptyStates() {
    QFETCH(bool, seeded);
    QFETCH(QString, search);
    QFETCH(QString, filter);
    QFETCH(bool, deleteAll);
    QFETCH(QString, title);
    QFETCH(QString, hint);
    Workshop w;
    if (seeded) w.seed();
    RecordListScreen *screen = w.openList("jobs");
    QCOMPARE(screen->showsEmptyState(), !seeded);
    screen->searchBox()->setText(search);
    screen->filterBox()->setCurrentIndex(screen->filterBox()->findData(filter));
    // Each seeded job card belongs to one of these two vehicles, so deleting both leaves the jobs
    // table empty.
    if (deleteAll) {
      w.remove("vehicles", "v1");
      w.remove("vehicles", "v2");
    }
    QVERIFY(screen->showsEmptyState());
    QVERIFY(screen->emptyState()->isVisible());
    QVERIFY(!screen->listView()->isVisible());
    QCOMPARE(screen->emptyState()->title(), title);
    QCOMPARE(screen->emptyState()->hint(), hint);

    // With nothing asked any more, the list must come back if there are records, and the empty
    // state must stay if there are none.
    screen->searchBox()->clear();
    screen->filterBox()->setCurrentIndex(0);
    QCOMPARE(screen->showsEmptyState(), !seeded || deleteAll);
  }

  void selectionAndPlaceKept_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("selected record saved") << "edit";
    QTest::newRow("record added above") << "add";
    QTest::newRow("record above deleted") << "delete";
    QTest::newRow("another table changed") << "other";
  }
  // Notes the top row, its exact pixel offset and a selected row near it, makes one change, and
  // expects all three unchanged. Rows are remembered by key, because a row number means another
  // record once something is added or removed above.
  void selectionAndPlaceKept() {
    QFETCH(QString, change);
    Workshop w;
    w.put({record("vehicles", "v1", R"({"reg":"LEA-4512","owner":"Sana Mirza"})")});
    std::vector<Record> jobs;
    for (int i = 0; i < 80; ++i) jobs.push_back(job("k" + std::to_string(i), "v1", "In progress", "2025-03-01"));
    w.put(std::move(jobs));
    RecordListScreen *screen = w.openList("jobs");
    RecordListView *view = screen->listView();
    RecordListModel *model = screen->model();
    // Scrolled to the middle, so there are rows out of view on both sides and a change above could
    // push the visible rows up or down.
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    const QModelIndex top = topRow(view);
    // Makes sure row 0, which one of the changes deletes, lies well above the view.
    QVERIFY(top.row() > 5);
    const RecordRowKey topKey = model->key(top.row());
    // Can be negative when the top row is partly scrolled out. Comparing it later shows a shift of
    // even one pixel, which comparing the row alone would miss.
    const int topY = view->visualRect(top).top();
    const RecordRowKey chosen = model->key(top.row() + 2);
    QVERIFY(view->selectKey(chosen));

    if (change == "edit") w.edit("jobs", chosen.id.c_str(), "status", "Ready for pickup");
    if (change == "add") w.put({job("new", "v1", "Checked in", "2025-03-02")});
    if (change == "delete") w.remove("jobs", model->key(0).id);
    if (change == "other") w.put({record("mechanics", "m1", R"({"name":"Imran"})")});
    QCoreApplication::processEvents();

    QCOMPARE(view->currentKey(), std::optional<RecordRowKey>(chosen));
    // The current row and the selection are separate things in Qt, so both are checked. Comparing
    // the whole list also rules out a second row left selected.
    QCOMPARE(view->selectionModel()->selectedIndexes(), QModelIndexList{model->indexOf(chosen)});
    const QModelIndex nowTop = topRow(view);
    QCOMPARE(model->key(nowTop.row()), topKey);
    QCOMPARE(view->visualRect(nowTop).top(), topY);
  }

  void rowReadByTitleAndBadge_data() {
    QTest::addColumn<QString>("tableKey");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");
    // JC-0004 has neither labour nor parts, so both amounts are zero. The badge is read first,
    // then the parts of the subtitle.
    QTest::newRow("job card with its badge")
        << "jobs" << "JC-0004" << QStringLiteral("In progress, KHI-0077, 04 Mar 2025, Total: Rs 0, Balance: Rs 0");
    // The two visits are the job cards j1 and j3. Without a badge the description starts directly
    // with the subtitle.
    QTest::newRow("vehicle without a badge") << "vehicles" << "LEA-4512" << QStringLiteral("Civic, Sana Mirza, Visits: 2");
  }
  void rowReadByTitleAndBadge() {
    QFETCH(QString, tableKey);
    QFETCH(QString, name);
    QFETCH(QString, description);
    Workshop w;
    w.seed();
    RecordListScreen *screen = w.openList(tableKey.toStdString());
    // Asks through Qt's accessibility interfaces, the way a screen reader does, rather than
    // reading the model's roles.
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(screen->listView());
    QVERIFY(list && list->tableInterface());
    QAccessibleInterface *cell = list->tableInterface()->cellAt(0, 0);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), name);
    QCOMPARE(cell->text(QAccessible::Description), description);
  }

  void rowOpensItsRecord_data() {
    QTest::addColumn<QString>("gesture");
    QTest::newRow("Enter") << "enter";
    QTest::newRow("Space") << "space";
    QTest::newRow("click") << "click";
  }
  // The second row, newest first, is JC-0003, whose id is j3. No page is open before the gesture,
  // so the one page found afterwards was opened by it, and exactly once.
  void rowOpensItsRecord() {
    QFETCH(QString, gesture);
    Workshop w;
    w.seed();
    RecordListScreen *screen = w.openList("jobs");
    RecordListView *view = screen->listView();
    const QModelIndex second = screen->model()->index(1);
    view->setFocus();
    view->setCurrentIndex(second);
    QVERIFY(w.shell().openPages().empty());

    if (gesture == "enter") QTest::keyClick(view, Qt::Key_Return);
    if (gesture == "space") QTest::keyClick(view, Qt::Key_Space);
    // One click opens, as a tap does.
    if (gesture == "click") QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());

    QCOMPARE(w.shell().openPages().size(), std::size_t(1));
    auto *detail = qobject_cast<RecordDetailScreen *>(w.shell().openPages().back().data());
    QVERIFY(detail);
    QCOMPARE(detail->recordId(), std::string("j3"));
  }

  void toolbarTexts_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("prefix");
    QTest::newRow("as built") << "" << "";
    QTest::newRow("language chosen, store notifies") << "notify" << "DE:";
    QTest::newRow("language change event") << "event" << "DE:";
  }
  // A language can reach the screen in two ways, by the store's announcement or by Qt's own event,
  // and each must be enough by itself. The installed translation only puts a prefix before each
  // text, so a text that was not translated again stands out.
  void toolbarTexts() {
    QFETCH(QString, language);
    QFETCH(QString, prefix);
    Workshop w;
    w.seed();
    RecordListScreen *screen = w.openList("jobs");
    if (!language.isEmpty()) {
      installTranslate([](const QString &text, const TranslateValues &values) {
        return QStringLiteral("DE:") + fillPlaceholders(text, values);
      });
      if (language == "notify") {
        w.store.announceLanguage();
      } else {
        QEvent event(QEvent::LanguageChange);
        QCoreApplication::sendEvent(screen, &event);
      }
    }
    // A table's name is translated first and then put in lower case within a sentence. With the
    // prefix this gives "DE:Search de:job cards", without it "Search job cards".
    const QString lower = prefix.toLower();
    QCOMPARE(screen->searchBox()->placeholderText(), prefix + "Search " + lower + "job cards");
    QCOMPARE(screen->searchBox()->accessibleName(), screen->searchBox()->placeholderText());
    QCOMPARE(screen->newButton()->text(), prefix + "New " + lower + "job card");
    QCOMPARE(screen->newButton()->accessibleName(), screen->newButton()->text());
    QCOMPARE(screen->moreButton()->toolTip(), prefix + "More");
    QCOMPARE(screen->moreButton()->accessibleName(), prefix + "More");
    QCOMPARE(screen->importAction()->text(), prefix + "Import from CSV or Excel");
    QVERIFY(screen->importAction()->isEnabled());
    QCOMPARE(screen->exportAction()->text(), prefix + "Export CSV");
    QCOMPARE(screen->listView()->accessibleName(), prefix + "Job cards");
    QCOMPARE(screen->moreButton()->menu()->actions(), (QList<QAction *>{screen->importAction(), screen->exportAction()}));

    QComboBox *filter = screen->filterBox();
    QCOMPARE(filter->accessibleName(), prefix + "Status");
    // The shown text of a choice follows the language while its stored value does not. The value
    // is what gets compared with the records, so translating it would make the filter match
    // nothing.
    QStringList texts, values;
    for (int i = 0; i < filter->count(); ++i) {
      texts << filter->itemText(i);
      values << filter->itemData(i).toString();
    }
    const QStringList options{"Checked in", "In progress", "Waiting for parts", "Ready for pickup", "Handed over", "Cancelled"};
    QStringList shown{prefix + "All"};
    for (const QString &o : options) shown << prefix + o;
    QCOMPARE(texts, shown);
    QCOMPARE(values, QStringList{""} + options);
    // Rows follow the language too.
    QCOMPARE(screen->model()->index(0).data(RecordListModel::BadgeLabelRole).toString(), prefix + "In progress");
  }

  // Without a choice field there is no filter box at all, neither hidden nor disabled, and the
  // accessor gives null; code that uses it has to allow for that.
  void tableWithoutChoiceHasNoFilter() {
    Workshop w;
    RecordListScreen *screen = w.openList("vehicles");
    QVERIFY(!screen->filterBox());
    QVERIFY(!screen->findChild<QComboBox *>());
    QCOMPARE(screen->emptyState()->title(), "No vehicles yet");
  }

  // Ctrl+F is sent to the list and Ctrl+N to the search box, so the shortcuts have to work from
  // either place, also while typing a search.
  void keysReachTheToolbar() {
    Workshop w;
    w.seed();
    w.activate();
    RecordListScreen *screen = w.openList("jobs");
    RecordListView *view = screen->listView();
    view->setFocus();
    QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), screen->searchBox());

    QTest::keyClick(screen->searchBox(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(w.shell().openPages().size(), std::size_t(1));
    // The class is checked by its name, so this test does not need the form's header.
    QVERIFY(w.shell().openPages().back()->inherits("FormScreen"));
  }

  void tabOrderFollowsTheToolbar() {
    Workshop w;
    w.seed();
    w.activate();
    RecordListScreen *screen = w.openList("jobs");
    screen->searchBox()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> visited;
    // Each Tab goes to the widget that has the focus at that moment, so the steps form one chain
    // that starts from the search box and ends in the list.
    for (int i = 0; i < 4; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget();
    }
    QCOMPARE(visited, (QList<QWidget *>{screen->filterBox(), screen->newButton(), screen->moreButton(), screen->listView()}));
  }

  void newButtonOpensAnEditor() {
    Workshop w;
    RecordListScreen *screen = w.openList("jobs");
    QTest::mouseClick(screen->newButton(), Qt::LeftButton);
    QCOMPARE(w.shell().openPages().size(), std::size_t(1));
    QVERIFY(w.shell().openPages().back()->inherits("FormScreen"));
  }

  void exportOffersTheWholeTable_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("saved") << false;
    QTest::newRow("cancelled") << true;
  }
  // Saved or cancelled, the same file is offered once and the message bar stays empty. The fake's
  // answer has to be set before the export is triggered.
  void exportOffersTheWholeTable() {
    QFETCH(bool, cancel);
    Workshop w;
    w.seed();
    w.saveFile.cancel = cancel;
    RecordListScreen *screen = w.openList("jobs");
    // What the list shows does not narrow the export.
    screen->searchBox()->setText("lea");
    screen->exportAction()->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(w.saveFile.offers.size(), std::size_t(1));
    QCOMPARE(w.saveFile.offers[0].suggestedName, "jobs.csv");
    // The search shows two of the four job cards, yet the bytes must equal the CSV of the whole
    // table.
    QCOMPARE(w.saveFile.offers[0].bytes, tableCsv(w.store.data(), table("jobs")).bytes);
    QCOMPARE(w.shell().messageBar()->message(), QString());
  }

  // Rows are as tall as their texts need, up to two title and four subtitle lines, and are
  // measured again at another width.
  void rowHeightsFollowTexts() {
    Workshop w(1300, 1000);
    // At 22 characters a time this makes 264, too long for two lines at this width. The doubled
    // text then shows whether the limit holds, since it must not make the row taller.
    const QString longTitle = QStringLiteral("Muhammad Abdul Rahman ").repeated(12);
    const QString longerTitle = longTitle.repeated(2);
    const QString longSubtitle = QStringLiteral("0300 1234567 ").repeated(60);
    // Chosen to fit one line in the wide window and to need a second one in the narrow window.
    const QString medium = QStringLiteral("Muhammad Abdul Rahman Siddiqui of Gulshan-e-Iqbal Block 13");
    auto mechanic = [](const char *id, const QString &name, const QString &phone) {
      Record r{"mechanics", id, Json::object()};
      r.values["name"] = name.toStdString();
      r.values["phone"] = phone.toStdString();
      return r;
    };
    w.put({mechanic("short", "Imran", "0300"), mechanic("long", longTitle, "0300"), mechanic("longer", longerTitle, "0300"),
           mechanic("tall", "Ali", longSubtitle), mechanic("taller", "Ali", longSubtitle.repeated(2)),
           mechanic("medium", medium, "0300")});
    RecordListScreen *screen = w.openList("mechanics");
    RecordListView *view = screen->listView();
    // Looks the row up by key on each call and asks the view for its current rectangle, so the
    // same helper serves before and after the resize.
    auto height = [&](const char *id) { return view->visualRect(screen->model()->indexOf({"mechanics", id})).height(); };
    const int common = RecordRowDelegate::commonHeight(view->font());

    QCOMPARE(height("short"), common);
    QCOMPARE(height("medium"), common);
    QVERIFY(height("long") > common);
    // Twice the text gives the same height, which shows the limit on title lines; the pair with
    // long subtitles below does the same for the subtitle.
    QCOMPARE(height("longer"), height("long"));
    QVERIFY(height("tall") > height("long"));
    QCOMPARE(height("taller"), height("tall"));

    const int wideLong = height("long");
    // Narrowing the window must make the medium row grow, while a row already at the limit keeps
    // its height and a short one stays at the common height.
    w.root.resize(500, 1000);
    QCoreApplication::processEvents();
    QVERIFY(height("medium") > common);
    QCOMPARE(height("longer"), wideLong);
    QCOMPARE(height("short"), common);
  }

  // The only tall row is the last one, out of view at first. Scrolling to the end must measure it
  // and still end exactly at the bottom, although the row turns out taller than the common height.
  void rowsScrolledIntoViewAreMeasured() {
    Workshop w;
    std::vector<Record> mechanics;
    for (int i = 0; i < 60; ++i)
      mechanics.push_back(record("mechanics", "m" + std::to_string(i), R"({"name":"Imran","phone":"0300"})"));
    Record last{"mechanics", "last", Json::object()};
    last.values["name"] = QStringLiteral("Muhammad Abdul Rahman ").repeated(12).toStdString();
    mechanics.push_back(std::move(last));
    w.put(std::move(mechanics));
    RecordListScreen *screen = w.openList("mechanics");
    RecordListView *view = screen->listView();
    const QModelIndex tall = screen->model()->indexOf({"mechanics", "last"});
    view->scrollToBottom();
    QCoreApplication::processEvents();
    QVERIFY(view->viewport()->rect().intersects(view->visualRect(tall)));
    QVERIFY(view->visualRect(tall).height() > RecordRowDelegate::commonHeight(view->font()));
    // The bottom of a QRect is its last pixel, top + height - 1, so one is added to get the edge.
    // A row from 500 with height 100 has bottom 599 and ends at 600.
    QCOMPARE(view->visualRect(tall).bottom() + 1, view->viewport()->height());
  }

  // A long list makes the texts of the rows in view only, when shown and after each change.
  void onlyRowsInViewAreMade() {
    Workshop w(1000, 700, countingProduct());
    std::vector<Record> items;
    for (int i = 0; i < 2000; ++i) items.push_back(record("items", "i" + std::to_string(i), R"({"name":"Spanner"})"));
    w.put(std::move(items));
    // Set to zero only after the records are stored, so that just the calls caused by opening the
    // list are counted.
    made = 0;
    RecordListScreen *screen = w.openList("items");
    QCoreApplication::processEvents();
    QCOMPARE(screen->model()->rowCount(), 2000);
    // Guards the upper limit below: a counter that is never reached would pass it without proving
    // anything.
    QVERIFY(made > 0);
    QVERIFY2(made < 60, qPrintable(QString::number(made)));
    made = 0;
    // An edit must make some texts again, but once more only about as many as fit the view, not
    // one for each of the 2000 records.
    w.edit("items", "i5", "name", "Wrench");
    QCoreApplication::processEvents();
    QVERIFY(made > 0);
    QVERIFY2(made < 60, qPrintable(QString::number(made)));
  }

  // A detail page's child list: as tall as its rows inside the page's own scrolling, following
  // the store, and opening the child's own detail.
  void childRowsFitTheirList() {
    Workshop w;
    w.seed();
    QWidget page;
    auto *layout = new QVBoxLayout(&page);
    const TableDefinition &jobs = table("jobs");
    RecordListView *list = makeRecordRows(
        w.shell(),
        [&jobs](const RecordData &data) {
          // The vehicle is looked up on each call, not captured, as a record pointer may not
          // outlive a change to the store. If it is gone, the list is simply empty.
          const Record *vehicle = data.findRecord("vehicles", "v1");
          return vehicle ? childRecords(data, jobs, *vehicle) : std::vector<const Record *>{};
        },
        &page);
    list->setFitsContents(true);
    layout->addWidget(list);
    // Takes up the spare height of the page, so the list keeps the height it asks for instead of
    // being stretched by the layout.
    layout->addStretch(1);
    page.resize(600, 900);
    page.show();
    QCoreApplication::processEvents();
    auto rowsHeight = [list] {
      int sum = 0;
      for (int row = 0; row < list->model()->rowCount(); ++row) sum += list->visualRect(list->model()->index(row, 0)).height();
      return sum;
    };
    QCOMPARE(column(*list->model(), Qt::DisplayRole), (QStringList{"JC-0003", "JC-0001"}));
    // Equal heights and a scroll range of zero together mean that every row is visible and the
    // list never scrolls inside the page.
    QCOMPARE(list->height(), rowsHeight());
    QCOMPARE(list->verticalScrollBar()->maximum(), 0);

    w.put({job("j5", "v1", "Checked in", "2025-03-05")});
    QCoreApplication::processEvents();
    QCOMPARE(column(*list->model(), Qt::DisplayRole), (QStringList{"JC-0005", "JC-0003", "JC-0001"}));
    QCOMPARE(list->height(), rowsHeight());

    list->setFocus();
    // After JC-0005 has come in on top, row 1 is JC-0003, so its detail must be that of j3.
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);
    auto *detail = qobject_cast<RecordDetailScreen *>(w.shell().openPages().back().data());
    QVERIFY(detail);
    QCOMPARE(detail->recordId(), std::string("j3"));
  }

  void rowMirrorsRightToLeft_data() {
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
  }
  // Compares two pixels of the painted row, placed as mirror images of each other. The avatar must
  // be painted at the one on the leading side, and the other must show the plain background, so a
  // row with its avatar on both sides fails too.
  void rowMirrorsRightToLeft() {
    QFETCH(Qt::LayoutDirection, direction);
    Workshop w;
    w.put({record("vehicles", "v1", R"({"reg":"LEA-4512","owner":"Sana Mirza"})")});
    RecordListScreen *screen = w.openList("vehicles");
    RecordListView *view = screen->listView();
    QCoreApplication::processEvents();
    // Switched while shown, as choosing a right-to-left language does.
    w.root.setLayoutDirection(direction);
    QCoreApplication::processEvents();
    const QImage image = view->viewport()->grab().toImage();
    const QRect row = view->visualRect(screen->model()->index(0));
    const QColor base = view->viewport()->palette().color(QPalette::Base);
    // Inside the avatar, above its icon; the same height on the far side is empty.
    const int y = row.top() + 18;
    // Both points have 36 pixels between them and their edge. The right side of a QRect is its
    // last pixel, so in a row 1000 wide starting at 0 they are at 36 and 999 - 36 = 963.
    const QPoint start(row.left() + 36, y), end(row.right() - 36, y);
    const QPoint avatar = direction == Qt::LeftToRight ? start : end;
    const QPoint opposite = direction == Qt::LeftToRight ? end : start;
    QVERIFY(image.pixelColor(avatar) != base);
    QCOMPARE(image.pixelColor(opposite), base);
  }
};

// Supplies a main function that creates the application and runs the class. The moc file is
// included below because the class with Q_OBJECT is declared in this source file rather than in a
// header.
QTEST_MAIN(RecordListTest)
#include "record_list_test.moc"
