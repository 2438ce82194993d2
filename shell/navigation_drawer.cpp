#include "navigation_drawer.h"

#include "navigation_view.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

NavigationDrawer::NavigationDrawer(NavigationModel *model, QWidget *parent)
    : QWidget(parent), m_panel(new QWidget(this)), m_list(new NavigationList(NavigationList::Mode::Drawer, m_panel)) {
  setObjectName(QStringLiteral("navigationDrawer"));
  m_panel->setObjectName(QStringLiteral("navigationDrawerPanel"));
  m_panel->setAutoFillBackground(true);
  m_panel->setBackgroundRole(QPalette::Base);
  m_panel->setAttribute(Qt::WA_NoMousePropagation); // a press on the panel must not close it
  m_list->setObjectName(QStringLiteral("navigationDrawerList"));
  m_list->setModel(model);
  auto *layout = new QVBoxLayout(m_panel);
  layout->setContentsMargins(0, 8, 0, 8);
  layout->addWidget(m_list);
  connect(m_list, &NavigationList::sectionChosen, this, &NavigationDrawer::sectionChosen);
  connect(m_list, &NavigationList::escapePressed, this, &NavigationDrawer::closeDrawer);
  m_list->installEventFilter(this);
  hide();
}

void NavigationDrawer::openDrawer() {
  setGeometry(parentWidget()->rect());
  placePanel();
  raise();
  show();
  m_list->setFocus(Qt::PopupFocusReason);
}

void NavigationDrawer::closeDrawer() {
  if (isHidden()) return;
  hide();
  emit closed();
}

void NavigationDrawer::placePanel() {
  // As wide as a phone drawer, leaving a strip of the window to click away on.
  const int width = qMax(0, qMin(304, this->width() - 56));
  // At the leading edge: from the right in right-to-left languages.
  m_panel->setGeometry(QStyle::visualRect(layoutDirection(), rect(), QRect(0, 0, width, height())));
}

void NavigationDrawer::paintEvent(QPaintEvent *) {
  QPainter(this).fillRect(rect(), QColor(0, 0, 0, 100));
}

void NavigationDrawer::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LayoutDirectionChange) placePanel();
  QWidget::changeEvent(event);
}

void NavigationDrawer::mousePressEvent(QMouseEvent *event) {
  // Only presses outside the panel reach here.
  event->accept();
  closeDrawer();
}

void NavigationDrawer::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  placePanel();
}

bool NavigationDrawer::eventFilter(QObject *watched, QEvent *event) {
  // While open the drawer keeps the keyboard: Tab must not wander to the dimmed window behind.
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    const auto key = static_cast<QKeyEvent *>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) return true;
  }
  return QWidget::eventFilter(watched, event);
}
