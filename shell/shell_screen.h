#pragma once
// The frame of the loaded application: title bar, navigation (rail or drawer, by window width) and
// the page of the selected section.

#include "navigation_section.h"
#include "shell_context.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <map>
#include <memory>

class Divider;
class MessageBar;
class QShortcut;
class QStackedLayout;
class NavigationDrawer;
class NavigationList;
class NavigationModel;
class NoticeBar;
class RecordStore;
class TitleBar;
class UrlOpener;

// The platform services the screens print, save and open files through; the shell makes the
// system's own (the print preview, the save and open dialogs) for any left empty.
struct ShellServices {
  PrintService *print = nullptr;
  SaveFileService *saveFile = nullptr;
  OpenFileService *openFile = nullptr;
  UrlOpener *urlOpener = nullptr; // the system's browser when empty
};

class ShellScreen : public QWidget, public ShellContext {
  Q_OBJECT
public:
  enum class NavigationMode { ExtendedRail, NarrowRail, Drawer };
  // At least 1200: extended rail; at least 900: narrow rail; below: the drawer.
  static NavigationMode navigationModeFor(int width);

  explicit ShellScreen(RecordStore &store, QWidget *parent = nullptr, ShellServices services = {});
  ~ShellScreen() override;

  // ShellContext
  RecordStore &store() override { return m_store; }
  void pushPage(QWidget *page) override;
  void closePage(QWidget *page) override;
  void leavePage(QWidget *page) override;
  bool isPageOpen(const QWidget *page) const override;
  void showMessage(const QString &sentence) override;
  PrintService &printService() override { return *m_print; }
  SaveFileService &saveFileService() override { return *m_saveFile; }
  OpenFileService &openFileService() override { return *m_openFile; }
  UrlOpener &urlOpener() override { return *m_urlOpener; }
  QWidget *window() override { return QWidget::window(); }

  // The pages shown over the current section, bottom first.
  const std::vector<QPointer<QWidget>> &openPages() const { return m_pages; }
  MessageBar *messageBar() const { return m_messages; }

  const std::vector<NavigationSection> &sections() const { return m_sections; }
  int selectedSection() const { return m_selected; }
  // Shows the section with this index, after asking when an open page holds unsaved work; out of
  // range is ignored.
  void openSection(int index);

  // Whether an open page holds typing not saved.
  bool hasUnsavedWork() const;
  // Asks whether to discard it: true to discard. Asked once at a time (false meanwhile).
  QCoro::Task<bool> askToDiscard();

  NavigationMode navigationMode() const { return m_mode; }
  bool isDrawerOpen() const;
  void openDrawer();
  void closeDrawer();

  QWidget *currentPage() const { return m_page; }
  TitleBar *titleBar() const { return m_titleBar; }
  NoticeBar *noticeBar() const { return m_notices; }
  NavigationList *rail() const { return m_rail; }
  NavigationDrawer *drawer() const { return m_drawer; }

  // Makes the section list again (labels in the current language); the shown page stays when its
  // section is still there.
  void rebuild();

signals:
  void sectionChanged(int index);

protected:
  void resizeEvent(QResizeEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void applyNavigationMode();
  void showPage();
  void closeAllPages();
  static void focusFirstControl(QWidget *page);
  void closeTopPage();

  RecordStore &m_store;
  std::vector<NavigationSection> m_sections;
  int m_selected = 0;
  std::string m_pageKey;
  NavigationMode m_mode;

  NavigationModel *m_model;
  TitleBar *m_titleBar;
  NoticeBar *m_notices;
  NavigationList *m_rail;
  Divider *m_railDivider;
  QWidget *m_pageHost;
  QStackedLayout *m_pageStack;
  QPointer<QWidget> m_page;
  std::vector<QPointer<QWidget>> m_pages;
  std::vector<QShortcut *> m_backShortcuts;
  bool m_asking = false; // the discard question is open
  std::map<const QWidget *, QPointer<QWidget>> m_focusBefore; // where focus returns when a page closes
  NavigationDrawer *m_drawer;
  MessageBar *m_messages = nullptr;
  std::unique_ptr<SaveFileService> m_ownSaveFile;
  std::unique_ptr<OpenFileService> m_ownOpenFile;
  std::unique_ptr<PrintService> m_ownPrint;
  std::unique_ptr<UrlOpener> m_ownUrlOpener;
  PrintService *m_print = nullptr;
  SaveFileService *m_saveFile = nullptr;
  OpenFileService *m_openFile = nullptr;
  UrlOpener *m_urlOpener = nullptr;
};
