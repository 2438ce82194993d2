#include "language_menu_view.h"

#include "language.h"
#include "language_table.h"
#include "task_runner.h"
#include "translate.h"

#include <QActionGroup>
#include <QEvent>
#include <QMenu>


LanguageMenuView::LanguageMenuView(QWidget *parent)
    : QToolButton(parent), m_list(new QMenu(this)), m_group(new QActionGroup(this)) {
  setObjectName(QStringLiteral("languageMenu"));
  setAutoRaise(true);
  setIconSize(QSize(24, 24));
  setFixedSize(40, 40);
  setFocusPolicy(Qt::StrongFocus);
  m_list->setObjectName(QStringLiteral("languageList"));
  // Not exclusive: the application's style then marks the current language with a tick, not a
  // radio dot; markCurrent() keeps exactly one checked.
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
