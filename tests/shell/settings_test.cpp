// The Settings section: business details and money decimals saved through the working copy, edits
// that outlive other changes, the language drop-down, and the data tools (backup, restore, sample).

#include "run_task.h"
#include "gui_fixture.h"
#include "sync_section.h"
#include "trash_section.h"
#include "backup_file.h"
#include "clock.h"
#include "language.h"
#include "message_bar.h"
#include "settings_screen.h"
#include "shell_screen.h"
#include "workshop.h"
#include "workshop_print.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>

#include <qcoro/qcorotask.h>

namespace {

// Works the settings page as a user would, then checks the store, the message bar and the bytes in
// the data folder. Each test builds its own Workshop, so no saved data passes from one to the
// next, while the language, the catalogue folder and the fixed day are shared by the whole program
// and have to be put back. The page saves, restores and loads in the background: a test starts the
// work, waits with settle until the page is idle, and only then compares. File dialogs are
// answered beforehand through the window's openFile and saveFile.
QByteArray fileBytes(const QString &path) {
  QFile file(path);
  // The marker keeps a file that cannot be opened apart from an empty one when bytes are compared.
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// False when the file cannot be opened or takes fewer bytes than given. The file is closed on
// return, so callers can read it at once.
bool writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Every document file of the data folder with its bytes.
std::map<QString, QByteArray> documents(const QString &folder) {
  std::map<QString, QByteArray> out;
  // Only files directly in the folder are listed, so the backups subfolder is not covered and
  // needs a check of its own. Comparing two of these maps also catches a file added or removed.
  for (const QString &name : QDir(folder).entryList(QDir::Files)) out[name] = fileBytes(folder + QLatin1Char('/') + name);
  return out;
}

struct Workshop : guifixture::StoreWindow {
  Workshop() : StoreWindow(workshopDefinition()) {}

  // Settings is taken to be the last section. Adding one after it would make the cast give null.
  SettingsScreen *open() {
    ShellScreen &s = shell();
    s.openSection(int(s.sections().size()) - 1);
    return qobject_cast<SettingsScreen *>(s.currentPage());
  }
  QString message() { return shell().messageBar()->message(); }
  // Compared as text, so the order of the keys matters as well as their values.
  QByteArray settingsText() const { return QByteArray::fromStdString(jsonText(store.data().settings)); }
};

// Waits until the screen's work is done, whatever it ended in.
bool settle(SettingsScreen *screen) {
  // Waiting runs the event loop, which the work needs to go on. An idle page passes at once, so
  // call this after starting the work; it gives false if the page is still busy after five
  // seconds.
  return QTest::qWaitFor([screen] { return !screen->isBusy(); }, 5000);
}

} // namespace

class SettingsTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { guifixture::prepareApplication(); }
  // Runs after each test, even a failed one, so the German loaded by languageChoice does not reach
  // the tests that follow.
  void cleanup() {
    loadLanguage(QStringLiteral("en"));
    guifixture::plainTranslate();
  }

  void freshStoreSavesEveryTextKey() {
    Workshop w;
    SettingsScreen *screen = w.open();
    QVERIFY(screen);
    QStringList shown;
    for (const char *key : SettingsScreen::inputKeys) shown << screen->input(key)->text();
    // The shown texts follow the order of inputKeys, with the currency symbol fourth. Only the
    // currency starts with a value.
    QCOMPARE(shown, (QStringList{"", "", "", "Rs", ""}));
    QVERIFY(!screen->decimalsSwitch()->isChecked());
    // The standard footer is a placeholder, not text, so saving an untouched page stores an empty
    // footer.
    QCOMPARE(screen->input("footer")->placeholderText(), QStringLiteral("Thank you for your business."));
    QCOMPARE(screen->input("currency")->accessibleName(), QStringLiteral("Currency symbol"));

    // The spaces at both ends must be gone from the store and, after saving, from the input too.
    screen->input("business")->setText(QStringLiteral("  Ali Motors  "));
    QTest::mouseClick(screen->saveButton(), Qt::LeftButton);
    QVERIFY(settle(screen));
    // A first save writes each text key, even the empty ones. The decimals key is missing because
    // the switch was not touched.
    QCOMPARE(w.settingsText(), QByteArray(R"({"business":"Ali Motors","address":"","phone":"","currency":"Rs","footer":"",)"
                                          R"("callingcode":"","reminder":""})"));
    QCOMPARE(w.message(), QStringLiteral("Saved."));
    QCOMPARE(screen->input("business")->text(), QStringLiteral("Ali Motors"));
  }

  // Money on the screens follows the switch; the workshop's invoices keep whole amounts.
  void decimalsSwitch() {
    Workshop w;
    runTask(w.store.loadSampleData());
    SettingsScreen *screen = w.open();
    screen->decimalsSwitch()->click();
    // With no symbol, the amount below starts with the space that would have followed it.
    screen->input("currency")->clear();
    screen->save();
    QVERIFY(settle(screen));
    // The switch is stored as a number of decimals, 2 for on and 0 for off, not as true or false.
    QVERIFY(w.store.data().settings.value("decimals", Json()) == Json(2));
    QCOMPARE(w.store.moneyFormat().formatMoney(1500), QStringLiteral(" 1,500.00")); // an emptied symbol is kept as chosen

    const Record &job = w.store.data().allRecords("jobs").front();
    QStringList amounts;
    for (const auto &[label, value] : invoiceDocument(job, w.store.data()).totalsRows) amounts << value;
    // Without this check an invoice with no totals would pass the loop below without comparing
    // anything.
    QVERIFY(!amounts.isEmpty());
    for (const QString &amount : amounts) QVERIFY2(!amount.contains(QLatin1Char('.')), qPrintable(amount));

    screen->decimalsSwitch()->click();
    screen->save();
    QVERIFY(settle(screen));
    QVERIFY(w.store.data().settings.value("decimals", Json()) == Json(0));
  }

  // An edit waits for "Save" through other changes; inputs the user left alone follow the store,
  // and keys this page does not show are kept.
  void editsOutliveOtherChanges() {
    Workshop w;
    // The extra key has no input on the page, so it shows whether a save keeps what it does not
    // know.
    runTask(w.store.updateSettings(Json{{"business", "Old name"}, {"phone", "0300"}, {"extra", Json::array({1})}}));
    SettingsScreen *screen = w.open();
    screen->input("business")->setText(QStringLiteral("New name"));
    screen->decimalsSwitch()->click();

    // Three kinds of change reach the open page: a record saved, settings changed elsewhere and
    // the language announced. None may overwrite the typed name or the switch.
    Record vehicle{"vehicles", "v1", Json{{"reg", "LEA-4512"}, {"owner", "Hamza Farooqi"}}};
    runTask(w.store.saveRecord(vehicle));
    runTask(w.store.updateSettings(Json{{"business", "Elsewhere"}, {"phone", "0400"}, {"decimals", 0}, {"extra", Json::array({2})}}));
    w.store.announceLanguage();

    // The edited name stays though the store now says Elsewhere, while the untouched phone moves
    // from 0300 to 0400.
    QCOMPARE(screen->input("business")->text(), QStringLiteral("New name"));
    QCOMPARE(screen->input("phone")->text(), QStringLiteral("0400"));
    QVERIFY(screen->decimalsSwitch()->isChecked());
    screen->save();
    QVERIFY(settle(screen));
    const Json &saved = w.store.data().settings;
    QVERIFY(saved.value("business", Json()) == Json("New name"));
    QVERIFY(saved.value("phone", Json()) == Json("0400"));
    QVERIFY(saved.value("decimals", Json()) == Json(2));
    // The extra value is the later one, [2] and not [1], so a save builds on the settings as they
    // are now, not as they were when the page opened.
    QVERIFY(saved.value("extra", Json()) == Json::array({2}));
  }

  // A failed write says why, keeps the entries and does not say "Saved.".
  void failedSaveKeepsEntries() {
    Workshop w;
    SettingsScreen *screen = w.open();
    const auto before = documents(w.dir.path());
    // The write fails at the temporary file, before the real document could be replaced.
    w.store.documents().injectFault = [](DocumentStore::WriteStep step, std::size_t) {
      return step == DocumentStore::WriteStep::WriteTemp ? DocumentStore::Fault::Fail : DocumentStore::Fault::None;
    };
    screen->input("business")->setText(QStringLiteral("Ali Motors"));
    // Return in an input saves, just as the button does.
    QTest::keyClick(screen->input("business"), Qt::Key_Return);
    QVERIFY(settle(screen));
    // The wording of the failure is left open; it only has to be there and not claim success.
    QVERIFY(!w.message().isEmpty());
    QVERIFY(w.message() != QStringLiteral("Saved."));
    QCOMPARE(screen->input("business")->text(), QStringLiteral("Ali Motors"));
    QCOMPARE(documents(w.dir.path()), before);
  }

  // Choosing a language relabels the page at once and keeps what was typed.
  void languageChoice() {
    Workshop w;
    QTemporaryDir catalogues;
    // Three texts are enough, one for each label checked or shown here. The folder is set before
    // the page opens.
    QVERIFY(writeFile(catalogues.filePath(QStringLiteral("de.json")),
                      R"({"Language":"Sprache","Save":"Speichern","Business name":"Firmenname"})"));
    setCatalogueFolder(catalogues.path());
    SettingsScreen *screen = w.open();
    QComboBox *box = screen->languageBox();
    // The box lists 17 languages though this folder holds one catalogue, so the list does not come
    // from the folder. A language added to the program changes this number.
    QCOMPARE(box->count(), 17);
    QCOMPARE(box->currentData().toString(), QStringLiteral("en"));
    QCOMPARE(box->accessibleName(), QStringLiteral("Language"));
    screen->input("business")->setText(QStringLiteral("Typed, not saved"));

    const int german = box->findData(QStringLiteral("de"));
    QCOMPARE(box->itemText(german), QStringLiteral("Deutsch"));
    box->setCurrentIndex(german);
    // Setting the index from code does not send activated, which Qt keeps for a choice by the
    // user, so it is sent by hand.
    emit box->activated(german);
    QTRY_COMPARE(currentLanguage(), QStringLiteral("de"));
    QTRY_COMPARE(screen->saveButton()->text(), QStringLiteral("Speichern"));
    QCOMPARE(screen->input("business")->accessibleName(), QStringLiteral("Firmenname"));
    QCOMPARE(screen->input("business")->text(), QStringLiteral("Typed, not saved"));
    // Back to the catalogues built into the program, before the temporary folder is deleted at the
    // end of the test.
    setCatalogueFolder(QStringLiteral(":/assets/l10n"));
  }

  void saveBackupOffersTheFile() {
    Workshop w;
    // The suggested file name carries the day, so the day is fixed while the backup is made.
    Clock::setFixedToday(QDate(2026, 12, 14));
    runTask(w.store.loadSampleData());
    SettingsScreen *screen = w.open();
    QTest::mouseClick(screen->saveBackupButton(), Qt::LeftButton);
    QVERIFY(settle(screen));
    // Taken off before the comparisons, because a failed one leaves the test at once.
    Clock::setFixedToday(std::nullopt);
    QCOMPARE(w.saveFile.offers.size(), std::size_t(1));
    QCOMPARE(w.saveFile.offers[0].suggestedName, QStringLiteral("quellmark-backup-2026-12-14.json"));
    QCOMPARE(w.saveFile.offers[0].bytes, backupBytes(w.store.data()));
    // Unlike saving the settings, saving a backup puts nothing in the message bar.
    QCOMPARE(w.message(), QString());
  }

  // The restored data shows at once, inputs included; the replaced data is kept and named.
  void restoreReplacesAndKeeps() {
    // The backup comes from a second window with its own store, so nothing in it can have been in
    // the target already.
    Workshop source;
    runTask(source.store.loadSampleData());
    runTask(source.store.updateSettings(Json{{"business", "Restored Motors"}}));
    const QByteArray backup = backupBytes(source.store.data());
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("backup.json"));
    QVERIFY(writeFile(path, backup));

    Workshop w;
    runTask(w.store.updateSettings(Json{{"business", "Before"}}));
    // Taken before the restore, to compare with the copy that the restore keeps.
    const QByteArray replaced = backupBytes(w.store.data());
    SettingsScreen *screen = w.open();
    w.openFile.answer = ChosenFile{path, backup.size()};
    QTest::mouseClick(screen->restoreBackupButton(), Qt::LeftButton);
    QVERIFY(settle(screen));
    QCOMPARE(w.openFile.requests.size(), std::size_t(1));
    QCOMPARE(w.openFile.requests[0].extensions, QStringList{"json"});
    // Backing up the restored store must give the same bytes again, so nothing was lost, added or
    // put in another order.
    QCOMPARE(backupBytes(w.store.data()), backup);
    QCOMPARE(screen->input("business")->text(), QStringLiteral("Restored Motors"));
    QVERIFY2(w.message().startsWith(QStringLiteral("Backup restored. The data it replaced is kept in ")), qPrintable(w.message()));
    // Exactly one copy is kept, the message names it, and its bytes are those of a backup made
    // just before.
    const QStringList kept = QDir(w.dir.filePath(QStringLiteral("backups"))).entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY(w.message().contains(kept[0]));
    QCOMPARE(fileBytes(w.dir.filePath(QStringLiteral("backups/")) + kept[0]), replaced);
  }

  // Each refusal is one sentence and leaves the data folder byte for byte as it was.
  void restoreRefusals_data() {
    QTest::addColumn<QByteArray>("bytes");
    // A size of -2 means the dialog was cancelled: the test gives no answer at all. With -1 the
    // dialog's size cannot cause the refusal, so it has to come from the file itself.
    QTest::addColumn<qint64>("reportedSize");
    QTest::addColumn<QString>("said");
    QTest::newRow("cancelled") << QByteArray() << qint64(-2) << QString();
    const qint64 limit = maxBackupBytes(workshopDefinition());
    // The file itself holds only two bytes, so the refusal can come only from the size the dialog
    // reported. The 57 MB follows from the limit of the workshop definition and changes with it.
    QTest::newRow("too large by the dialog") << QByteArray("{}") << limit + 1 << QStringLiteral("The file is larger than 57 MB.");
    QTest::newRow("too large when read") << QByteArray("large") << qint64(-1) << QStringLiteral("The file is larger than 57 MB.");
    QTest::newRow("another product") << QByteArray(R"({"format":"kelvaro-other-backup"})") << qint64(-1)
                                     << QStringLiteral("This is not a Torquell backup file.");
    QTest::newRow("missing file") << QByteArray() << qint64(-1) << QStringLiteral("There is no file ");
  }
  void restoreRefusals() {
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, reportedSize);
    QFETCH(QString, said);
    Workshop w;
    runTask(w.store.loadSampleData());
    const auto before = documents(w.dir.path());
    const QByteArray data = backupBytes(w.store.data());
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("chosen.json"));
    // This word is a marker, not content: it asks for a file one byte over the limit, made by
    // resizing instead of writing that much data. Empty bytes write no file, which the missing
    // file row relies on.
    if (bytes == "large") {
      QFile sparse(path);
      QVERIFY(sparse.open(QIODevice::WriteOnly) && sparse.resize(maxBackupBytes(workshopDefinition()) + 1));
    } else if (!bytes.isEmpty()) {
      QVERIFY(writeFile(path, bytes));
    }
    if (reportedSize != -2) w.openFile.answer = ChosenFile{path, reportedSize};
    SettingsScreen *screen = w.open();
    screen->restoreBackup();
    QVERIFY(settle(screen));
    // Every text starts with an empty string, so a cancelled dialog is checked for no message at
    // all.
    QVERIFY2(said.isEmpty() ? w.message().isEmpty() : w.message().startsWith(said), qPrintable(w.message()));
    QCOMPARE(backupBytes(w.store.data()), data);
    QCOMPARE(documents(w.dir.path()), before);
    // The map of documents does not look into subfolders, so a copy kept by mistake would show
    // only here.
    QVERIFY(!QDir(w.dir.filePath(QStringLiteral("backups"))).exists());
    QVERIFY(screen->restoreBackupButton()->isEnabled());
  }

  void sampleTwiceAddsTwice() {
    Workshop w;
    SettingsScreen *screen = w.open();
    QTest::mouseClick(screen->sampleButton(), Qt::LeftButton);
    // Checked straight after the click, before the event loop runs again, so the button must be
    // disabled within the click itself.
    QVERIFY(!screen->sampleButton()->isEnabled()); // no second click while the first is written
    QVERIFY(settle(screen));
    const std::size_t once = w.store.data().allRecords("jobs").size();
    // With no job cards the doubling below would hold for nothing, as twice 0 is 0.
    QVERIFY(once > 0);
    QCOMPARE(w.message(), QStringLiteral("Sample data added."));
    QTest::mouseClick(screen->sampleButton(), Qt::LeftButton);
    QVERIFY(settle(screen));
    // A second load adds new records beside the first ones instead of writing over them.
    QCOMPARE(w.store.data().allRecords("jobs").size(), 2 * once);
  }

  // A delete shows in Recently deleted at once; "Put back" from the keyboard brings the record with
  // what went with it, says so, and the row goes. The sync section's last button leads to it.
  void putBackFromRecentlyDeleted() {
    Workshop w;
    runTask(w.store.loadSampleData());
    // Keyboard focus moves only in an active window, so the test waits for that first.
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    SettingsScreen *screen = w.open();
    TrashSection *trash = screen->trashSection();
    QVERIFY(trash->putBackButtons().isEmpty());
    // A copy, not a reference, because the record leaves the store below and its id and title are
    // still needed.
    const Record vehicle = w.store.data().allRecords("vehicles").front();
    const std::size_t jobs = w.store.data().allRecords("jobs").size();
    runTask(w.store.deleteRecord(vehicle));
    // Deleting the vehicle takes its job cards along, and putting it back must return them too.
    QVERIFY(w.store.data().allRecords("jobs").size() < jobs);
    QCOMPARE(trash->putBackButtons().size(), 1);
    QPushButton *button = trash->putBackButtons().front();
    QCOMPARE(button->accessibleName(), QStringLiteral("Put back"));
    QVERIFY(button->accessibleDescription().startsWith(recordTitle(w.store.data(), &vehicle)));
    // (The sync section shows only where the program has sync, which this window lacks.)
    QWidget *last = screen->sampleButton();
    // Ends at the last visible widget of the sync section, or stays at the sample button when none
    // is visible. From there one Tab must reach the Put back button.
    for (QWidget *w : screen->syncSection()->focusChain())
      if (w->isVisibleTo(screen)) last = w;
    QVERIFY(last);
    last->setFocus(Qt::TabFocusReason);
    QTest::keyClick(last, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button);
    QTest::keyClick(button, Qt::Key_Return);
    // Waits for the record itself, then separately for its row to go, as the list may follow the
    // store a little later.
    QVERIFY(QTest::qWaitFor([&] { return w.store.data().findRecord("vehicles", vehicle.id) != nullptr; }, 5000));
    QCOMPARE(w.store.data().allRecords("jobs").size(), jobs);
    QVERIFY(QTest::qWaitFor([&] { return trash->putBackButtons().isEmpty(); }, 5000));
    QCOMPARE(w.message(), recordTitle(w.store.data(), &vehicle) + QStringLiteral(" is back."));
  }

  // The section's shortcut puts the keyboard in the language box: the keys and the wheel that move
  // through a page leave the language alone.
  void pageKeysLeaveTheLanguage() {
    Workshop w;
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    SettingsScreen *screen = w.open();
    QComboBox *box = screen->languageBox();
    box->setFocus(Qt::ShortcutFocusReason);
    // A combo box normally changes its choice on these keys and on the wheel, which here would
    // switch the language of the whole program.
    for (Qt::Key key : {Qt::Key_End, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_PageUp}) QTest::keyClick(box, key);
    // A turn of -120 is one notch of the wheel downwards, sent straight to the box.
    QWheelEvent wheel(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(box, &wheel);
    // Both are checked, as the box could move without a language being loaded.
    QCOMPARE(box->currentData().toString(), QStringLiteral("en"));
    QCOMPARE(currentLanguage(), QStringLiteral("en"));
  }

  // The keyboard goes down the page in reading order.
  void tabOrder() {
    Workshop w;
    w.root.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w.root));
    SettingsScreen *screen = w.open();
    QList<QWidget *> expected{screen->languageBox()};
    for (const char *key : SettingsScreen::inputKeys) expected << screen->input(key);
    // The calling code and the reminder text are not among inputKeys; they come after the decimals
    // switch and are added by name.
    expected << screen->decimalsSwitch() << screen->input("callingcode") << screen->input("reminder") << screen->saveButton() << screen->saveBackupButton()
             << screen->restoreBackupButton() << screen->sampleButton();
    screen->languageBox()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> reached{QApplication::focusWidget()};
    for (int i = 1; i < expected.size(); ++i) {
      // Tab goes to whichever widget has the focus now, so one wrong stop shows in the list of
      // those reached.
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      reached << QApplication::focusWidget();
    }
    QCOMPARE(reached, expected);

    // A button pressed from the keyboard keeps the focus through its work, so Tab goes on from it.
    screen->saveButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(screen->saveButton(), Qt::Key_Space);
    QVERIFY(settle(screen));
    // Qt moves the focus away from a widget that gets disabled, so the save button must not lose
    // it that way while it works.
    QCOMPARE(QApplication::focusWidget(), screen->saveButton());
    QTest::keyClick(screen->saveButton(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), screen->saveBackupButton());
  }
};

QTEST_MAIN(SettingsTest)
#include "settings_test.moc"
