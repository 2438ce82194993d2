/*
 * Draws the brand mark through one static routine, paintMark(), shared by the widget's paint event
 * and the window icon, so the two keep the same proportions.
 */
#include "brand_mark.h"

#include "icons.h"
#include "theme.h"

#include <QPainter>

BrandMark::BrandMark(const QString &icon, QWidget *parent) : QWidget(parent), m_icon(icon) {
  setFixedSize(sizeHint());
}

void BrandMark::paintMark(QPainter &painter, const QRectF &box, const QString &icon) {
  // A 64 pixel box gives a scale of 2, hence a radius of 16 and an icon of 40.
  const qreal scale = box.width() / 32.0; // the mark's proportions are fixed at 32: radius 8, icon 20
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Theme::brandColour());
  painter.drawRoundedRect(box, 8 * scale, 8 * scale);
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const int iconSize = qRound(20 * scale);
  const QPointF origin = box.center() - QPointF(iconSize / 2.0, iconSize / 2.0);
  painter.drawPixmap(origin, iconPixmap(icon, Qt::white, iconSize, dpr));
  painter.restore();
}

QIcon BrandMark::windowIcon(const QString &icon) {
  QIcon result;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paintMark(painter, QRectF(0, 0, size, size), icon);
    // The painter has to let go of the pixmap before it is copied into the icon, or the two would
    // share it during painting.
    painter.end();
    result.addPixmap(pixmap);
  }
  return result;
}

void BrandMark::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  paintMark(painter, QRectF(rect()), m_icon);
}
