/*
 * Shows an icon, a title and an optional hint in a column, in muted colours taken from the
 * palette. The icon is a pixmap and the hint has a palette of its own, so neither follows a theme
 * change by itself; changeEvent renews them through paintIcon.
 */
#include "empty_state.h"

#include "icons.h"
#include "theme.h"

#include <QEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int iconSize = 48;
}

EmptyState::EmptyState(QWidget *parent)
    : QWidget(parent), m_icon(new QLabel(this)), m_title(new QLabel(this)), m_hint(new QLabel(this)) {
  m_icon->setAlignment(Qt::AlignCenter);
  m_icon->setFixedHeight(iconSize);
  for (QLabel *label : {m_title, m_hint}) {
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    // Plain text, so markup characters in a label are shown as they are.
    label->setTextFormat(Qt::PlainText);
  }
  m_title->setObjectName(QStringLiteral("emptyTitle"));
  m_hint->setObjectName(QStringLiteral("emptyHint"));
  m_title->setFont(Theme::sizedFont(font(), 18, QFont::DemiBold));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 24, 24, 24);
  layout->setSpacing(8);
  // One part of the spare height goes above and two below: of 300 pixels, 100 and 200.
  layout->addStretch(1);
  layout->addWidget(m_icon);
  layout->addSpacing(4);
  layout->addWidget(m_title);
  layout->addWidget(m_hint);
  layout->addStretch(2);
  // No icon is named yet, so this draws a transparent one and gives the hint its colour.
  paintIcon();
}

void EmptyState::setIcon(const QString &name) {
  m_iconName = name;
  paintIcon();
}

void EmptyState::setTexts(const QString &title, const QString &hint) {
  m_title->setText(title);
  m_hint->setText(hint);
  m_hint->setVisible(!hint.isEmpty());
}

QString EmptyState::title() const { return m_title->text(); }
QString EmptyState::hint() const { return m_hint->text(); }

void EmptyState::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange) paintIcon();
  // The title's font is derived from this widget's font and has to be derived again.
  if (event->type() == QEvent::FontChange) m_title->setFont(Theme::sizedFont(font(), 18, QFont::DemiBold));
  QWidget::changeEvent(event);
}

void EmptyState::paintIcon() {
  // Muted from this widget's palette, not the hint's, which already holds a muted colour. Setting
  // the hint's palette notifies the hint, not this widget, so changeEvent does not loop.
  const QPalette p = palette();
  QPalette muted = m_hint->palette();
  muted.setColor(QPalette::WindowText, Theme::mutedText(p));
  m_hint->setPalette(muted);
  m_icon->setPixmap(iconPixmap(m_iconName, Theme::mutedText(p), iconSize, devicePixelRatioF()));
}
