#include "update_control.h"

#include "buttons.h"
#include "dialog_view.h"
#include "icons.h"
#include "task_runner.h"
#include "theme.h"
#include "translate.h"
#include "update_check.h"
#include "url_opener.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QColor updateColour(const QPalette &palette) {
  // The brand's orange, lighter on a dark background so it keeps its contrast.
  return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xF0, 0x87, 0x5A) : Theme::brandColour();
}

QCoro::Task<void> watchCheck(QString productId) {
  co_await UpdateCheck::instance().checkForUpdate(productId);
}

} // namespace

UpdateControl::UpdateControl(QString productId, UrlOpener &opener, QWidget *parent)
    : QToolButton(parent), m_productId(std::move(productId)), m_opener(opener) {
  setObjectName(QStringLiteral("updateControl"));
  setAutoRaise(true);
  setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  setIconSize(QSize(20, 20));
  setFixedHeight(40);
  setFocusPolicy(Qt::StrongFocus);
  setFont(Theme::sizedFont(font(), 14, QFont::DemiBold));
  connect(this, &QToolButton::clicked, this, [this] { startDetached(openDialog()); });
  connect(&UpdateCheck::instance(), &UpdateCheck::finished, this, &UpdateControl::refresh);
  recolour();
  retranslate();
  refresh();
  // The first title bar starts the one fetch of this run; the others share it.
  startDetached(watchCheck(m_productId));
}

void UpdateControl::refresh() { setVisible(UpdateCheck::instance().offered().has_value()); }

void UpdateControl::retranslate() {
  const QString label = translate(QStringLiteral("Update"));
  setText(label);
  setAccessibleName(label);
  setToolTip(translate(QStringLiteral("Update available")));
}

void UpdateControl::recolour() {
  const QColor orange = updateColour(palette());
  setIcon(tintedIcon(QStringLiteral("system-update"), orange, orange));
  QPalette p = palette();
  p.setColor(QPalette::ButtonText, orange);
  setPalette(p);
}

void UpdateControl::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  // Our own palette change (the text colour) comes back here too; the window colour decides.
  if (event->type() == QEvent::PaletteChange) {
    const QColor orange = updateColour(palette());
    if (palette().color(QPalette::ButtonText) != orange) recolour();
  }
  QToolButton::changeEvent(event);
}

QCoro::Task<void> UpdateControl::openDialog() {
  const std::optional<QString> offered = UpdateCheck::instance().offered();
  if (!offered) co_return;
  co_await askToUpdate(this, *offered, UpdateCheck::instance().installer(), m_opener);
}

QCoro::Task<void> askToUpdate(QWidget *parent, QString version, QUrl installer, UrlOpener &opener) {
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("updateDialog"));
  const QString title = translate(QStringLiteral("Update available"));
  dialog->setWindowTitle(title);
  dialog->setWindowModality(Qt::WindowModal);

  auto *heading = new QLabel(title, dialog);
  heading->setFont(Theme::sizedFont(heading->font(), 18, QFont::Bold));
  heading->setWordWrap(true);
  const QString text = translate(QStringLiteral("Version {v} is ready (you have {cur})."),
                                 {{QStringLiteral("v"), version}, {QStringLiteral("cur"), currentVersion()}}) +
                       QLatin1Char(' ') +
                       translate(QStringLiteral("Download it and install it over this one; the records on this device stay as they are."));
  auto *message = new QLabel(text, dialog);
  message->setObjectName(QStringLiteral("updateMessage"));
  message->setWordWrap(true);
  message->setMinimumWidth(360);
  message->setTextFormat(Qt::PlainText);
  QPushButton *later = makeButton(ButtonKind::Text, translate(QStringLiteral("Later")), QString(), dialog);
  later->setObjectName(QStringLiteral("laterButton"));
  QPushButton *download = makeButton(ButtonKind::Filled, translate(QStringLiteral("Download update")), QStringLiteral("download"), dialog);
  download->setObjectName(QStringLiteral("downloadButton"));
  later->setAutoDefault(false);
  download->setAutoDefault(true);
  download->setDefault(true);
  QObject::connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
  QObject::connect(download, &QPushButton::clicked, dialog, &QDialog::accept);

  auto *buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  buttons->addStretch(1);
  buttons->addWidget(later);
  buttons->addWidget(download);
  auto *layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  layout->addWidget(heading);
  layout->addWidget(message);
  layout->addSpacing(8);
  layout->addLayout(buttons);

  dialog->open();
  download->setFocus(Qt::OtherFocusReason);
  QDialog *shown = dialog.data();
  const int result = co_await dialogResult(shown);
  if (dialog) dialog->deleteLater();
  // Whether the browser could be started is not ours to report: nothing further happens.
  if (result == QDialog::Accepted) opener.openUrl(installer);
}
