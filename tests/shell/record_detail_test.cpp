// The detail page: what it shows of a record, the actions and print buttons it offers, refusals
// in the message bar, a refused delete's offer to open the record in the way, deleting with what
// goes along, and the "Deleted" state.

#include "run_task.h"
#include "clock.h"
#include "values.h"
#include "gui_fixture.h"
#include "fake_print_service.h"
#include "fake_save_file_service.h"
#include "message_bar.h"
#include "page_top_bar.h"
#include "record_detail_screen.h"
#include "record_list_view.h"
#include "record_store.h"
#include "root_view.h"
#include "value_cell.h"
#include "workshop.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorotask.h>

namespace {

// The values are given as JSON text, keyed by field; references to other records are plain ids,
// such as "vehicle":"v1".
Record record(std::string table, std::string id, const char *values) {
  return Record{std::move(table), std::move(id), Json::parse(values)};
}

// One window over a workshop with a vehicle, a mechanic named on a job card, and the job card
// with a part and a payment.
struct Garage : guifixture::StoreWindow {
  Garage() : StoreWindow(workshopDefinition()) {
    // All five records go in as one change, so the job card arrives together with the vehicle and
    // mechanic it names and with the part and payment that name it.
    RecordBatch batch;
    batch.put = {record("vehicles", "v1", R"({"reg":"LEA-4512","owner":"Sana Mirza","model":"Civic"})"),
                 record("mechanics", "m1", R"({"name":"Imran"})"),
                 record("jobs", "j1", R"({"vehicle":"v1","mechanic":"m1","number":"JC-0001","date":"2025-03-01",)"
                                      R"("complaint":"Brake noise","status":"In progress","labour":2000})"),
                 record("parts", "p1", R"({"job":"j1","item":"Pads","qty":2,"price":1500})"),
                 record("payments", "pay1", R"({"job":"j1","date":"2025-03-02","amount":1000,"method":"Cash"})")};
    runTask(store.applyChange(std::move(batch)));
  }

  // The page just opened is the last of the shell's open pages. The result is null if that page is
  // not a detail page.
  RecordDetailScreen *open(const char *table, const char *id) {
    openRecordDetail(shell(), table, id);
    return qobject_cast<RecordDetailScreen *>(shell().openPages().back().data());
  }
  // Collects the object names of action and print buttons in the order the widget tree gives them,
  // so a comparison with a list checks order as well as presence. Buttons named "add:" are left
  // out.
  QStringList buttons(RecordDetailScreen *page) {
    QStringList out;
    for (auto *b : page->findChildren<QPushButton *>())
      if (b->objectName().startsWith(QLatin1String("action:")) || b->objectName().startsWith(QLatin1String("print:")))
        out << b->objectName();
    return out;
  }
  QString cell(RecordDetailScreen *page, const QString &label) {
    for (auto *c : page->findChildren<ValueCell *>())
      if (c->accessibleName().startsWith(label + QStringLiteral(": "))) return c->value();
    return QStringLiteral("<none>");
  }
};

} // namespace

class RecordDetailTest : public QObject {
  Q_OBJECT

private slots:
  void showsTheRecord() {
    Garage g;
    RecordDetailScreen *page = g.open("jobs", "j1");
    QVERIFY(page && page->isVisible());
    QCOMPARE(page->topBar()->title(), QStringLiteral("Job card \u00b7 JC-0001"));
    QCOMPARE(g.cell(page, QStringLiteral("Number")), QStringLiteral("JC-0001"));
    // The record stores the id v1; the page shows the registration of the vehicle behind it.
    QCOMPARE(g.cell(page, QStringLiteral("Vehicle")), QStringLiteral("LEA-4512"));
    // The job card has no value for this field, and the cell is still there with a dash.
    QCOMPARE(g.cell(page, QStringLiteral("Work done")), QStringLiteral("\u2014"));
    // Labour 2000 plus 2 pads at 1500 makes 5000; less the payment of 1000, 4000 remains.
    QCOMPARE(g.cell(page, QStringLiteral("Balance")), QStringLiteral("Rs 4,000"));
    QCOMPARE(g.buttons(page), (QStringList{"action:Add part", "action:Mark ready", "action:Receive payment",
                                           "print:Invoice", "print:Job card"}));
    // Parts are added by the "Add part" action alone, not by a second button with another form.
    QVERIFY(!page->findChild<QPushButton *>(QStringLiteral("add:parts")));
    QVERIFY(page->findChild<QPushButton *>(QStringLiteral("add:payments")));
  }

  // A mechanic's page lists the job cards that name them, as every list shows job cards; a
  // vehicle's job cards are its own children, listed once.
  void recordsThatNameThisOne() {
    Garage g;
    RecordDetailScreen *mechanic = g.open("mechanics", "m1");
    auto *jobs = mechanic->findChild<RecordListView *>(QStringLiteral("referring:jobs"));
    QVERIFY(jobs);
    QCOMPARE(jobs->accessibleName(), QStringLiteral("Job cards"));
    QCOMPARE(jobs->model()->rowCount(), 1);
    QCOMPARE(jobs->model()->index(0, 0).data(Qt::DisplayRole).toString(), QStringLiteral("JC-0001"));
    RecordDetailScreen *vehicle = g.open("vehicles", "v1");
    QVERIFY(vehicle->findChild<RecordListView *>(QStringLiteral("children:jobs")));
    // Asked for as a plain QWidget, so a second list of any widget type under that name would be
    // found.
    QVERIFY(!vehicle->findChild<QWidget *>(QStringLiteral("referring:jobs")));
  }

  // The page follows the store: an action that changes the record shows at once.
  void followsTheStore() {
    Garage g;
    RecordDetailScreen *page = g.open("jobs", "j1");
    page->findChild<QPushButton *>(QStringLiteral("action:Mark ready"))->click();
    QTRY_COMPARE(g.store.data().findRecord("jobs", "j1")->values.value("status", ""), std::string("Ready for pickup"));
    QTRY_VERIFY(g.buttons(page).contains(QStringLiteral("action:Hand over")));
    QVERIFY(!g.buttons(page).contains(QStringLiteral("action:Mark ready")));
    // The hand-over date is shown once there is one, beside the job card's other dates.
    QCOMPARE(g.cell(page, QStringLiteral("Handed over on")), QStringLiteral("<none>"));
    page->findChild<QPushButton *>(QStringLiteral("action:Hand over"))->click();
    QTRY_COMPARE(g.cell(page, QStringLiteral("Handed over on")), displayDate(today()));
  }

  // Keyboard users start on Back, at the page's top, and Tab goes on to the page's own buttons.
  void backLeadsTheTabChain() {
    Garage g;
    g.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&g.root));
    RecordDetailScreen *page = g.open("jobs", "j1");
    QToolButton *back = page->topBar()->backButton();
    QCOMPARE(QApplication::focusWidget(), back);
    QTest::keyClick(back, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("editRecord"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), back);
  }

  void refusedActionInTheMessageBar() {
    Garage g;
    RecordBatch broken;
    // Same id as the seeded job card, so this takes its place; what matters is that the complaint
    // is missing.
    broken.put.push_back(record("jobs", "j1", R"({"vehicle":"v1","number":"JC-0001","date":"2025-03-01","status":"In progress"})"));
    RecordStore::ChangeOptions asStored;
    // Applied as a change that is not local, so the incomplete record is in the store before the
    // page opens and the required field is first met by the action.
    asStored.local = false;
    runTask(g.store.applyChange(std::move(broken), asStored));
    RecordDetailScreen *page = g.open("jobs", "j1");
    page->findChild<QPushButton *>(QStringLiteral("action:Mark ready"))->click();
    QTRY_COMPARE(g.shell().messageBar()->message(), QStringLiteral("Customer complaint is required."));
    QVERIFY(g.shell().isPageOpen(page));
  }

  // A delete refused because a job card names the mechanic says so and offers to open that job
  // card; Back from it returns to the mechanic, who is still there.
  void refusedDeleteOffersTheRecordInTheWay_data() {
    QTest::addColumn<bool>("open");
    QTest::newRow("closed") << false;
    QTest::newRow("opened") << true;
  }
  void refusedDeleteOffersTheRecordInTheWay() {
    QFETCH(bool, open);
    Garage g;
    RecordDetailScreen *page = g.open("mechanics", "m1");
    page->findChild<QToolButton *>(QStringLiteral("deleteRecord"))->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = g.root.findChild<QDialog *>(QStringLiteral("recordInUse"))));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(),
             QStringLiteral("This record is used by 1 other records (job card JC-0001). Delete or change those first."));
    auto *offer = dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"));
    QCOMPARE(offer->text(), QStringLiteral("Open JC-0001"));
    QCOMPARE(offer->accessibleName(), offer->text());
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->text(), QStringLiteral("Close"));
    (open ? offer : dialog->findChild<QPushButton *>(QStringLiteral("cancelButton")))->click();
    QVERIFY(g.store.data().findRecord("mechanics", "m1"));
    if (!open) {
      QTest::qWait(20);
      QCOMPARE(g.shell().openPages().back().data(), page);
      return;
    }
    QTRY_COMPARE(g.shell().openPages().size(), std::size_t(2));
    auto *job = qobject_cast<RecordDetailScreen *>(g.shell().openPages().back().data());
    QVERIFY(job && job->recordId() == "j1");
    job->topBar()->backButton()->click();
    QTRY_COMPARE(g.shell().openPages().size(), std::size_t(1));
    QCOMPARE(g.shell().openPages().back().data(), page);
    QVERIFY(page->isVisible());
  }

  // A vehicle's page lists its job cards as every list does, with the total and what is owed.
  void vehicleListsItsJobCardsWithTotals() {
    Garage g;
    RecordDetailScreen *vehicle = g.open("vehicles", "v1");
    auto *jobs = vehicle->findChild<RecordListView *>(QStringLiteral("children:jobs"));
    QVERIFY(jobs);
    const QString row = jobs->model()->index(0, 0).data(RecordListModel::SubtitleRole).toString();
    QVERIFY2(row.contains(QStringLiteral("Total: Rs 5,000")) && row.contains(QStringLiteral("Balance: Rs 4,000")),
             qPrintable(row));
  }

  // The question says what goes along; only the confirm button deletes, and the page then closes.
  void deleteAsksFirst_data() {
    QTest::addColumn<bool>("confirm");
    QTest::newRow("cancelled") << false;
    QTest::newRow("confirmed") << true;
  }

  void deleteAsksFirst() {
    QFETCH(bool, confirm);
    Garage g;
    RecordDetailScreen *page = g.open("jobs", "j1");
    page->findChild<QToolButton *>(QStringLiteral("deleteRecord"))->click();
    QDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = g.root.findChild<QDialog *>(QStringLiteral("confirmDialog"))));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(),
             QStringLiteral("JC-0001 will be removed from this device, with 1 part and 1 payment.\nYou can put it back from Settings for 30 days."));
    dialog->findChild<QPushButton *>(confirm ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton"))->click();
    if (confirm) {
      QTRY_VERIFY(!g.shell().isPageOpen(page));
      QVERIFY(!g.store.data().findRecord("jobs", "j1"));
      QVERIFY(g.store.data().allRecords("parts").empty());
      QVERIFY(g.store.data().allRecords("payments").empty());
    } else {
      QTest::qWait(20);
      QVERIFY(g.shell().isPageOpen(page));
      QVERIFY(g.store.data().findRecord("jobs", "j1"));
      QCOMPARE(g.store.data().allRecords("parts").size(), std::size_t(1));
    }
  }

  void printsThroughThePrintService() {
    Garage g;
    RecordDetailScreen *page = g.open("jobs", "j1");
    page->findChild<QPushButton *>(QStringLiteral("print:Invoice"))->click();
    // Waiting for exactly one job comes first, as the next line reads the first entry.
    QTRY_COMPARE(g.print.jobs.size(), std::size_t(1));
    QCOMPARE(g.print.jobs[0].name, QStringLiteral("Invoice JC-0001"));
  }

  // A record removed under the page (another device, another page) shows "Deleted".
  void deletedState() {
    Garage g;
    RecordDetailScreen *page = g.open("parts", "p1");
    // The checks below do not wait: the page has to be in its new state when the delete has run.
    // The button is hidden, not destroyed, so it can still be found.
    runTask(g.store.deleteRecord(*g.store.data().findRecord("parts", "p1")));
    QCOMPARE(page->topBar()->title(), QString());
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("deletedText")));
    QVERIFY(!page->findChild<QToolButton *>(QStringLiteral("deleteRecord"))->isVisible());
  }

  void backClosesThePage() {
    Garage g;
    RecordDetailScreen *page = g.open("vehicles", "v1");
    QVERIFY(g.shell().isPageOpen(page));
    page->topBar()->backButton()->click();
    QVERIFY(!g.shell().isPageOpen(page));
    // The same record is opened a second time because the first page is gone; Escape is sent
    // straight to the new page.
    RecordDetailScreen *again = g.open("vehicles", "v1");
    QTest::keyClick(again, Qt::Key_Escape);
    QVERIFY(!g.shell().isPageOpen(again));
  }
};

QTEST_MAIN(RecordDetailTest)
#include "record_detail_test.moc"
