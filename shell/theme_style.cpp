#include "theme_style.h"

#include "icons.h"
#include "theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextCharFormat>
#include <QTextEdit>
#include <QToolButton>

#include <algorithm>

namespace {

constexpr qreal boxRadius = 8;
constexpr int boxTextInset = 8;

// The border of a box one types or picks in: firmer than a divider, so the box reads as a control.
QColor boxBorder(const QPalette &palette) { return palette.color(QPalette::Mid); }

void drawBox(QPainter *painter, const QRect &rect, const QPalette &palette, QStyle::State state, bool filled = true) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const bool focused = state & QStyle::State_HasFocus;
  const bool enabled = state & QStyle::State_Enabled;
  const qreal width = focused ? 2 : 1;
  const QRectF box = QRectF(rect).adjusted(width / 2, width / 2, -width / 2, -width / 2);
  QColor border = focused ? palette.color(QPalette::Highlight) : boxBorder(palette);
  if (!focused && enabled && (state & QStyle::State_MouseOver)) border = palette.color(QPalette::Dark);
  painter->setPen(QPen(border, width));
  painter->setBrush(!filled ? QBrush(Qt::NoBrush) : enabled ? palette.base() : palette.window());
  painter->drawRoundedRect(box, boxRadius, boxRadius);
  painter->restore();
}

// A chevron pointing down, in the muted text colour.
void drawChevron(QPainter *painter, const QRect &area, const QPalette &palette, bool enabled) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(area).center();
  const qreal half = 4.5;
  QPainterPath path;
  path.moveTo(centre.x() - half, centre.y() - half / 2);
  path.lineTo(centre.x(), centre.y() + half / 2);
  path.lineTo(centre.x() + half, centre.y() - half / 2);
  const QColor colour = enabled ? Theme::mutedText(palette) : palette.color(QPalette::Disabled, QPalette::Text);
  painter->setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter->setBrush(Qt::NoBrush);
  painter->drawPath(path);
  painter->restore();
}

// A menu's checked entry: a tick alone, since a box before every entry reads as a list to tick.
void drawMenuTick(QPainter *painter, const QStyleOption *option) {
  if (!(option->state & QStyle::State_On)) return;
  const QRectF r = option->rect;
  const qreal s = std::min(r.width(), r.height());
  const QPointF o(r.center().x() - s / 2, r.center().y() - s / 2);
  QPainterPath tick;
  tick.moveTo(o + QPointF(0.18 * s, 0.52 * s));
  tick.lineTo(o + QPointF(0.42 * s, 0.76 * s));
  tick.lineTo(o + QPointF(0.84 * s, 0.26 * s));
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(QPen(option->palette.color(QPalette::Text), std::max(1.5, s / 8), Qt::SolidLine, Qt::RoundCap,
                       Qt::RoundJoin));
  painter->drawPath(tick);
  painter->restore();
}

// A rounded square: bordered when off, filled with the accent and a tick when on.
void drawCheckBox(QPainter *painter, const QStyleOption *option) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QPalette &palette = option->palette;
  const bool enabled = option->state & QStyle::State_Enabled;
  const bool on = option->state & (QStyle::State_On | QStyle::State_NoChange);
  const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
  const QColor accent = enabled ? palette.color(QPalette::Highlight) : palette.color(QPalette::Disabled, QPalette::Text);
  if (on) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(accent);
  } else {
    painter->setPen(QPen(option->state & QStyle::State_HasFocus ? accent : boxBorder(palette), 1.5));
    painter->setBrush(palette.base());
  }
  painter->drawRoundedRect(box, 4, 4);
  if (option->state & QStyle::State_On) {
    QPainterPath tick;
    tick.moveTo(box.left() + box.width() * 0.24, box.top() + box.height() * 0.52);
    tick.lineTo(box.left() + box.width() * 0.43, box.top() + box.height() * 0.70);
    tick.lineTo(box.left() + box.width() * 0.77, box.top() + box.height() * 0.32);
    painter->setPen(QPen(palette.color(QPalette::HighlightedText), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(tick);
  } else if (option->state & QStyle::State_NoChange) {
    painter->setPen(QPen(palette.color(QPalette::HighlightedText), 2, Qt::SolidLine, Qt::RoundCap));
    painter->drawLine(QPointF(box.left() + box.width() * 0.28, box.center().y()),
                      QPointF(box.right() - box.width() * 0.28, box.center().y()));
  }
  painter->restore();
}

bool isTextArea(const QWidget *widget) {
  return qobject_cast<const QTextEdit *>(widget) || qobject_cast<const QPlainTextEdit *>(widget);
}

// The buttons a text box carries inside it (clear, icons) are laid out by the box itself.
bool isStandaloneToolButton(const QWidget *widget) {
  return qobject_cast<const QToolButton *>(widget) && !qobject_cast<const QLineEdit *>(widget->parentWidget());
}

} // namespace

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

QSize ThemeStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                   const QWidget *widget) const {
  QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
  switch (type) {
  case CT_LineEdit:
    // The text box inside an editable drop-down takes the drop-down's height.
    if (widget && qobject_cast<const QComboBox *>(widget->parentWidget())) break;
    result.setHeight(qMax(result.height(), controlHeight));
    break;
  case CT_ComboBox:
  case CT_SpinBox:
  case CT_PushButton: result.setHeight(qMax(result.height(), controlHeight)); break;
  case CT_ToolButton:
    if (!isStandaloneToolButton(widget)) break;
    if (const auto *tool = qstyleoption_cast<const QStyleOptionToolButton *>(option);
        tool && (tool->toolButtonStyle == Qt::ToolButtonIconOnly || tool->text.isEmpty()))
      result = result.expandedTo(QSize(controlHeight, controlHeight));
    else
      result.setHeight(qMax(result.height(), controlHeight));
    break;
  case CT_HeaderSection: result.rwidth() += 2 * cellPadding; break;
  case CT_MenuItem:
    // Entries a pointer or a finger can aim at; separators stay thin.
    if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        item && item->menuItemType != QStyleOptionMenuItem::Separator)
      result.setHeight(qMax(result.height(), menuItemHeight));
    break;
  default: break;
  }
  return result;
}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const {
  switch (element) {
  case PE_PanelLineEdit:
    if (const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option); frame && frame->lineWidth > 0) {
      drawBox(painter, option->rect, option->palette, option->state);
      return;
    }
    break;
  case PE_FrameLineEdit: drawBox(painter, option->rect, option->palette, option->state, false); return;
  case PE_IndicatorCheckBox:
    if (qobject_cast<const QMenu *>(widget)) drawMenuTick(painter, option);
    else drawCheckBox(painter, option);
    return;
  case PE_Frame:
    // A text area is framed like a text box.
    if (isTextArea(widget)) {
      QStyle::State state = option->state;
      if (widget->hasFocus()) state |= State_HasFocus;
      else state &= ~State_HasFocus;
      if (widget->isEnabled()) state |= State_Enabled;
      drawBox(painter, option->rect, option->palette, state);
      return;
    }
    break;
  default: break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void ThemeStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                             const QWidget *widget) const {
  if (element == CE_HeaderSection) {
    // Flat, with a line under the headings instead of Fusion's raised gradient.
    painter->fillRect(option->rect, option->palette.color(QPalette::AlternateBase));
    painter->fillRect(QRect(option->rect.left(), option->rect.bottom(), option->rect.width(), 1),
                      Theme::divider(option->palette));
    return;
  }
  if (element == CE_MenuItem) {
    // Menus and opened drop-downs mark the entry under the pointer with the lists' soft fill, its
    // text staying in the text colour.
    if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option)) {
      QStyleOptionMenuItem soft(*item);
      soft.palette.setColor(QPalette::Highlight, Theme::selectionFill(item->palette));
      soft.palette.setColor(QPalette::HighlightedText, item->palette.color(QPalette::Text));
      QProxyStyle::drawControl(element, &soft, painter, widget);
      return;
    }
  }
  if (element == CE_ShapedFrame && isTextArea(widget)) {
    drawPrimitive(PE_Frame, option, painter, widget);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void ThemeStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                                    const QWidget *widget) const {
  if (control == CC_ComboBox) {
    if (const auto *combo = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
      const bool enabled = option->state & State_Enabled;
      if (combo->frame) drawBox(painter, option->rect, option->palette, option->state);
      else painter->fillRect(option->rect, option->palette.base());
      drawChevron(painter, subControlRect(CC_ComboBox, combo, SC_ComboBoxArrow, widget), option->palette, enabled);
      return;
    }
  }
  if (control == CC_ScrollBar) {
    if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
      // A thin rounded thumb on the page's own colour; no arrows, no groove.
      painter->fillRect(option->rect, option->palette.window());
      const QRect slider = subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget);
      if (!slider.isEmpty() && bar->maximum > bar->minimum) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const bool active = bar->state & (State_MouseOver | State_Sunken);
        const QColor thumb = active ? option->palette.color(QPalette::Dark) : option->palette.color(QPalette::Mid);
        const QRectF shape = QRectF(slider).adjusted(3, 3, -3, -3);
        const qreal r = qMin(shape.width(), shape.height()) / 2;
        painter->setPen(Qt::NoPen);
        painter->setBrush(thumb);
        painter->drawRoundedRect(shape, r, r);
        painter->restore();
      }
      return;
    }
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect ThemeStyle::subControlRect(ComplexControl control, const QStyleOptionComplex *option, SubControl part,
                                 const QWidget *widget) const {
  if (control == CC_ComboBox && part == SC_ComboBoxEditField) {
    // The chosen entry starts where a text box's text does.
    const QRect field = QProxyStyle::subControlRect(control, option, part, widget);
    return visualRect(option->direction, option->rect,
                      visualRect(option->direction, option->rect, field).adjusted(boxTextInset - 2, 0, 0, 0));
  }
  if (control == CC_ScrollBar) {
    if (const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option)) {
      // The whole length is the groove: the thumb moves from end to end, with no arrow buttons.
      const bool horizontal = bar->orientation == Qt::Horizontal;
      const QRect whole = bar->rect;
      const int length = horizontal ? whole.width() : whole.height();
      const int range = bar->maximum - bar->minimum;
      const int thumb = range <= 0 ? length
                                   : qBound(qMin(length, 24),
                                            int(qint64(length) * bar->pageStep / qMax<qint64>(1, qint64(range) + bar->pageStep)),
                                            length);
      const int start = range <= 0 ? 0
                                   : QStyle::sliderPositionFromValue(bar->minimum, bar->maximum, bar->sliderPosition,
                                                                     length - thumb, bar->upsideDown);
      const auto along = [&](int from, int size) {
        const QRect r = horizontal ? QRect(whole.x() + from, whole.y(), size, whole.height())
                                   : QRect(whole.x(), whole.y() + from, whole.width(), size);
        return horizontal ? visualRect(bar->direction, whole, r) : r;
      };
      switch (part) {
      case SC_ScrollBarSlider: return along(start, thumb);
      case SC_ScrollBarGroove: return whole;
      case SC_ScrollBarSubPage: return along(0, start);
      case SC_ScrollBarAddPage: return along(start + thumb, length - start - thumb);
      case SC_ScrollBarAddLine:
      case SC_ScrollBarSubLine:
      case SC_ScrollBarFirst:
      case SC_ScrollBarLast: return {};
      default: break;
      }
    }
  }
  return QProxyStyle::subControlRect(control, option, part, widget);
}

QStyle::SubControl ThemeStyle::hitTestComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                                     const QPoint &point, const QWidget *widget) const {
  if (control == CC_ScrollBar) {
    for (SubControl part : {SC_ScrollBarSlider, SC_ScrollBarSubPage, SC_ScrollBarAddPage})
      if (subControlRect(control, option, part, widget).contains(point)) return part;
    return SC_None;
  }
  return QProxyStyle::hitTestComplexControl(control, option, point, widget);
}

int ThemeStyle::pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const {
  if (metric == PM_ScrollBarExtent) return 12;
  if (metric == PM_ScrollBarSliderMin) return 24;
  // Check boxes a finger or a tired eye finds easily.
  if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight) return 18;
  return QProxyStyle::pixelMetric(metric, option, widget);
}

QRect ThemeStyle::subElementRect(SubElement element, const QStyleOption *option, const QWidget *widget) const {
  if (element == SE_HeaderLabel) return option->rect.adjusted(cellPadding, 0, -cellPadding, 0);
  // Text (and a box's icons) kept off the rounded border.
  if (element == SE_LineEditContents) {
    const auto *frame = qstyleoption_cast<const QStyleOptionFrame *>(option);
    const QRect inner = QProxyStyle::subElementRect(element, option, widget);
    return frame && frame->lineWidth > 0 ? inner.adjusted(boxTextInset, 0, -boxTextInset, 0) : inner;
  }
  return QProxyStyle::subElementRect(element, option, widget);
}

QIcon ThemeStyle::standardIcon(StandardPixmap icon, const QStyleOption *option, const QWidget *widget) const {
  // The calendar's month arrows, which are green in the stock style.
  if (icon == SP_ArrowLeft || icon == SP_ArrowRight) {
    const QPalette palette = widget ? widget->palette() : QApplication::palette();
    return tintedIcon(icon == SP_ArrowLeft ? QStringLiteral("chevron-left") : QStringLiteral("chevron-right"), palette);
  }
  return QProxyStyle::standardIcon(icon, option, widget);
}

void ThemeStyle::polish(QWidget *widget) {
  QProxyStyle::polish(widget);
  if (auto *calendar = qobject_cast<QCalendarWidget *>(widget)) {
    styleCalendar(calendar);
    calendar->removeEventFilter(this);
    calendar->installEventFilter(this);
  }
  // Hovering changes a box's border.
  if (qobject_cast<QComboBox *>(widget) || qobject_cast<QLineEdit *>(widget)) widget->setAttribute(Qt::WA_Hover);
  if (auto *area = qobject_cast<QAbstractScrollArea *>(widget); area && isTextArea(widget)) {
    // The box drawn behind shows through, its rounded corners included.
    area->viewport()->setAutoFillBackground(false);
    area->removeEventFilter(this);
    area->installEventFilter(this);
  }
}

bool ThemeStyle::eventFilter(QObject *watched, QEvent *event) {
  if (event->type() == QEvent::PaletteChange)
    if (auto *calendar = qobject_cast<QCalendarWidget *>(watched)) styleCalendar(calendar);
  // A text area's border shows its focus as a text box's does.
  if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
    if (auto *area = qobject_cast<QWidget *>(watched); area && isTextArea(area)) area->update();
  return QProxyStyle::eventFilter(watched, event);
}

void styleCalendar(QCalendarWidget *calendar) {
  const QPalette palette = calendar->palette();
  // Weekends are days like any other in a workshop; the stock calendar paints them red.
  const QTextCharFormat plain;
  for (int day = Qt::Monday; day <= Qt::Sunday; ++day) calendar->setWeekdayTextFormat(Qt::DayOfWeek(day), plain);
  QTextCharFormat heading;
  heading.setForeground(Theme::mutedText(palette));
  heading.setBackground(palette.base());
  heading.setFontWeight(QFont::DemiBold);
  calendar->setHeaderTextFormat(heading);
  // The navigation bar is drawn in the highlight colour by default; here it is part of the page,
  // its texts and arrows in the text colour.
  if (auto *bar = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_navigationbar"))) {
    QPalette flat = bar->palette();
    for (QPalette::ColorRole role : {QPalette::Window, QPalette::Highlight}) flat.setColor(role, palette.color(QPalette::Base));
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::ButtonText, QPalette::HighlightedText})
      flat.setColor(role, palette.color(QPalette::Text));
    bar->setPalette(flat);
    for (QToolButton *button : bar->findChildren<QToolButton *>()) {
      button->setPalette(flat);
      button->setAutoRaise(true);
    }
    // The month name opens its menu when clicked, without the stock arrow under it.
    if (auto *month = bar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton")))
      month->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  }
  // A popup holding the calendar gets a thin border to stand off the page under it.
  if (auto *popup = qobject_cast<QFrame *>(calendar->parentWidget()); popup && popup->isWindow()) {
    popup->setFrameStyle(QFrame::Box | QFrame::Plain);
    QPalette bordered = popup->palette();
    bordered.setColor(QPalette::WindowText, palette.color(QPalette::Mid));
    bordered.setColor(QPalette::Window, palette.color(QPalette::Base));
    popup->setPalette(bordered);
    popup->setAutoFillBackground(true);
  }
}
