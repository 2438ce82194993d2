/*
 * Shows one sentence over the bottom of its parent and hides again when a single-shot timer runs
 * out. showMessage sets the text, places the bar and starts the timer; a filter on the parent
 * places it again at each resize while it is shown.
 */
#include "message_bar.h"

#include "theme.h"

#include <QAccessible>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>

MessageBar::MessageBar(QWidget *parent) : QWidget(parent), m_text(new QLabel(this)) {
  setObjectName(QStringLiteral("messageBar"));
  setAttribute(Qt::WA_StyledBackground, true);
  setAutoFillBackground(true);
  // The inverse of the window's colours, so it stands out in light and dark palettes.
  QPalette inverse = palette();
  inverse.setColor(QPalette::Window, parent->palette().color(QPalette::WindowText));
  inverse.setColor(QPalette::WindowText, parent->palette().color(QPalette::Window));
  setPalette(inverse);
  m_text->setObjectName(QStringLiteral("messageText"));
  m_text->setWordWrap(true);
  m_text->setTextFormat(Qt::PlainText);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  layout->addWidget(m_text);
  m_timer.setSingleShot(true);
  m_timer.setInterval(shownMs);
  connect(&m_timer, &QTimer::timeout, this, &QWidget::hide);
  parent->installEventFilter(this);
  hide();
}

void MessageBar::showMessage(const QString &sentence) {
  m_text->setText(sentence);
  setAccessibleName(sentence);
  // Comes after the text is set, because the height depends on how the sentence wraps.
  place();
  show();
  raise();
  // Starting a running timer restarts it, so a replacing sentence gets its full time.
  m_timer.start();
  // Screen readers announce it without moving the focus.
  QAccessibleEvent alert(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

// isHidden() stays false while only the parent is not shown, so a message counts from the call to
// show().
QString MessageBar::message() const { return isVisible() || !isHidden() ? m_text->text() : QString(); }

void MessageBar::place() {
  const QWidget *host = parentWidget();
  // A host 1000 wide gives 560, one 400 wide gives 368, which leaves 16 on each side.
  const int width = qMin(560, host->width() - 32);
  const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
  setGeometry((host->width() - width) / 2, host->height() - height - 24, width, height);
}

bool MessageBar::eventFilter(QObject *watched, QEvent *event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && !isHidden()) place();
  return QWidget::eventFilter(watched, event);
}
