/*
 * Builds a page of inputs from field definitions and carries it from opening to an awaited result.
 * openRecordEditor and openForm fill a Setup, push a FormScreen and wait in formResult on its
 * FormOutcome, which is shared so that it can outlive the page. The button, Enter in an input and
 * the save shortcut all lead to submit, which checks the inputs, awaits the save function and on
 * success finishes the outcome. A page destroyed with no save running finishes it without values.
 */
#include "form_screen.h"

#include "buttons.h"
#include "confirm_dialog.h"
#include "document_store.h"
#include "error_banner.h"
#include "field_input.h"
#include "flow_layout.h"
#include "page_scroll.h"
#include "page_top_bar.h"
#include "record_store.h"
#include "shell_context.h"
#include "task_runner.h"
#include "translate.h"
#include "user_error.h"

#include <QEvent>
#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorosignal.h>

namespace {
// The save of a form that only hands its values back.
QCoro::Task<void> keepValues(Json) { co_return; }
} // namespace

// Later calls are ignored, so callers need not know who was first: after a good save the page's
// destructor still passes none, and the values stay.
void FormOutcome::finish(std::optional<Json> values) {
  if (m_finished) return;
  m_finished = true;
  m_values = std::move(values);
  emit finished();
}

// The outcome is taken by value, so this coroutine's frame keeps it alive after the page is gone.
// The flag is looked at first because a finished signal sent before the wait would not come again.
QCoro::Task<std::optional<Json>> formResult(std::shared_ptr<FormOutcome> outcome) {
  // The signal reaches the waiting coroutine on a later turn of the event loop, never from inside
  // the page's destructor.
  if (!outcome->isFinished()) co_await qCoro(outcome.get(), &FormOutcome::finished);
  std::optional<Json> values = outcome->values();
  co_return values;
}

// A row of 1160 holds (1160 + 16) / 376 = 3 columns, so a multiline input is 3 * 360 + 2 * 16 =
// 1112 wide and ends flush with three single inputs. In a window of 800 with a row of 745 an input
// takes 745, not 760; a rowWidth of 0 means not known and leaves 760.
int FormScreen::inputWidth(int windowWidth, bool multiline, int rowWidth) {
  constexpr int column = 360, gap = 16;
  // Never wider than the row, so a vertical scroll bar does not bring a horizontal one.
  if (windowWidth < 820) return qMax(0, rowWidth > 0 ? qMin(windowWidth - 40, rowWidth) : windowWidth - 40);
  if (!multiline) return column;
  const int columns = qMax(2, (rowWidth + gap) / (column + gap));
  return columns * column + (columns - 1) * gap;
}

FormScreen::FormScreen(ShellContext &context, Setup setup, QWidget *parent)
    : QWidget(parent), m_context(context), m_setup(std::move(setup)), m_outcome(std::make_shared<FormOutcome>()),
      m_topBar(new PageTopBar(this)), m_scroll(new QScrollArea(this)), m_banner(new ErrorBanner),
      m_window(context.window()) {
  setObjectName(QStringLiteral("formScreen"));
  m_button = makeButton(ButtonKind::Filled, QString(), QString(), nullptr);
  m_button->setObjectName(QStringLiteral("formButton"));
  m_topBar->addTrailing(m_button);

  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("formBody"));
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);
  m_banner->setParent(body);
  column->addWidget(m_banner);
  m_flow = new FlowLayout(16, 16);
  column->addLayout(m_flow);
  column->addStretch(1);

  RecordStore &store = context.store();
  for (const FieldDefinition &field : m_setup.fields) {
    const Json *initial = nullptr;
    if (m_setup.initialValues.is_object()) {
      auto it = m_setup.initialValues.find(field.key);
      if (it != m_setup.initialValues.end()) initial = &*it;
    }
    auto *input = new FieldInput(store, field, initial, body);
    connect(input, &FieldInput::submitRequested, this, [this] { startDetached(submit()); });
    connect(input, &FieldInput::newRecordRequested, this, [this, input] { startDetached(addReferenced(input)); });
    m_flow->addWidget(input);
    m_inputs.push_back(input);
  }

  m_scroll->setObjectName(QStringLiteral("formScroll"));
  preparePageScroll(m_scroll);
  m_scroll->setWidget(body);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_topBar);
  layout->addWidget(m_scroll, 1);

  // Focus starts in the first input that takes it; Tab runs from Back at the top through the
  // inputs to the button. No focus proxy: the page would then catch Tab before Back.
  QWidget *previous = m_topBar->backButton();
  // Each call links one pair, so the chain is built front to back. Qt wants both widgets in one
  // window, hence after the body has gone into the scroll area.
  for (FieldInput *input : m_inputs) {
    QWidget *control = input->control();
    if (!control) continue;
    if (!m_startingFocus && control->isEnabled()) m_startingFocus = control;
    setTabOrder(previous, control);
    previous = control;
  }
  setTabOrder(previous, m_button);

  connect(m_button, &QPushButton::clicked, this, [this] { startDetached(submit()); });
  connect(m_topBar, &PageTopBar::backRequested, this, [this] { m_context.leavePage(this); });
  auto *save = new QShortcut(QKeySequence::Save, this);
  // Works only while focus is within this page, so a second form pushed over it in the same window
  // does not make the shortcut ambiguous.
  save->setContext(Qt::WidgetWithChildrenShortcut);
  connect(save, &QShortcut::activated, this, [this] { startDetached(submit()); });

  connect(&store, &RecordStore::changed, this, [this](const StoreChange &change) {
    if (change.language) retranslate();
    for (FieldInput *input : m_inputs) {
      const FieldDefinition &field = input->field();
      if ((field.type == FieldType::Ref && change.touchesTable(field.refTable)) ||
          (field.type == FieldType::Money && (change.settings || change.reloaded)))
        input->refresh();
    }
  });

  // Both are watched because either can change alone: a vertical scroll bar appearing narrows the
  // viewport while the window keeps its size.
  if (m_window) m_window->installEventFilter(this);
  m_scroll->viewport()->installEventFilter(this);
  retranslate();
  applyWidths();
  // Read back from the inputs rather than copied from initialValues, so that their own conversions
  // do not count as edits: an empty number reads as 0 both here and in hasUnsavedWork.
  m_opened = enteredValues();
}

QWidget *FormScreen::startingFocus() const {
  return m_startingFocus ? m_startingFocus.data() : m_topBar->backButton();
}

// Compares values, so text typed and then put back is no unsaved work. While a save runs the
// answer is false, since that save goes on without the page.
bool FormScreen::hasUnsavedWork() const { return !m_saving && enteredValues() != m_opened; }

FormScreen::~FormScreen() {
  // A save still running reports its own end; otherwise the page went without saving.
  if (!m_saving) m_outcome->finish(std::nullopt);
}

FieldInput *FormScreen::input(std::string_view key) const {
  for (FieldInput *input : m_inputs)
    if (input->field().key == key) return input;
  return nullptr;
}

QString FormScreen::errorText() const { return m_banner->text(); }

void FormScreen::setErrorText(const QString &text) {
  m_banner->setText(text);
  // The banner is the first thing in the scrolled body and may be out of sight when the button is
  // pressed.
  if (!text.isEmpty()) m_scroll->verticalScrollBar()->setValue(0);
}

Json FormScreen::enteredValues() const {
  Json entered = Json::object();
  for (FieldInput *input : m_inputs)
    if (std::optional<Json> value = input->value()) entered[input->field().key] = std::move(*value);
  return entered;
}

QCoro::Task<void> FormScreen::submit() {
  if (m_saving) co_return;
  setErrorText(QString());
  FieldInput *firstRefused = nullptr;
  // check() has to stand left of &&: the other way round, inputs after the first refused one would
  // be skipped and show no refusal.
  for (FieldInput *input : m_inputs)
    if (!input->check().isEmpty() && !firstRefused) firstRefused = input;
  if (firstRefused) {
    if (QWidget *control = firstRefused->control(); control && control->isEnabled()) control->setFocus(Qt::OtherFocusReason);
    m_scroll->ensureWidgetVisible(firstRefused);
    co_return;
  }

  const Json entered = enteredValues();
  // The page may go while the save runs: nothing below touches it unless it is still there.
  QPointer<FormScreen> self(this);
  // Held by the coroutine, like the copied save function, so they stay valid when the page and its
  // members go during the wait.
  std::shared_ptr<FormOutcome> outcome = m_outcome;
  ShellContext *context = &m_context;
  const SaveFunction save = m_setup.onSave ? m_setup.onSave : SaveFunction(keepValues);
  // From here the destructor leaves the outcome alone, so the code below has to finish it when the
  // page is gone.
  m_saving = true;
  m_button->setEnabled(false);

  // Held as a pointer so it can be rethrown below to pick the sentence by type, and handed whole
  // to failureSentence for the types not named.
  std::exception_ptr failure;
  try {
    co_await save(entered);
  } catch (...) {
    failure = std::current_exception();
  }

  QString sentence;
  bool saved = !failure;
  if (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const UserError &e) {
      sentence = e.message();
    } catch (const DocumentError &e) {
      // Past its commit point the change stands: the form has done its work, but the user is told.
      saved = e.landed();
      sentence = e.message();
    } catch (...) {
      sentence = failureSentence(failure);
    }
  }

  // Before the test of self, so the caller gets the values even when the page went during the
  // save. The finish below then does nothing after a success and reports none after a refusal.
  if (saved) outcome->finish(entered);
  if (!self) {
    outcome->finish(std::nullopt);
    co_return;
  }
  m_saving = false;
  m_button->setEnabled(true);
  if (saved) {
    if (!sentence.isEmpty()) context->showMessage(sentence);
    context->closePage(this);
    co_return;
  }
  // Refused: the page stays open with everything entered.
  setErrorText(sentence);
}

QCoro::Task<void> FormScreen::addReferenced(FieldInput *input) {
  if (m_adding) co_return;
  RecordStore &store = m_context.store();
  const TableDefinition *target = store.product().findTable(input->field().refTable);
  if (!target) co_return;
  QPointer<FormScreen> self(this);
  QPointer<FieldInput> chosenIn(input);
  m_adding = true;
  // Over this page, so what was typed here waits for the new record.
  const Record record = store.newRecord(*target);
  const bool saved = co_await openRecordEditor(m_context, record);
  if (!self) co_return;
  m_adding = false;
  if (!saved || !chosenIn) co_return;
  // newRecord fixed the id before the editor opened. The lookup covers a record that has left the
  // store again by the time the wait ends.
  if (store.data().findRecord(record.tableKey, record.id)) chosenIn->chooseReference(record.id);
}

void FormScreen::retranslate() {
  m_topBar->setTitle(m_setup.title ? m_setup.title() : QString());
  relabelButton(m_button, translate(m_setup.buttonLabel));
  for (FieldInput *input : m_inputs) input->retranslate();
}

void FormScreen::applyWidths() {
  const int windowWidth = m_window ? m_window->width() : width();
  // The body's margins of 20 taken off the page's width.
  const int rowWidth = m_scroll->viewport()->width() - 40;
  for (FieldInput *input : m_inputs)
    input->setFixedWidth(inputWidth(windowWidth, input->field().type == FieldType::Multiline, rowWidth));
}

bool FormScreen::eventFilter(QObject *watched, QEvent *event) {
  if ((watched == m_window || watched == m_scroll->viewport()) && event->type() == QEvent::Resize) applyWidths();
  return QWidget::eventFilter(watched, event);
}

void FormScreen::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

namespace {

// Every entered value goes into the record; keys not entered (its number among them) keep theirs.
QCoro::Task<void> saveEdited(RecordStore *store, Record record, Json entered) {
  for (auto it = entered.begin(); it != entered.end(); ++it) record.values[it.key()] = it.value();
  co_await store->saveRecord(std::move(record));
}

} // namespace

QCoro::Task<bool> openRecordEditor(ShellContext &context, Record record) {
  RecordStore *store = &context.store();
  const TableDefinition &table = store->product().tableByKey(record.tableKey);
  const bool isNew = store->data().findRecord(record.tableKey, record.id) == nullptr;

  FormScreen::Setup setup;
  setup.title = [label = table.singularLabel, isNew] {
    const TranslateValues what{{QStringLiteral("what"), labelInSentence(label)}};
    return isNew ? translate(QStringLiteral("New {what}"), what) : translate(QStringLiteral("Edit {what}"), what);
  };
  setup.fields = table.fields;
  setup.initialValues = record.values;
  // Each attempt merges into a fresh copy of the record as it was opened, so a refused save leaves
  // nothing behind for the next one.
  setup.onSave = [store, record](Json entered) { return saveEdited(store, record, std::move(entered)); };
  auto *page = new FormScreen(context, std::move(setup));
  std::shared_ptr<FormOutcome> outcome = page->outcome();
  context.pushPage(page);

  // The context is not touched after this: the shell may be gone when the wait ends.
  const std::optional<Json> entered = co_await formResult(outcome);
  const bool saved = entered.has_value();
  co_return saved;
}

QCoro::Task<std::optional<Json>> openForm(ShellContext &context, QString title, std::vector<FieldDefinition> fields,
                                          Json initialValues, QString buttonLabel) {
  FormScreen::Setup setup;
  setup.title = [title] { return translate(title); };
  setup.buttonLabel = buttonLabel;
  setup.fields = std::move(fields);
  setup.initialValues = std::move(initialValues);
  // Does nothing, so once the checks pass the form closes and its values go to the caller; nothing
  // is stored here.
  setup.onSave = keepValues;
  auto *page = new FormScreen(context, std::move(setup));
  std::shared_ptr<FormOutcome> outcome = page->outcome();
  context.pushPage(page);
  std::optional<Json> entered = co_await formResult(outcome);
  co_return entered;
}

// The leading :: picks the free function; without it the name would find this member, which takes
// no context, and the call would not compile.
QCoro::Task<std::optional<Json>> FormPrompts::openForm(QString title, std::vector<FieldDefinition> fields,
                                                       Json initialValues, QString buttonLabel) {
  std::optional<Json> values = co_await ::openForm(m_context, std::move(title), std::move(fields),
                                                   std::move(initialValues), std::move(buttonLabel));
  co_return values;
}

QCoro::Task<bool> FormPrompts::confirm(QString title, QString message, QString confirmLabel) {
  QWidget *parent = m_context.window();
  const bool confirmed = co_await askConfirmation(parent, title, message, confirmLabel);
  co_return confirmed;
}
