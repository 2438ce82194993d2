/*
 * Paints a faint full ring with a brighter arc on top, turned by a looping animation whose value
 * becomes the arc's start angle. The show and hide events start and stop that animation, so a
 * hidden widget asks for no repaints.
 */
#include "busy_indicator.h"

#include <QPainter>
#include <QVariantAnimation>

BusyIndicator::BusyIndicator(QWidget *parent) : QWidget(parent), m_animation(new QVariantAnimation(this)) {
  setFixedSize(sizeHint());
  m_animation->setStartValue(0.0);
  m_animation->setEndValue(360.0);
  m_animation->setDuration(1100);
  m_animation->setLoopCount(-1);
  connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
    m_angle = value.toReal();
    update();
  });
}

bool BusyIndicator::isSpinning() const { return m_animation->state() == QAbstractAnimation::Running; }

void BusyIndicator::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal stroke = 4;
  // The pen reaches 2 pixels to either side of the outline, so an inset of 4 keeps the ring inside
  // the widget: 40 wide leaves a box of 32.
  const QRectF box = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
  QColor track = palette().color(QPalette::Highlight);
  track.setAlphaF(0.18);
  painter.setPen(QPen(track, stroke));
  painter.drawEllipse(box);
  painter.setPen(QPen(palette().color(QPalette::Highlight), stroke, Qt::SolidLine, Qt::RoundCap));
  // Angles in sixteenths of a degree, counter-clockwise; turning clockwise.
  painter.drawArc(box, int(-m_angle * 16), 100 * 16);
}

void BusyIndicator::showEvent(QShowEvent *event) {
  QWidget::showEvent(event);
  m_animation->start();
}

void BusyIndicator::hideEvent(QHideEvent *event) {
  m_animation->stop();
  QWidget::hideEvent(event);
}
