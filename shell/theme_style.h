#pragma once
// Fusion made flat: one height for every one-line control, so controls side by side line up;
// inputs, drop-downs and check boxes as rounded boxes with a thin border; flat table headings with
// room around their text; thin scroll bars without arrows; the calendar in the theme's colours
// instead of its stock green arrows and red weekends.

#include <QProxyStyle>

class ThemeStyle : public QProxyStyle {
  Q_OBJECT
public:
  ThemeStyle();

  // The outer height of buttons, text boxes, drop-downs and tool buttons.
  static constexpr int controlHeight = 36;
  // An entry of a menu or an opened drop-down.
  static constexpr int menuItemHeight = 32;
  // Between a table heading's or cell's text and the column's edges.
  static constexpr int cellPadding = 12;

  QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                         const QWidget *widget) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override;
  void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                   const QWidget *widget) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                          const QWidget *widget) const override;
  QRect subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const override;
  QRect subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                       const QWidget *widget) const override;
  SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option, const QPoint &point,
                                   const QWidget *widget) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const override;
  void polish(QWidget *widget) override;
  using QProxyStyle::polish;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
};

class QCalendarWidget;
// The calendar's navigation bar, weekday headings and weekends in the palette's plain colours.
void styleCalendar(QCalendarWidget *calendar);
