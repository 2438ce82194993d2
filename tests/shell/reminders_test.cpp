// "Send reminder" from a vehicle's page and from the service reminders report: the link opened
// through the URL opener, the day noted on the vehicle, and refusals told in the message bar.

#include "gui_fixture.h"
#include "clock.h"
#include "message_bar.h"
#include "record_detail_screen.h"
#include "report_view.h"
#include "run_task.h"
#include "value_cell.h"
#include "workshop.h"

#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QUrlQuery>

namespace {

// Runs the vehicle page and the service reminders report over a small store, with today fixed at 5
// March 2025 so that days left and dates sent come out the same on each run. A test fills in the
// settings it needs, opens a page, picks a choice from the menu and then reads three places: the
// links the URL opener took, the day stored on the vehicle and the message bar. Sending goes on
// after the click, so results are awaited before anything is said to be absent.
const QDate fixedToday(2025, 3, 5);

Record record(std::string table, std::string id, const char *values) {
  return Record{std::move(table), std::move(id), Json::parse(values)};
}

// A vehicle due in 5 days with a national number, one not due, and one due without a phone.
struct Garage : guifixture::StoreWindow {
  // The job cards make the vehicles due: v1's next service on 10 March is 5 days after the fixed
  // day, v3's on 1 March is 4 days past, and v2's in June is too far off. Changing the fixed day
  // or these dates changes which vehicles are offered a reminder.
  Garage() : StoreWindow(workshopDefinition()) {
    RecordBatch batch;
    batch.put = {record("vehicles", "v1", R"({"reg":"LEA-4512","owner":"Sana Mirza","model":"Civic","phone":"0300-1234567"})"),
                 record("vehicles", "v2", R"({"reg":"ICT-2","owner":"Later","phone":"0300 7654321"})"),
                 record("vehicles", "v3", R"({"reg":"KHI-3","owner":"No Phone"})"),
                 record("jobs", "j1", R"({"vehicle":"v1","number":"JC-0001","date":"2025-02-01","complaint":"Service",)"
                                      R"("status":"Handed over","nextservice":"2025-03-10"})"),
                 record("jobs", "j2", R"({"vehicle":"v2","number":"JC-0002","date":"2025-02-01","complaint":"Service",)"
                                      R"("status":"Handed over","nextservice":"2025-06-10"})"),
                 record("jobs", "j3", R"({"vehicle":"v3","number":"JC-0003","date":"2025-02-01","complaint":"Service",)"
                                      R"("status":"Handed over","nextservice":"2025-03-01"})")};
    runTask(store.applyChange(std::move(batch)));
  }

  void setSettings(Json settings) { runTask(store.updateSettings(std::move(settings))); }

  // A page just opened is the last of the open pages, so it is taken from the back. The cast gives
  // null if that page is of another type.
  RecordDetailScreen *openVehicle(const char *id) {
    openRecordDetail(shell(), "vehicles", id);
    return qobject_cast<RecordDetailScreen *>(shell().openPages().back().data());
  }
  // Finds the report by its exact title and gives null when none matches, so renaming the report
  // shows up here first.
  ReportView *openReminders() {
    for (const ReportDefinition &r : product.reports)
      if (r.title == QLatin1String("Service reminders")) return openReport(shell(), r);
    return nullptr;
  }
  // An empty string means no reminder day is noted. The id must be in the store, as the record
  // found is read without a check.
  std::string sentOn(const char *id) { return store.data().findRecord("vehicles", id)->values.value("remindedon", ""); }
  QString message() { return shell().messageBar()->message(); }
};

// Looks only among the children of the given widget, so a menu must belong to the page to be
// found.
QMenu *openMenu(QWidget *within) {
  for (QMenu *menu : within->findChildren<QMenu *>())
    if (menu->isVisible()) return menu;
  return nullptr;
}

// Finds the item by object name, not by its label. Triggering an action from code does not close
// its menu, so that is done by hand. A missing item fails the test but returns from this function
// only.
void pick(QMenu *menu, const char *choice) {
  QAction *item = menu->findChild<QAction *>(QStringLiteral("choice:") + QLatin1String(choice));
  QVERIFY(item);
  item->trigger();
  menu->close();
}

} // namespace

class RemindersTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() {
    guifixture::prepareApplication();
    Clock::setFixedToday(fixedToday);
  }
  void cleanupTestCase() { Clock::setFixedToday(std::nullopt); }

  // Due means the button is there; not due means it is left out, not merely disabled.
  void offeredOnlyWhereTheServiceIsDue() {
    Garage g;
    RecordDetailScreen *due = g.openVehicle("v1");
    auto *send = due->findChild<QPushButton *>(QStringLiteral("action:Send reminder"));
    QVERIFY(send);
    QCOMPARE(send->accessibleName(), send->text());
    send->click();
    QMenu *menu = openMenu(due);
    QVERIFY(menu);
    QCOMPARE(menu->accessibleName(), QStringLiteral("Send reminder"));
    QStringList choices;
    for (QAction *a : menu->actions()) choices << a->text();
    // The order counts too: the lists are compared item by item.
    QCOMPARE(choices, (QStringList{"WhatsApp", "SMS"}));
    menu->close();
    g.shell().closePage(due);
    RecordDetailScreen *later = g.openVehicle("v2");
    QVERIFY(!later->findChild<QPushButton *>(QStringLiteral("action:Send reminder")));
  }

  // Stored as 0300-1234567, the number loses its hyphen and leading 0 and gains 92. The WhatsApp
  // link takes it without a plus, the SMS link with one, and each names the message differently in
  // its query.
  void sendsFromTheVehiclePage_data() {
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("key");
    QTest::newRow("WhatsApp") << "WhatsApp" << "https://wa.me/923001234567?text=" << "text";
    QTest::newRow("SMS") << "SMS" << "sms:+923001234567?body=" << "body";
  }
  void sendsFromTheVehiclePage() {
    QFETCH(QString, choice);
    QFETCH(QString, start);
    QFETCH(QString, key);
    Garage g;
    // The & and # are there on purpose: left unencoded in a link, the first would end the message
    // and the second would start a fragment.
    g.setSettings({{"business", "Ali Motors"}, {"callingcode", "+92"}, {"reminder", "{owner}: {vehicle} on {date} & #{days}"}});
    RecordDetailScreen *page = g.openVehicle("v1");
    auto *send = page->findChild<QPushButton *>(QStringLiteral("action:Send reminder"));
    QVERIFY(send);
    // From the keyboard: Space opens the menu of choices.
    send->setFocus(Qt::TabFocusReason);
    QTest::keyClick(send, Qt::Key_Space);
    QMenu *menu = openMenu(page);
    QVERIFY(menu);
    pick(menu, choice.toLatin1().constData());
    QTRY_COMPARE(g.urls.opened.size(), 1);
    const QUrl link = g.urls.opened.first();
    QVERIFY2(link.toEncoded().startsWith(start.toLatin1()), link.toEncoded().constData());
    // {vehicle} becomes the model and the registration, and {days} becomes 5, from 5 to 10 March.
    QCOMPARE(QUrlQuery(link).queryItemValue(key, QUrl::FullyDecoded), QStringLiteral("Sana Mirza: Civic LEA-4512 on 10 March 2025 & #5"));
    QTRY_COMPARE(g.sentOn("v1"), std::string("2025-03-05"));
    // The page shows it at once, so the reminder is not sent twice.
    QTRY_VERIFY([&] {
      for (auto *c : page->findChildren<ValueCell *>())
        if (c->isVisible() && c->accessibleName() == QStringLiteral("Reminder sent on: 05 Mar 2025")) return true;
      return false;
    }());
  }

  void refusalsOpenNothing_data() {
    QTest::addColumn<QString>("vehicle");
    QTest::addColumn<QString>("callingCode");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("sentence");
    // Each row spoils one thing and leaves the rest in order, so its sentence can have only one
    // cause.
    QTest::newRow("no country code") << "v1" << "" << true
                                     << "Set the country calling code in Settings (such as +92) to send messages to "
                                        "national numbers such as 0300-1234567.";
    QTest::newRow("no phone") << "v3" << "+92" << true << "This vehicle has no owner phone.";
    QTest::newRow("nothing opens the link") << "v1" << "+92" << false
                                            << "This computer has no program that opens the message; install WhatsApp or choose SMS.";
  }
  void refusalsOpenNothing() {
    QFETCH(QString, vehicle);
    QFETCH(QString, callingCode);
    QFETCH(bool, opens);
    QFETCH(QString, sentence);
    Garage g;
    g.urls.opens = opens;
    g.setSettings({{"callingcode", callingCode.toStdString()}});
    RecordDetailScreen *page = g.openVehicle(vehicle.toLatin1().constData());
    auto *send = page->findChild<QPushButton *>(QStringLiteral("action:Send reminder"));
    QVERIFY(send);
    // The button is offered even to a vehicle without a phone; the refusal comes after a choice is
    // made.
    send->click();
    QMenu *menu = openMenu(page);
    QVERIFY(menu);
    pick(menu, "WhatsApp");
    // Waiting for the sentence first means the two checks below run after the refusal, not before
    // the work has begun.
    QTRY_COMPARE(g.message(), sentence);
    QVERIFY(g.urls.opened.isEmpty());
    QCOMPARE(g.sentOn(vehicle.toLatin1().constData()), std::string());
  }

  void sendsFromTheReport() {
    Garage g;
    // Given without the plus, the code must still lead to the same +92 number.
    g.setSettings({{"callingcode", "92"}});
    ReportView *page = g.openReminders();
    QVERIFY(page);
    QTableView *table = page->table();
    const QAbstractItemModel *model = table->model();
    // Most overdue first: KHI-3 (no phone) then LEA-4512; ICT-2 is not due.
    QCOMPARE(model->rowCount(), 2);
    // The last column holds the action and the one before it the day sent.
    const int action = model->columnCount() - 1;
    QCOMPARE(model->index(1, action).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Send reminder"));
    QCOMPARE(model->index(1, action - 1).data(Qt::AccessibleTextRole).toString(), QString()); // not sent yet

    // Enter on the row's action cell offers the choices.
    table->setFocus(Qt::TabFocusReason);
    table->setCurrentIndex(model->index(1, action));
    QTest::keyClick(table, Qt::Key_Return);
    QMenu *menu = openMenu(page);
    QVERIFY(menu);
    QCOMPARE(menu->accessibleName(), QStringLiteral("Send reminder"));
    pick(menu, "SMS");
    QTRY_COMPARE(g.urls.opened.size(), 1);
    // No reminder text is set here, so the message is the built-in one.
    QVERIFY(g.urls.opened.first().toEncoded().startsWith("sms:+923001234567?body=Hello%20Sana%20Mirza%2C"));
    QTRY_COMPARE(g.sentOn("v1"), std::string("2025-03-05"));
    // The report is built again with the day it was sent.
    QTRY_COMPARE(page->table()->model()->index(1, action - 1).data(Qt::AccessibleTextRole).toString(),
                 QStringLiteral("05 Mar 2025"));
  }
};

// The moc file is included below because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(RemindersTest)
#include "reminders_test.moc"
