/*
 * Lays out a back button, a stretching title and a trailing row for the page's own controls. It
 * takes no decision about leaving: a click on the back button only emits backRequested, and the
 * page acts on it. The arrow and the back texts are set in one place, retranslate, called at
 * construction and after changes.
 */
#include "page_top_bar.h"

#include "elided_label.h"
#include "icons.h"
#include "theme.h"
#include "translate.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>

PageTopBar::PageTopBar(QWidget *parent)
    : QWidget(parent), m_back(new QToolButton(this)), m_title(new ElidedLabel(this)), m_trailing(new QHBoxLayout) {
  setObjectName(QStringLiteral("pageTopBar"));
  m_back->setObjectName(QStringLiteral("backButton"));
  m_back->setAutoRaise(true);
  m_back->setIconSize(QSize(20, 20));
  m_title->setObjectName(QStringLiteral("pageTitle"));
  m_title->setFont(Theme::sizedFont(font(), 18, QFont::Bold));
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 8, 16, 8);
  layout->setSpacing(8);
  layout->addWidget(m_back);
  layout->addWidget(m_title, 1);
  m_trailing->setSpacing(8);
  layout->addLayout(m_trailing);
  connect(m_back, &QToolButton::clicked, this, &PageTopBar::backRequested);
  retranslate();
}

void PageTopBar::setTitle(const QString &title) {
  m_title->setText(title);
  m_title->setAccessibleName(title);
}

QString PageTopBar::title() const { return m_title->text(); }

// The bar becomes the control's parent, so a control made without one is deleted with the bar.
void PageTopBar::addTrailing(QWidget *control) {
  control->setParent(this);
  m_trailing->addWidget(control);
}

void PageTopBar::retranslate() {
  // The arrow points the way back, which is to the right in a right-to-left layout.
  m_back->setIcon(tintedIcon(layoutDirection() == Qt::RightToLeft ? QStringLiteral("arrow-right")
                                                                  : QStringLiteral("arrow-left"),
                             palette()));
  m_back->setToolTip(translate(QStringLiteral("Back")));
  // The button shows only an icon, so screen readers need a name set for it.
  m_back->setAccessibleName(m_back->toolTip());
}

void PageTopBar::changeEvent(QEvent *event) {
  // Language changes the tooltip, direction the arrow, and the palette the icon's tint.
  if (event->type() == QEvent::LanguageChange || event->type() == QEvent::LayoutDirectionChange ||
      event->type() == QEvent::PaletteChange)
    retranslate();
  QWidget::changeEvent(event);
}
