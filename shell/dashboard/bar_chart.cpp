/*
 * Lays out and paints a grouped bar chart from data that is fixed at construction. geometryAt()
 * works out the places for a given size, taking its axis from chartScale(), and painting, hit
 * testing and tooltips each call it afresh, so they agree without a cached layout that could go
 * stale. Mouse moves turn a point into a period through periodAt() and store it as the hovered
 * one, which the next paint highlights.
 */
#include "bar_chart.h"

#include "theme.h"
#include "translate.h"

#include <QEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace {

constexpr int sidePadding = 16, topPadding = 14, bottomPadding = 10;
constexpr int legendGap = 10; // under the legend
constexpr int labelGap = 6;   // between the baseline and the period labels
constexpr int gutterGap = 8;  // between the gridline labels and the plot
constexpr int swatchSize = 10, swatchGap = 6, legendItemGap = 18;
constexpr int maxBarWidth = 24, barGap = 3;
constexpr qreal barRadius = 3;

QFont legendFont(const QFont &base) { return Theme::sizedFont(base, 13); }

// Turns a logical side into the real one. Right to left, the gridline labels' right alignment
// becomes left, which is again the side next to the plot.
int alignment(Qt::LayoutDirection direction, Qt::Alignment logical) {
  // Absolute, or the painter would mirror it a second time.
  return int(QStyle::visualAlignment(direction, logical) | Qt::AlignAbsolute | Qt::AlignVCenter);
}

} // namespace

// Tries steps from fine to coarse and stops at the first that needs at most 4 lines. For 130 the
// magnitude is 10: steps of 10, 20 and 25 need 13, 7 and 6 lines, 50 needs 3, so the axis ends at
// 150.
ChartScale chartScale(double largest) {
  // Written as a negation so that NaN, which fails every comparison, also gives the empty scale.
  if (!(largest > 0)) return {};
  // A quarter of the largest value is the smallest step that fits in 4 lines. The magnitude is the
  // power of ten at or below it, so the last factor, 10, is sure to fit.
  const double magnitude = std::pow(10.0, std::floor(std::log10(largest / 4)));
  ChartScale scale;
  for (double factor : {1.0, 2.0, 2.5, 5.0, 10.0}) {
    // With a magnitude of 1 this step would be 2.5, not a whole amount; from 10 upwards it is 25,
    // 250 and so on.
    if (factor == 2.5 && magnitude < 10) continue;
    scale.step = std::max(1.0, factor * magnitude);
    // A value a rounding error above a gridline still ends on it.
    scale.lines = std::max(1, int(std::ceil(largest / scale.step - 1e-9)));
    if (scale.lines <= 4) break;
  }
  return scale;
}

BarChart::BarChart(const QString &title, QStringList seriesLabels, QString latestPeriod, ChartData data,
                   MoneyFormat money, QWidget *parent)
    : QWidget(parent), m_seriesLabels(std::move(seriesLabels)), m_latestPeriod(std::move(latestPeriod)),
      m_data(std::move(data)), m_money(std::move(money)) {
  setFixedHeight(chartHeight);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  // Without tracking, move events come only while a button is pressed, and hovering would
  // highlight nothing.
  setMouseTracking(true);
  setAccessibleName(title);
  setAccessibleDescription(description());
}

// A negative value counts as content here although it gets no bar. A chart without periods counts
// as empty.
bool BarChart::isEmpty() const {
  for (const ChartPeriod &period : m_data.periods)
    for (double value : period.values)
      if (value != 0) return false;
  return true;
}

QFont BarChart::smallFont() const { return Theme::sizedFont(font(), 12); }

QSize BarChart::sizeHint() const { return {480, chartHeight}; }
QSize BarChart::minimumSizeHint() const { return {240, chartHeight}; }

// Works in left to right coordinates throughout and mirrors each rectangle only as it is stored.
// Later sums must therefore use locals such as plotLeft, not g.plot, which may already be
// mirrored.
BarChart::Geometry BarChart::geometryAt(QSize size) const {
  Geometry g;
  const QFontMetrics small(smallFont()), legend(legendFont(font()));
  const QRect whole(QPoint(0, 0), size);
  // Laid out left to right, then mirrored as a whole.
  auto place = [&](const QRect &r) { return QStyle::visualRect(layoutDirection(), whole, r); };

  int legendHeight = std::max(legend.height(), swatchSize);
  for (const QString &label : m_seriesLabels) legendHeight = std::max(legendHeight, Theme::textLineHeight(legendFont(font()), label));
  int x = sidePadding;
  for (const QString &label : m_seriesLabels) {
    const QRect swatch(x, topPadding + (legendHeight - swatchSize) / 2, swatchSize, swatchSize);
    // QRect::right() is the last pixel inside, so 1 is added to get past it. A swatch at 16 that
    // is 10 wide ends at 25, and its text starts at 32.
    const QRect text(swatch.right() + 1 + swatchGap, topPadding, legend.horizontalAdvance(label) + 1, legendHeight);
    g.swatches.push_back(place(swatch));
    g.legendLabels.push_back({place(text), label});
    x = text.right() + 1 + legendItemGap;
  }

  // Starting from zero means that data with only negative values gets no gridlines above the
  // baseline.
  double largest = 0;
  for (const ChartPeriod &period : m_data.periods)
    for (double value : period.values) largest = std::max(largest, value);
  const ChartScale scale = chartScale(largest);
  // Gridlines at whole steps read better without the cents the figures themselves show.
  MoneyFormat axis = m_money;
  if (scale.step == std::floor(scale.step)) axis.decimals = 0;
  QStringList valueTexts;
  int gutter = 0;
  // Runs up to and including scale.lines, so the baseline gets its label too, even when there are
  // no lines above it. The gutter grows to the widest label before the plot is placed beside it.
  for (int i = 0; i <= scale.lines; ++i) {
    valueTexts << axis.formatMoney(i * scale.step);
    gutter = std::max(gutter, small.horizontalAdvance(valueTexts.back()) + 1);
  }

  // Labels are centred on their gridlines, so half the top one's height is kept free below the
  // legend.
  const int plotTop = topPadding + legendHeight + legendGap + small.height() / 2;
  // Keeps the plot at least one pixel high when the widget is too low for its parts.
  const int baseline = std::max(plotTop + 1, size.height() - bottomPadding - small.height() - labelGap);
  const int plotLeft = sidePadding + gutter + gutterGap;
  const int plotWidth = std::max(1, size.width() - sidePadding - plotLeft);
  const int plotHeight = baseline - plotTop;
  g.plot = place(QRect(plotLeft, plotTop, plotWidth, plotHeight));

  for (int i = 0; i <= scale.lines; ++i) {
    // The check avoids 0 divided by 0 when there are no lines. With 3 lines and a plot 150 high,
    // the lines lie 0, 50, 100 and 150 above the baseline.
    const int y = baseline - (scale.lines ? qRound(double(i) / scale.lines * plotHeight) : 0);
    g.gridlineYs.push_back(y);
    g.gridlineLabels.push_back({place(QRect(sidePadding, y - small.height() / 2, gutter, small.height())), valueTexts[i]});
  }

  const int count = int(m_data.periods.size());
  if (count == 0) return g;
  const double column = double(plotWidth) / count;
  const double top = scale.step * scale.lines;
  for (int i = 0; i < count; ++i) {
    // Both edges are rounded from the same formula, so neighbouring columns meet without gap or
    // overlap. Three columns in 100 pixels start at 0, 33 and 67 and are 33, 34 and 33 wide.
    const int left = plotLeft + qRound(i * column), right = plotLeft + qRound((i + 1) * column);
    g.columns.push_back(place(QRect(left, plotTop, right - left, plotHeight)));
    const std::vector<double> &values = m_data.periods[std::size_t(i)].values;
    // At least 1, so a period without values does not divide by zero below.
    const int series = std::max(1, int(values.size()));
    // The bars and their gaps share 70% of the column. Two series in a column of 60 get (42 - 3) /
    // 2, cut to 19 pixels; in a column of 100 they would get 33 and are held at 24.
    const int barWidth = std::clamp(int((column * 0.7 - (series - 1) * barGap) / series), 2, maxBarWidth);
    const int groupWidth = series * barWidth + (series - 1) * barGap;
    const int groupLeft = qRound(plotLeft + (i + 0.5) * column - groupWidth / 2.0);
    std::vector<QRect> bars;
    for (int s = 0; s < int(values.size()); ++s) {
      const double value = values[std::size_t(s)];
      // The smallest amount still shows as a sliver.
      const int height = value > 0 && top > 0 ? std::max(2, qRound(value / top * plotHeight)) : 0;
      // A value without a bar still adds an empty rectangle, because the position in the list is
      // the series number that picks the colour.
      bars.push_back(height ? place(QRect(groupLeft + s * (barWidth + barGap), baseline - height, barWidth, height))
                            : QRect());
    }
    g.bars.push_back(std::move(bars));
  }

  // Counted back from the newest, which is always labelled; every 2nd, 3rd … when crowded.
  int widest = 0;
  for (const ChartPeriod &period : m_data.periods)
    widest = std::max(widest, small.horizontalAdvance(displayDayMonth(period.first)) + 1);
  // If none of the candidates leaves enough room, the step stays at count and only the newest
  // period is labelled. With labels 40 wide and columns of 20, 52 pixels are needed, so every 3rd
  // fits: of 8 periods, those at 7, 4 and 1.
  int every = count;
  for (int candidate : {1, 2, 3, 4, 6})
    if (widest + 12 <= candidate * column) {
      every = candidate;
      break;
    }
  for (int i = count - 1; i >= 0; i -= every) {
    const QString text = displayDayMonth(m_data.periods[std::size_t(i)].first);
    const int width = small.horizontalAdvance(text) + 1;
    QRect r(qRound(plotLeft + (i + 0.5) * column - width / 2.0), baseline + labelGap, width, small.height());
    // A label wider than its column stays clear of the value labels and the card's edge.
    if (r.left() < plotLeft) r.moveLeft(plotLeft);
    // Comes after the left limit, so the right edge wins when a label cannot satisfy both.
    if (r.right() > size.width() - 6) r.moveRight(size.width() - 6);
    // The loop runs from newest to oldest; inserting at the front leaves the labels oldest first.
    g.periodLabels.insert(g.periodLabels.begin(), {place(r), text});
  }
  return g;
}

// Compares with the mirrored columns, so the same test works in both directions. Points in the
// gutter or the legend belong to no period.
int BarChart::periodAt(const QPoint &point) const {
  const Geometry g = geometryAt(size());
  // The labels below a column belong to it too.
  if (point.y() < g.plot.top() || point.y() >= height()) return -1;
  for (std::size_t i = 0; i < g.columns.size(); ++i)
    if (point.x() >= g.columns[i].left() && point.x() <= g.columns[i].right()) return int(i);
  return -1;
}

// The start is shortened to day and month only when both ends share a year, so a range across New
// Year keeps both years.
QString BarChart::periodText(const ChartPeriod &period) const {
  if (period.first == period.last) return displayDate(period.first);
  const QString from = period.first.year() == period.last.year() ? displayDayMonth(period.first)
                                                                   : displayDate(period.first);
  return translate(QStringLiteral("{from} – {to}"), {{QStringLiteral("from"), from},
                                                    {QStringLiteral("to"), displayDate(period.last)}});
}

QString BarChart::toolTipFor(int period) const {
  // Lets the -1 of periodAt() be passed in directly; it gives an empty text.
  if (period < 0 || period >= int(m_data.periods.size())) return {};
  const ChartPeriod &p = m_data.periods[std::size_t(period)];
  QStringList lines{periodText(p)};
  for (int s = 0; s < m_seriesLabels.size() && s < int(p.values.size()); ++s)
    lines << translate(QStringLiteral("{series}: {value}"),
                       {{QStringLiteral("series"), m_seriesLabels[s]},
                        {QStringLiteral("value"), isolated(m_money.formatMoney(p.values[std::size_t(s)]))}});
  return lines.join(QLatin1Char('\n'));
}

QString BarChart::description() const {
  if (isEmpty()) return translate(QStringLiteral("Nothing to show yet."));
  // There is a last period here, since isEmpty() is true for a chart without any.
  const ChartPeriod &latest = m_data.periods.back();
  QStringList now, total;
  for (int s = 0; s < m_seriesLabels.size(); ++s) {
    double sum = 0;
    // A period with fewer values than there are series counts as zero for the missing ones.
    for (const ChartPeriod &p : m_data.periods) sum += s < int(p.values.size()) ? p.values[std::size_t(s)] : 0;
    const double current = s < int(latest.values.size()) ? latest.values[std::size_t(s)] : 0;
    auto figure = [&](double value) {
      return translate(QStringLiteral("{series} {value}"),
                       {{QStringLiteral("series"), m_seriesLabels[s]}, {QStringLiteral("value"), m_money.formatMoney(value)}});
    };
    now << figure(current);
    total << figure(sum);
  }
  return translate(QStringLiteral("{period}: {figures}. Total: {total}."),
                   {{QStringLiteral("period"), m_latestPeriod.isEmpty() ? periodText(latest) : m_latestPeriod},
                    {QStringLiteral("figures"), listInSentence(now)},
                    {QStringLiteral("total"), listInSentence(total)}});
}

bool BarChart::event(QEvent *event) {
  if (event->type() == QEvent::ToolTip) {
    auto *help = static_cast<QHelpEvent *>(event);
    const int period = periodAt(help->pos());
    if (period < 0) {
      // A tip left from another column is taken down when the pointer rests outside the columns.
      QToolTip::hideText();
      event->ignore();
      return true;
    }
    // Kept while the pointer stays in the same column.
    QToolTip::showText(help->globalPos(), toolTipFor(period), this, geometryAt(size()).columns[std::size_t(period)]);
    return true;
  }
  return QWidget::event(event);
}

// A repaint is enough, because the layout is worked out from the current font and direction each
// time.
void BarChart::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LayoutDirectionChange || event->type() == QEvent::FontChange ||
      event->type() == QEvent::PaletteChange)
    update();
  QWidget::changeEvent(event);
}

void BarChart::mouseMoveEvent(QMouseEvent *event) {
  const int period = periodAt(event->position().toPoint());
  // Repaints only when the pointer enters another column, not on each move within one.
  if (period != m_hovered) {
    m_hovered = period;
    update();
  }
  QWidget::mouseMoveEvent(event);
}

void BarChart::leaveEvent(QEvent *event) {
  if (m_hovered >= 0) {
    m_hovered = -1;
    update();
  }
  QWidget::leaveEvent(event);
}

// Paints from back to front: card, hover fill, gridlines and labels, then the bars over the
// gridlines, and the legend last.
void BarChart::paintEvent(QPaintEvent *) {
  const Geometry g = geometryAt(size());
  const QPalette &p = palette();
  const Qt::LayoutDirection direction = layoutDirection();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);

  // The card the tiles sit on.
  painter.setPen(QPen(Theme::divider(p), 1));
  painter.setBrush(p.color(QPalette::Base));
  // The half pixel inset centres the 1 pixel pen on whole pixels, so the border is sharp and not
  // cut off at the edge.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);

  // Off for the column fill and the gridlines, which are straight and would only blur; it is
  // turned on again for the rounded bars.
  painter.setRenderHint(QPainter::Antialiasing, false);
  if (m_hovered >= 0 && m_hovered < int(g.columns.size()))
    painter.fillRect(g.columns[std::size_t(m_hovered)], Theme::selectionFill(p));
  QColor baseline = Theme::mutedText(p);
  baseline.setAlphaF(0.6);
  for (std::size_t i = 0; i < g.gridlineYs.size(); ++i) {
    painter.setPen(QPen(i == 0 ? baseline : Theme::divider(p), 1));
    painter.drawLine(g.plot.left(), g.gridlineYs[i], g.plot.right(), g.gridlineYs[i]);
  }

  painter.setFont(smallFont());
  painter.setPen(Theme::mutedText(p));
  // Isolated, so "05 Mar" does not read "Mar 05" right to left.
  for (const Text &label : g.gridlineLabels)
    painter.drawText(label.rect, alignment(direction, Qt::AlignRight), isolated(label.text));
  for (const Text &label : g.periodLabels) painter.drawText(label.rect, int(Qt::AlignCenter), isolated(label.text));
  if (isEmpty()) {
    painter.setFont(font());
    painter.drawText(g.plot.adjusted(0, 0, 0, -4), int(Qt::AlignCenter) | Qt::TextWordWrap,
                     translate(QStringLiteral("Nothing to show yet.")));
  }

  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const std::vector<QRect> &group : g.bars)
    for (std::size_t s = 0; s < group.size(); ++s) {
      const QRect &bar = group[s];
      if (bar.isEmpty()) continue;
      // Rounded at the top only: the rounded rectangle reaches below the baseline and is cut there.
      const qreal radius = std::min<qreal>(barRadius, bar.width() / 2.0);
      // Saving and restoring confines the clip to this one bar; otherwise the next bar's painting
      // state would inherit it.
      painter.save();
      painter.setClipRect(bar);
      painter.setBrush(Theme::seriesColour(p, int(s)));
      painter.drawRoundedRect(QRectF(bar).adjusted(0, 0, 0, radius), radius, radius);
      painter.restore();
    }

  painter.setFont(legendFont(font()));
  for (std::size_t s = 0; s < g.swatches.size(); ++s) {
    painter.setPen(Qt::NoPen);
    // The same series number picks the bar colour above, which is what ties the legend to the
    // bars.
    painter.setBrush(Theme::seriesColour(p, int(s)));
    painter.drawRoundedRect(g.swatches[s], 2, 2);
    painter.setPen(p.color(QPalette::Text));
    painter.drawText(g.legendLabels[s].rect, alignment(direction, Qt::AlignLeft), g.legendLabels[s].text);
  }
}
