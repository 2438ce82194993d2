/*
 * Keeps the full text and shortens it only while painting, so the size hint asks for room for all
 * of it while the minimum hint lets a layout squeeze it down to the ellipsis.
 */
#include "elided_label.h"

#include <QPainter>

ElidedLabel::ElidedLabel(QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setText(const QString &text) {
  if (text == m_text) return;
  m_text = text;
  setAccessibleName(text);
  // The size hint depends on the text, so the layout must hear of it; update() alone would repaint
  // at the old width.
  updateGeometry();
  update();
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(m_text, Qt::ElideRight, contentsRect().width());
}

void ElidedLabel::setAlignment(Qt::Alignment alignment) {
  m_alignment = alignment;
  update();
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  return QSize(fm.horizontalAdvance(m_text), fm.height()).grownBy(contentsMargins());
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics fm = fontMetrics();
  return QSize(fm.horizontalAdvance(QStringLiteral("…")), fm.height()).grownBy(contentsMargins());
}

void ElidedLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), int(m_alignment), shownText());
}
