/*
 * Builds labels as plain text, so markup in a record's value or a translation is shown literally;
 * headings and muted labels read the parent's font or palette, so their parent must not be null.
 */
#include "labels.h"

#include "theme.h"

#include <QLabel>

QLabel *makeWrappedLabel(QWidget *parent) {
  auto *label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

QLabel *makeSectionHeading(QWidget *parent) {
  QLabel *label = makeWrappedLabel(parent);
  label->setFont(Theme::sizedFont(parent->font(), 18, QFont::Bold));
  return label;
}

QLabel *makeMutedLabel(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  QPalette muted = label->palette();
  muted.setColor(QPalette::WindowText, Theme::mutedText(parent->palette()));
  label->setPalette(muted);
  return label;
}
