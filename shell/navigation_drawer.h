#pragma once
// The navigation of narrow windows: a panel over the leading edge (the right one in right-to-left
// languages) on a dimmed window. Choosing a section, clicking beside the panel or pressing Escape
// closes it.

#include <QWidget>

class NavigationList;
class NavigationModel;

class NavigationDrawer : public QWidget {
  Q_OBJECT
public:
  NavigationDrawer(NavigationModel *model, QWidget *parent);

  NavigationList *list() const { return m_list; }
  QWidget *panel() const { return m_panel; }
  // Covers the parent and takes the keyboard focus.
  void openDrawer();
  void closeDrawer();

signals:
  void sectionChosen(int index);
  void closed();

protected:
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;
  void mousePressEvent(QMouseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void placePanel();

  QWidget *m_panel;
  NavigationList *m_list;
};
