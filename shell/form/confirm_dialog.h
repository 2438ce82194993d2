#pragma once
// A small window-modal question with "Cancel" and a confirm button. Enter does not confirm, so a
// delete never happens by a stray key; Esc cancels.

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

// True when the user pressed the confirm button. Texts are English, translated when shown.
QCoro::Task<bool> askConfirmation(QWidget *parent, QString title, QString message, QString confirmLabel);
