/*
 * Fills its whole rectangle with the theme's divider colour; the constructor fixes the thickness
 * and lets the length expand along the given orientation.
 */
#include "divider.h"

#include "theme.h"

#include <QPainter>

Divider::Divider(Qt::Orientation orientation, QWidget *parent) : QWidget(parent) {
  if (orientation == Qt::Vertical) {
    setFixedWidth(1);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  } else {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
}

void Divider::paintEvent(QPaintEvent *) {
  QPainter(this).fillRect(rect(), Theme::divider(palette()));
}
