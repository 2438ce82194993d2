#include "date_input.h"

#include "icons.h"
#include "values.h"

#include <QAction>
#include <QCalendarWidget>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>

DateInput::DateInput(QWidget *parent) : QWidget(parent), m_box(new QLineEdit(this)), m_calendar(new QAction(this)) {
  m_box->setReadOnly(true);
  m_box->setCursor(Qt::PointingHandCursor);
  m_box->addAction(m_calendar, QLineEdit::TrailingPosition);
  m_box->installEventFilter(this);
  setFocusProxy(m_box);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_box);
  connect(m_calendar, &QAction::triggered, this, &DateInput::openPicker);
  updateIcon();
}

void DateInput::setDate(std::optional<QDate> date) {
  m_date = date;
  m_box->setText(displayDate(date));
}

void DateInput::setLabel(const QString &label) {
  m_label = label;
  m_box->setAccessibleName(label);
  m_calendar->setText(label);
  m_calendar->setToolTip(label);
  if (QCalendarWidget *calendar = picker()) calendar->setAccessibleName(label);
}

QCalendarWidget *DateInput::picker() const {
  return m_popup ? m_popup->findChild<QCalendarWidget *>() : nullptr;
}

void DateInput::openPicker() {
  if (m_popup) return;
  auto *popup = new QFrame(this, Qt::Popup);
  popup->setAttribute(Qt::WA_DeleteOnClose);
  popup->setObjectName(QStringLiteral("datePicker"));
  auto *calendar = new QCalendarWidget(popup);
  calendar->setDateRange(firstDate(), lastDate());
  calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
  calendar->setGridVisible(false);
  calendar->setAccessibleName(m_label);
  const QDate start = m_date && m_date->isValid() ? *m_date : today();
  calendar->setSelectedDate(qBound(firstDate(), start, lastDate()));
  auto *layout = new QVBoxLayout(popup);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->addWidget(calendar);
  // A click picks the date; Enter on the keyboard does too (activated).
  connect(calendar, &QCalendarWidget::clicked, this, &DateInput::choose);
  connect(calendar, &QCalendarWidget::activated, this, &DateInput::choose);
  m_popup = popup;

  // Under the box, from its start edge in the reading direction, kept on the screen.
  popup->adjustSize();
  const QSize size = popup->sizeHint();
  const QPoint corner = layoutDirection() == Qt::RightToLeft
                            ? m_box->mapToGlobal(QPoint(m_box->width() - size.width(), m_box->height()))
                            : m_box->mapToGlobal(QPoint(0, m_box->height()));
  QRect place(corner, size);
  if (const QScreen *screen = m_box->screen()) {
    const QRect area = screen->availableGeometry();
    if (place.bottom() > area.bottom()) place.moveBottom(m_box->mapToGlobal(QPoint(0, 0)).y() - 1);
    place.moveLeft(qBound(area.left(), place.left(), qMax(area.left(), area.right() - place.width() + 1)));
    place.moveTop(qMax(area.top(), place.top()));
  }
  popup->setGeometry(place);
  popup->show();
  calendar->setFocus(Qt::PopupFocusReason);
}

void DateInput::choose(const QDate &date) {
  if (m_popup) m_popup->close();
  setDate(date);
  m_box->setFocus(Qt::PopupFocusReason);
  emit picked(date);
}

bool DateInput::eventFilter(QObject *watched, QEvent *event) {
  if (watched == m_box) {
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton && isEnabled()) {
      openPicker();
      return true;
    }
    if (event->type() == QEvent::KeyPress) {
      // The keys that open a drop-down open the calendar too.
      const auto *key = static_cast<QKeyEvent *>(event);
      const bool alt = key->modifiers() & Qt::AltModifier;
      if (key->key() == Qt::Key_Space || key->key() == Qt::Key_F4 || (alt && key->key() == Qt::Key_Down)) {
        openPicker();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DateInput::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange) updateIcon();
  QWidget::changeEvent(event);
}

void DateInput::updateIcon() { m_calendar->setIcon(tintedIcon(QStringLiteral("calendar"), palette())); }
