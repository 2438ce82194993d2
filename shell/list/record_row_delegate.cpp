/*
 * Measures and paints the rows of a record list: a round avatar with an icon, the title and
 * subtitle lines, and a badge or chevron at the end. layOut works out the geometry for both
 * heightFor and paint, so a row is drawn by the same rules it was measured by. sizeHint answers
 * cheaply from m_heights or with an estimate, and measure puts the real height there for the rows
 * the view asks about. A generation number, raised when the viewport's width changes, tells which
 * stored heights still hold.
 */
#include "record_row_delegate.h"

#include "badge_chip.h"
#include "icons.h"
#include "theme.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QTextLayout>
#include <QtMath>

namespace {

constexpr int paddingX = 16;
constexpr int paddingY = 12;
constexpr int avatarSize = 40;
constexpr int avatarIconSize = 22;
constexpr int avatarGap = 14;
constexpr int trailingGap = 12;
constexpr int chevronSize = 20;
constexpr int linesGap = 2;
constexpr int dividerHeight = 1;
constexpr int titleLines = 2;
constexpr int subtitleLines = 4;

QFont titleFont(const QFont &base) { return Theme::sizedFont(base, 15, QFont::DemiBold); }
QFont subtitleFont(const QFont &base) { return Theme::sizedFont(base, 13); }

// The text broken into at most maxLines lines of the width, the last one cut with an ellipsis when
// the text goes on. Line breaks inside a value would waste the few lines a row has. `tallest` gets
// the height of the tallest line laid out: a Nastaliq word stands far taller than Public Sans.
QStringList wrapped(const QString &text, const QFont &font, int width, int maxLines, qreal *tallest) {
  QStringList lines;
  // `tallest` is left alone here, so the caller's starting value stands.
  if (text.isEmpty() || width <= 0) return lines;
  QString flat = text;
  for (QChar &c : flat)
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator ||
        c == QChar::ParagraphSeparator)
      c = QLatin1Char(' ');
  QTextLayout layout(flat, font);
  QTextOption option;
  // A word wider than the line is broken inside instead of running out of the row.
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The line gets its text only once its width is set, so its height, start and length must be
    // read after this.
    line.setLineWidth(width);
    *tallest = std::max(*tallest, line.height());
    // The last allowed line takes all the remaining text, not just its own share, so that
    // elidedText can tell whether to cut. With maxLines 2 this is reached when one line is stored;
    // a remainder that fits is kept whole.
    if (lines.size() + 1 == maxLines) {
      lines << QFontMetrics(font).elidedText(flat.mid(line.textStart()).trimmed(), Qt::ElideRight, width);
      break;
    }
    lines << flat.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// Where everything of one row goes, left to right from the row's top left corner; painting mirrors
// it for right-to-left layouts.
struct RowLayout {
  QRect avatar;
  // Holds the badge, or the chevron when there is none.
  QRect trailing;
  QRect text;
  QStringList title;
  QStringList subtitle;
  int titleLineHeight = 0;
  int subtitleLineHeight = 0;
  // Includes the padding above and below and the divider.
  int height = 0;
};

// All positions count from the row's corner. At width 400 without a badge the text starts at 16 +
// 40 + 14 = 70, the chevron at 400 - 16 - 20 = 364, and the text is 364 - 12 - 70 = 282 wide. In a
// very narrow row the text width stops at 1, since wrapped returns no lines for zero or less.
RowLayout layOut(const QFont &font, int width, const QString &title, const QString &subtitle, const QString &badge) {
  RowLayout l;
  const QFont tf = titleFont(font), sf = subtitleFont(font);
  const QSize trailing = badge.isEmpty() ? QSize(chevronSize, chevronSize) : BadgeChip::size(font, badge);
  const int textLeft = paddingX + avatarSize + avatarGap;
  const int trailingLeft = width - paddingX - trailing.width();
  const int textWidth = qMax(1, trailingLeft - trailingGap - textLeft);
  // Lines as tall as their letters need, measured by the layout that breaks them.
  qreal titleTallest = QFontMetricsF(tf).height(), subtitleTallest = QFontMetricsF(sf).height();
  l.title = wrapped(title, tf, textWidth, titleLines, &titleTallest);
  l.subtitle = wrapped(subtitle, sf, textWidth, subtitleLines, &subtitleTallest);
  // Rounded up so that a fraction of a pixel is not cut off the letters.
  l.titleLineHeight = qMax(QFontMetrics(tf).lineSpacing(), qCeil(titleTallest));
  l.subtitleLineHeight = qMax(QFontMetrics(sf).lineSpacing(), qCeil(subtitleTallest));
  int textHeight = int(l.title.size()) * l.titleLineHeight;
  if (!l.subtitle.isEmpty()) textHeight += linesGap + int(l.subtitle.size()) * l.subtitleLineHeight;
  // Text shorter than the avatar is centred beside it: 20 pixels of text give a content of 40, a
  // text top of 12 + 10 = 22 and a row height of 24 + 40 + 1 = 65. With taller text the avatar
  // stays at the top while the badge or chevron is centred.
  const int content = qMax(avatarSize, textHeight);
  l.height = 2 * paddingY + content + dividerHeight;
  l.avatar = QRect(paddingX, paddingY, avatarSize, avatarSize);
  l.text = QRect(textLeft, paddingY + (content - textHeight) / 2, textWidth, textHeight);
  l.trailing = QRect(QPoint(trailingLeft, paddingY + (content - trailing.height()) / 2), trailing);
  return l;
}

} // namespace

RecordRowDelegate::RecordRowDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view) {}

int RecordRowDelegate::viewWidth() const {
  const int width = m_view->viewport()->width();
  // Known heights were measured at another width: estimates now.
  if (width != m_width) {
    m_width = width;
    // Stored heights are kept but no longer match the generation, so measure works them out again.
    ++m_generation;
  }
  return width;
}

// The estimate for a row not measured yet: one title line and one subtitle line, or the avatar if
// that is taller.
int RecordRowDelegate::commonHeight(const QFont &font) {
  // Asked for every row a layout passes over (25,000 at a time): making the fonts and their
  // metrics each time cost more than the rest of the layout.
  thread_local QFont lastFont;
  // Negative means nothing is kept yet. One font is remembered per thread, so another font
  // replaces it.
  thread_local int lastHeight = -1;
  if (lastHeight >= 0 && font == lastFont) return lastHeight;
  const int text = QFontMetrics(titleFont(font)).lineSpacing() + linesGap + QFontMetrics(subtitleFont(font)).lineSpacing();
  lastFont = font;
  lastHeight = 2 * paddingY + qMax(avatarSize, text) + dividerHeight;
  return lastHeight;
}

int RecordRowDelegate::heightFor(const QFont &font, int width, const QString &title, const QString &subtitle,
                                 const QString &badgeLabel) {
  return layOut(font, width, title, subtitle, badgeLabel).height;
}

// For a RecordListModel no text is read here, because the model makes a row's texts when first
// asked and a layout asks for the size of every row. A height from an older generation is still
// returned; replacing it is left to measure.
QSize RecordRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const int width = viewWidth();
  const auto *model = qobject_cast<const RecordListModel *>(index.model());
  if (!model)
    return {width, heightFor(option.font, width, index.data(RecordListModel::TitleRole).toString(),
                             index.data(RecordListModel::SubtitleRole).toString(),
                             index.data(RecordListModel::BadgeLabelRole).toString())};
  const auto known = m_heights.find(model->key(index.row()));
  return {width, known != m_heights.end() ? known->second.pixels : commonHeight(option.font)};
}

// Returns true when the height differs from what sizeHint has been answering, which tells the view
// to lay out again. An estimate of 65 against a real 85 gives true; the next call finds the
// current generation and gives false, so the view's rounds come to an end.
bool RecordRowDelegate::measure(const QStyleOptionViewItem &option, const QModelIndex &index) {
  const auto *model = qobject_cast<const RecordListModel *>(index.model());
  if (!model) return false;
  // Must come before the generation is compared, as it may raise it.
  const int width = viewWidth();
  const RecordRowKey &key = model->key(index.row());
  auto known = m_heights.find(key);
  if (known != m_heights.end() && known->second.generation == m_generation) return false;
  // The same choice sizeHint makes, so the comparison is with the height the view has used.
  const int before = known != m_heights.end() ? known->second.pixels : commonHeight(option.font);
  const int height = heightFor(option.font, width, index.data(RecordListModel::TitleRole).toString(),
                               index.data(RecordListModel::SubtitleRole).toString(),
                               index.data(RecordListModel::BadgeLabelRole).toString());
  // Stored even when the height is unchanged, so the row is not measured again at this width.
  m_heights.insert_or_assign(key, Height{height, m_generation});
  return height != before;
}

void RecordRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const {
  const QPalette &palette = option.palette;
  const QRect row = option.rect;
  const Qt::LayoutDirection direction = option.direction;
  const QString badge = index.data(RecordListModel::BadgeLabelRole).toString();
  const RowLayout l = layOut(option.font, row.width(), index.data(RecordListModel::TitleRole).toString(),
                             index.data(RecordListModel::SubtitleRole).toString(), badge);
  // Moves a rectangle from the row's corner to its place in the view and mirrors it for
  // right-to-left: in a row 400 wide at x 0, the avatar goes from x 16 to 400 - 16 - 40 = 344.
  auto place = [&](const QRect &r) { return QStyle::visualRect(direction, row, r.translated(row.topLeft())); };
  // Leaves out the divider's strip, so selection and hover do not colour it.
  const QRect body = row.adjusted(0, 0, 0, -dividerHeight);
  const QColor accent = palette.color(QPalette::Highlight);

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setLayoutDirection(direction);
  painter->setPen(Qt::NoPen);
  // Selection goes before hover, so a selected row looks the same under the mouse.
  if (option.state & QStyle::State_Selected) {
    painter->fillRect(body, Theme::selectionFill(palette));
  } else if (option.state & QStyle::State_MouseOver) {
    QColor hover = palette.color(QPalette::Text);
    hover.setAlphaF(0.05);
    painter->fillRect(body, hover);
  }
  if (option.state & QStyle::State_HasFocus) {
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(accent, 2));
    // The pen is 2 wide and centred on its path, so an inset of 2 keeps the whole stroke inside
    // the body.
    painter->drawRoundedRect(QRectF(body).adjusted(2, 2, -2, -2), 6, 6);
    painter->setPen(Qt::NoPen);
  }

  const QRect avatar = place(l.avatar);
  QColor avatarFill = accent;
  avatarFill.setAlphaF(0.14);
  painter->setBrush(avatarFill);
  painter->drawEllipse(avatar);
  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QString icon = index.data(RecordListModel::IconRole).toString();
  // QRect::center rounds down for an even size: an avatar from 16 to 55 gives 35, and the added 1
  // makes it the true middle, 36. The icon then starts at 36 - 11 = 25, with 9 pixels free on both
  // sides.
  painter->drawPixmap(QPointF(avatar.center().x() + 1 - avatarIconSize / 2.0, avatar.center().y() + 1 - avatarIconSize / 2.0),
                      iconPixmap(icon, accent, avatarIconSize, dpr));

  // The result is marked absolute, so the painter does not swap it again when its direction
  // changes below. A title in a right-to-left script thus stays at the same edge as the other
  // lines.
  const int align = int(QStyle::visualAlignment(direction, Qt::AlignLeft | Qt::AlignVCenter));
  int y = l.text.top();
  // A title reads in its own direction; the subtitle's values follow the layout's order.
  painter->setLayoutDirection(Qt::LayoutDirectionAuto);
  painter->setFont(titleFont(option.font));
  painter->setPen(palette.color(QPalette::Text));
  for (const QString &line : l.title) {
    painter->drawText(place(QRect(l.text.left(), y, l.text.width(), l.titleLineHeight)), align, line);
    y += l.titleLineHeight;
  }
  if (!l.subtitle.isEmpty()) {
    // The same gap layOut counted into the text height; without it the lines would sit higher than
    // the space kept for them.
    y += linesGap;
    painter->setLayoutDirection(direction);
    painter->setFont(subtitleFont(option.font));
    painter->setPen(Theme::mutedText(palette));
    for (const QString &line : l.subtitle) {
      painter->drawText(place(QRect(l.text.left(), y, l.text.width(), l.subtitleLineHeight)), align, line);
      y += l.subtitleLineHeight;
    }
  }

  const QRect trailing = place(l.trailing);
  if (!badge.isEmpty()) {
    BadgeChip::paint(painter, trailing, badge, index.data(RecordListModel::BadgeColourRole).value<QColor>(),
                     palette.color(QPalette::Base), option.font);
  } else {
    // Points to where the reading direction ends, so it turns along with the mirrored row.
    const QString chevron = direction == Qt::RightToLeft ? QStringLiteral("chevron-left") : QStringLiteral("chevron-right");
    painter->drawPixmap(trailing.topLeft(), iconPixmap(chevron, Theme::mutedText(palette), chevronSize, dpr));
  }

  // The last row gets no divider, though its height still includes that pixel.
  if (index.row() + 1 < index.model()->rowCount(index.parent()))
    painter->fillRect(QRect(row.left(), row.bottom(), row.width(), dividerHeight), Theme::divider(palette));
  // Undoes the pen, brush, font and direction set since save(), as the view goes on to use the
  // same painter.
  painter->restore();
}
