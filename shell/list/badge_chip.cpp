/*
 * Measures and paints a pill-shaped badge, for callers with their own painter and for a small
 * widget that wraps the same functions. size and paint share the font and the horizontal padding,
 * so a label measured by one fits when drawn by the other. The label colour is worked out from the
 * fill as it will look over the given background, so callers must pass the colour really behind
 * the chip.
 */
#include "badge_chip.h"

#include "theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace BadgeChip {
namespace {

constexpr int paddingX = 10;
constexpr int paddingY = 3;
constexpr qreal radius = 20; // wider than half the height: a pill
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

// An amount of 0 gives a and 1 gives b. Alpha is not carried over; the result is opaque.
QColor mix(const QColor &a, const QColor &b, qreal amount) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * amount, a.greenF() + (b.greenF() - a.greenF()) * amount,
                          a.blueF() + (b.blueF() - a.blueF()) * amount);
}

} // namespace

QFont font(const QFont &base) { return Theme::sizedFont(base, 12, QFont::DemiBold); }

QSize size(const QFont &base, const QString &label) {
  const QFontMetrics fm(font(base));
  // Rounded up from the exact advance, which the eliding measures against: whole pixels alone can
  // come out a fraction short and cut a label that fits.
  const int text = qCeil(QFontMetricsF(font(base)).horizontalAdvance(label)) + 1;
  // A text of 50 gives a width of 70; one of 140 would give 160, is held at 130 and leaves 110 for
  // the elided label.
  return {qMin(maxWidth, text + 2 * paddingX), std::max(fm.height(), Theme::textLineHeight(font(base), label)) + 2 * paddingY};
}

QColor labelColour(const QColor &colour, const QColor &background) {
  const QColor solid = background.isValid() ? background.toRgb() : QColor(Qt::white);
  // The opaque equivalent of the translucent fill that paint lays over the background.
  const QColor fill = mix(solid, colour.toRgb(), fillOpacity);
  // Near 0.18 white and black contrast about equally: 1.05 / 0.23 is 4.57 and 0.23 / 0.05 is 4.6.
  const QColor toward = luminance(fill) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
  QColor text = colour.toRgb();
  // Each step covers 12% of the distance left, so a colour that already reads well is untouched
  // and hue is given up gradually. After all 12 steps about 22% of the distance remains.
  for (int step = 0; step < 12 && contrast(text, fill) < readableContrast; ++step) text = mix(text, toward, 0.12);
  return text;
}

void paint(QPainter *painter, const QRect &rect, const QString &label, const QColor &colour, const QColor &background,
           const QFont &base) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards, so the one pixel border lies on whole pixels and inside rect.
  const QRectF chip = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
  const qreal r = qMin(radius, chip.height() / 2);
  QColor fill = colour;
  fill.setAlphaF(fillOpacity);
  QColor border = colour;
  border.setAlphaF(borderOpacity);
  painter->setPen(QPen(border, 1));
  painter->setBrush(fill);
  painter->drawRoundedRect(chip, r, r);
  const QFont f = font(base);
  painter->setFont(f);
  painter->setPen(labelColour(colour, background));
  // The label's own direction puts a cut label's ellipsis after its last letter.
  painter->setLayoutDirection(Qt::LayoutDirectionAuto);
  const QRect text = rect.adjusted(paddingX, 0, -paddingX, 0);
  painter->drawText(text, Qt::AlignCenter, QFontMetrics(f).elidedText(label, Qt::ElideRight, text.width()));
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
