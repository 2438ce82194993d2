/*
 * Drives the language menu inside a real shell window and checks what a change of language does to
 * labels, layout direction, check marks and stored choice. Each test opens its own window over a
 * temporary folder, picks a start language, then switches by code, action or keyboard. The current
 * language is shared by the whole program, so it is put back to English after each test, and the
 * order of the tests matters for the first one.
 */
#include "../shell/gui_fixture.h"
#include "assets.h"
#include "document_store.h"
#include "fake_secure_storage.h"
#include "language.h"
#include "language_menu_view.h"
#include "language_table.h"
#include "navigation_view.h"
#include "program.h"
#include "record_store.h"
#include "root_view.h"
#include "run_task.h"
#include "shell_screen.h"
#include "theme.h"
#include "title_bar.h"

#include <QAccessible>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The smallest product that gives the rail a second entry: row 0 is the dashboard and row 1 this
// table, whose label "Tools" is expected to become "Werkzeuge" in German.
ProductDefinition smallProduct() {
  ProductDefinition p;
  p.id = "testshop";
  p.name = QStringLiteral("Testshop");
  p.icon = QStringLiteral("car");
  TableDefinition t;
  t.key = "tools";
  t.pluralLabel = QStringLiteral("Tools");
  t.singularLabel = QStringLiteral("Tool");
  t.icon = QStringLiteral("gear");
  FieldDefinition name;
  name.key = "name";
  name.label = QStringLiteral("Name");
  t.fields = {name};
  p.tables.push_back(std::move(t));
  return p;
}

// One loaded window over its own empty data folder.
struct Window {
  explicit Window(int width = 1300) : product(smallProduct()) {
    store = std::make_unique<RecordStore>(
        product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), dir.path()));
    root = std::make_unique<RootView>(*store);
    root->resize(width, 720);
    // The data is loaded before the window is shown, so tests start from a filled shell.
    runTask(store->load());
    root->show();
  }

  ShellScreen *shell() const { return root->shell(); }
  LanguageMenuView *menu() const { return shell()->titleBar()->languageMenu(); }
  QString railLabel(int row) const { return shell()->rail()->model()->index(row, 0).data().toString(); }
  // Where a rail entry lies in the shell.
  QRect railEntry(int row) const {
    // visualRect answers in viewport coordinates; the corner is mapped so that it can be compared
    // with the shell's width.
    NavigationList *rail = shell()->rail();
    const QRect rect = rail->visualRect(rail->model()->index(row, 0));
    return QRect(rail->viewport()->mapTo(shell(), rect.topLeft()), rect.size());
  }
  // Null when the menu has no such language.
  QAction *entry(const QString &code) const {
    for (QAction *action : menu()->languageList()->actions())
      if (action->data().toString() == code) return action;
    return nullptr;
  }
  // A list and not a single code, so that no check mark or two of them also fail a comparison.
  QStringList checkedCodes() const {
    QStringList codes;
    for (QAction *action : menu()->languageList()->actions())
      if (action->isChecked()) codes << action->data().toString();
    return codes;
  }

  // The order matters: product and folder exist before the store built from them, and destruction
  // runs backwards, so the view goes before its store and the store before the folder is deleted.
  ProductDefinition product;
  QTemporaryDir dir;
  std::unique_ptr<RecordStore> store;
  std::unique_ptr<RootView> root;
};

} // namespace

class LanguageMenuTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    guifixture::prepareApplication();
    // Expected labels come from the test catalogues in this folder, so it must be set before a
    // language is loaded.
    setCatalogueFolder(QStringLiteral(L10N_FIXTURES));
  }
  void cleanup() { loadLanguage(QStringLiteral("en")); }

  // First: no start language has been chosen in this program yet.
  void shownOnceStartLanguageChosen() {
    // Keep this test at the top: Qt Test runs the slots in declaration order, and the other tests
    // choose a start language.
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    QVERIFY(w.menu());
    QVERIFY(!w.menu()->isVisible());

    auto storage = std::make_shared<FakeSecureStorage>();
    // The regional code de-AT has to lead to the plain German catalogue.
    runTask(selectStartLanguage(storage, {QStringLiteral("de-AT")}));
    QVERIFY(w.menu()->isVisible());
    QCOMPARE(w.menu()->toolTip(), QStringLiteral("Sprache"));
    QCOMPARE(w.menu()->accessibleName(), QStringLiteral("Sprache"));
    QCOMPARE(w.railLabel(0), QStringLiteral("Übersicht"));
    // A window made later has it from the start.
    Window later;
    QVERIFY(later.menu()->isVisible());
  }

  void listsEveryLanguageInItsOwnName() {
    Window w;
    runTask(selectStartLanguage(nullptr, {QStringLiteral("ko-KR")}));
    QStringList names, accessible;
    for (QAction *action : w.menu()->languageList()->actions()) names << action->text();
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(w.menu()->languageList());
    QVERIFY(list);
    // What a screen reader is told comes through a separate interface from the visible text, so
    // both are compared with the table, including its order.
    for (int i = 0; i < list->childCount(); ++i) accessible << list->child(i)->text(QAccessible::Name);
    QStringList expected;
    for (const LanguageEntry &entry : languageTable()) expected << entry.name;
    QCOMPARE(names, expected);
    QCOMPARE(accessible, expected);
    QCOMPARE(w.checkedCodes(), QStringList{"ko"});
    QCOMPARE(w.menu()->toolTip(), QStringLiteral("Language"));
  }

  void checksTheCurrentLanguage_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("checked");
    QTest::newRow("German") << "de" << "de";
    QTest::newRow("Urdu") << "ur" << "ur";
    QTest::newRow("unknown code: English") << "xx" << "en";
  }
  void checksTheCurrentLanguage() {
    QFETCH(QString, code);
    QFETCH(QString, checked);
    Window w;
    // Starts on Korean, which no row expects, so the check mark has to move in each row.
    runTask(selectStartLanguage(nullptr, {QStringLiteral("ko-KR")}));
    loadLanguage(code);
    QCOMPARE(w.checkedCodes(), QStringList{checked});
  }

  // By keyboard alone: Tab to the button, Space opens the list on the current language, arrows
  // and Return choose. The whole window relabels at once and the choice is stored.
  void keyboardChoosesAndShellRelabels() {
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    // Key presses need the focus, and a widget only gets it in an active window.
    w.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.root.get()));
    auto storage = std::make_shared<FakeSecureStorage>();
    runTask(selectStartLanguage(storage, {QStringLiteral("es-MX")}));
    w.shell()->openSection(1);
    // A QPointer turns null if the page is deleted, so a rebuilt page cannot pass the comparison
    // below by landing at the same address.
    QPointer<QWidget> page = w.shell()->currentPage();

    LanguageMenuView *menu = w.menu();
    // Focus is set directly below; this check is what shows that Tab can reach the button.
    QVERIFY(menu->focusPolicy() & Qt::TabFocus);
    menu->setFocus(Qt::TabFocusReason);
    QTest::keyClick(menu, Qt::Key_Space);
    QMenu *list = menu->languageList();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    // The list must open on the current language, since the single Up press below counts from
    // there.
    QCOMPARE(list->activeAction(), w.entry(QStringLiteral("es")));
    QTest::keyClick(list, Qt::Key_Up); // Español comes right after Deutsch
    QTest::keyClick(list, Qt::Key_Return);

    QCOMPARE(currentLanguage(), QStringLiteral("de"));
    QVERIFY(!list->isVisible());
    QCOMPARE(w.railLabel(0), QStringLiteral("Übersicht"));
    QCOMPARE(w.railLabel(1), QStringLiteral("Werkzeuge"));
    QCOMPARE(w.shell()->titleBar()->byline(), QStringLiteral("von kelvaro"));
    QCOMPARE(w.shell()->titleBar()->menuButton()->accessibleName(), QStringLiteral("Navigationsmenü öffnen"));
    QCOMPARE(menu->toolTip(), QStringLiteral("Sprache"));
    QCOMPARE(w.checkedCodes(), QStringList{"de"});
    // The shown section and its page stay.
    QCOMPARE(w.shell()->selectedSection(), 1);
    QCOMPARE(w.shell()->currentPage(), page.data());
    // The test kept its share of the storage, so it can read what the menu wrote.
    QCOMPARE(storage->entries[languageStorageKey], QStringLiteral("de"));
  }

  // Arabic and Urdu lay the whole window out right to left, at once and back again.
  void rightToLeftMirrorsTheShell_data() {
    QTest::addColumn<QString>("code");
    QTest::newRow("Arabic") << "ar";
    QTest::newRow("Urdu") << "ur";
  }
  void rightToLeftMirrorsTheShell() {
    QFETCH(QString, code);
    Window w;
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    // With no preferred languages the shell is expected to start left to right, which the next two
    // checks confirm before anything is mirrored.
    runTask(selectStartLanguage(nullptr, {}));
    ShellScreen *shell = w.shell();
    const int half = shell->width() / 2;
    QVERIFY(w.railEntry(1).right() < half);
    QVERIFY(w.menu()->mapTo(shell, QPoint()).x() > half);

    w.entry(code)->trigger();
    // Lets pending layout work finish before positions are read.
    QCoreApplication::processEvents();
    QCOMPARE(shell->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(shell->rail()->layoutDirection(), Qt::RightToLeft);
    QVERIFY(w.railEntry(1).left() > half);
    // QRect::right() is left + width - 1, so an entry flush with the edge of a shell 1300 wide
    // ends at 1299.
    QCOMPARE(w.railEntry(1).right(), shell->width() - 1);
    QVERIFY(w.menu()->mapTo(shell, QPoint()).x() < half);
    QVERIFY(shell->currentPage()->mapTo(shell, QPoint()).x() < half);

    // Going back shows that the mirroring is undone and not just applied once.
    w.entry(QStringLiteral("en"))->trigger();
    QCoreApplication::processEvents();
    QCOMPARE(shell->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(w.railEntry(1).left(), 0);
    QVERIFY(w.menu()->mapTo(shell, QPoint()).x() > half);
  }
};

QTEST_MAIN(LanguageMenuTest)
#include "language_menu_test.moc"
