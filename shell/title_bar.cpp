/*
 * Builds the band at the top of the window: a menu button, the brand mark, the product name over a
 * byline, and the global controls at the right end. The constructor takes the name and icon from
 * the store's product, lays everything out once, then fills in the translated texts and the
 * margins. A click on the menu button only emits menuRequested; what opens is up to the receiver.
 * Later changes arrive through setMenuButtonVisible, retranslate and palette change events.
 */
#include "title_bar.h"

#include "brand_mark.h"
#include "elided_label.h"
#include "icons.h"
#include "language.h"
#include "language_menu_view.h"
#include "record_store.h"
#include "theme.h"
#include "translate.h"
#include "update_control.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

// The parent must not be null: it owns both controls and its palette tints the language icon. The
// caller still has to place the widgets in a layout, in the returned order.
std::vector<QWidget *> titleBarControls(RecordStore &store, UrlOpener &urlOpener, QWidget *parent) {
  // Whatever changes the language, this window's screens relabel through its store.
  announceLanguageTo(store);
  auto *update = new UpdateControl(QString::fromStdString(store.product().id), urlOpener, parent);
  auto *language = new LanguageMenuView(parent);
  language->setIcon(tintedIcon(QStringLiteral("translate"), parent->palette()));
  return {update, language};
}

TitleBar::TitleBar(RecordStore &store, UrlOpener &urlOpener, QWidget *parent)
    : QWidget(parent), m_menuButton(new QToolButton(this)), m_name(new ElidedLabel(this)),
      m_byline(new ElidedLabel(this)) {
  setObjectName(QStringLiteral("titleBar"));
  setFixedHeight(64);

  m_menuButton->setObjectName(QStringLiteral("navigationMenuButton"));
  m_menuButton->setAutoRaise(true);
  m_menuButton->setIconSize(QSize(24, 24));
  m_menuButton->setFixedSize(40, 40);
  m_menuButton->setIcon(tintedIcon(QStringLiteral("menu"), palette()));
  m_menuButton->setFocusPolicy(Qt::StrongFocus);
  connect(m_menuButton, &QToolButton::clicked, this, &TitleBar::menuRequested);

  const ProductDefinition &product = store.product();
  auto *mark = new BrandMark(product.icon, this);
  m_name->setObjectName(QStringLiteral("productName"));
  m_name->setFont(Theme::sizedFont(font(), 16, QFont::Bold));
  m_name->setText(product.name); // a name, shown as it is in every language
  m_byline->setObjectName(QStringLiteral("byline"));
  m_byline->setFont(Theme::sizedFont(font(), 12));
  // A palette role instead of a fixed colour lets the byline follow a theme change, so changeEvent
  // leaves it alone.
  m_byline->setForegroundRole(QPalette::PlaceholderText); // the muted text colour

  auto *names = new QVBoxLayout;
  names->setContentsMargins(0, 0, 0, 0);
  names->setSpacing(0);
  names->addStretch(1);
  names->addWidget(m_name);
  names->addWidget(m_byline);
  names->addStretch(1);

  auto *layout = new QHBoxLayout(this);
  layout->setSpacing(12);
  layout->addWidget(m_menuButton);
  layout->addWidget(mark);
  layout->addLayout(names, 1);
  // The stretch of 1 on the names pushes these controls to the right edge.
  for (QWidget *control : titleBarControls(store, urlOpener, this)) layout->addWidget(control);
  retranslate();
  updateMargins();
}

void TitleBar::setMenuButtonVisible(bool visible) {
  m_menuButton->setVisible(visible);
  updateMargins();
}

// Needs the layout, so the constructor calls it last. The 40 pixel button around a 24 pixel icon
// leaves (40 - 24) / 2 = 8 pixels, so a margin of 8 puts the icon at 16, where the mark starts
// without the button. isVisibleTo also answers correctly before the window is shown, when
// isVisible would be false.
void TitleBar::updateMargins() {
  // The menu button brings its own padding around its icon.
  layout()->setContentsMargins(m_menuButton->isVisibleTo(this) ? 8 : 16, 0, 16, 0);
}

void TitleBar::retranslate() {
  m_byline->setText(translate(QStringLiteral("by kelvaro")));
  const QString menuText = translate(QStringLiteral("Open navigation menu"));
  m_menuButton->setToolTip(menuText);
  m_menuButton->setAccessibleName(menuText);
}

// Found by type among the children, which works because titleBarControls got this bar as parent.
LanguageMenuView *TitleBar::languageMenu() const { return findChild<LanguageMenuView *>(); }
UpdateControl *TitleBar::updateControl() const { return findChild<UpdateControl *>(); }

QString TitleBar::productName() const { return m_name->text(); }
QString TitleBar::byline() const { return m_byline->text(); }

void TitleBar::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange) {
    m_menuButton->setIcon(tintedIcon(QStringLiteral("menu"), palette()));
    // Tinted icons are fixed images, so a new palette needs new ones. The update control recolours
    // itself.
    for (LanguageMenuView *language : findChildren<LanguageMenuView *>())
      language->setIcon(tintedIcon(QStringLiteral("translate"), palette()));
  }
  QWidget::changeEvent(event);
}
