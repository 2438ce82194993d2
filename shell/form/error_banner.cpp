/*
 * Shows a sentence and an icon in an error colour on a lightly tinted rounded box, and hides
 * itself while the sentence is empty. The colour is derived from the palette each time: restyle()
 * gives it to the two child labels on construction and on a palette change, while paintEvent()
 * works it out again for the frame.
 */
#include "error_banner.h"

#include "icons.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

QColor errorColour(const QPalette &palette) {
  // Lightness runs from 0 to 255, so a white window gets the dark red and a black one the pale
  // red.
  return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xF2, 0xB8, 0xB5) : QColor(0xB3, 0x26, 0x1E);
}

ErrorBanner::ErrorBanner(QWidget *parent) : QWidget(parent), m_icon(new QLabel(this)), m_text(new QLabel(this)) {
  setObjectName(QStringLiteral("errorBanner"));
  m_icon->setFixedSize(20, 20);
  m_text->setObjectName(QStringLiteral("errorText"));
  m_text->setWordWrap(true);
  m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(12, 10, 12, 10);
  row->setSpacing(10);
  row->addWidget(m_icon, 0, Qt::AlignTop);
  row->addWidget(m_text, 1);
  restyle();
  // There is no text yet; setText() shows the banner once there is.
  hide();
}

void ErrorBanner::setText(const QString &text) {
  m_text->setText(text);
  setAccessibleName(text);
  setVisible(!text.isEmpty());
}

QString ErrorBanner::text() const { return m_text->text(); }

void ErrorBanner::restyle() {
  const QColor error = errorColour(palette());
  // Only the children: setting our own palette would announce a change to ourselves again.
  QPalette p = m_text->palette();
  p.setColor(QPalette::WindowText, error);
  m_text->setPalette(p);
  m_icon->setPixmap(iconPixmap(QStringLiteral("alert-circle"), error, 20, devicePixelRatioF()));
}

void ErrorBanner::paintEvent(QPaintEvent *) {
  // On a white window the red channel becomes 255 * 0.88 + 179 * 0.12, about 246, and the green
  // one 255 * 0.88 + 38 * 0.12, about 229.
  const QColor error = errorColour(palette());
  const QColor window = palette().color(QPalette::Window);
  // A faint wash of the error colour behind the sentence, readable on both palettes.
  const QColor wash = QColor::fromRgbF(window.redF() * 0.88 + error.redF() * 0.12,
                                       window.greenF() * 0.88 + error.greenF() * 0.12,
                                       window.blueF() * 0.88 + error.blueF() * 0.12);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(error, 1));
  painter.setBrush(wash);
  // A one-pixel pen is centred on its path, so the half-pixel inset keeps the border inside the
  // widget instead of clipping its outer half.
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void ErrorBanner::changeEvent(QEvent *event) {
  if (event->type() == QEvent::PaletteChange) restyle();
  QWidget::changeEvent(event);
}
