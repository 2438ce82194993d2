#pragma once
// A small window-modal question: a heading, a paragraph, a quiet button and a primary one. Esc
// and the quiet button answer no.

#include <QString>

#include <qcoro/qcorotask.h>

class QWidget;

struct Question {
  QString objectName;   // of the dialog, for tests and screen readers' tree
  QString title;        // shown, already translated
  QString message;      // shown, already translated
  QString quietLabel;   // "Cancel", "Later"
  QString primaryLabel; // "Delete", "Download update"
  QString primaryIcon;  // an icon name, or empty
  // Enter presses the primary button only where that can do no harm; a delete is never confirmed
  // by a stray key.
  bool enterPressesPrimary = false;
};

// True when the user pressed the primary button.
QCoro::Task<bool> ask(QWidget *parent, Question question);

// "Cancel" and a confirm button; Enter does not confirm. Texts are English, translated when shown.
QCoro::Task<bool> askConfirmation(QWidget *parent, QString title, QString message, QString confirmLabel);
