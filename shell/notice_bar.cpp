/*
 * Shows sentences as a column of tinted rows and hides itself when the last one is dismissed. They
 * arrive through showNotice, called from outside or for each of the store's notices, which are
 * read at construction and again after each data change. The same sentence may therefore arrive
 * many times; m_seen lets it through once and remembers it after it is dismissed.
 */
#include "notice_bar.h"

#include "record_store.h"
#include "translate.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NoticeBar::NoticeBar(RecordStore &store, QWidget *parent)
    : QWidget(parent), m_store(store), m_layout(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("noticeBar"));
  m_layout->setContentsMargins(0, 0, 0, 0);
  m_layout->setSpacing(0);
  connect(&m_store, &RecordStore::changed, this, [this](const StoreChange &change) {
    if (change.touchesData()) takeStoreNotices();
  });
  takeStoreNotices();
  setVisible(m_layout->count() > 0);
}

void NoticeBar::takeStoreNotices() {
  for (const auto &sentence : m_store.notices()) showNotice(sentence);
}

void NoticeBar::showNotice(const QString &sentence) {
  if (sentence.isEmpty() || m_seen.contains(sentence)) return;
  m_seen.insert(sentence);

  auto *notice = new QWidget(this);
  notice->setObjectName(QStringLiteral("notice"));
  notice->setAutoFillBackground(true);
  QPalette tinted = notice->palette();
  // A warm tint that reads in light and dark palettes alike.
  const QColor base = tinted.color(QPalette::Window);
  const QColor amber(0xFF, 0xB3, 0x00);
  // Four fifths window colour and one fifth amber: white becomes about (1, 0.94, 0.8).
  tinted.setColor(QPalette::Window, QColor::fromRgbF(base.redF() * 0.8 + amber.redF() * 0.2,
                                                     base.greenF() * 0.8 + amber.greenF() * 0.2,
                                                     base.blueF() * 0.8 + amber.blueF() * 0.2));
  notice->setPalette(tinted);
  // shownNotices reads the sentence back from this name.
  notice->setAccessibleName(sentence);

  auto *text = new QLabel(sentence, notice);
  text->setObjectName(QStringLiteral("noticeText"));
  text->setWordWrap(true);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *dismiss = new QPushButton(notice);
  dismiss->setObjectName(QStringLiteral("dismissNotice"));

  auto *row = new QHBoxLayout(notice);
  row->setContentsMargins(16, 8, 12, 8);
  row->addWidget(text, 1);
  row->addWidget(dismiss, 0, Qt::AlignVCenter);
  m_layout->addWidget(notice);
  notice->show();

  connect(dismiss, &QPushButton::clicked, this, [this, notice] {
    // Asked before hiding, because hiding a widget that holds the focus moves the focus elsewhere.
    const bool hadFocus = notice->isAncestorOf(focusWidget());
    notice->hide();
    // Deleted later, since the button whose click is being handled is a child of the notice.
    notice->deleteLater();
    m_layout->removeWidget(notice);
    setVisible(m_layout->count() > 0);
    if (hadFocus && parentWidget()) parentWidget()->setFocus(Qt::OtherFocusReason);
  });
  // Gives the new button its text, which is set nowhere else.
  retranslate();
  setVisible(true);
}

QStringList NoticeBar::shownNotices() const {
  QStringList out;
  // isHidden tells whether a notice itself was hidden, so notices count even while the window is
  // not on screen yet.
  for (int i = 0; i < m_layout->count(); ++i)
    if (auto *w = m_layout->itemAt(i)->widget())
      if (!w->isHidden()) out << w->accessibleName();
  return out;
}

void NoticeBar::retranslate() {
  for (auto *button : findChildren<QPushButton *>(QStringLiteral("dismissNotice"))) {
    button->setText(translate(QStringLiteral("Dismiss")));
    button->setAccessibleName(button->text());
  }
}

void NoticeBar::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}
