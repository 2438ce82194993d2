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

QCoro::Task<bool> askConfirmation(QWidget *parent, QString title, QString message, QString confirmLabel) {
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("confirmDialog"));
  dialog->setWindowTitle(translate(title));
  dialog->setWindowModality(Qt::WindowModal);

  auto *heading = new QLabel(translate(title), dialog);
  heading->setFont(Theme::sizedFont(heading->font(), 18, QFont::Bold));
  heading->setWordWrap(true);
  auto *text = new QLabel(translate(message), dialog);
  text->setObjectName(QStringLiteral("confirmMessage"));
  text->setWordWrap(true);
  text->setMinimumWidth(320);
  QPushButton *cancel = makeButton(ButtonKind::Text, translate(QStringLiteral("Cancel")), QString(), dialog);
  cancel->setObjectName(QStringLiteral("cancelButton"));
  QPushButton *confirm = makeButton(ButtonKind::Filled, translate(confirmLabel), QString(), dialog);
  confirm->setObjectName(QStringLiteral("confirmButton"));
  // Neither is a default button: Enter must not confirm by accident.
  for (QPushButton *b : {cancel, confirm}) {
    b->setAutoDefault(false);
    b->setDefault(false);
  }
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
  cancel->setFocus(Qt::OtherFocusReason);
  QDialog *shown = dialog.data();
  const int result = co_await dialogResult(shown);
  if (dialog) dialog->deleteLater();
  const bool confirmed = result == QDialog::Accepted;
  co_return confirmed;
}
