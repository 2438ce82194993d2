/*
 * Shows an orange update button while the shared UpdateCheck has a version on offer, and runs the
 * dialog behind it. The constructor listens for the end of the check, takes over whatever is
 * already known, then starts the check. A click runs openDialog, which passes the offered version
 * and installer address to askToUpdate, and that opens the address if the user agrees. Texts and
 * colours are renewed from change events.
 */
#include "update_control.h"

#include "confirm_dialog.h"
#include "icons.h"
#include "task_runner.h"
#include "theme.h"
#include "translate.h"
#include "update_check.h"
#include "url_opener.h"

#include <QEvent>

namespace {

// Lightness runs from 0 to 255, so a window colour of 30 gets the lighter orange and one of 240
// the brand colour.
QColor updateColour(const QPalette &palette) {
  // The brand's orange, lighter on a dark background so it keeps its contrast.
  return palette.color(QPalette::Window).lightness() < 128 ? QColor(0xF0, 0x87, 0x5A) : Theme::brandColour();
}

// The id is taken by value so that it lives in the coroutine's frame across the wait. The outcome
// reaches the control through the finished signal, not through this task.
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
  // Connected before the check starts, so its end cannot be missed.
  connect(&UpdateCheck::instance(), &UpdateCheck::finished, this, &UpdateControl::refresh);
  recolour();
  retranslate();
  // Covers a check that ended before this control existed. With no offer it hides the button
  // explicitly, so showing the parent does not reveal it.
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
  // Sends a PaletteChange back to changeEvent, where ButtonText now equals the orange and the
  // cycle stops.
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
  // The button may be asked for its dialog by code too, with nothing on offer.
  if (!offered) co_return;
  co_await askToUpdate(this, *offered, UpdateCheck::instance().installer(), m_opener);
}

// Version and address are copies that last while the dialog is open; parent and opener are not,
// and must outlive the wait.
QCoro::Task<void> askToUpdate(QWidget *parent, QString version, QUrl installer, UrlOpener &opener) {
  Question question;
  question.objectName = QStringLiteral("updateDialog");
  question.title = translate(QStringLiteral("Update available"));
  // With v as 2.1 and cur as 2.0 this reads "Version 2.1 is ready (you have 2.0)."
  question.message = translate(QStringLiteral("Version {v} is ready (you have {cur})."),
                               {{QStringLiteral("v"), version}, {QStringLiteral("cur"), currentVersion()}}) +
                     QLatin1Char(' ') +
                     translate(QStringLiteral("Download it and install it over this one; the records on this device stay as they are."));
  question.quietLabel = translate(QStringLiteral("Later"));
  question.primaryLabel = translate(QStringLiteral("Download update"));
  question.primaryIcon = QStringLiteral("download");
  question.enterPressesPrimary = true;
  const bool download = co_await ask(parent, question);
  // Whether the browser could be started is not ours to report: nothing further happens.
  if (download) opener.openUrl(installer);
}
