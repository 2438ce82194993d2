#include "value_cell.h"

#include "theme.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ValueCell::ValueCell(const QString &label, const QString &value, std::optional<QColor> colour, QWidget *parent)
    : QWidget(parent), m_value(new QLabel(value, this)) {
  setObjectName(QStringLiteral("valueCell"));
  setFixedWidth(cellWidth);
  auto *caption = new QLabel(label, this);
  caption->setFont(Theme::sizedFont(font(), 12));
  QPalette muted = caption->palette();
  muted.setColor(QPalette::WindowText, Theme::mutedText(palette()));
  caption->setPalette(muted);
  m_value->setWordWrap(true);
  m_value->setTextFormat(Qt::PlainText);
  m_value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (colour) {
    QPalette coloured = m_value->palette();
    coloured.setColor(QPalette::WindowText, *colour);
    m_value->setPalette(coloured);
    m_value->setFont(Theme::sizedFont(font(), 14, QFont::Bold));
  }
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(caption);
  layout->addWidget(m_value);
  // Read as "Label: value" by a screen reader.
  setAccessibleName(label + QStringLiteral(": ") + value);
  setFocusPolicy(Qt::NoFocus);
}

QString ValueCell::value() const { return m_value->text(); }

BadgeLabel::BadgeLabel(const QString &text, const QColor &colour, QWidget *parent)
    : QWidget(parent), m_text(text), m_colour(colour) {
  setObjectName(QStringLiteral("badge"));
  setFont(Theme::sizedFont(font(), 12, QFont::DemiBold));
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize BadgeLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return QSize(qMin(130, metrics.horizontalAdvance(m_text) + 20), metrics.height() + 8);
}

void BadgeLabel::paintEvent(QPaintEvent *) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = m_colour;
  fill.setAlphaF(0.12);
  QColor border = m_colour;
  border.setAlphaF(0.40);
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  painter.setPen(border);
  painter.setBrush(fill);
  painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
  painter.setPen(m_colour);
  const QRect textRect = rect().adjusted(10, 0, -10, 0);
  painter.drawText(textRect, Qt::AlignCenter, painter.fontMetrics().elidedText(m_text, Qt::ElideRight, textRect.width()));
}
