/*
 * Flows items into rows with one routine, arrange, used both to measure and to place.
 * heightForWidth runs it without touching the items and setGeometry runs it with the real
 * rectangle, so the promised height and the placed rows follow the same wrapping. The layout owns
 * its items from addItem until takeAt hands them back.
 */
#include "flow_layout.h"

#include <QStyle>
#include <QWidget>

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), m_horizontal(horizontalSpacing), m_vertical(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::FlowLayout(int horizontalSpacing, int verticalSpacing)
    : m_horizontal(horizontalSpacing), m_vertical(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// takeAt gives null once the list is empty, which ends the loop. Deleting a widget's item leaves
// the widget itself to its parent.
FlowLayout::~FlowLayout() {
  while (QLayoutItem *item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }
int FlowLayout::count() const { return int(m_items.size()); }
QLayoutItem *FlowLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *FlowLayout::takeAt(int index) {
  return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }
bool FlowLayout::hasHeightForWidth() const { return true; }
int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

// The largest single item must fit, since a narrow width can put each item on its own row; the
// height of those rows comes from heightForWidth.
QSize FlowLayout::minimumSize() const {
  QSize size;
  for (const QLayoutItem *item : m_items) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// All items on one line: what a layout around it should give when it can.
QSize FlowLayout::sizeHint() const {
  int width = 0, height = 0, shown = 0;
  for (const QLayoutItem *item : m_items) {
    if (item->isEmpty()) continue;
    const QSize size = item->sizeHint();
    width += size.width() + (shown++ > 0 ? m_horizontal : 0);
    height = qMax(height, size.height());
  }
  const QMargins m = contentsMargins();
  return QSize(width + m.left() + m.right(), height + m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

// Returns the height used, margins included. With no margins, width 100, spacing 10 and three
// items of 40 by 20, the items start at x 0 and 50; the third would end at 140, so it wraps to y
// 30 and the result is 50.
int FlowLayout::arrange(const QRect &rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  const Qt::LayoutDirection direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
  struct Placed {
    QLayoutItem *item;
    QRect place;
  };
  QList<Placed> line;
  int x = area.x(), y = area.y(), lineHeight = 0;
  // Items wait in line until the row is complete, because centring needs the height of its tallest
  // item. Places are computed left to right and mirrored only here.
  const auto finishLine = [&] {
    for (Placed &placed : line) {
      if (m_centred) placed.place.moveTop(y + (lineHeight - placed.place.height()) / 2);
      if (apply) placed.item->setGeometry(QStyle::visualRect(direction, area, placed.place));
    }
    line.clear();
  };
  for (QLayoutItem *item : m_items) {
    if (item->isEmpty()) continue;
    const QSize size = item->sizeHint().boundedTo(QSize(area.width(), QWIDGETSIZE_MAX));
    // QRect::right() is x + width - 1, hence the + 1. The lineHeight test keeps a row's first item
    // from wrapping and leaving an empty row above it.
    if (x + size.width() > area.right() + 1 && lineHeight > 0) {
      finishLine();
      x = area.x();
      y += lineHeight + m_vertical;
      lineHeight = 0;
    }
    line.append({item, QRect(QPoint(x, y), size)});
    x += size.width() + m_horizontal;
    lineHeight = qMax(lineHeight, size.height());
  }
  finishLine();
  return y + lineHeight - rect.y() + m.bottom();
}
