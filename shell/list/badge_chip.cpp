#include "badge_chip.h"

#include "theme.h"

#include <QPainter>
#include <QHash>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>

namespace BadgeChip {
namespace {

constexpr int paddingX = 10;
constexpr int paddingY = 3;
constexpr qreal radius = 20; // wider than half the height: a pill
constexpr qreal twoLineRadius = 10;
constexpr qreal fillOpacity = 0.12;
constexpr qreal borderOpacity = 0.40;
constexpr qreal readableContrast = 4.5;

// Relative luminance, from 0 for black to 1 for white; the channels are made linear before they
// are weighted.
qreal luminance(const QColor &c) {
  auto channel = [](qreal v) { return v <= 0.03928 ? v / 12.92 : qPow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// Symmetric in its arguments: 1 for equal colours, 1.05 / 0.05 = 21 for black on white.
qreal contrast(const QColor &a, const QColor &b) {
  const qreal la = luminance(a), lb = luminance(b);
  return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

} // namespace

QFont font(const QFont &base) { return Theme::sizedFont(base, 12, QFont::DemiBold); }

namespace {

// Whole pixels, rounded up from the exact advance, which eliding measures against: a whole-pixel
// width can come out a fraction short and cut a label that fits.
int advance(const QFont &font, const QString &text) { return qCeil(QFontMetricsF(font).horizontalAdvance(text)) + 1; }

int lineHeight(const QFont &font, const QString &text) {
  return std::max(QFontMetrics(font).height(), Theme::textLineHeight(font, text));
}

// The label broken between words into lines no wider than width; empty when it takes more than
// maxLines or a word alone is wider.
QStringList wrapped(const QFont &font, const QString &label, int width, int maxLines) {
  QTextLayout layout(label, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WordWrap);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    const QString text = label.mid(line.textStart(), line.textLength()).trimmed();
    if (lines.size() == maxLines || advance(font, text) > width) {
      layout.endLayout();
      return {};
    }
    lines << text;
  }
  layout.endLayout();
  return lines;
}

Fit measured(const QFont &font, QStringList lines) {
  int width = 0, height = 0;
  for (const QString &line : lines) {
    width = std::max(width, advance(font, line));
    height += lineHeight(font, line);
  }
  return {font, std::move(lines), QSize(qMin(maxWidth, width + 2 * paddingX), height + 2 * paddingY)};
}

Fit computeFit(const QFont &base, const QString &label) {
  const int room = maxWidth - 2 * paddingX;
  const QFont regular = font(base);
  if (advance(regular, label) <= room) return measured(regular, {label});
  for (const qreal pixels : {12.0, 11.0, 10.0}) {
    const QFont smaller = Theme::sizedFont(base, pixels, QFont::DemiBold);
    if (QStringList lines = wrapped(smaller, label, room, 2); !lines.isEmpty()) return measured(smaller, lines);
  }
  // No two lines hold it: the first line as it breaks, the rest cut at its end.
  const QFont smallest = Theme::sizedFont(base, 10, QFont::DemiBold);
  QStringList lines = wrapped(smallest, label, room, 1000);
  if (lines.isEmpty()) lines = {label};
  const QFontMetrics fm(smallest);
  QStringList shown;
  shown << fm.elidedText(lines.value(0), Qt::ElideRight, room);
  if (lines.size() > 1) shown << fm.elidedText(QStringList(lines.mid(1)).join(QLatin1Char(' ')), Qt::ElideRight, room);
  return measured(smallest, shown);
}

} // namespace

Fit fit(const QFont &base, const QString &label) {
  // Asked for every list row as it is measured and painted: a handful of labels in a few fonts.
  static QHash<QString, Fit> known;
  const QString key = base.key() + QLatin1Char('\n') + label;
  if (const auto found = known.constFind(key); found != known.constEnd()) return *found;
  if (known.size() > 1024) known.clear();
  return *known.insert(key, computeFit(base, label));
}

QSize size(const QFont &base, const QString &label) { return fit(base, label).size; }

QColor labelColour(const QColor &colour, const QColor &background) {
  const QColor solid = background.isValid() ? background.toRgb() : QColor(Qt::white);
  const QColor fill = Theme::mix(solid, colour.toRgb(), fillOpacity);
  const QColor toward = luminance(fill) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
  QColor text = colour.toRgb();
  for (int step = 0; step < 12 && contrast(text, fill) < readableContrast; ++step) text = Theme::mix(text, toward, 0.12);
  return text;
}

void paint(QPainter *painter, const QRect &rect, const QString &label, const QColor &colour, const QColor &background,
           const QFont &base) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRectF chip = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  // A pill on one line; two lines get a rounded box, a pill of that height would crowd them.
  const Fit set = fit(base, label);
  const qreal r = set.lines.size() > 1 ? twoLineRadius : qMin(radius, chip.height() / 2);
  QColor fill = colour;
  fill.setAlphaF(fillOpacity);
  QColor border = colour;
  border.setAlphaF(borderOpacity);
  painter->setPen(QPen(border, 1));
  painter->setBrush(fill);
  painter->drawRoundedRect(chip, r, r);
  painter->setFont(set.font);
  painter->setPen(labelColour(colour, background));
  // Each line in its own direction, so a right-to-left label reads from the right.
  painter->setLayoutDirection(Qt::LayoutDirectionAuto);
  const QRect text = rect.adjusted(paddingX, paddingY, -paddingX, -paddingY);
  int top = text.top() + (text.height() - (set.size.height() - 2 * paddingY)) / 2;
  for (const QString &line : set.lines) {
    const int height = lineHeight(set.font, line);
    painter->drawText(QRect(text.left(), top, text.width(), height), Qt::AlignCenter, line);
    top += height;
  }
  painter->restore();
}

} // namespace BadgeChip

BadgeChipWidget::BadgeChipWidget(QWidget *parent) : QWidget(parent) {
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void BadgeChipWidget::setBadge(const QString &label, const QColor &colour) {
  m_label = label;
  m_colour = colour;
  setAccessibleName(label);
  // The layout must ask for the new size; the repaint is still needed when only the colour
  // changed.
  updateGeometry();
  update();
}

QSize BadgeChipWidget::sizeHint() const { return BadgeChip::size(font(), m_label); }

QSize BadgeChipWidget::minimumSizeHint() const { return sizeHint(); }

void BadgeChipWidget::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  const QColor behind = parentWidget() ? parentWidget()->palette().color(parentWidget()->backgroundRole())
                                       : palette().color(QPalette::Window);
  BadgeChip::paint(&painter, rect(), m_label, m_colour, behind, font());
}
