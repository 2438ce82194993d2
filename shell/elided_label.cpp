#include "elided_label.h"

#include "theme.h"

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

// As tall as the text's own letters: a Nastaliq byline stands taller than the font's metrics say.
QSize ElidedLabel::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  return QSize(fm.horizontalAdvance(m_text), Theme::textLineHeight(font(), m_text)).grownBy(contentsMargins());
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics fm = fontMetrics();
  return QSize(fm.horizontalAdvance(QStringLiteral("…")), Theme::textLineHeight(font(), m_text)).grownBy(contentsMargins());
}

void ElidedLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setPen(palette().color(foregroundRole()));
  painter.drawText(contentsRect(), int(m_alignment), shownText());
}
