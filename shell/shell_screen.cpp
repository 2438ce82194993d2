/*
 * Lays out the main window and decides which page is in front. One section page, m_page, lies at
 * the bottom of a stack, and pages pushed over it are kept in m_pages with the topmost last.
 * Choosing a section goes through openSection(), which closes the pushed pages first and asks
 * before unsaved work is lost; closePage() itself does not ask. Store and language changes run
 * rebuild(), which renews the navigation but keeps the current page while its section key stays
 * the same. The window's width selects between two rails and a drawer.
 */
#include "shell_screen.h"

#include "confirm_dialog.h"
#include "divider.h"
#include "message_bar.h"
#include "navigation_drawer.h"
#include "navigation_view.h"
#include "notice_bar.h"
#include "print_preview_view.h"
#include "record_store.h"
#include "open_file_view.h"
#include "save_file_view.h"
#include "task_runner.h"
#include "title_bar.h"
#include "translate.h"
#include "url_opener.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>

#include <algorithm>
#include <QHBoxLayout>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

// The limits belong to the wider mode: 1200 gives the extended rail, 1199 and 900 the narrow one,
// and 899 the drawer.
ShellScreen::NavigationMode ShellScreen::navigationModeFor(int width) {
  if (width >= 1200) return NavigationMode::ExtendedRail;
  if (width >= 900) return NavigationMode::NarrowRail;
  return NavigationMode::Drawer;
}

ShellContext::~ShellContext() = default;

// The order matters here: the print preview takes the file saver, and the title bar takes the URL
// opener, so those services are settled first. The final rebuild() and applyNavigationMode() use
// the title bar, rail and drawer and must come after them.
ShellScreen::ShellScreen(RecordStore &store, QWidget *parent, ShellServices services)
    : QWidget(parent), m_store(store), m_mode(navigationModeFor(width())), m_model(new NavigationModel(this)),
      m_titleBar(nullptr), m_notices(new NoticeBar(store, this)), m_rail(new NavigationList(NavigationList::Mode::ExtendedRail, this)),
      m_railDivider(new Divider(Qt::Vertical, this)), m_pageHost(new QWidget(this)) {
  setObjectName(QStringLiteral("shell"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);

  m_rail->setObjectName(QStringLiteral("navigationRail"));
  m_rail->setModel(m_model);
  m_pageHost->setObjectName(QStringLiteral("pageHost"));
  m_pageStack = new QStackedLayout(m_pageHost);
  m_pageStack->setContentsMargins(0, 0, 0, 0);

  // A service passed in by the caller is used as it is and stays the caller's. One is created
  // here, and owned by the shell, only where none was given; the same pattern holds for the three
  // services below.
  m_saveFile = services.saveFile;
  if (!m_saveFile) {
    m_ownSaveFile = std::make_unique<SaveFileView>(this);
    m_saveFile = m_ownSaveFile.get();
  }
  m_openFile = services.openFile;
  if (!m_openFile) {
    m_ownOpenFile = std::make_unique<OpenFileView>(this);
    m_openFile = m_ownOpenFile.get();
  }
  m_print = services.print;
  if (!m_print) {
    m_ownPrint = std::make_unique<PrintPreviewView>(this, *m_saveFile);
    m_print = m_ownPrint.get();
  }
  m_urlOpener = services.urlOpener;
  if (!m_urlOpener) {
    m_ownUrlOpener = std::make_unique<DesktopUrlOpener>();
    m_urlOpener = m_ownUrlOpener.get();
  }
  m_titleBar = new TitleBar(store, *m_urlOpener, this);

  auto *body = new QHBoxLayout;
  body->setContentsMargins(0, 0, 0, 0);
  body->setSpacing(0);
  body->addWidget(m_rail);
  body->addWidget(m_railDivider);
  body->addWidget(m_pageHost, 1);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_titleBar);
  layout->addWidget(new Divider(Qt::Horizontal, this));
  layout->addWidget(m_notices);
  layout->addLayout(body, 1);

  // Made last so it stacks above everything and comes last in the focus chain.
  m_drawer = new NavigationDrawer(m_model, this);

  connect(m_rail, &NavigationList::sectionChosen, this, &ShellScreen::openSection);
  connect(m_drawer, &NavigationDrawer::sectionChosen, this, [this](int index) {
    closeDrawer();
    openSection(index);
  });
  connect(m_drawer, &NavigationDrawer::closed, this, [this] {
    // Focus returns to the button that opens the drawer, unless it is hidden because the window
    // has grown and the rail took over.
    if (m_titleBar->menuButton()->isVisible()) m_titleBar->menuButton()->setFocus(Qt::OtherFocusReason);
  });
  connect(m_titleBar, &TitleBar::menuRequested, this, &ShellScreen::openDrawer);

  // Ctrl+1 to Ctrl+9 open the first nine sections.
  for (int i = 0; i < 9; ++i) {
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
    connect(shortcut, &QShortcut::activated, this, [this, i] {
      // The shortcuts exist for nine sections whatever the number in use. With six sections,
      // Ctrl+7 arrives as index 6 and does nothing.
      if (i >= int(m_sections.size())) return;
      closeDrawer();
      openSection(i);
      // From the keyboard, straight into the section: Tab then goes on through the page.
      if (m_page) focusFirstControl(m_page);
    });
  }

  // A page over the section closes without saving by Esc or Alt+Left, as by its back button.
  // Only while a page is open, so Esc still reaches the drawer and other controls otherwise.
  for (const QKeySequence &keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left)}) {
    auto *shortcut = new QShortcut(keys, this);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    shortcut->setEnabled(false);
    connect(shortcut, &QShortcut::activated, this, &ShellScreen::closeTopPage);
    m_backShortcuts.push_back(shortcut);
  }

  m_messages = new MessageBar(this);

  // Pages subscribe to the store themselves, so a data or language change rebuilds them in place
  // and they keep what the user is doing; the shell only relabels the navigation.
  connect(&m_store, &RecordStore::changed, this, &ShellScreen::rebuild);

  rebuild();
  applyNavigationMode();
}

// The shell's own services are members, and members are destroyed before QWidget deletes its child
// widgets. Left to that, the pushed pages would outlive the services.
ShellScreen::~ShellScreen() {
  // Pages go first: they may still reach the services while they are destroyed.
  for (auto &page : m_pages) delete page.data();
}

void ShellScreen::rebuild() {
  m_sections = navigationSections(*this, [this](int index) { openSection(index); });
  // A shorter list can leave the selection outside it: index 2 with only two sections left becomes
  // 0. The list must have at least one section, since the selected one is read below.
  if (m_selected < 0 || m_selected >= int(m_sections.size())) m_selected = 0;
  m_model->setSections(m_sections, m_selected);
  m_titleBar->retranslate();
  // What a screen reader says on entering the list of sections, in the rail or the drawer.
  for (NavigationList *list : {m_rail, m_drawer->list()}) list->setAccessibleName(translate(QStringLiteral("Sections")));
  // Compares keys, not positions. If the selected index now stands for another section its page is
  // built; otherwise the page stays with whatever the user has typed.
  if (!m_page || m_sections[std::size_t(m_selected)].key != m_pageKey) showPage();
}

namespace {
// A page that does not implement UnsavedWork, or a null pointer, counts as having nothing to lose.
bool holdsUnsavedWork(const QWidget *page) {
  const auto *work = dynamic_cast<const UnsavedWork *>(page);
  return work && work->hasUnsavedWork();
}

// Both pointers are checked after the answer, because the shell or the page can be destroyed while
// the dialog is open.
QCoro::Task<void> leaveAfterAsking(QPointer<ShellScreen> shell, QPointer<QWidget> page) {
  const bool discard = co_await shell->askToDiscard();
  if (discard && shell && page) shell->closePage(page);
}

QCoro::Task<void> openAfterAsking(QPointer<ShellScreen> shell, int index) {
  const bool discard = co_await shell->askToDiscard();
  if (!discard || !shell) co_return;
  // The pushed pages are closed before the section is opened again: openSection() would otherwise
  // find the unsaved work still there and ask a second time.
  for (const QPointer<QWidget> &page : shell->openPages())
    if (page) shell->closePage(page);
  shell->openSection(index);
}
} // namespace

bool ShellScreen::hasUnsavedWork() const {
  return std::any_of(m_pages.begin(), m_pages.end(), [](const QPointer<QWidget> &page) { return holdsUnsavedWork(page); });
}

// True only when the user chose to discard. A call made while the question is already open returns
// false at once, which callers treat as "keep editing", so two dialogs cannot stack up.
QCoro::Task<bool> ShellScreen::askToDiscard() {
  if (m_asking) co_return false;
  m_asking = true;
  QPointer<ShellScreen> self(this);
  Question question;
  question.objectName = QStringLiteral("discardDialog");
  question.title = translate(QStringLiteral("Discard your changes?"));
  question.message = translate(QStringLiteral("What you typed on this page has not been saved."));
  question.quietLabel = translate(QStringLiteral("Keep editing"));
  question.primaryLabel = translate(QStringLiteral("Discard"));
  const bool discard = co_await ask(QWidget::window(), question);
  // The shell may have been destroyed with the dialog open; the answer is returned in either case,
  // and the callers check their own pointers.
  if (self) self->m_asking = false;
  co_return discard;
}

// The way out for a user who leaves a page: it asks first if there is unsaved work. A caller that
// has already saved or asked uses closePage().
void ShellScreen::leavePage(QWidget *page) {
  if (!holdsUnsavedWork(page)) {
    closePage(page);
    return;
  }
  startDetached(leaveAfterAsking(QPointer<ShellScreen>(this), QPointer<QWidget>(page)));
}

// Switches to a section. An index outside the list is ignored. With unsaved work it only starts
// the question and returns; the switch follows later if the user agrees.
void ShellScreen::openSection(int index) {
  if (index < 0 || index >= int(m_sections.size())) return;
  if (hasUnsavedWork()) {
    startDetached(openAfterAsking(QPointer<ShellScreen>(this), index));
    return;
  }
  closeAllPages();
  // Choosing the section that is already selected just uncovers it: the pages over it have been
  // closed, its own page is kept and sectionChanged is not emitted.
  if (index == m_selected && m_page) return;
  m_selected = index;
  m_model->setSelected(index);
  showPage();
  emit sectionChanged(index);
}

// Builds the page of the selected section and drops the one before it. Needs m_sections and a
// valid m_selected.
void ShellScreen::showPage() {
  if (m_page) {
    // Later, not now: the old page may be the one asking for the switch.
    m_pageStack->removeWidget(m_page);
    m_page->hide();
    m_page->deleteLater();
  }
  const NavigationSection &section = m_sections[std::size_t(m_selected)];
  m_page = section.buildPage(m_pageHost);
  m_pageKey = section.key;
  // Index 0 keeps the section's page beneath the pushed ones. It is brought to the front only if
  // none is open, so a rebuild does not cover a page the user is working in.
  m_pageStack->insertWidget(0, m_page);
  if (m_pages.empty()) m_pageStack->setCurrentWidget(m_page);
}

// Puts a page over the current one and takes ownership of it through its new parent; closePage()
// deletes it later.
void ShellScreen::pushPage(QWidget *page) {
  // Noted first, because showing the new page moves the focus away; closePage() uses it to return
  // the user to the same control.
  m_focusBefore[page] = QApplication::focusWidget();
  page->setParent(m_pageHost);
  m_pages.emplace_back(page);
  m_pageStack->addWidget(page);
  m_pageStack->setCurrentWidget(page);
  for (QShortcut *shortcut : m_backShortcuts) shortcut->setEnabled(true);
  focusFirstControl(page);
}

void ShellScreen::focusFirstControl(QWidget *page) {
  // Where the page starts, else its first control that takes the Tab key.
  const auto *starting = dynamic_cast<const StartingFocus *>(page);
  // The page's own choice wins. If it names none, the loop walks the focus chain once round, back
  // to the page, and takes the first enabled, visible control inside it that accepts Tab. If that
  // finds nothing, the page itself gets the focus.
  QWidget *first = starting ? starting->startingFocus() : nullptr;
  for (QWidget *w = page->nextInFocusChain(); !first && w && w != page; w = w->nextInFocusChain())
    if (page->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(page) && w->isEnabled()) first = w;
  (first ? first : page)->setFocus(Qt::OtherFocusReason);
}

// Removes a pushed page without asking. A page that is not in the list is ignored, so closing the
// same one twice does no harm.
void ShellScreen::closePage(QWidget *page) {
  auto it = std::find(m_pages.begin(), m_pages.end(), page);
  if (it == m_pages.end()) return;
  // Has to be worked out before the erase, which makes the iterator invalid.
  const bool wasTop = it + 1 == m_pages.end();
  m_pages.erase(it);
  QPointer<QWidget> focus = m_focusBefore[page];
  m_focusBefore.erase(page);
  m_pageStack->removeWidget(page);
  page->hide();
  // Later, not now: the page may be the one asking to close.
  page->deleteLater();
  // With the last pushed page gone, Esc and Alt+Left are released again for other controls.
  for (QShortcut *shortcut : m_backShortcuts) shortcut->setEnabled(!m_pages.empty());
  // A page closed from under another one changes nothing in front, so neither the view nor the
  // focus moves.
  if (!wasTop) return;
  QWidget *below = m_pages.empty() ? m_page.data() : m_pages.back().data();
  if (below) m_pageStack->setCurrentWidget(below);
  // The old focus is restored only if that control still exists and lies in the page now showing.
  // If it was in the rail, for example, the page's starting control is used, or the page itself
  // when it names none.
  if (focus && below && below->isAncestorOf(focus)) focus->setFocus(Qt::OtherFocusReason);
  else if (below && dynamic_cast<const StartingFocus *>(below)) focusFirstControl(below);
  else if (below) below->setFocus(Qt::OtherFocusReason);
}

bool ShellScreen::isPageOpen(const QWidget *page) const {
  return std::find(m_pages.begin(), m_pages.end(), page) != m_pages.end();
}

// One key press undoes one layer: first an open popup, then the drawer, then the top page, which
// asks if it holds unsaved work.
void ShellScreen::closeTopPage() {
  // Esc in an open drop-down or date picker closes that, never the page with what was typed.
  if (QWidget *popup = QApplication::activePopupWidget()) {
    popup->close();
    return;
  }
  if (isDrawerOpen()) closeDrawer();
  else if (!m_pages.empty() && m_pages.back()) leavePage(m_pages.back());
}

void ShellScreen::closeAllPages() {
  while (!m_pages.empty()) closePage(m_pages.back());
}

void ShellScreen::showMessage(const QString &sentence) { m_messages->showMessage(sentence); }

bool ShellScreen::isDrawerOpen() const { return m_drawer->isVisible(); }

void ShellScreen::openDrawer() {
  // Ignored in the rail modes, where the sections are already in view.
  if (m_mode != NavigationMode::Drawer) return;
  m_drawer->openDrawer();
}

void ShellScreen::closeDrawer() { m_drawer->closeDrawer(); }

void ShellScreen::applyNavigationMode() {
  const bool drawer = m_mode == NavigationMode::Drawer;
  m_titleBar->setMenuButtonVisible(drawer);
  m_rail->setVisible(!drawer);
  m_railDivider->setVisible(!drawer);
  if (!drawer) {
    // The drawer may be open when the window is widened; the rail replaces it.
    closeDrawer();
    m_rail->setMode(m_mode == NavigationMode::ExtendedRail ? NavigationList::Mode::ExtendedRail
                                                           : NavigationList::Mode::NarrowRail);
    // The preferred width is read after the mode is set, because the two rail modes need different
    // widths.
    m_rail->setFixedWidth(m_rail->preferredWidth());
  }
}

void ShellScreen::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  const NavigationMode mode = navigationModeFor(width());
  // Runs for each step of a resize, so the navigation is rearranged only when the width crosses a
  // limit: from 950 to 1000 nothing changes, from 950 to 880 the drawer mode takes over.
  if (mode != m_mode) {
    m_mode = mode;
    applyNavigationMode();
  }
  // The drawer lies over the window and is not in its layout, so an open one has to be resized by
  // hand.
  if (m_drawer->isVisible()) m_drawer->setGeometry(rect());
}

void ShellScreen::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) rebuild();
  QWidget::changeEvent(event);
}
