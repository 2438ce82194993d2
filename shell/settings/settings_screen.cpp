/*
 * Builds the page that edits the language, the business details and the product's own settings,
 * and that starts backups, restores and sample data. The constructor lays out widgets with blank
 * captions, and retranslate() fills them in, then and after a language change. Key, label, input
 * and last shown text share one index across four vectors; followStore() compares input and shown
 * text to find the user's edits. Saving goes from the inputs through workingCopy() to the store,
 * while a language applies as soon as it is chosen. The save, backup, restore and sample tasks are
 * coroutines holding the page weakly, because it can go away while they wait.
 */
#include "settings_screen.h"

#include "backup_file.h"
#include "busy_indicator.h"
#include "buttons.h"
#include "clock.h"
#include "flow_layout.h"
#include "labels.h"
#include "language.h"
#include "language_table.h"
#include "open_file_service.h"
#include "page_scroll.h"
#include "record_store.h"
#include "save_file_service.h"
#include "shell_context.h"
#include "sync_section.h"
#include "trash_section.h"
#include "task_runner.h"
#include "theme.h"
#include "translate.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QKeyEvent>

namespace {

constexpr int pageMargin = 24;
constexpr int columnWidth = 560; // wide enough for an address, narrow enough to read

struct InputText {
  QString label;
  QString hint; // shown in the empty input; may be empty
};
// Matched to SettingsScreen::inputKeys by position alone, so a key added or moved there needs the
// same change here. Too many entries fail to compile, but too few leave the last ones with blank
// labels. The texts stay untranslated in this table, which is built once; retranslate() translates
// them at each use.
const std::array<InputText, SettingsScreen::inputKeys.size()> &inputTexts() {
  static const std::array<InputText, SettingsScreen::inputKeys.size()> texts{{
      {UI_TEXT("Business name"), {}},
      {UI_TEXT("Address"), {}},
      {UI_TEXT("Phone"), {}},
      {UI_TEXT("Currency symbol"), QStringLiteral("Rs, $, AED, \u20b9, \u20ac")},
      {UI_TEXT("Note at the bottom of documents"), UI_TEXT("Thank you for your business.")},
  }};
  return texts;
}



// The language box changes the whole program at once, and the section's shortcut puts the keyboard
// in it: the wheel and the keys that move through a page (Home, End, Page Up, Page Down) move the
// page, never the language, unless its list is open. Arrows and the list still choose.
class LanguageBox : public QComboBox {
public:
  using QComboBox::QComboBox;

protected:
  // An ignored event goes on to the parent widget, which is how the scroll area around the page
  // gets to move. The ignored keys below rely on the same rule.
  void wheelEvent(QWheelEvent *event) override { event->ignore(); }
  void keyPressEvent(QKeyEvent *event) override {
    switch (event->key()) {
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
      event->ignore();
      return;
    default:
      QComboBox::keyPressEvent(event);
    }
  }
};

// These sentences are functions and not constants, so that each call gives the text in the
// language of that moment.
QString sampleAdded() { return translate(QStringLiteral("Sample data added.")); }
QString savedSentence() { return translate(QStringLiteral("Saved.")); }
QString restoreTitle() { return translate(QStringLiteral("Restore backup")); }
QStringList backupExtensions() { return {QStringLiteral("json")}; }

} // namespace

SettingsScreen::SettingsScreen(ShellContext &context, QWidget *parent)
    : QWidget(parent), m_context(context), m_scroll(new QScrollArea(this)) {
  setObjectName(QStringLiteral("settings"));
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("settingsBody"));
  auto *column = new QWidget(body);
  column->setMaximumWidth(columnWidth);
  auto *layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  m_languageHeading = makeSectionHeading(column);
  m_language = new LanguageBox(column);
  m_language->setObjectName(QStringLiteral("languageChoice"));
  for (const LanguageEntry &entry : languageTable()) m_language->addItem(entry.name, entry.code);
  m_languageHeading->setBuddy(m_language);
  m_languageNote = makeMutedLabel(QString(), column);
  layout->addWidget(m_languageHeading);
  layout->addSpacing(4);
  layout->addWidget(m_language, 0, Qt::AlignLeading);
  layout->addWidget(m_languageNote);
  layout->addSpacing(24);

  m_businessHeading = makeSectionHeading(column);
  m_businessNote = makeMutedLabel(QString(), column);
  layout->addWidget(m_businessHeading);
  layout->addWidget(m_businessNote);
  layout->addSpacing(8);
  const ProductSettings &own = context.store().product().settings;
  // The fixed keys come first and the product's follow. If inputKeys had 5 entries and the product
  // added 2, indexes 0 to 4 would be business details and 5 and 6 the product's, found again as
  // own.texts[i - 5]. The other three vectors take the same size, so one index serves all four.
  m_keys.assign(inputKeys.begin(), inputKeys.end());
  for (const SettingDefinition &setting : own.texts) m_keys.push_back(setting.key);
  m_labels.resize(m_keys.size());
  m_inputs.resize(m_keys.size());
  m_shown.resize(m_keys.size());
  for (std::size_t i = 0; i < m_keys.size(); ++i) {
    // True at the first product key only, which puts the decimals box and the product's heading
    // between the two groups. Without product texts the loop ends before this index is reached.
    if (i == inputKeys.size()) {
      // Made here, so the page reads (and is laid out) from top to bottom.
      m_decimals = new QCheckBox(column);
      layout->addWidget(m_decimals);
      layout->addSpacing(24);
      m_productHeading = makeSectionHeading(column);
      m_productNote = makeMutedLabel(QString(), column);
      layout->addWidget(m_productHeading);
      layout->addWidget(m_productNote);
      layout->addSpacing(8);
    }
    m_labels[i] = new QLabel(column);
    m_labels[i]->setTextFormat(Qt::PlainText);
    m_inputs[i] = new QLineEdit(column);
    m_inputs[i]->setObjectName(QString::fromStdString(m_keys[i]));
    m_inputs[i]->setClearButtonEnabled(true);
    m_labels[i]->setBuddy(m_inputs[i]);
    // Remembers what the page itself put into the input. As long as the input still equals it, the
    // user has not edited the field and the store may replace it.
    m_shown[i] = storedText(m_keys[i]);
    m_inputs[i]->setText(m_shown[i]);
    connect(m_inputs[i], &QLineEdit::returnPressed, this, &SettingsScreen::save);
    layout->addWidget(m_labels[i]);
    layout->addWidget(m_inputs[i]);
    layout->addSpacing(8);
  }
  // The product has no texts of its own: the box goes under the last business input, and the
  // product heading is never made.
  if (!m_decimals) {
    m_decimals = new QCheckBox(column);
    layout->addWidget(m_decimals);
  }
  m_decimals->setObjectName(QStringLiteral("decimals"));
  m_decimals->setChecked(storedDecimals());
  // Connected after the stored value is set, so that filling in the box does not count as an edit.
  // The flag makes workingCopy() write the box and stops followStore() from resetting it.
  connect(m_decimals, &QCheckBox::toggled, this, [this] { m_decimalsEdited = true; });
  layout->addSpacing(12);
  m_save = makeButton(ButtonKind::Filled, QString(), QString(), column);
  m_save->setObjectName(QStringLiteral("saveSettings"));
  layout->addWidget(m_save, 0, Qt::AlignLeading);
  layout->addSpacing(32);

  m_dataHeading = makeSectionHeading(column);
  m_dataNote = makeMutedLabel(QString(), column);
  layout->addWidget(m_dataHeading);
  layout->addWidget(m_dataNote);
  layout->addSpacing(8);
  auto *buttons = new QWidget(column);
  auto *flow = new FlowLayout(buttons, 12, 12);
  flow->setCentredLines(true);
  flow->setContentsMargins(0, 0, 0, 0);
  m_saveBackup = makeButton(ButtonKind::Outlined, QString(), QStringLiteral("save"), buttons);
  m_saveBackup->setObjectName(QStringLiteral("saveBackup"));
  m_restoreBackup = makeButton(ButtonKind::Outlined, QString(), QStringLiteral("restore"), buttons);
  m_restoreBackup->setObjectName(QStringLiteral("restoreBackup"));
  m_sample = makeButton(ButtonKind::Outlined, QString(), QStringLiteral("sparkle"), buttons);
  m_sample->setObjectName(QStringLiteral("addSampleData"));
  m_busy = new BusyIndicator(buttons);
  m_busy->setFixedSize(36, 36);
  m_busy->hide();
  // The casts give the braced list a single element type; with mixed pointer types the loop would
  // not compile.
  for (QWidget *w : {static_cast<QWidget *>(m_saveBackup), static_cast<QWidget *>(m_restoreBackup),
                     static_cast<QWidget *>(m_sample), static_cast<QWidget *>(m_busy)})
    flow->addWidget(w);
  layout->addWidget(buttons);
  layout->addSpacing(32);
  m_sync = new SyncSection(context, column);
  layout->addWidget(m_sync);
  layout->addSpacing(32);
  m_trash = new TrashSection(context, column);
  layout->addWidget(m_trash);
  layout->addStretch(1);

  // The column keeps to the leading side, as the forms do.
  auto *bodyLayout = new QHBoxLayout(body);
  // In a body 1000 wide, the margins leave 952: the column stops at its maximum of 560 and the
  // stretch takes the rest. In a narrower body the column simply shrinks with it.
  bodyLayout->setContentsMargins(pageMargin, 20, pageMargin, pageMargin);
  bodyLayout->addWidget(column, 1);
  bodyLayout->addStretch(0);

  m_scroll->setWidget(body);
  preparePageScroll(m_scroll);
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(m_scroll);

  // Tab order follows the page from top to bottom.
  QWidget *previous = m_language;
  // Links one widget after the last one chained, so the calls must come in the order the keyboard
  // should follow.
  auto chain = [&previous](QWidget *next) {
    QWidget::setTabOrder(previous, next);
    previous = next;
  };
  for (std::size_t i = 0; i < m_inputs.size(); ++i) {
    // The decimals box takes the same place here as in the layout: before the first product input,
    // or after the last input when there are none.
    if (i == inputKeys.size()) chain(m_decimals);
    chain(m_inputs[i]);
  }
  if (m_inputs.size() == inputKeys.size()) chain(m_decimals);
  for (QWidget *w : {static_cast<QWidget *>(m_save),
                     static_cast<QWidget *>(m_saveBackup), static_cast<QWidget *>(m_restoreBackup),
                     static_cast<QWidget *>(m_sample)})
    chain(w);
  for (QWidget *w : m_sync->focusChain()) chain(w);
  // The trash section continues from the last widget chained, so this has to come after all the
  // other links.
  m_trash->chainAfter(previous);

  connect(m_save, &QPushButton::clicked, this, &SettingsScreen::save);
  connect(m_saveBackup, &QPushButton::clicked, this, &SettingsScreen::saveBackup);
  connect(m_restoreBackup, &QPushButton::clicked, this, &SettingsScreen::restoreBackup);
  connect(m_sample, &QPushButton::clicked, this, &SettingsScreen::addSampleData);
  auto *saveKey = new QShortcut(QKeySequence::Save, this);
  // The save key works only while the focus is on this page or a widget inside it, which leaves it
  // free for other pages of the window.
  saveKey->setContext(Qt::WidgetWithChildrenShortcut);
  connect(saveKey, &QShortcut::activated, this, &SettingsScreen::save);
  // This signal comes only from a choice by the user, so showLanguage() setting the index does not
  // start a language change. It also comes when the current entry is chosen again, which the
  // comparison filters out.
  connect(m_language, &QComboBox::activated, this, [this](int index) {
    const QString code = m_language->itemData(index).toString();
    if (code != currentLanguage()) startDetached(setLanguage(code));
  });
  connect(&context.store(), &RecordStore::changed, this, &SettingsScreen::followStore);
  showLanguage();
  retranslate();
}

// Gives null for a key that has no input on this page.
QLineEdit *SettingsScreen::input(const std::string &key) const {
  for (std::size_t i = 0; i < m_keys.size(); ++i)
    if (key == m_keys[i]) return m_inputs[i];
  return nullptr;
}

bool SettingsScreen::isBusy() const { return m_working > 0; }

QString SettingsScreen::storedText(const std::string &key) const {
  const RecordStore &store = m_context.store();
  const Json &settings = store.data().settings;
  // A key present in the settings is used as it stands, even with a blank value; the default below
  // serves only when the key is absent.
  if (auto it = settings.find(key); it != settings.end()) return QString::fromStdString(jsonAsText(*it));
  // The symbol money is shown with until one is chosen: the product's default.
  if (key == "currency") return store.moneyFormat().currency;
  return {};
}

// The box knows two states: exactly 2 decimals is ticked, any other number is not. workingCopy()
// writes the value only after the box was toggled, so saving other fields leaves the stored
// setting as it was.
bool SettingsScreen::storedDecimals() const { return m_context.store().moneyFormat().decimals == 2; }

// Starts from the stored settings and lays the page's values over them. A cleared input is written
// as an empty text and its key is not removed.
Json SettingsScreen::workingCopy() const {
  // Keys this page does not show (from a backup, another device) go back as the store holds them.
  Json settings = m_context.store().data().settings;
  // Values can be set by key only on an object, so settings of another kind, such as a list, are
  // replaced by an empty one.
  if (!settings.is_object()) settings = Json::object();
  for (std::size_t i = 0; i < m_keys.size(); ++i)
    settings[m_keys[i]] = m_inputs[i]->text().trimmed().toStdString();
  if (m_decimalsEdited) settings["decimals"] = m_decimals->isChecked() ? 2 : 0;
  return settings;
}

// Takes over store changes without losing typing. If "Rs" was shown and is still in the input, a
// stored "$" replaces both. If the user has typed "Rs." the input is skipped and its shown text
// stays "Rs", so later changes skip it too, until a save or until the user types "Rs" again.
void SettingsScreen::followStore(const StoreChange &change) {
  if (change.language) {
    showLanguage();
    retranslate();
  }
  if (!change.settings && !change.reloaded) return;
  for (std::size_t i = 0; i < m_keys.size(); ++i) {
    if (m_inputs[i]->text() != m_shown[i]) continue; // the user's edit stays
    m_shown[i] = storedText(m_keys[i]);
    m_inputs[i]->setText(m_shown[i]);
  }
  if (!m_decimalsEdited) {
    // Setting the box would otherwise emit toggled and mark it as edited by the user, and it would
    // stop following the store.
    const QSignalBlocker quiet(m_decimals);
    m_decimals->setChecked(storedDecimals());
  }
}

void SettingsScreen::showLanguage() {
  const QSignalBlocker quiet(m_language);
  // findData() gives -1 for a language missing from the list; the first entry is selected then,
  // instead of an empty box.
  m_language->setCurrentIndex(std::max(0, m_language->findData(currentLanguage())));
}

void SettingsScreen::retranslate() {
  m_languageHeading->setText(translate(QStringLiteral("Language")));
  m_language->setAccessibleName(m_languageHeading->text());
  m_languageNote->setText(
      translate(QStringLiteral("Printed documents stay in English so they can be read by customers and banks everywhere.")));
  m_businessHeading->setText(translate(QStringLiteral("Business details")));
  m_businessNote->setText(translate(QStringLiteral("Printed at the top of receipts, statements and reports.")));
  const ProductSettings &own = m_context.store().product().settings;
  for (std::size_t i = 0; i < m_keys.size(); ++i) {
    const bool business = i < inputKeys.size();
    // Subtracting the number of fixed keys turns the page's index into one for the product's own
    // texts. The pointer stays null for business rows, where the conditions below never read it.
    const SettingDefinition *setting = business ? nullptr : &own.texts[i - inputKeys.size()];
    m_labels[i]->setText(translate(business ? inputTexts()[i].label : setting->label));
    m_inputs[i]->setAccessibleName(m_labels[i]->text());
    m_inputs[i]->setPlaceholderText(translate(business ? inputTexts()[i].hint : setting->hint));
  }
  // Null when the product has no texts of its own.
  if (m_productHeading) {
    m_productHeading->setText(translate(own.heading));
    m_productNote->setText(translate(own.note));
    m_productNote->setVisible(!own.note.isEmpty());
  }
  m_decimals->setText(translate(QStringLiteral("Show 2 decimal places")));
  m_decimals->setAccessibleName(m_decimals->text());
  relabelButton(m_save, translate(QStringLiteral("Save")));
  m_dataHeading->setText(translate(QStringLiteral("Your data")));
  m_dataNote->setText(
      translate(QStringLiteral("Everything stays on this device. Make a backup regularly and keep it somewhere safe.")));
  relabelButton(m_saveBackup, translate(QStringLiteral("Save backup")));
  relabelButton(m_restoreBackup, restoreTitle());
  relabelButton(m_sample, translate(QStringLiteral("Add sample data")));
  m_busy->setAccessibleName(translate(QStringLiteral("Working")));
}

// A language change can arrive here or through followStore(). Both make the same two calls, which
// can be repeated without changing the result.
void SettingsScreen::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) {
    showLanguage();
    retranslate();
  }
  QWidget::changeEvent(event);
}

// Counts running tasks, so each call with true needs exactly one with false after it, on failure
// as well; otherwise the buttons stay disabled.
void SettingsScreen::setBusy(bool busy) {
  m_working += busy ? 1 : -1;
  const bool idle = m_working == 0;
  // A disabled button loses the keyboard focus to the next widget; it comes back to the button
  // pressed, so the keyboard goes on from where it was.
  QWidget *focused = QApplication::focusWidget();
  // Must be read before the buttons are disabled below, since that moves the focus. Focus outside
  // this page is not remembered, so the page does not pull it back later.
  if (!idle && focused && isAncestorOf(focused)) m_focusBeforeBusy = focused;
  // One data task at a time: a second restore or sample while one is written would only confuse.
  for (QPushButton *b : {m_save, m_saveBackup, m_restoreBackup, m_sample}) b->setEnabled(idle);
  m_busy->setVisible(!idle);
  if (idle && m_focusBeforeBusy) {
    // Unless the user has gone on typing in the meantime.
    QWidget *now = QApplication::focusWidget();
    const bool typing = qobject_cast<QLineEdit *>(now) || qobject_cast<QComboBox *>(now);
    if (!typing) m_focusBeforeBusy->setFocus(Qt::OtherFocusReason);
    m_focusBeforeBusy = nullptr;
  }
}

void SettingsScreen::save() {
  // The disabled button is not enough: Enter in an input and the save key also lead here.
  if (isBusy()) return;
  // The inputs are read before the task starts, so what is written is what the page held at this
  // moment.
  startDetached(runSave(QPointer<SettingsScreen>(this), workingCopy()));
}

void SettingsScreen::saveBackup() {
  if (isBusy()) return;
  startDetached(runSaveBackup(QPointer<SettingsScreen>(this)));
}

void SettingsScreen::restoreBackup() {
  if (isBusy()) return;
  startDetached(runRestore(QPointer<SettingsScreen>(this)));
}

void SettingsScreen::addSampleData() {
  if (isBusy()) return;
  startDetached(runSample(QPointer<SettingsScreen>(this)));
}

QCoro::Task<void> SettingsScreen::runSave(QPointer<SettingsScreen> self, Json settings) {
  // Taken while the page surely exists: after the wait self may be null, and the context is still
  // needed for the message.
  ShellContext &context = self->m_context;
  self->setBusy(true);
  std::exception_ptr failure;
  try {
    co_await context.store().updateSettings(settings);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return; // the user left the section; the store has told every other screen
  self->setBusy(false);
  // After a failure the inputs, their shown texts and the decimals flag stay untouched, so the
  // edits still count as edits and can be saved again.
  if (failure) {
    context.showMessage(failureSentence(failure));
    co_return;
  }
  for (std::size_t i = 0; i < self->m_inputs.size(); ++i) {
    self->m_shown[i] = self->m_inputs[i]->text().trimmed();
    self->m_inputs[i]->setText(self->m_shown[i]);
  }
  self->m_decimalsEdited = false;
  context.showMessage(savedSentence());
}

QCoro::Task<void> SettingsScreen::runSaveBackup(QPointer<SettingsScreen> self) {
  ShellContext &context = self->m_context;
  const RecordStore &store = context.store();
  // The bytes are made before the dialog opens, so the backup holds the records as they were at
  // the click, however long the user takes to choose a place.
  const QByteArray bytes = backupBytes(store.data());
  self->setBusy(true);
  // The save dialog tells of a failed write itself; nothing more is said either way.
  co_await context.saveFileService().saveFile(backupFileName(store.product(), Clock::today()), bytes);
  if (self) self->setBusy(false);
}

QCoro::Task<void> SettingsScreen::runRestore(QPointer<SettingsScreen> self) {
  ShellContext &context = self->m_context;
  // Held weakly like the page, because the window can close while the dialog or the restore is
  // running.
  QPointer<QWidget> window = context.window();
  self->setBusy(true);
  QString sentence;
  try {
    std::optional<ChosenFile> chosen = co_await context.openFileService().chooseFile(restoreTitle(), backupExtensions());
    // Without a chosen file nothing is read or restored, the sentence stays empty and no message
    // appears.
    if (chosen) {
      // The product sets the largest size accepted, and it is handed to the reader along with the
      // file.
      QByteArray bytes = co_await readChosenFile(*chosen, maxBackupBytes(context.store().product()));
      // The leading colons reach the free function; the plain name would find this class's own
      // method.
      sentence = co_await ::restoreBackup(context.store(), std::move(bytes));
    }
  } catch (...) {
    sentence = failureSentence(std::current_exception());
  }
  if (self) self->setBusy(false);
  // Said even when the user has left the section meanwhile, as long as the window is there.
  if (window && !sentence.isEmpty()) context.showMessage(sentence);
}

QCoro::Task<void> SettingsScreen::runSample(QPointer<SettingsScreen> self) {
  ShellContext &context = self->m_context;
  QPointer<QWidget> window = context.window();
  self->setBusy(true);
  QString sentence;
  try {
    co_await context.store().loadSampleData();
    sentence = sampleAdded();
  } catch (...) {
    sentence = failureSentence(std::current_exception());
  }
  if (self) self->setBusy(false);
  // Both outcomes set a sentence, so unlike after a restore there is no empty case to skip.
  if (window) context.showMessage(sentence);
}
