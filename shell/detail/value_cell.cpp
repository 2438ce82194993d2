#include "value_cell.h"

#include "theme.h"

#include <QEvent>
#include <QLayout>
#include <QLabel>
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
  alignValue();
  // Read as "Label: value" by a screen reader.
  setAccessibleName(label + QStringLiteral(": ") + value);
  setFocusPolicy(Qt::NoFocus);
}

QString ValueCell::value() const { return m_value->text(); }

QSize ValueCell::sizeHint() const { return {cellWidth, layout()->totalHeightForWidth(cellWidth)}; }

void ValueCell::alignValue() {
  // A label aligns by its own text's direction, so "JC-0001" would sit at the left of a
  // right-to-left page under a caption at the right; the value follows the page instead.
  m_value->setAlignment(Qt::AlignAbsolute | Qt::AlignTop | (isRightToLeft() ? Qt::AlignRight : Qt::AlignLeft));
}

void ValueCell::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LayoutDirectionChange) alignValue();
  QWidget::changeEvent(event);
}
