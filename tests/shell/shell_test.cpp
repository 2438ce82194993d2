/*
 * Drives the whole application window with mouse and key events and reads the result back from the
 * shell, its navigation lists and, for mirrored layouts, the drawn pixels. Each test builds a
 * Window, which shows a RootView over a store on a temporary folder; the shell is used once load()
 * or startUp() has run. Tests then wait for the window to be exposed, or active where keyboard
 * focus or shortcuts matter. Width decides between rail and drawer, so tests pick it to reach the
 * form they need. The translation function is shared by the whole process and is reset after each
 * test.
 */
#include "run_task.h"
#include "gui_fixture.h"
#include "assets.h"
#include "busy_indicator.h"
#include "document_store.h"
#include "navigation_drawer.h"
#include "navigation_view.h"
#include "notice_bar.h"
#include "program.h"
#include "record_store.h"
#include "root_view.h"
#include "shell_screen.h"
#include "theme.h"
#include "title_bar.h"
#include "translate.h"
#include "workshop.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QPushButton>
#include <QToolButton>

#include <qcoro/qcorotask.h>

using Mode = ShellScreen::NavigationMode;
// Lets Qt Test keep the mode in a data column through QVariant. The macro has to stand outside any
// namespace and before the first use of the type in addColumn().
Q_DECLARE_METATYPE(ShellScreen::NavigationMode)

namespace {

// Two tables and, when asked, one report: small enough to see every section at a glance.
ProductDefinition smallProduct(bool withReports) {
  // With reports the sections are Dashboard, Tools, Sites, Reports and Settings, rows 0 to 4;
  // without them Settings moves to row 3. The tests below rely on these row numbers.
  ProductDefinition p;
  p.id = "testshop";
  p.name = QStringLiteral("Testshop");
  p.icon = QStringLiteral("car");
  for (auto [key, plural, icon] : {std::tuple{"tools", "Tools", "gear"}, std::tuple{"sites", "Sites", "car"}}) {
    TableDefinition t;
    t.key = key;
    t.pluralLabel = QString::fromUtf8(plural);
    // Drops the last letter, so "Tools" gives "Tool"; a table added here needs a plural that ends
    // in a plain "s".
    t.singularLabel = t.pluralLabel.chopped(1);
    t.icon = QString::fromUtf8(icon);
    FieldDefinition name;
    name.key = "name";
    name.label = QStringLiteral("Name");
    t.fields = {name};
    p.tables.push_back(std::move(t));
  }
  if (withReports) p.reports.push_back(ReportDefinition{QStringLiteral("Usage"), QString(), {}});
  return p;
}

// One window over one store on its own empty data folder.
struct Window {
  // The default width of 1300 gives the extended rail. The store is not loaded yet, so the window
  // shows its loading page until load() or startUp() is run.
  explicit Window(const ProductDefinition &p, int width = 1300) : product(p) {
    store = std::make_unique<RecordStore>(
        product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), dir.path()));
    root = std::make_unique<RootView>(*store);
    root->resize(width, 720);
    root->show();
  }

  void load() { runTask(store->load()); }
  ShellScreen *shell() const { return root->shell(); }
  QString railLabel(int row) const { return shell()->rail()->model()->index(row, 0).data().toString(); }
  void resize(int width) {
    root->resize(width, 720);
    // Lets the pending layout work finish, so sizes and visibility can be checked right after the
    // call.
    QCoreApplication::processEvents();
  }
  // Item views take mouse events on their viewport, and visualRect() is in viewport coordinates,
  // so the click is sent there. The row must be visible for the click to land on it.
  void clickRail(int row) {
    NavigationList *rail = shell()->rail();
    QTest::mouseClick(rail->viewport(), Qt::LeftButton, {}, rail->visualRect(rail->model()->index(row, 0)).center());
  }

  // Members are destroyed from last to first: the view goes before the store it shows, and the
  // folder is removed after both. The folder also has to exist before the store is built on its
  // path.
  QTemporaryDir dir;
  // Held by reference, so the definition has to outlive the Window; tests that build a small
  // product keep it in a local variable declared first.
  const ProductDefinition &product;
  std::unique_ptr<RecordStore> store;
  std::unique_ptr<RootView> root;
};

QStringList sectionLabels(const ShellScreen &shell) {
  QStringList labels;
  for (const auto &s : shell.sections()) labels << s.label;
  return labels;
}

// The leftmost and rightmost columns where a navigation entry is drawn on its background.
std::pair<int, int> inkColumns(NavigationList *list, int row) {
  const QImage image = list->viewport()->grab().toImage();
  const QRect entry = list->visualRect(list->model()->index(row, 0));
  // The background colour is sampled next to the left end of the entry's top row, where neither
  // icon nor label is expected.
  const QRgb background = image.pixel(entry.left() + 1, entry.top());
  // Both bounds start outside the entry on the wrong side, so an entry with nothing drawn returns
  // left greater than right, which the caller rejects.
  int left = entry.right() + 1, right = entry.left() - 1;
  for (int y = entry.top(); y <= entry.bottom(); ++y)
    for (int x = entry.left(); x <= entry.right(); ++x) {
      const QRgb p = image.pixel(x, y);
      // Sums the differences of red, green and blue. A pixel that is 29 off in each channel sums
      // to 87 and counts as background, while 30 in each gives 90 and counts as ink. This leaves
      // out faint edges and slight shading.
      if (qAbs(qRed(p) - qRed(background)) + qAbs(qGreen(p) - qGreen(background)) + qAbs(qBlue(p) - qBlue(background)) < 90)
        continue;
      left = qMin(left, x);
      right = qMax(right, x);
    }
  return {left, right};
}

} // namespace

class TestShell : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    guifixture::prepareApplication();
  }

  // Also runs after a failed row, so the "DE:" prefix installed by changesKeepSection() cannot
  // leak into later tests.
  void cleanup() {
    guifixture::plainTranslate();
  }

  void publicSansIsTheApplicationFont() {
    // QFontInfo reports the family Qt really found, whereas QFont would repeat the name that was
    // asked for even if that font had not been loaded.
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Public Sans"));
  }

  void loadingPageUntilLoaded() {
    Window w(workshopDefinition());
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    QVERIFY(w.root->isLoading());
    // Start-up may delete the loading page together with its indicator. The QPointer then becomes
    // null, and the check after start-up accepts either a deleted or a hidden one.
    QPointer<BusyIndicator> busy = w.root->findChild<BusyIndicator *>();
    QVERIFY(busy && busy->isVisible() && busy->isSpinning());

    runTask(startUp(*w.store));
    ShellScreen *shell = w.shell();
    QVERIFY(shell && shell->isVisible());
    QVERIFY(!busy || !busy->isVisible());
    QCOMPARE(shell->selectedSection(), 0);
    QCOMPARE(shell->sections().front().key, std::string("dashboard"));
    QVERIFY(shell->currentPage() && shell->currentPage()->isVisible());
    QCOMPARE(shell->titleBar()->productName(), QStringLiteral("Torquell"));
    QCOMPARE(shell->titleBar()->byline(), QStringLiteral("by kelvaro"));
  }

  void firstStartWritesNoDocument() {
    Window w(workshopDefinition());
    runTask(startUp(*w.store));
    // Opens every section, since building a page must not write to the store either.
    for (int i = 0; i < int(w.shell()->sections().size()); ++i) w.shell()->openSection(i);
    // Gives a write that was started in the background time to show up before the folder is
    // listed.
    QTest::qWait(50);
    QCOMPARE(QDir(w.dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
  }

  void navigationFollowsWidth_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<Mode>("mode");
    // The limits are 1200 and 900, each belonging to the wider form: 1200 is still the extended
    // rail and 1199 the narrow one, 900 is still the narrow rail and 899 the drawer.
    QTest::newRow("1300: extended rail") << 1300 << Mode::ExtendedRail;
    QTest::newRow("1200: extended rail") << 1200 << Mode::ExtendedRail;
    QTest::newRow("1199: narrow rail") << 1199 << Mode::NarrowRail;
    QTest::newRow("1000: narrow rail") << 1000 << Mode::NarrowRail;
    QTest::newRow("900: narrow rail") << 900 << Mode::NarrowRail;
    QTest::newRow("899: drawer") << 899 << Mode::Drawer;
    QTest::newRow("800: drawer") << 800 << Mode::Drawer;
  }
  void navigationFollowsWidth() {
    QFETCH(int, width);
    QFETCH(Mode, mode);
    const ProductDefinition product = smallProduct(true);
    // Starts at 1300 whatever the row says and is resized later, so the switch happens in a
    // running shell with a section already chosen.
    Window w(product, 1300);
    w.load();
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    ShellScreen *shell = w.shell();
    const int extendedWidth = shell->rail()->width();
    w.clickRail(2);
    QCOMPARE(shell->selectedSection(), 2);
    // Becomes null if the page is deleted, so the later comparison shows that the same page was
    // kept and not one rebuilt in its place.
    QPointer<QWidget> page = shell->currentPage();

    w.resize(width);
    QCOMPARE(shell->navigationMode(), mode);
    const bool drawer = mode == Mode::Drawer;
    QCOMPARE(shell->rail()->isVisible(), !drawer);
    QCOMPARE(shell->titleBar()->menuButton()->isVisible(), drawer);
    if (mode == Mode::ExtendedRail) QCOMPARE(shell->rail()->width(), extendedWidth);
    if (mode == Mode::NarrowRail) {
      QCOMPARE(shell->rail()->mode(), NavigationList::Mode::NarrowRail);
      QVERIFY(shell->rail()->width() < extendedWidth / 2);
    }
    // The shown section and its page survive the switch.
    QCOMPARE(shell->selectedSection(), 2);
    QCOMPARE(page.data(), shell->currentPage());
    QVERIFY(page->isVisible());
    // The page takes the rest of the width.
    const int railSpace = drawer ? 0 : shell->rail()->width() + 1;
    // One pixel beyond the rail's width belongs to neither the rail nor the page. With a rail 80
    // wide in a window of 1000, the page would be 919 wide; with the drawer it gets the full
    // width.
    QCOMPARE(page->width(), width - railSpace);
  }

  void drawerChoosesAndCloses() {
    const ProductDefinition product = smallProduct(true);
    Window w(product, 800);
    w.load();
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    ShellScreen *shell = w.shell();
    QVERIFY(!shell->isDrawerOpen());

    QTest::mouseClick(shell->titleBar()->menuButton(), Qt::LeftButton);
    QVERIFY(shell->isDrawerOpen());
    NavigationList *list = shell->drawer()->list();
    // The list opens with the shown section as its current entry, here the dashboard.
    QCOMPARE(list->currentIndex().row(), 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(3, 0)).center());
    QVERIFY(!shell->isDrawerOpen());
    QCOMPARE(shell->selectedSection(), 3);
    QCOMPARE(shell->sections()[3].key, std::string("reports"));

    // Escape and a click beside the panel close it without choosing.
    shell->openDrawer();
    // Moves the current entry first, so that Escape has a pending move to discard; section 3 must
    // still be selected afterwards.
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Escape);
    QVERIFY(!shell->isDrawerOpen());
    shell->openDrawer();
    // Ten pixels from the right edge lies outside the panel, which is at the left in this layout.
    QTest::mouseClick(shell->drawer(), Qt::LeftButton, {}, QPoint(shell->width() - 10, 300));
    QVERIFY(!shell->isDrawerOpen());
    shell->openDrawer();
    // A click on the panel itself, away from the entries, neither chooses nor closes.
    QTest::mouseClick(shell->drawer()->panel(), Qt::LeftButton, {}, QPoint(10, shell->height() - 5));
    QVERIFY(shell->isDrawerOpen());
    QCOMPARE(shell->selectedSection(), 3);

    // Widening the window trades the open drawer for the rail.
    w.resize(1000);
    QVERIFY(!shell->isDrawerOpen());
    QVERIFY(shell->rail()->isVisible());
    QCOMPARE(shell->selectedSection(), 3);
  }

  void sectionsFollowProduct_data() {
    QTest::addColumn<bool>("withReports");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("icons");
    // Dashboard, Reports and Settings bring their own icons; the two table sections show the icon
    // from their table definition.
    QTest::newRow("with reports") << true << QStringList{"Dashboard", "Tools", "Sites", "Reports", "Settings"}
                                  << QStringList{"dashboard", "gear", "car", "chart", "settings"};
    QTest::newRow("without reports") << false << QStringList{"Dashboard", "Tools", "Sites", "Settings"}
                                     << QStringList{"dashboard", "gear", "car", "settings"};
  }
  void sectionsFollowProduct() {
    QFETCH(bool, withReports);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, icons);
    const ProductDefinition product = smallProduct(withReports);
    Window w(product);
    w.load();
    ShellScreen *shell = w.shell();
    QCOMPARE(sectionLabels(*shell), labels);
    QStringList railLabels, railIcons;
    for (int row = 0; row < shell->rail()->model()->rowCount(); ++row) {
      railLabels << w.railLabel(row);
      railIcons << shell->rail()->model()->index(row, 0).data(NavigationModel::IconRole).toString();
    }
    QCOMPARE(railLabels, labels);
    QCOMPARE(railIcons, icons);
    // The last section opens the settings, wherever it falls. Shortcuts reach only the active window.
    w.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.root.get()));
    // Digit keys have consecutive codes, so five labels give Ctrl+5 and four give Ctrl+4. This
    // works for up to nine sections.
    QTest::keyClick(w.root.get(), Qt::Key(Qt::Key_0 + labels.size()), Qt::ControlModifier);
    QCOMPARE(shell->sections()[std::size_t(shell->selectedSection())].key, std::string("settings"));
  }

  void changesKeepSection_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QString>("firstLabel");
    QTest::newRow("record saved") << "save" << "Dashboard";
    // The two language rows reach the same relabelling by different routes: a notice from the
    // store and Qt's own LanguageChange event.
    QTest::newRow("language chosen, store notifies") << "notify" << "DE:Dashboard";
    QTest::newRow("language change event") << "event" << "DE:Dashboard";
  }
  void changesKeepSection() {
    QFETCH(QString, change);
    QFETCH(QString, firstLabel);
    const ProductDefinition product = smallProduct(true);
    Window w(product);
    w.load();
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    ShellScreen *shell = w.shell();
    w.clickRail(2);
    QPointer<QWidget> page = shell->currentPage();

    if (change == "save") {
      Record r = w.store->newRecord(product.tables[0], Json{{"name", "Spanner"}});
      runTask(w.store->saveRecord(r));
    } else {
      // Puts a visible mark on each translated text, so a label that was not built again after the
      // change stands out by lacking "DE:".
      installTranslate([](const QString &text, const TranslateValues &values) {
        return QStringLiteral("DE:") + fillPlaceholders(text, values);
      });
      if (change == "notify") {
        w.store->announceLanguage();
      } else {
        QEvent event(QEvent::LanguageChange);
        // sendEvent() delivers at once and does not take ownership, so the event can live on the
        // stack.
        QCoreApplication::sendEvent(w.root.get(), &event);
      }
    }
    QCoreApplication::processEvents();
    QCOMPARE(w.railLabel(0), firstLabel);
    QCOMPARE(shell->sections()[0].label, firstLabel);
    QCOMPARE(shell->titleBar()->byline(), firstLabel.startsWith("DE:") ? "DE:by kelvaro" : "by kelvaro");
    QCOMPARE(shell->selectedSection(), 2);
    QCOMPARE(shell->rail()->model()->index(2, 0).data(NavigationModel::SelectedRole).toBool(), true);
    QVERIFY(page);
    // Relabelling must happen in place: a rebuilt page would lose what the user had typed or
    // scrolled to.
    QCOMPARE(shell->currentPage(), page.data());
  }

  void keyboardMovesThroughSections() {
    const ProductDefinition product = smallProduct(true);
    Window w(product);
    w.load();
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    w.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.root.get()));
    ShellScreen *shell = w.shell();
    NavigationList *rail = shell->rail();
    QCOMPARE(rail->accessibleName(), QStringLiteral("Sections"));
    QCOMPARE(shell->drawer()->list()->accessibleName(), QStringLiteral("Sections"));

    // Tabbing in, from wherever activation left the focus (it may be the rail itself).
    rail->clearFocus();
    // The ring depends on how the focus arrived. setFocus() does nothing on a widget that already
    // has the focus, so it is cleared first to make sure a focus event with the Tab reason is
    // delivered.
    rail->setFocus(Qt::TabFocusReason);
    QVERIFY(rail->showsFocusRing());
    QTest::keyClick(rail, Qt::Key_Down);
    QTest::keyClick(rail, Qt::Key_Down);
    QCOMPARE(rail->currentIndex().row(), 2);
    QCOMPARE(shell->selectedSection(), 0); // moving is not choosing
    QTest::keyClick(rail, Qt::Key_Return);
    QCOMPARE(shell->selectedSection(), 2);
    // Goes on from row 2 to row 1, and shows that Space chooses as Return does.
    QTest::keyClick(rail, Qt::Key_Up);
    QTest::keyClick(rail, Qt::Key_Space);
    QCOMPARE(shell->selectedSection(), 1);

    QTest::keyClick(w.root.get(), Qt::Key_4, Qt::ControlModifier);
    QCOMPARE(shell->selectedSection(), 3);
    // The shortcut takes the keyboard into the section's page.
    QWidget *focused = QApplication::focusWidget();
    // Either the page itself or a control inside it may take the focus; what matters is that it
    // has left the rail.
    QVERIFY(focused && (focused == shell->currentPage() || shell->currentPage()->isAncestorOf(focused)));
    QTest::keyClick(w.root.get(), Qt::Key_9, Qt::ControlModifier); // there is no ninth section
    QCOMPARE(shell->selectedSection(), 3);

    // In the drawer: the menu button opens it by keyboard and the keyboard chooses.
    w.resize(800);
    QToolButton *menu = shell->titleBar()->menuButton();
    menu->setFocus(Qt::TabFocusReason);
    QTest::keyClick(menu, Qt::Key_Space);
    QVERIFY(shell->isDrawerOpen());
    NavigationList *list = shell->drawer()->list();
    QVERIFY(list->hasFocus());
    // Section 3 was chosen with Ctrl+4 before the window shrank, so the drawer starts there and
    // one step down reaches Settings, row 4.
    QCOMPARE(list->currentIndex().row(), 3);
    QTest::keyClick(list, Qt::Key_Tab); // stays inside the open drawer
    QVERIFY(list->hasFocus());
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Enter);
    QVERIFY(!shell->isDrawerOpen());
    QCOMPARE(shell->selectedSection(), 4);
    // Closing returns the focus to the button that opened the drawer, so the keyboard user is not
    // left without a place.
    QVERIFY(menu->hasFocus());
  }

  // Ctrl+1 to Ctrl+9 take the keyboard to a control a person can see and name on the section's
  // page, never to an unnamed scroll area.
  void sectionShortcutsLandOnAControl() {
    Window w(workshopDefinition());
    w.load();
    w.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.root.get()));
    ShellScreen *shell = w.shell();
    // There are nine shortcuts, so a product with more sections is checked up to the ninth.
    for (int i = 0; i < int(shell->sections().size()) && i < 9; ++i) {
      QTest::keyClick(w.root.get(), Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
      QWidget *focused = QApplication::focusWidget();
      // Failure text such as "3: QWidget", giving the shortcut's digit and the class that got the
      // focus.
      const QByteArray where = QByteArray::number(i + 1) + ": " + (focused ? focused->metaObject()->className() : "nothing");
      QVERIFY2(focused && shell->currentPage()->isAncestorOf(focused), where.constData());
      // Item views are scroll areas by inheritance but do hold entries a person can move through,
      // so they are allowed; other scroll areas fail the check.
      QVERIFY2(!qobject_cast<QAbstractScrollArea *>(focused) || qobject_cast<QAbstractItemView *>(focused), where.constData());
    }
  }

  // Right to left, every entry of the rail and the drawer is drawn as the mirror image of itself.
  void entriesDrawnMirrored_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("centred");
    QTest::newRow("extended rail") << 1300 << false;
    // In the narrow rail the drawing is centred, so its mirror image lies almost where it was and
    // the check for a leading edge is skipped.
    QTest::newRow("narrow rail") << 1000 << true;
    QTest::newRow("drawer") << 800 << false;
  }
  void entriesDrawnMirrored() {
    QFETCH(int, width);
    QFETCH(bool, centred);
    const ProductDefinition product = smallProduct(true);
    Window w(product, width);
    w.load();
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    ShellScreen *shell = w.shell();
    if (shell->navigationMode() == Mode::Drawer) shell->openDrawer();
    QCoreApplication::processEvents(); // the new shell's layout
    // The same checks serve both lists; the drawer has to be open already, or there would be no
    // laid-out entry to grab.
    NavigationList *list = shell->navigationMode() == Mode::Drawer ? shell->drawer()->list() : shell->rail();
    const QRect entry = list->visualRect(list->model()->index(1, 0));

    const auto [left, right] = inkColumns(list, 1);
    QVERIFY(left < right);
    // Icon and label start at the leading edge, so the mirror image is not the same picture.
    if (!centred) QVERIFY2(left - entry.left() + 20 < entry.right() - right, qPrintable(QString::number(left)));

    // Turns the layout of the living window, so the entry has to be redrawn mirrored without
    // building the shell again.
    w.root->setLayoutDirection(Qt::RightToLeft);
    QCoreApplication::processEvents();
    const auto [mirroredLeft, mirroredRight] = inkColumns(list, 1);
    // A column x is mirrored to left + right - x. For an entry from 0 to 199 the axis is 199, so
    // ink from 16 to 90 should move to 109 to 183. The three pixels of tolerance are needed
    // because letters are not mirrored themselves and their edges differ.
    const int axis = entry.left() + entry.right();
    QVERIFY2(qAbs(mirroredLeft - (axis - right)) <= 3 && qAbs(mirroredRight - (axis - left)) <= 3,
             qPrintable(QStringLiteral("left to right %1..%2, right to left %3..%4")
                            .arg(left).arg(right).arg(mirroredLeft).arg(mirroredRight)));
  }

  void drawerOpensAtTheLeadingEdge() {
    const ProductDefinition product = smallProduct(true);
    Window w(product, 800);
    w.load();
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    ShellScreen *shell = w.shell();
    NavigationDrawer *drawer = shell->drawer();
    shell->openDrawer();
    QCOMPARE(drawer->panel()->geometry().left(), 0);

    // Turned while open, it moves across.
    w.root->setLayoutDirection(Qt::RightToLeft);
    // QRect::right() is the last column inside the rectangle, so a panel flush with the right edge
    // ends at width - 1.
    QCOMPARE(drawer->panel()->geometry().right(), drawer->width() - 1);
    QVERIFY(drawer->panel()->geometry().left() > 0);
    // The strip to click away on is now at the left.
    QTest::mouseClick(drawer, Qt::LeftButton, {}, QPoint(10, 300));
    QVERIFY(!shell->isDrawerOpen());

    shell->openDrawer();
    // Opening anew in a right-to-left layout must use the same edge as turning while open.
    QCOMPARE(drawer->panel()->geometry().right(), drawer->width() - 1);
    QTest::mouseClick(drawer->panel(), Qt::LeftButton, {}, QPoint(drawer->panel()->width() - 10, shell->height() - 5));
    QVERIFY(shell->isDrawerOpen());
    NavigationList *list = drawer->list();
    // Choosing by mouse is tried once more because the entries have moved with the panel;
    // visualRect() gives their place in the turned list.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
    QCOMPARE(shell->selectedSection(), 2);
  }

  // What must not be missed stays on screen until dismissed: a document kept aside at start-up,
  // and a failure reported by work started in the background.
  void noticesStayUntilDismissed() {
    Window w(workshopDefinition());
    // Written before load(), so start-up meets a document that stops in the middle of a record and
    // cannot be parsed.
    QFile damaged(w.dir.filePath(QStringLiteral("jobs.json.json")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("[{\"id\":");
    // Closing flushes the bytes; otherwise loading could find an empty file.
    damaged.close();
    w.load();
    QVERIFY(QTest::qWaitForWindowExposed(w.root.get()));
    NoticeBar *bar = w.shell()->noticeBar();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->shownNotices().size(), 1);
    QVERIFY2(bar->shownNotices()[0].startsWith(QStringLiteral("Job cards could not be read from jobs.json.json")),
             qPrintable(bar->shownNotices()[0]));

    // The second notice joins the first and does not replace it.
    w.root->showNotice(QStringLiteral("The sync service did not answer."));
    QCOMPARE(bar->shownNotices().size(), 2);
    // A store change does not bring back or repeat a notice.
    runTask(w.store->updateSettings(Json::object({{"business", "Asha Motors"}})));
    QCOMPARE(bar->shownNotices().size(), 2);

    // Each has a button named as it reads, and dismissing by keyboard works.
    const auto buttons = bar->findChildren<QPushButton *>(QStringLiteral("dismissNotice"));
    // One button per notice, in the order the notices are shown. The list is gathered once, so
    // buttons[1] must still belong to the second notice after the first has been dismissed.
    QCOMPARE(buttons.size(), 2);
    QCOMPARE(buttons[0]->accessibleName(), QStringLiteral("Dismiss"));
    buttons[0]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(buttons[0], Qt::Key_Space);
    QCOMPARE(bar->shownNotices(), QStringList{"The sync service did not answer."});
    buttons[1]->click();
    QCoreApplication::processEvents();
    // The bar takes no room once its last notice is gone.
    QVERIFY(!bar->isVisible());
  }
};

QTEST_MAIN(TestShell)
#include "shell_test.moc"
