#pragma once
// Awaiting dialogs without nested event loops.

#include <QObject>

#include <qcoro/qcorotask.h>

class QDialog;

// Carries one choice from a dialog's buttons to the coroutine that awaits it.
class DialogChoice : public QObject {
  Q_OBJECT
public:
  using QObject::QObject;
  // The next choice made; QDialog::Rejected when the watched dialog closes or is destroyed.
  QCoro::Task<int> next();
  // Reports the dialog's close (and its destruction with a closing parent) as a choice, so an
  // awaiting chain never hangs on a dialog that is gone.
  void watch(QDialog *dialog);

signals:
  void chosen(int choice);
};

// The result code the dialog finished with; QDialog::Rejected when it was destroyed first.
QCoro::Task<int> dialogResult(QDialog *dialog);
