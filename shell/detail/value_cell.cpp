#include "value_cell.h"

#include "theme.h"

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
  // Read as "Label: value" by a screen reader.
  setAccessibleName(label + QStringLiteral(": ") + value);
  setFocusPolicy(Qt::NoFocus);
}

QString ValueCell::value() const { return m_value->text(); }
