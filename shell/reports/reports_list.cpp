/*
 * Shows the product's reports as a scrolling column of cards; activating a card opens its report
 * over the current page. A card is a button that paints its own frame, while child labels carry
 * the texts and icons. The cards are made once and refer to the report definitions in the store's
 * product, which must outlive them. Texts are renewed on a language change from the store or from
 * Qt, icons and muted colours on a change of palette or layout direction.
 */
#include "reports_list.h"

#include "icons.h"
#include "page_scroll.h"
#include "record_store.h"
#include "report_view.h"
#include "shell_context.h"
#include "theme.h"
#include "translate.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {
constexpr int cardIconSize = 24;
}

ReportCard::ReportCard(const ReportDefinition &report, QWidget *parent)
    : QAbstractButton(parent), m_report(report), m_icon(new QLabel(this)), m_title(new QLabel(this)),
      m_description(new QLabel(this)), m_chevron(new QLabel(this)) {
  // Uses the title before translation, so the name stays the same in every language.
  setObjectName(QStringLiteral("report:") + report.title);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover); // repaint the fill as the pointer comes and goes
  // The height stays at the size hint; spare height in the list goes to the stretch below the last
  // card.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  for (QLabel *label : {m_title, m_description}) {
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
  }
  m_title->setFont(Theme::sizedFont(font(), 16, QFont::DemiBold));
  m_icon->setFixedSize(cardIconSize, cardIconSize);
  m_chevron->setFixedSize(20, 20);
  auto *texts = new QVBoxLayout;
  texts->setSpacing(2);
  texts->addWidget(m_title);
  texts->addWidget(m_description);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 12, 12, 12);
  layout->setSpacing(16);
  layout->addWidget(m_icon, 0, Qt::AlignVCenter);
  layout->addLayout(texts, 1);
  layout->addWidget(m_chevron, 0, Qt::AlignVCenter);
  retranslate();
  restyle();
}

QString ReportCard::title() const { return m_title->text(); }
QString ReportCard::description() const { return m_description->text(); }

void ReportCard::retranslate() {
  const QString title = translate(m_report.title);
  // This text is not drawn, since paintEvent paints just the frame and the labels show the words.
  // It still gives the button itself a text that agrees with them.
  setText(title);
  m_title->setText(title);
  m_description->setText(translate(m_report.description));
  setAccessibleName(title);
  setAccessibleDescription(m_description->text());
}

void ReportCard::restyle() {
  // The icons are pixmaps made for one colour and one pixel ratio, so a new palette needs new
  // ones.
  const qreal ratio = devicePixelRatioF();
  m_icon->setPixmap(iconPixmap(QStringLiteral("chart"), palette().color(QPalette::Highlight), cardIconSize, ratio));
  // The chevron points toward the page it opens: the trailing side.
  const QString chevron = layoutDirection() == Qt::RightToLeft ? QStringLiteral("chevron-left")
                                                                : QStringLiteral("chevron-right");
  m_chevron->setPixmap(iconPixmap(chevron, Theme::mutedText(palette()), 20, ratio));
  // Changed on the description alone, so the title keeps the full text colour.
  QPalette muted = m_description->palette();
  muted.setColor(QPalette::WindowText, Theme::mutedText(palette()));
  m_description->setPalette(muted);
}

QSize ReportCard::sizeHint() const { return layout()->sizeHint(); }

void ReportCard::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPalette p = palette();
  const QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(QPen(Theme::divider(p), 1));
  // isDown is needed beside underMouse because the button can also be held down with the space bar
  // while the pointer is elsewhere.
  painter.setBrush(isDown() || underMouse() ? Theme::selectionFill(p) : p.color(QPalette::Base));
  painter.drawRoundedRect(frame, 12, 12);
  if (hasFocus()) {
    painter.setPen(QPen(p.color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    // Another 1 inwards puts the ring 2 wide between 0.5 and 2.5 from the card's edge, over the
    // frame's line. The radius goes from 12 to 11 to follow the same corner.
    painter.drawRoundedRect(frame.adjusted(1, 1, -1, -1), 11, 11);
  }
}

void ReportCard::keyPressEvent(QKeyEvent *event) {
  // Makes Return and Enter work as a click. Repeats are left out, so holding the key down does not
  // open the page again and again.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !event->isAutoRepeat()) {
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

void ReportCard::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  // The direction matters here because the chevron is chosen by it; the layout mirrors positions
  // but not the pixmap.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LayoutDirectionChange) restyle();
  QAbstractButton::changeEvent(event);
}

ReportsList::ReportsList(ShellContext &context, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("reportsList"));
  auto *scroll = new QScrollArea(this);
  preparePageScroll(scroll);
  // Cards wrap their texts to the width instead.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto *content = new QWidget(scroll);
  auto *cards = new QVBoxLayout(content);
  cards->setContentsMargins(16, 16, 16, 16);
  cards->setSpacing(12);
  ShellContext *c = &context;
  for (const ReportDefinition &report : context.store().product().reports) {
    auto *card = new ReportCard(report, content);
    // The captured reference is bound to the definition inside the product and not to the loop
    // variable, so it remains valid after the loop ends.
    connect(card, &QAbstractButton::clicked, this, [c, &report] { openReport(*c, report); });
    cards->addWidget(card);
    m_cards.push_back(card);
  }
  // Takes the spare height, so a few cards stay together at the top.
  cards->addStretch(1);
  scroll->setWidget(content);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(scroll);
  // Changes of records are ignored, because cards show titles and descriptions from the product
  // and no data.
  connect(&context.store(), &RecordStore::changed, this, [this](const StoreChange &change) {
    if (change.language)
      for (ReportCard *card : m_cards) card->retranslate();
  });
}
