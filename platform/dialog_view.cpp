/*
 * Funnels a dialog's finished and destroyed signals into one signal that a coroutine can await, so
 * the event loop keeps running while the dialog is open.
 */
#include "dialog_view.h"

#include <QDialog>

#include <qcoro/qcorosignal.h>

QCoro::Task<int> DialogChoice::next() {
  co_return co_await qCoro(this, &DialogChoice::chosen);
}

void DialogChoice::watch(QDialog *dialog) {
  connect(dialog, &QDialog::finished, this, &DialogChoice::chosen);
  connect(dialog, &QObject::destroyed, this, [this] { emit chosen(QDialog::Rejected); });
}

QCoro::Task<int> dialogResult(QDialog *dialog) {
  DialogChoice choice;
  choice.watch(dialog);
  co_return co_await choice.next();
}
