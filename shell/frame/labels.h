#pragma once
// Secondary text under a heading or beside a figure: plain, wrapping, in the muted colour.

class QLabel;
class QString;
class QWidget;

QLabel *makeMutedLabel(const QString &text, QWidget *parent);
