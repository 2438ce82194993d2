// The update check against a small HTTP server on this computer: which version files offer an
// update, that the title bar's control and dialog follow, and that one run fetches once.

#include "canned_server.h"
#include "fake_url_opener.h"
#include "run_task.h"
#include "update_check.h"
#include "update_control.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// Also the stem of the file names on the server: quellmark.version is fetched and
// quellmark-setup.exe is opened.
constexpr auto product = "quellmark";

// Ends in a slash because file names are appended to it directly.
QString baseOf(const CannedServer &server) { return server.origin() + QStringLiteral("/downloads/"); }

// Runs the check to its end and gives the offered version, or std::nullopt when there is none.
// UpdateCheck is a single shared instance, so each test calls reset() before using this.
std::optional<QString> check() { return runTask(UpdateCheck::instance().checkForUpdate(QString::fromLatin1(product))); }

// Looks among all top-level windows, since the dialog is not handed to the test. A closed dialog
// can stay in that list until it is deleted, hence the visibility test. Returns null when none is
// open, which lets QTRY_VERIFY poll it.
QDialog *openDialog() {
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->objectName() == QLatin1String("updateDialog") && dialog->isVisible())
      return dialog;
  return nullptr;
}

} // namespace

class UpdateCheckTest : public QObject {
  Q_OBJECT

private slots:
  // Qt Test pairs this table with newerThan() by name and runs that once for each row.
  void newerThan_data() {
    QTest::addColumn<QString>("offered");
    QTest::addColumn<QString>("current");
    QTest::addColumn<bool>("newer");
    QTest::newRow("same") << "1.0.1" << "1.0.1" << false;
    // The part after the plus sign is left out, so 1.0.1 meets 1.0.1 and nothing is newer.
    QTest::newRow("a build number never counts") << "1.0.1+9" << "1.0.1" << false;
    QTest::newRow("older") << "1.0.0" << "1.0.1" << false;
    QTest::newRow("patch") << "1.0.2" << "1.0.1" << true;
    QTest::newRow("two pieces") << "1.1" << "1.0.1" << true;
    QTest::newRow("one piece") << "2" << "1.0.1" << true;
    // Compared as text, 1.0.10 would sort before 1.0.9; as numbers, 10 is above 9.
    QTest::newRow("numbers, not text") << "1.0.10" << "1.0.9" << true;
    QTest::newRow("a pre-release counts as its numbers") << "2.0.0-beta" << "2.0.0" << false;
    QTest::newRow("not a version") << "soon" << "1.0.1" << false;
    // 2 against 1 settles it, although both later pieces are lower.
    QTest::newRow("a major version wins over the rest") << "2.0.0" << "1.9.9" << true;
  }

  void newerThan() {
    QFETCH(QString, offered);
    QFETCH(QString, current);
    QFETCH(bool, newer);
    QCOMPARE(isNewerVersion(offered, current), newer);
  }

  // The rows below and the dialog's text are written for this version, so raising it means going
  // through them too.
  void theProgramsVersion() { QCOMPARE(currentVersion(), QStringLiteral("1.0.1")); }

  // Whatever the file says or however the service fails, the control shows only for a newer version.
  void versionFile_data() {
    // The complete HTTP answer as bytes, status line and headers included.
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("offered"); // empty: none
    QTest::newRow("this version") << cannedResponse(200, "text/plain", "1.0.1\n") << 0 << QString();
    QTest::newRow("this version with a build") << cannedResponse(200, "text/plain", "1.0.1+9") << 0 << QString();
    QTest::newRow("an older one") << cannedResponse(200, "text/plain", "1.0.0") << 0 << QString();
    QTest::newRow("not a version") << cannedResponse(200, "text/html", "<html>Not here</html>") << 0 << QString();
    QTest::newRow("no content") << cannedResponse(204, "", "") << 0 << QString();
    // 9.9.9 would be offered if the body were read, so this row rests on the status alone.
    QTest::newRow("not found, with a newer version in the page") << cannedResponse(404, "text/plain", "9.9.9") << 0 << QString();
    QTest::newRow("a redirect is not followed") << cannedResponse(302, "", "") << 0 << QString();
    // The content would be an update. Only the delay of 1500 ms against the 500 ms deadline in
    // versionFile() keeps it from being offered.
    QTest::newRow("an answer after the deadline") << cannedResponse(200, "text/plain", "1.0.2") << 1500 << QString();
    // Trimmed, this would be a valid newer version, so the length itself must be what turns it
    // down.
    QTest::newRow("a far too long answer") << cannedResponse(200, "text/plain", "1.0.2" + QByteArray(100000, ' ')) << 0 << QString();
    QTest::newRow("a patch") << cannedResponse(200, "text/plain", "1.0.2") << 0 << "1.0.2";
    QTest::newRow("a minor version, trimmed") << cannedResponse(200, "text/plain", "  1.1\r\n") << 0 << "1.1";
    QTest::newRow("a major version") << cannedResponse(200, "", "2") << 0 << "2";
    // The build number plays no part in the comparison but stays in the text that is offered.
    QTest::newRow("kept as the file gives it") << cannedResponse(200, "text/plain", "1.2.0+7") << 0 << "1.2.0+7";
    // The length of 6 is given because the text contains zero bytes. The literal is split since
    // \01 would be read as a single octal escape. Decoded as UTF-16LE the bytes give 1.1.
    QTest::newRow("in the charset named") << cannedResponse(200, "text/plain; charset=utf-16le", QByteArray("1\0.\0" "1\0", 6)) << 0 << "1.1";
  }

  void versionFile() {
    QFETCH(QByteArray, raw);
    QFETCH(int, delayMs);
    QFETCH(QString, offered);
    CannedServer server(raw, delayMs);
    // The deadline scaled down from six seconds, the answer delayed past it.
    UpdateCheck::instance().reset(baseOf(server), 500);
    FakeUrlOpener opener;
    QWidget titleBar;
    auto *control = new UpdateControl(QString::fromLatin1(product), opener, &titleBar);
    const std::optional<QString> result = check();
    // No offer and an empty column both become an empty string, so one comparison covers both
    // kinds of row.
    QCOMPARE(result.value_or(QString()), offered);
    QVERIFY(server.received.startsWith("GET /downloads/quellmark.version HTTP/1.1\r\n"));
    // Takes no space at all until something is offered.
    QCOMPARE(control->isVisibleTo(&titleBar), !offered.isEmpty());
    if (offered.isEmpty()) return;
    QCOMPARE(control->text(), QStringLiteral("Update"));
    QCOMPARE(control->accessibleName(), QStringLiteral("Update"));
  }

  void oneFetchForEveryTitleBar() {
    CannedServer server(cannedResponse(200, "text/plain", "1.0.2"));
    UpdateCheck::instance().reset(baseOf(server));
    FakeUrlOpener opener;
    QWidget window;
    auto *first = new UpdateControl(QString::fromLatin1(product), opener, &window);
    auto *second = new UpdateControl(QString::fromLatin1(product), opener, &window);
    QCOMPARE(check(), std::optional<QString>(QStringLiteral("1.0.2")));
    // Answered from the first result; the connection count at the end proves that no second
    // request went out.
    QCOMPARE(check(), std::optional<QString>(QStringLiteral("1.0.2")));
    // A title bar made after the check finished shows at once.
    auto *third = new UpdateControl(QString::fromLatin1(product), opener, &window);
    for (UpdateControl *control : {first, second, third}) QVERIFY(control->isVisibleTo(&window));
    QCOMPARE(server.connections, 1);
  }

  void noBaseNoCheck() {
    CannedServer server(cannedResponse(200, "text/plain", "9.0"));
    // The server offers 9.0 but the check is given no base, so zero connections shows that nothing
    // was even asked.
    UpdateCheck::instance().reset(QString());
    FakeUrlOpener opener;
    QWidget window;
    auto *control = new UpdateControl(QString::fromLatin1(product), opener, &window);
    QCOMPARE(check(), std::nullopt);
    QVERIFY(!control->isVisibleTo(&window));
    QCOMPARE(server.connections, 0);
  }

  void dialogLeadsToTheInstaller_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("opens");
    QTest::newRow("Download update") << "confirmButton" << true;
    QTest::newRow("Later") << "cancelButton" << false;
  }

  void dialogLeadsToTheInstaller() {
    QFETCH(QString, button);
    QFETCH(bool, opens);
    CannedServer server(cannedResponse(200, "text/plain", "1.1"));
    UpdateCheck::instance().reset(baseOf(server));
    FakeUrlOpener opener;
    QWidget window;
    auto *control = new UpdateControl(QString::fromLatin1(product), opener, &window);
    window.show();
    QVERIFY(check());
    control->click();
    QDialog *dialog = nullptr;
    // The dialog need not be there when click() returns, so poll for it and keep the pointer that
    // was found.
    QTRY_VERIFY((dialog = openDialog()));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Update available"));
    const QString message = dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text();
    QVERIFY2(message.startsWith(QStringLiteral("Version 1.1 is ready (you have 1.0.1). ")), qPrintable(message));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"))->text(), QStringLiteral("Later"));
    QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"))->text(), QStringLiteral("Download update"));
    dialog->findChild<QPushButton *>(button)->click();
    QTRY_VERIFY(!openDialog());
    // Lets work queued by the closing dialog run before the opened addresses are read. Otherwise
    // the Later row could pass simply by looking too soon.
    QCoreApplication::processEvents();
    // Confirming must open the installer exactly once, and Later must open nothing.
    const QList<QUrl> expected = opens ? QList<QUrl>{QUrl(baseOf(server) + QStringLiteral("quellmark-setup.exe"))} : QList<QUrl>{};
    QCOMPARE(opener.opened, expected);
    // It opens again as often as asked; the check is not repeated.
    control->click();
    QTRY_VERIFY((dialog = openDialog()));
    // Closes the dialog without confirming. The count of 1 covers the check and both openings.
    dialog->reject();
    QCOMPARE(server.connections, 1);
  }
};

// Widgets need a full QApplication, so the variant without a GUI would not do here.
QTEST_MAIN(UpdateCheckTest)
#include "update_check_test.moc"
