/*
 * Asks for the sync password in a window-modal dialog and returns the typed text through a
 * coroutine, or nothing when the user cancels or the dialog is destroyed while open. newPassword
 * changes only the wording: the title, the explanation and the confirm button. The field and the
 * way the result is read are the same in both cases.
 */
#include "sync_password_dialog.h"

#include "buttons.h"
#include "dialog_view.h"
#include "labels.h"
#include "theme.h"
#include "translate.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QCoro::Task<std::optional<QString>> askSyncPassword(QWidget *parent, bool newPassword) {
  // Guarded because the parent owns the dialog and may delete it during the wait below.
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("syncPasswordDialog"));
  const QString title = newPassword ? translate(QStringLiteral("Set a new sync password")) : translate(QStringLiteral("Turn on sync"));
  dialog->setWindowTitle(title);
  dialog->setWindowModality(Qt::WindowModal);

  auto *heading = new QLabel(title, dialog);
  heading->setTextFormat(Qt::PlainText);
  heading->setFont(Theme::sizedFont(heading->font(), 18, QFont::Bold));
  heading->setWordWrap(true);
  auto *text = new QLabel(
      newPassword ? translate(QStringLiteral("The copy in the cloud is replaced with the records on this device. Your other devices will ask for the new password."))
                  : translate(QStringLiteral("On your first device, choose a sync password. On your other devices, enter the same password. Your records are encrypted with it, so nobody else can read them, not even kelvaro.")),
      dialog);
  text->setObjectName(QStringLiteral("syncPasswordText"));
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  text->setMinimumWidth(360);
  auto *label = new QLabel(translate(QStringLiteral("Sync password")), dialog);
  label->setTextFormat(Qt::PlainText);
  auto *field = new QLineEdit(dialog);
  field->setObjectName(QStringLiteral("syncPassword"));
  field->setEchoMode(QLineEdit::Password);
  field->setStyleSheet(QStringLiteral("lineedit-password-character: 8226;")); // "•" on every style
  field->setAccessibleName(label->text());
  label->setBuddy(field);
  QLabel *note = makeMutedLabel(translate(QStringLiteral("At least 8 characters. Write it down: it cannot be recovered.")), dialog);
  // Lets a screen reader give the advice along with the field, since the note itself never takes
  // the focus.
  field->setAccessibleDescription(note->text());

  QPushButton *cancel = makeButton(ButtonKind::Text, translate(QStringLiteral("Cancel")), QString(), dialog);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  QPushButton *confirm = makeButton(ButtonKind::Filled,
                                    newPassword ? translate(QStringLiteral("Set new password")) : translate(QStringLiteral("Turn on")),
                                    QString(), dialog);
  confirm->setObjectName(QStringLiteral("confirmButton"));
  // Qt makes push buttons in a dialog auto-default, and such a button becomes the default one
  // while it has the focus. Turning this off keeps that role with the confirm button.
  cancel->setAutoDefault(false);
  confirm->setDefault(true); // Enter in the field confirms, as in any password prompt
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  auto *layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(8);
  layout->addWidget(heading);
  layout->addWidget(text);
  layout->addSpacing(8);
  layout->addWidget(label);
  layout->addWidget(field);
  layout->addWidget(note);
  layout->addSpacing(8);
  layout->addLayout(buttons);
  QWidget::setTabOrder(field, cancel);
  QWidget::setTabOrder(cancel, confirm);

  // open() returns at once, unlike exec(), so the coroutine can wait without a nested event loop.
  dialog->open();
  field->setFocus(Qt::OtherFocusReason);
  QDialog *shown = dialog.data();
  const int result = co_await dialogResult(shown);
  std::optional<QString> typed;
  // If the dialog went away with its parent, there is no field left to read and typed stays
  // without a value.
  if (dialog) {
    // The text is returned as typed, spaces included. An accepted empty field gives an empty
    // string, which callers must tell apart from no value.
    if (result == QDialog::Accepted) typed = field->text();
    // deleteLater() leaves the widget alive until the event loop gets to it, so the password is
    // cleared from the field right away.
    field->clear();
    dialog->deleteLater();
  }
  co_return typed;
}
