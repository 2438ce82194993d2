#pragma once
// The frame of the loaded application: title bar, navigation (rail or drawer, by window width) and
// the page of the selected section.

#include "navigation_section.h"

#include <QPointer>
#include <QWidget>

class Divider;
class NavigationDrawer;
class NavigationList;
class NavigationModel;
class NoticeBar;
class RecordStore;
class TitleBar;

class ShellScreen : public QWidget {
  Q_OBJECT
public:
  enum class NavigationMode { ExtendedRail, NarrowRail, Drawer };
  // At least 1200: extended rail; at least 900: narrow rail; below: the drawer.
  static NavigationMode navigationModeFor(int width);

  explicit ShellScreen(RecordStore &store, QWidget *parent = nullptr);

  const std::vector<NavigationSection> &sections() const { return m_sections; }
  int selectedSection() const { return m_selected; }
  // Shows the section with this index; out of range is ignored.
  void openSection(int index);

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
  QPointer<QWidget> m_page;
  NavigationDrawer *m_drawer;
};
