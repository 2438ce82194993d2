/*
 * Builds a window-modal dialog from a Question, opens it without blocking and suspends the
 * coroutine until the dialog is finished. Both buttons end it through accept() or reject(), and
 * only the accepted result becomes true. askConfirmation() is a thin layer that translates its
 * texts and leaves Enter unbound, then awaits ask().
 */
#include "confirm_dialog.h"

#include "buttons.h"
#include "dialog_view.h"
#include "theme.h"
#include "translate.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

// The question is taken by value, so the coroutine keeps its own copy while suspended, even if the
// caller's has gone.
QCoro::Task<bool> ask(QWidget *parent, Question question) {
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(question.objectName);
  dialog->setWindowTitle(question.title);
  dialog->setWindowModality(Qt::WindowModal);

  auto *heading = new QLabel(question.title, dialog);
  heading->setFont(Theme::sizedFont(heading->font(), 18, QFont::Bold));
  heading->setWordWrap(true);
  auto *text = new QLabel(question.message, dialog);
  text->setObjectName(QStringLiteral("confirmMessage"));
  // Plain text, so a message holding a name such as "<b>" is shown as typed and not read as
  // markup.
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setMinimumWidth(320);
  QPushButton *cancel = makeButton(ButtonKind::Text, question.quietLabel, QString(), dialog);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  QPushButton *confirm = makeButton(ButtonKind::Filled, question.primaryLabel, question.primaryIcon, dialog);
  confirm->setObjectName(QStringLiteral("confirmButton"));
  // Push buttons in a dialog are auto-default unless told otherwise, so both flags are set on both
  // buttons; else Enter could press one that was not meant.
  cancel->setAutoDefault(false);
  cancel->setDefault(false);
  confirm->setAutoDefault(question.enterPressesPrimary);
  confirm->setDefault(question.enterPressesPrimary);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  auto *layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  layout->addWidget(heading);
  layout->addWidget(text);
  layout->addSpacing(8);
  layout->addLayout(buttons);

  dialog->open();
  (question.enterPressesPrimary ? confirm : cancel)->setFocus(Qt::OtherFocusReason);
  QDialog *shown = dialog.data();
  const int result = co_await dialogResult(shown);
  // The parent owns the dialog and may have destroyed it during the wait; the QPointer is null
  // then and there is nothing left to delete.
  if (dialog) dialog->deleteLater();
  const bool confirmed = result == QDialog::Accepted;
  co_return confirmed;
}

QCoro::Task<bool> askConfirmation(QWidget *parent, QString title, QString message, QString confirmLabel) {
  Question question;
  question.objectName = QStringLiteral("confirmDialog");
  question.title = translate(title);
  question.message = translate(message);
  question.quietLabel = translate(QStringLiteral("Cancel"));
  question.primaryLabel = translate(confirmLabel);
  const bool confirmed = co_await ask(parent, question);
  co_return confirmed;
}
