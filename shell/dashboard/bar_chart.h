#pragma once
// The dashboard's chart: for each period a group of bars, one per series, over a value axis of three
// or four rounded gridlines labelled in the store's money format, with the periods' first days below
// and a legend above. Right to left, the periods run from the right. Where everything goes is worked
// out apart from painting, so tests can read the places without pixels.

#include "schema.h"
#include "values.h"

#include <QWidget>

#include <vector>

// Gridlines every `step`, `lines` of them above the baseline; the top one at or above the largest value.
struct ChartScale {
  double step = 1;
  int lines = 0;
};
// Steps of 1, 2, 2.5 or 5 times a power of ten and never under 1, so labels stay whole amounts;
// no lines for a largest value of zero or less.
ChartScale chartScale(double largest);

class BarChart : public QWidget {
  Q_OBJECT
public:
  // Texts are shown as given (already translated). latestPeriod names the newest period in the
  // accessible description; empty, its dates do.
  BarChart(const QString &title, QStringList seriesLabels, QString latestPeriod, ChartData data, MoneyFormat money,
           QWidget *parent = nullptr);

  static constexpr int chartHeight = 240;

  struct Text {
    QRect rect;
    QString text;
  };
  struct Geometry {
    QRect plot;
    std::vector<QRect> columns;           // each period's share of the plot, oldest first
    std::vector<std::vector<QRect>> bars; // by period, then series; empty for a value of zero or less
    std::vector<int> gridlineYs;          // the baseline first
    std::vector<Text> gridlineLabels;     // beside each gridline
    std::vector<Text> periodLabels;       // the ones there is room for, always the newest
    std::vector<QRect> swatches;          // the legend, per series
    std::vector<Text> legendLabels;
  };
  // In widget coordinates, mirrored for right to left.
  Geometry geometryAt(QSize size) const;

  const ChartData &data() const { return m_data; }
  // No period holds a value other than zero.
  bool isEmpty() const;
  // The period whose column holds the point, -1 for none.
  int periodAt(const QPoint &point) const;
  QString toolTipFor(int period) const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  bool event(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
  void changeEvent(QEvent *event) override;
  void mouseMoveEvent(QMouseEvent *event) override;
  void leaveEvent(QEvent *event) override;

private:
  QString description() const;
  QString periodText(const ChartPeriod &period) const;
  QFont smallFont() const;

  QStringList m_seriesLabels;
  QString m_latestPeriod;
  ChartData m_data;
  MoneyFormat m_money;
  int m_hovered = -1;
};
