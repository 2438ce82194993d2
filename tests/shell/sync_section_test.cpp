// The sync section of the settings page against a sync service in memory: the states it shows,
// the password dialog in both modes, the service details, and a run in progress.

#include "run_task.h"
#include "gui_fixture.h"
#include "../sync/fake_sync_service.h"
#include "fake_secure_storage.h"
#include "message_bar.h"
#include "settings_screen.h"
#include "shell_screen.h"
#include "sync_engine.h"
#include "sync_section.h"
#include "workshop.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <qcoro/qcorotimer.h>

namespace {

// One computer with its own store, secrets and engine. The transport leads to the service passed
// in, so two Devices built on the same FakeSyncService behave like two computers syncing with each
// other. The service is held by plain pointer and has to outlive the Device.
struct Device : guifixture::StoreWindow {
  explicit Device(FakeSyncService *service, QString builtIn = QStringLiteral("https://sync.example.com"))
      : StoreWindow(workshopDefinition()) {
    // Member initializers run before this body, so secrets already exists. The key is stored
    // before the engine loads its state; a test that wants to start without one clears the entries
    // afterwards.
    secrets->entries[ServiceSyncEngine::accountEntry] = QStringLiteral("acct-1");
    // The factory ignores the address it is given, so whichever address a test configures, the
    // requests end up in the fake.
    ServiceSyncEngine::Options options{secrets, builtIn, [service](const QUrl &) { return std::make_unique<FakeTransport>(service); }};
    auto made = std::make_unique<ServiceSyncEngine>(store, options);
    // Taken before the move, which leaves made empty. The store owns the engine from then on, so a
    // test that hands it another engine has to keep its own pointer, as statusLine does.
    engine = made.get();
    store.setSyncEngine(std::move(made));
    runTask(engine->loadState());
  }

  // Relies on the settings page being the last section: with five sections it opens index 4. If
  // another kind of page is found there, the cast fails and the result is null.
  SyncSection *open() {
    ShellScreen &s = shell();
    s.openSection(int(s.sections().size()) - 1);
    auto *screen = qobject_cast<SettingsScreen *>(s.currentPage());
    return screen ? screen->syncSection() : nullptr;
  }
  QString message() { return shell().messageBar()->message(); }

  std::shared_ptr<FakeSecureStorage> secrets = std::make_shared<FakeSecureStorage>();
  ServiceSyncEngine *engine = nullptr;
};

// Waits up to three seconds, because a click may open the dialog only after more events have run.
// Null means none appeared, so a check that no dialog is open takes the full three seconds.
QDialog *passwordDialog() {
  QDialog *found = nullptr;
  QTest::qWaitFor([&] {
    // The visibility test skips a dialog that was closed but not yet destroyed, which would still
    // be listed here under the same name.
    for (QWidget *w : QApplication::topLevelWidgets())
      if (w->objectName() == QLatin1String("syncPasswordDialog") && w->isVisible()) found = qobject_cast<QDialog *>(w);
    return found != nullptr;
  }, 3000);
  return found;
}

// Types the password into the open dialog and confirms it with Enter.
bool confirmPassword(const QString &typed) {
  QDialog *dialog = passwordDialog();
  // Reported by return value, because a QVERIFY in here would leave only this helper and not the
  // test that called it.
  if (!dialog) return false;
  auto *field = dialog->findChild<QLineEdit *>(QStringLiteral("syncPassword"));
  QTest::keyClicks(field, typed);
  QTest::keyClick(field, Qt::Key_Return);
  return true;
}

} // namespace

class SyncSectionTest : public QObject {
  Q_OBJECT
  FakeSyncService m_service;

private slots:
  void initTestCase() { guifixture::prepareApplication(); }
  // Runs before every test and every data row. Assigning a fresh service keeps the address the
  // Devices point to, while it drops recorded requests and the pull hook, which refers to a local
  // variable of the test that set it.
  void init() { m_service = FakeSyncService(); }

  void offShowsTurnOn() {
    Device d(&m_service);
    SyncSection *section = d.open();
    QVERIFY(section && section->isVisible());
    QVERIFY(section->turnOnButton()->isVisible());
    QVERIFY(!section->statusLabel()->isVisible());
    QVERIFY(!section->syncNowButton()->isVisible());
    QVERIFY(!section->errorLabel()->isVisible());
    QCOMPARE(section->accountInput()->accessibleName(), QStringLiteral("Account key"));
    QCOMPARE(section->addressInput()->accessibleName(), QStringLiteral("Sync service address"));
  }

  void turnOnFromTheDialog() {
    Device d(&m_service);
    SyncSection *section = d.open();
    // The dialog checks nothing; the length rule answers in the message bar and sync stays off.
    QTest::mouseClick(section->turnOnButton(), Qt::LeftButton);
    // Seven characters, one short of the minimum of eight.
    QVERIFY(confirmPassword(QStringLiteral("1234567")));
    QTRY_COMPARE(d.message(), QStringLiteral("Use at least 8 characters."));
    QVERIFY(!d.engine->isOn());
    // No request at all: the password is refused before the service hears of it.
    QVERIFY(m_service.requests.empty());

    // Cancel does nothing.
    QTest::mouseClick(section->turnOnButton(), Qt::LeftButton);
    QDialog *dialog = passwordDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Turn on sync"));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!passwordDialog());
    QVERIFY(m_service.requests.empty());

    QTest::mouseClick(section->turnOnButton(), Qt::LeftButton);
    QVERIFY(confirmPassword(QStringLiteral("correct horse")));
    QTRY_COMPARE(d.message(), QStringLiteral("Sync is on."));
    QVERIFY(d.engine->isOn());
    // Retried, since the message may appear before the first run has finished and left its time.
    QTRY_VERIFY(section->statusLabel()->text().startsWith(QStringLiteral("Sync is on. Last synced ")));
    QVERIFY(section->syncNowButton()->isVisible() && section->turnOffButton()->isVisible());
    QVERIFY(!section->turnOnButton()->isVisible());

    // A new password replaces the space; the dialog says so.
    QTest::mouseClick(section->newPasswordButton(), Qt::LeftButton);
    dialog = passwordDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Set a new sync password"));
    QVERIFY(confirmPassword(QStringLiteral("another password")));
    // One init came from turning sync on, the second from the new password. Merely reusing the
    // existing space would leave the count at 1.
    QTRY_COMPARE(m_service.count(QStringLiteral("init")), 2);
    QTRY_VERIFY(section->newPasswordButton()->isEnabled()); // its first run is done

    QTest::mouseClick(section->turnOffButton(), Qt::LeftButton);
    QTRY_VERIFY(section->turnOnButton()->isVisible());
    QVERIFY(!d.engine->isOn());
  }

  void runInProgressDisablesSyncNow() {
    Device d(&m_service);
    SyncSection *section = d.open();
    QVERIFY(!waitForFailureFree(d.store.turnSyncOn(QStringLiteral("correct horse"), false)));
    bool release = false;
    // The service answers a pull only once this task ends. Sleeping in short steps hands control
    // back to the event loop, so the window can show the running state meanwhile. The captured
    // reference lives in the lambda, not in the coroutine, so neither the lambda nor release may
    // go away while a pull is held.
    m_service.beforePullAnswer = [&release]() -> QCoro::Task<void> {
      while (!release) co_await QCoro::sleepFor(std::chrono::milliseconds(10));
    };
    // Turning sync on may already have pulled, so only the difference counts: from 1 before the
    // click, the end must be exactly 2.
    const int pulls = m_service.count(QStringLiteral("pull"));
    QTest::mouseClick(section->syncNowButton(), Qt::LeftButton);
    QTRY_COMPARE(section->statusLabel()->text(), QStringLiteral("Syncing\u2026"));
    QVERIFY(!section->syncNowButton()->isEnabled());
    QVERIFY(section->turnOffButton()->isEnabled());
    // A second press meanwhile starts nothing.
    d.store.syncNow();
    release = true;
    QTRY_VERIFY(section->syncNowButton()->isEnabled());
    // A second run, whether started at once or queued until the first ended, would show up here as
    // one pull too many.
    QCOMPARE(m_service.count(QStringLiteral("pull")), pulls + 1);
  }

  void statusLine_data() {
    QTest::addColumn<QTime>("at");
    QTest::addColumn<QString>("shown");
    QTest::newRow("morning") << QTime(9, 5) << QStringLiteral("Sync is on. Last synced 09:05.");
    QTest::newRow("evening") << QTime(21, 40) << QStringLiteral("Sync is on. Last synced 21:40.");
  }

  void statusLine() {
    QFETCH(QTime, at);
    QFETCH(QString, shown);
    Device d(&m_service);
    QVERIFY(!waitForFailureFree(d.store.turnSyncOn(QStringLiteral("correct horse"), false)));
    // The state as a finished run left it, read back as at the next start.
    Json state = d.engine->state();
    // The time is kept as milliseconds since the epoch. It is built from local time, so the
    // expected text holds in any time zone.
    state["last"] = QDateTime(QDate(2026, 12, 16), at).toMSecsSinceEpoch();
    QVERIFY(runTask(writeState(&d.store, state)));
    // A second engine over the same store and secrets stands in for a restart: it knows only what
    // was written down. It gets no transport factory, as the test itself asks for no run.
    auto fresh = std::make_unique<ServiceSyncEngine>(d.store, ServiceSyncEngine::Options{d.secrets, QStringLiteral("https://sync.example.com"), nullptr});
    ServiceSyncEngine *engine = fresh.get();
    d.store.setSyncEngine(std::move(fresh));
    runTask(engine->loadState());
    SyncSection *shownSection = d.open();
    QTRY_COMPARE(shownSection->statusLabel()->text(), shown);
  }

  void passwordChangedElsewhereShowsWhy() {
    Device a(&m_service);
    Device b(&m_service);
    QVERIFY(!waitForFailureFree(a.store.turnSyncOn(QStringLiteral("correct horse"), false)));
    QVERIFY(!waitForFailureFree(b.store.turnSyncOn(QStringLiteral("correct horse"), false)));
    // Device a changes the password while b still holds the old one. Nothing tells b directly; it
    // finds out on its next run, which the click below starts.
    QVERIFY(!waitForFailureFree(a.store.turnSyncOn(QStringLiteral("a new password"), true)));
    SyncSection *section = b.open();
    QTest::mouseClick(section->syncNowButton(), Qt::LeftButton);
    QTRY_VERIFY(section->turnOnButton()->isVisible());
    QVERIFY(section->errorLabel()->isVisible());
    QCOMPARE(section->errorLabel()->text(),
             QStringLiteral("The sync password was changed on another device. Turn sync on again with the new password."));
  }

  void serviceDetails() {
    Device d(&m_service, QString());
    // With no built-in address and no stored key, both fields start empty, so typing yields
    // exactly the typed text.
    d.secrets->entries.clear();
    SyncSection *section = d.open();
    QTest::keyClicks(section->addressInput(), QStringLiteral("http://sync.example.com"));
    QTest::keyClick(section->addressInput(), Qt::Key_Return);
    QTRY_COMPARE(d.message(), QStringLiteral("Use an https:// address: plain http:// is only allowed for this computer (localhost)."));
    QVERIFY(!d.engine->serviceAddress());
    // Replaces the refused address; keyClicks would have added to it.
    section->addressInput()->setText(QStringLiteral("https://sync.example.com"));
    QTest::keyClicks(section->accountInput(), QStringLiteral("key-123"));
    QTest::mouseClick(section->saveServiceButton(), Qt::LeftButton);
    QTRY_COMPARE(d.message(), QStringLiteral("Saved."));
    // The engine completes the address with the service path, and the field shows the completed
    // form instead of what was typed.
    QCOMPARE(d.engine->serviceAddress()->toString(), QStringLiteral("https://sync.example.com/api/sync/"));
    QCOMPARE(section->addressInput()->text(), QStringLiteral("https://sync.example.com/api/sync/"));
    QCOMPARE(d.secrets->entries.at(ServiceSyncEngine::accountEntry), QStringLiteral("key-123"));
    // The key is never shown back.
    QVERIFY(section->accountInput()->text().isEmpty());
    QCOMPARE(section->accountInput()->echoMode(), QLineEdit::Password);
  }

  void turnOnTakesWhatWasTyped() {
    Device d(&m_service, QString());
    d.secrets->entries.clear();
    SyncSection *section = d.open();
    // Nothing entered yet: said at once, with the keyboard put where it is missing.
    QTest::mouseClick(section->turnOnButton(), Qt::LeftButton);
    QTRY_COMPARE(d.message(), QStringLiteral("Enter the address of your sync service first."));
    // Waits the full three seconds, so a dialog that opens late would be caught too.
    QVERIFY(!passwordDialog());
    QCOMPARE(QApplication::focusWidget(), section->addressInput());
    QTest::keyClicks(section->addressInput(), QStringLiteral("https://sync.example.com"));
    QTest::mouseClick(section->turnOnButton(), Qt::LeftButton);
    QTRY_COMPARE(d.message(), QStringLiteral("Enter the account key of your sync service first."));
    QCOMPARE(QApplication::focusWidget(), section->accountInput());
    // Typed but not saved separately: turning on keeps both first.
    QTest::keyClicks(section->accountInput(), QStringLiteral("acct-1"));
    QTest::mouseClick(section->turnOnButton(), Qt::LeftButton);
    QVERIFY(confirmPassword(QStringLiteral("correct horse")));
    QTRY_COMPARE(d.message(), QStringLiteral("Sync is on."));
    QCOMPARE(d.secrets->entries.at(ServiceSyncEngine::accountEntry), QStringLiteral("acct-1"));
    QCOMPARE(d.engine->serviceAddress()->toString(), QStringLiteral("https://sync.example.com/api/sync/"));
  }

private:
  // Runs the task to its end and returns the error text, or nothing on success, hence the negation
  // at the callers. These helpers sit under private and not private slots, or Qt Test would take
  // them for tests.
  template <typename T> static std::optional<QString> waitForFailureFree(QCoro::Task<T> task) {
    return runTask(failureOf(std::move(task)));
  }
  // Takes the task by value so that it lives in this coroutine's frame while suspended. The result
  // is dropped, which lets tasks of any type through, void included.
  template <typename T> static QCoro::Task<std::optional<QString>> failureOf(QCoro::Task<T> task) {
    try {
      co_await std::move(task);
    } catch (const std::exception &e) {
      co_return QString::fromUtf8(e.what());
    }
    co_return std::nullopt;
  }
  // The state is copied into the coroutine frame, while the store is only pointed to and must
  // outlive the task. The true gives runTask a value that QVERIFY can check; a failed write
  // surfaces as an exception instead.
  static QCoro::Task<bool> writeState(RecordStore *store, Json state) {
    co_await store->documents().writeText(ServiceSyncEngine::stateDocument, jsonText(state));
    co_return true;
  }
};

QTEST_MAIN(SyncSectionTest)
#include "sync_section_test.moc"
