/*
 * Shows the sync part of the settings page and turns its inputs and buttons into calls on the
 * store and its sync engine. Longer work runs in static coroutines that hold the section through a
 * QPointer, since the section can be destroyed while they wait. They copy the typed texts at the
 * start, check the pointer after a wait and report through the shell's message. What is visible or
 * enabled is decided in one place, refresh(), which runs after a store change, a language change
 * and the steps that alter m_accountKept or m_asking.
 */
#include "sync_section.h"

#include "buttons.h"
#include "error_banner.h"
#include "flow_layout.h"
#include "labels.h"
#include "record_store.h"
#include "shell_context.h"
#include "sync_engine.h"
#include "sync_password_dialog.h"
#include "task_runner.h"
#include "theme.h"
#include "translate.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Said when the section was destroyed while sync was being turned on: the fuller sentence needs
// the engine, which is reached through the section.
QString syncIsOn() { return translate(QStringLiteral("Sync is on.")); }
QString savedSentence() { return translate(QStringLiteral("Saved.")); }
QString missingService() { return translate(QStringLiteral("Enter the address of your sync service first.")); }
QString missingAccount() { return translate(QStringLiteral("Enter the account key of your sync service first.")); }

} // namespace

// Builds the widgets without their texts; retranslate() fills those in, so it has to come after
// the last widget exists. The account key is looked up last and asynchronously. Until that answer
// arrives m_accountKept is false, and the account input shows the hint for a key that was not
// stored yet.
SyncSection::SyncSection(ShellContext &context, QWidget *parent) : QWidget(parent), m_context(context) {
  setObjectName(QStringLiteral("syncSection"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  m_heading = makeSectionHeading(this);
  m_intro = makeMutedLabel(QString(), this);
  layout->addWidget(m_heading);
  layout->addWidget(m_intro);
  layout->addSpacing(8);

  m_addressLabel = makeWrappedLabel(this);
  m_address = new QLineEdit(this);
  m_address->setObjectName(QStringLiteral("syncService"));
  m_address->setPlaceholderText(QStringLiteral("https://sync.example.com"));
  m_addressLabel->setBuddy(m_address);
  m_accountLabel = makeWrappedLabel(this);
  m_account = new QLineEdit(this);
  m_account->setObjectName(QStringLiteral("syncAccount"));
  m_account->setEchoMode(QLineEdit::Password);
  m_accountLabel->setBuddy(m_account);
  m_saveService = makeButton(ButtonKind::Outlined, QString(), QString(), this);
  m_saveService->setObjectName(QStringLiteral("saveSyncService"));
  // Enter in either input does the same as the button below them.
  for (QLineEdit *input : {m_address, m_account}) connect(input, &QLineEdit::returnPressed, this, &SyncSection::saveService);
  layout->addWidget(m_addressLabel);
  layout->addWidget(m_address);
  layout->addSpacing(4);
  layout->addWidget(m_accountLabel);
  layout->addWidget(m_account);
  layout->addSpacing(4);
  layout->addWidget(m_saveService, 0, Qt::AlignLeading);
  layout->addSpacing(12);

  m_status = makeWrappedLabel(this);
  m_status->setObjectName(QStringLiteral("syncStatus"));
  m_error = makeWrappedLabel(this);
  m_error->setObjectName(QStringLiteral("syncError"));
  layout->addWidget(m_status);
  layout->addWidget(m_error);

  auto *buttons = new QWidget(this);
  auto *flow = new FlowLayout(buttons, 12, 12);
  flow->setCentredLines(true);
  flow->setContentsMargins(0, 0, 0, 0);
  m_syncNow = makeButton(ButtonKind::Filled, QString(), QStringLiteral("sync"), buttons);
  m_syncNow->setObjectName(QStringLiteral("syncNow"));
  m_turnOff = makeButton(ButtonKind::Outlined, QString(), QString(), buttons);
  m_turnOff->setObjectName(QStringLiteral("turnSyncOff"));
  m_newPassword = makeButton(ButtonKind::Text, QString(), QString(), buttons);
  m_newPassword->setObjectName(QStringLiteral("newSyncPassword"));
  m_turnOn = makeButton(ButtonKind::Filled, QString(), QStringLiteral("sync"), buttons);
  m_turnOn->setObjectName(QStringLiteral("turnSyncOn"));
  for (QPushButton *b : {m_syncNow, m_turnOff, m_newPassword, m_turnOn}) flow->addWidget(b);
  layout->addWidget(buttons);

  connect(m_saveService, &QPushButton::clicked, this, &SyncSection::saveService);
  // Nothing is reported here when the run ends: its progress and outcome reach the labels through
  // the store's changed signal and refresh().
  connect(m_syncNow, &QPushButton::clicked, this, [this] { startDetached(m_context.store().syncNow()); });
  connect(m_turnOff, &QPushButton::clicked, this, [this] { startDetached(m_context.store().turnSyncOff()); });
  connect(m_newPassword, &QPushButton::clicked, this, [this] { turnOn(true); });
  connect(m_turnOn, &QPushButton::clicked, this, [this] { turnOn(false); });
  connect(&context.store(), &RecordStore::changed, this, &SyncSection::refresh);

  retranslate();
  startDetached(readAccountKept(QPointer<SyncSection>(this)));
}

// Null when the store has no sync engine or one of another kind. Callers test for null before they
// use it, or run only after such a test.
ServiceSyncEngine *SyncSection::engine() const { return dynamic_cast<ServiceSyncEngine *>(m_context.store().syncEngine()); }

// Follows the order on the page. Buttons that are hidden at the moment are listed too, so the
// chain need not be rebuilt when sync goes on or off.
QList<QWidget *> SyncSection::focusChain() const {
  return {m_address, m_account, m_saveService, m_syncNow, m_turnOff, m_newPassword, m_turnOn};
}

void SyncSection::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void SyncSection::retranslate() {
  m_heading->setText(translate(QStringLiteral("Sync between your devices")));
  m_intro->setText(translate(QStringLiteral("Keep this business the same in your browser, on your Windows PC and on your Android phone. Records are encrypted on the device before they are sent.")));
  m_addressLabel->setText(translate(QStringLiteral("Sync service address")));
  m_accountLabel->setText(translate(QStringLiteral("Account key")));
  // The accessible names are copied from the labels, so the labels must get their new texts first.
  m_address->setAccessibleName(m_addressLabel->text());
  m_account->setAccessibleName(m_accountLabel->text());
  m_saveService->setText(translate(QStringLiteral("Save service details")));
  m_syncNow->setText(translate(QStringLiteral("Sync now")));
  m_turnOff->setText(translate(QStringLiteral("Turn off on this device")));
  m_newPassword->setText(translate(QStringLiteral("Forgot the password? Set a new one")));
  m_turnOn->setText(translate(QStringLiteral("Turn on sync")));
  refresh();
}

// Brings the widgets in line with the engine and the two flags; it can be called at any time and
// as often as needed. Without a usable engine the whole section is hidden. The stored address is
// filled in only while the input is empty and unmodified: a user who has just erased it does not
// see it come back, because erasing marks the input as modified.
void SyncSection::refresh() {
  ServiceSyncEngine *e = engine();
  setVisible(e != nullptr);
  if (!e) return;
  const RecordStore &store = m_context.store();
  const bool on = e->isOn();
  // Known once the state is loaded; what the user is typing is left alone.
  if (m_address->text().isEmpty() && !m_address->isModified() && e->serviceAddress())
    m_address->setText(e->serviceAddress()->toString());
  // The key itself is never put back into the input; the placeholder is what tells the user that
  // one is stored.
  m_account->setPlaceholderText(m_accountKept ? translate(QStringLiteral("Kept on this computer; type a new one to replace it"))
                                              : translate(QStringLiteral("From whoever runs your sync service")));
  m_status->setText(syncStatusLine(*e, store.syncing()));
  m_status->setVisible(on);
  const std::optional<QString> error = e->lastError();
  m_error->setText(error ? translate(*error) : QString());
  // The colour is worked out again on each refresh from the section's own palette, so it does not
  // stay fixed at the value from construction.
  QPalette palette = m_error->palette();
  palette.setColor(QPalette::WindowText, errorColour(this->palette()));
  m_error->setPalette(palette);
  // With sync on this label stays hidden even when the engine holds a last error; the status line
  // is the one shown then.
  m_error->setVisible(!on && error.has_value());
  m_syncNow->setVisible(on);
  m_syncNow->setEnabled(!store.syncing());
  m_turnOff->setVisible(on);
  m_newPassword->setVisible(on);
  m_turnOn->setVisible(!on);
  m_turnOn->setEnabled(!m_asking);
  m_newPassword->setEnabled(!m_asking);
}

void SyncSection::turnOn(bool newPassword) {
  // One request at a time: m_asking stays set from the first step until the dialog and the
  // operation after it have ended.
  if (m_asking || !engine()) return;
  startDetached(runTurnOn(QPointer<SyncSection>(this), newPassword, m_address->text(), m_account->text()));
}

void SyncSection::saveService() {
  if (!engine()) return;
  startDetached(runSaveService(QPointer<SyncSection>(this), m_address->text(), m_account->text()));
}

// Stores what was typed, checks that address and key are there, asks for the password and then
// turns sync on. The context is taken from the section before the first wait, because the section
// may be gone afterwards. The window pointer guards the messages in the same way.
QCoro::Task<void> SyncSection::runTurnOn(QPointer<SyncSection> self, bool newPassword, QString address, QString account) {
  ShellContext &context = self->m_context;
  QPointer<QWidget> window = context.window();
  // Set before the first wait, so that a second click finds the flag and the refresh shows both
  // password buttons disabled.
  self->m_asking = true;
  self->refresh();
  // What was typed above counts without "Save service details" first, and a missing address or
  // key is said before the password is asked for.
  std::optional<QString> sentence = co_await keepTypedService(self, address, account);
  // Stays null when storing the details failed, so only a missing address or key moves the focus
  // to an input.
  QWidget *missing = nullptr;
  if (self && !sentence) {
    if (!self->engine()->serviceAddress()) {
      sentence = missingService();
      missing = self->m_address;
    } else if (!self->m_accountKept) {
      sentence = missingAccount();
      missing = self->m_account;
    }
  }
  // At this point a sentence means that something was refused or missing. The flag is lowered
  // before the refresh, which reads it to enable the buttons again.
  if (sentence) {
    if (self) {
      self->m_asking = false;
      self->refresh();
      if (missing) missing->setFocus(Qt::OtherFocusReason);
    }
    if (window) context.showMessage(*sentence);
    co_return;
  }
  const std::optional<QString> password = co_await askSyncPassword(context.window(), newPassword);
  // No password means the dialog was cancelled: the sentence is still empty, so the end of the
  // method shows no message.
  if (password) {
    try {
      co_await context.store().turnSyncOn(*password, newPassword);
      sentence = self ? syncTurnedOnSentence(*self->engine()) : syncIsOn();
    } catch (...) {
      sentence = failureSentence(std::current_exception());
    }
  }
  if (self) {
    self->m_asking = false;
    self->refresh();
    // The button that opened the dialog may be gone now that sync is on: keep the keyboard here.
    QWidget *focused = QApplication::focusWidget();
    // Checked after the refresh, when the visibility of the buttons is up to date. Focus moves if
    // nothing has it, if its widget is hidden or if it is on the turn-on button; a user who has
    // gone elsewhere is not pulled back.
    if (!focused || !focused->isVisible() || focused == self->m_turnOn)
      (self->m_syncNow->isVisible() ? self->m_syncNow : self->m_turnOn)->setFocus(Qt::OtherFocusReason);
  }
  if (window && sentence) context.showMessage(*sentence);
}

// Sends the engine only what is new. A blank input means "keep what is stored", not "erase it",
// and an address equal to the stored one is not sent again. The address goes first: if it is
// refused the key is not tried, while a refused key leaves the new address in place.
QCoro::Task<std::optional<QString>> SyncSection::keepTypedService(QPointer<SyncSection> self, QString address, QString account) {
  ServiceSyncEngine *e = self->engine();
  const bool newAddress = !address.trimmed().isEmpty() && (!e->serviceAddress() || address != e->serviceAddress()->toString());
  const bool newAccount = !account.trimmed().isEmpty();
  std::optional<QString> failure;
  try {
    if (newAddress) co_await e->setServiceAddress(address);
    if (newAccount) co_await e->setAccountKey(account);
  } catch (...) {
    failure = failureSentence(std::current_exception());
  }
  // After a failure the inputs keep their text, so the user can correct it.
  if (self && !failure) {
    if (newAccount) self->m_accountKept = true;
    // Emptying the input takes the key off the screen and keeps the next call from storing it
    // again.
    self->m_account->clear();
    // Shows the address as the engine holds it; setText also resets the input's modified mark.
    if (auto base = e->serviceAddress()) self->m_address->setText(base->toString());
    self->refresh();
  }
  co_return failure;
}

QCoro::Task<void> SyncSection::runSaveService(QPointer<SyncSection> self, QString address, QString account) {
  ShellContext &context = self->m_context;
  QPointer<QWidget> window = context.window();
  // An empty result means that nothing was refused, and "Saved." is shown in place of a failure.
  const std::optional<QString> failure = co_await keepTypedService(self, address, account);
  if (window) context.showMessage(failure.value_or(savedSentence()));
}

QCoro::Task<void> SyncSection::readAccountKept(QPointer<SyncSection> self) {
  ServiceSyncEngine *e = self->engine();
  if (!e) co_return;
  const bool kept = co_await e->hasAccountKey();
  // The section may have been destroyed during the lookup; its flag and widgets must not be
  // touched then.
  if (!self) co_return;
  self->m_accountKept = kept;
  self->refresh();
}
