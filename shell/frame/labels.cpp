/*
 * Makes a wrapping plain-text label in the theme's muted colour, derived from the parent's
 * palette, so parent must not be null.
 */
#include "labels.h"

#include "theme.h"

#include <QLabel>

QLabel *makeMutedLabel(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QPalette muted = label->palette();
  muted.setColor(QPalette::WindowText, Theme::mutedText(parent->palette()));
  label->setPalette(muted);
  return label;
}
