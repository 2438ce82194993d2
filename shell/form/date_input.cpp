#include "date_input.h"

#include "icons.h"
#include "translate.h"
#include "values.h"

#include <QAction>
#include <QCalendarWidget>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

DateInput::DateInput(QWidget *parent)
    : QWidget(parent), m_box(new QLineEdit(this)), m_calendar(new QAction(this)), m_clear(new QAction(this)) {
  m_box->setReadOnly(true);
  m_box->setCursor(Qt::PointingHandCursor);
  m_clear->setObjectName(QStringLiteral("clearDate"));
  m_box->addAction(m_clear, QLineEdit::TrailingPosition);
  m_box->addAction(m_calendar, QLineEdit::TrailingPosition);
  m_box->installEventFilter(this);
  setFocusProxy(m_box);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_box);
  connect(m_calendar, &QAction::triggered, this, &DateInput::openPicker);
  connect(m_clear, &QAction::triggered, this, [this] {
    clear();
    m_box->setFocus(Qt::OtherFocusReason);
  });
  updateIcon();
  updateClear();
}

void DateInput::setDate(std::optional<QDate> date) {
  m_date = date;
  m_box->setText(displayDate(date));
  updateClear();
}

void DateInput::setClearable(bool clearable) {
  m_clearable = clearable;
  updateClear();
}

void DateInput::clear() {
  if (!m_clearable || !m_date) return;
  setDate(std::nullopt);
  emit cleared();
}

void DateInput::updateClear() {
  const QString text = translate(QStringLiteral("Clear date"));
  m_clear->setText(text);
  m_clear->setToolTip(text);
  m_clear->setVisible(m_clearable && m_date.has_value());
  nameButtons();
}

void DateInput::nameButtons() {
  // The box draws its actions as buttons of its own, which screen readers name only when told.
  for (QToolButton *button : m_box->findChildren<QToolButton *>())
    if (button->defaultAction()) button->setAccessibleName(button->defaultAction()->text());
}

void DateInput::setLabel(const QString &label) {
  m_label = label;
  m_box->setAccessibleName(label);
  m_calendar->setText(label);
  m_calendar->setToolTip(label);
  if (QCalendarWidget *calendar = picker()) calendar->setAccessibleName(label);
  updateClear();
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
  // The date is stored before picked() is emitted, so a receiver that calls date() already gets
  // the new one.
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
      if ((key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace) && m_clearable) {
        clear();
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DateInput::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange) updateIcon();
  if (event->type() == QEvent::LanguageChange) updateClear();
  QWidget::changeEvent(event);
}

void DateInput::updateIcon() {
  m_calendar->setIcon(tintedIcon(QStringLiteral("calendar"), palette()));
  m_clear->setIcon(tintedIcon(QStringLiteral("close"), palette()));
}
