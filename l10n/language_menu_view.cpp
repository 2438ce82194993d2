#include "language_menu_view.h"

#include "language.h"
#include "language_table.h"
#include "task_runner.h"
#include "translate.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProxyStyle>
#include <QStyleOption>

#include <algorithm>

namespace {

// Marks the current language with a check mark alone: the style would draw a box before every
// name, which reads as a list of options to tick.
class CheckMarkStyle : public QProxyStyle {
public:
  using QProxyStyle::QProxyStyle;
  void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override {
    if (element != PE_IndicatorCheckBox) return QProxyStyle::drawPrimitive(element, option, painter, widget);
    if (!(option->state & State_On)) return;
    const QRectF r = option->rect;
    const qreal s = std::min(r.width(), r.height());
    const QPointF o(r.center().x() - s / 2, r.center().y() - s / 2);
    QPainterPath tick;
    tick.moveTo(o + QPointF(0.18 * s, 0.52 * s));
    tick.lineTo(o + QPointF(0.42 * s, 0.76 * s));
    tick.lineTo(o + QPointF(0.84 * s, 0.26 * s));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(option->palette.color(option->state & State_Selected ? QPalette::HighlightedText : QPalette::Text),
                         std::max(1.5, s / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter->drawPath(tick);
    painter->restore();
  }
};

} // namespace

LanguageMenuView::LanguageMenuView(QWidget *parent)
    : QToolButton(parent), m_list(new QMenu(this)), m_group(new QActionGroup(this)) {
  setObjectName(QStringLiteral("languageMenu"));
  setAutoRaise(true);
  setIconSize(QSize(24, 24));
  setFixedSize(40, 40);
  setFocusPolicy(Qt::StrongFocus);
  m_list->setObjectName(QStringLiteral("languageList"));
  auto *style = new CheckMarkStyle;
  style->setParent(m_list);
  m_list->setStyle(style);
  // Not exclusive: the style then marks the current language with a check, not a radio dot;
  // markCurrent() keeps exactly one checked.
  m_group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
  for (const LanguageEntry &entry : languageTable()) {
    // Names stay in their own script whatever the language.
    QAction *action = m_list->addAction(entry.name);
    action->setCheckable(true);
    action->setData(entry.code);
    m_group->addAction(action);
    const QString code = entry.code;
    connect(action, &QAction::triggered, this, [this, code] {
      markCurrent(); // choosing the current language again leaves it checked
      startDetached(setLanguage(code));
    });
  }
  // Not QToolButton's own menu: that one runs a nested event loop while open.
  connect(this, &QToolButton::clicked, this, &LanguageMenuView::openList);

  const CurrentLanguage &language = CurrentLanguage::instance();
  // At once, with the screens; the LanguageChange event comes a moment later.
  connect(&language, &CurrentLanguage::changed, this, [this] {
    markCurrent();
    retranslate();
  });
  connect(&language, &CurrentLanguage::choosableChanged, this,
          [this] { setVisible(CurrentLanguage::instance().isChoosable()); });
  if (!language.isChoosable()) setVisible(false);
  markCurrent();
  retranslate();
}

void LanguageMenuView::openList() {
  const QSize size = m_list->sizeHint();
  // Its far edge under the button's, so it opens into the window from the title bar's end.
  const QRect button = rect();
  const int x = layoutDirection() == Qt::RightToLeft ? button.left() : button.right() + 1 - size.width();
  m_list->popup(mapToGlobal(QPoint(x, button.bottom() + 1)));
  for (QAction *action : m_group->actions())
    if (action->isChecked()) m_list->setActiveAction(action);
}

void LanguageMenuView::markCurrent() {
  const QString code = currentLanguage();
  for (QAction *action : m_group->actions()) action->setChecked(action->data().toString() == code);
}

void LanguageMenuView::retranslate() {
  const QString label = translate(QStringLiteral("Language"));
  setToolTip(label);
  setAccessibleName(label);
  m_list->setTitle(label);
  m_list->setAccessibleName(label);
}

void LanguageMenuView::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QToolButton::changeEvent(event);
}
