#pragma once
// Draws a record row: the table's icon in a round avatar, the title (up to two lines) over the
// subtitle (up to four, muted), and the badge chip or a chevron at the end; mirrored right to
// left. Heights follow the texts at the view's width, but a row is only measured once it is shown:
// until then it is taken to have the common height (one line of each), which most rows have.

#include "record_list_model.h"

#include <QStyledItemDelegate>

#include <unordered_map>

class QAbstractItemView;

class RecordRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
public:
  explicit RecordRowDelegate(QAbstractItemView *view);

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
  // The measured height when known, else the common height; never reads the row's texts.
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

  // Measures the row from its texts unless it was measured since the last invalidate(); true when
  // its height differs from what sizeHint gave.
  bool measure(const QStyleOptionViewItem &option, const QModelIndex &index);
  // The rows' texts may have changed: known heights stay as estimates until measured again.
  void invalidate() { ++m_generation; }

  // The height of a row with one title line and one subtitle line.
  static int commonHeight(const QFont &font);
  // The height of a row with these texts at this width.
  static int heightFor(const QFont &font, int width, const QString &title, const QString &subtitle,
                       const QString &badgeLabel);

private:
  struct Height {
    int pixels;
    quint64 generation;
  };
  int viewWidth() const;

  QAbstractItemView *m_view;
  mutable int m_width = -1;
  mutable quint64 m_generation = 0;
  std::unordered_map<RecordRowKey, Height, RecordRowKeyHash> m_heights;
};
