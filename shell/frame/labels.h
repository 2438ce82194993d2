#pragma once
// The labels of the pages: plain text that wraps, a section's heading, and secondary text under a
// heading or beside a figure in the muted colour.

class QLabel;
class QString;
class QWidget;

QLabel *makeWrappedLabel(QWidget *parent);
// 18 px bold, as every section of a page is headed.
QLabel *makeSectionHeading(QWidget *parent);
QLabel *makeMutedLabel(const QString &text, QWidget *parent);
