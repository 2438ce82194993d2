/*
 * Drives real windows of the workshop program with simulated keys, clicks and direct widget calls,
 * and checks what its forms show, store and hand back. A test usually builds its own window over
 * an empty data folder, starts a form as a coroutine, acts on the page that has opened, and then
 * waits until the coroutine has a result. Between those points the form stays open, so it can
 * refuse input, fail to save, be retried or be left. Helpers carry the repeated steps: typing,
 * leaving a page and answering the discard question. The tests share the application, a fixed date
 * and the installed translation, which is reset after each of them.
 */
#include "gui_fixture.h"
#include "assets.h"
#include "clock.h"
#include "date_input.h"
#include "document_store.h"
#include "error_banner.h"
#include "fake_print_service.h"
#include "fake_save_file_service.h"
#include "field_input.h"
#include "form_screen.h"
#include "message_bar.h"
#include "page_top_bar.h"
#include "program.h"
#include "record_store.h"
#include "root_view.h"
#include "run_task.h"
#include "shell_screen.h"
#include "theme.h"
#include "translate.h"
#include "user_error.h"
#include "workshop.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>

using Step = DocumentStore::WriteStep;
using Fault = DocumentStore::Fault;
// FieldType and Step are used as test data columns, whose values Qt holds by meta-type. The macro
// specialises a Qt template, so it has to stand outside the namespace below.
Q_DECLARE_METATYPE(FieldType)
Q_DECLARE_METATYPE(Step)

namespace {

// The result of a task started now and finished later by the event loop.
template <typename T> struct Pending {
  // Empty until the task has returned. A result of false, or an inner optional without a value,
  // still counts as done, so tests check done() first and then look at the answer itself.
  std::optional<T> result;
  bool done() const { return result.has_value(); }
};

// Both parameters are taken by value because a coroutine keeps its parameters in its own frame:
// the shared state and the task then live on across the suspension, after start() has returned.
// References would dangle there.
template <typename T> QCoro::Task<void> collect(std::shared_ptr<Pending<T>> pending, QCoro::Task<T> task) {
  // An exception from the task leaves the coroutine at this point, before the assignment, so
  // done() would stay false and a wait for it would time out.
  T value = co_await task;
  pending->result = std::move(value);
}

// The task runs at once up to its first suspension, which is why tests can ask for the opened page
// on the next line. The Task returned by collect() is dropped; the coroutine still goes on when
// the event loop resumes it, and both it and the caller hold the shared state.
template <typename T> std::shared_ptr<Pending<T>> start(QCoro::Task<T> task) {
  auto pending = std::make_shared<Pending<T>>();
  collect(pending, std::move(task));
  return pending;
}

// One window over the workshop on its own empty data folder.
struct Window {
  // The store is loaded before the view is built over it, and the window is shown before it is
  // activated. At the default width of 1300 inputWidths() expects inputs of 360 pixels.
  explicit Window(int width = 1300) {
    store = std::make_unique<RecordStore>(
        workshopDefinition(), std::make_unique<DocumentStore>(QString::fromStdString(workshopDefinition().id), dir.path()));
    runTask(store->load());
    root = std::make_unique<RootView>(*store, nullptr, ShellServices{&print, &saveFile});
    root->resize(width, 720);
    root->show();
    root->activateWindow();
    // Outside an active window QApplication::focusWidget() gives null. The outcome is kept so that
    // a test about focus can check it first and fail there, not at a puzzling focus comparison.
    active = QTest::qWaitForWindowActive(root.get());
  }

  ShellScreen &shell() const { return *root->shell(); }
  // The page on top is the last one in the list. The result is null when no page is open, and also
  // when the top page is not a FormScreen, because the cast then fails.
  FormScreen *page() const {
    const auto &pages = shell().openPages();
    return pages.empty() ? nullptr : qobject_cast<FormScreen *>(pages.back().data());
  }
  const TableDefinition &table(const char *key) const { return store->product().tableByKey(key); }
  // Saves through the store without opening a form, and gives back the record as the save returned
  // it. closingStoresNothing() relies on this: it compares the text of that record with the stored
  // one.
  Record add(const char *tableKey, Json values) {
    Record record = store->newRecord(table(tableKey), values);
    return runTask(store->saveRecord(record));
  }
  // Fills the same two fields that the form tests type before they save a vehicle.
  Record addVehicle(const char *reg) { return add("vehicles", Json{{"reg", reg}, {"owner", "Asha"}}); }

  // Members are destroyed in reverse order: first the view, then the store it refers to, then the
  // two fake services it points to, and last the folder. Moving root above any of them would leave
  // the view with dead references during its own destruction.
  QTemporaryDir dir;
  bool active = false;
  FakePrintService print;
  FakeSaveFileService saveFile;
  std::unique_ptr<RecordStore> store;
  std::unique_ptr<RootView> root;
};

// Replaces what a typed input holds: it is cleared first and then receives the text key by key. An
// empty text therefore leaves the input empty. A null textArea() means a one-line input.
void enter(FieldInput *input, const QString &text) {
  if (QPlainTextEdit *area = input->textArea()) {
    area->clear();
    QTest::keyClicks(area, text);
  } else {
    input->lineEdit()->clear();
    QTest::keyClicks(input->lineEdit(), text);
  }
}

// Leaves the page on top the way a user would: "back button", "Esc", "Alt+Left", "another section"
// or "closing the window".
void leave(Window &w, const QString &how, QWidget *focus) {
  FormScreen *page = w.page();
  // The focus widget matters just for the two key routes, so it should lie inside the page. An
  // unknown name falls through to closing the window, so a misspelt row would test that route
  // instead. Opening section 1 leaves the page only if another section was current.
  if (how == QLatin1String("back button")) QTest::mouseClick(page->topBar()->backButton(), Qt::LeftButton);
  else if (how == QLatin1String("Esc")) QTest::keyClick(focus, Qt::Key_Escape);
  else if (how == QLatin1String("Alt+Left")) QTest::keyClick(focus, Qt::Key_Left, Qt::AltModifier);
  else if (how == QLatin1String("another section")) w.shell().openSection(1);
  else w.root->close();
}

// Answers the discard question, which must be open.
void answerDiscard(Window &w, bool discard) {
  QDialog *dialog = nullptr;
  // The dialog may appear only after the event loop has run, so it is looked up again on each
  // retry. The visibility check is skipped while nothing has been found.
  QTRY_VERIFY((dialog = w.root->findChild<QDialog *>(QStringLiteral("discardDialog"))) && dialog->isVisible());
  // The dialog in confirmation() uses the same object names for its buttons, so the accessible
  // name compared next is what tells that this is the discard question.
  auto *button = dialog->findChild<QPushButton *>(discard ? QStringLiteral("confirmButton") : QStringLiteral("cancelButton"));
  QCOMPARE(button->accessibleName(), discard ? QStringLiteral("Discard") : QStringLiteral("Keep editing"));
  // Neither answer may be the dialog's default, or a stray Enter could give it. Callers pass both
  // values of discard, so both buttons come past this check.
  QVERIFY(!button->isDefault());
  QTest::mouseClick(button, Qt::LeftButton);
  // Waits until the dialog object is gone, not merely hidden; otherwise a second question in the
  // same test could be confused with the first one.
  QTRY_VERIFY(!w.root->findChild<QDialog *>(QStringLiteral("discardDialog")));
  // As the window system does once a dialog goes: the window is active again for the next key.
  if (!discard) {
    w.root->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.root.get()));
  }
}

// The stored text form, as a QString so a failed comparison shows it.
QString jsonOf(const Json &value) { return QString::fromStdString(jsonText(value)); }

// Keeps the order of the list, so a comparison also checks the sorting and the place of the None
// and new-record entries.
QStringList items(const QComboBox *box) {
  QStringList out;
  for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
  return out;
}

// The key is always "value", which is how tests find the input and read the result. A form should
// hold just one field made here, as a second would have the same key.
FieldDefinition field(FieldType type, bool required, QStringList options = {}) {
  FieldDefinition f = makeField("value", "Value", type, required);
  f.options = std::move(options);
  return f;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the rows for the test of
// the same name, which then runs once per row, with cleanup() after each run.
class FormScreenTest : public QObject {
  Q_OBJECT
private slots:
  void initTestCase() {
    guifixture::prepareApplication();
    // New job cards and an empty date picker start from today, and the tests compare the literal
    // date 5 March 2025, so today must not move.
    Clock::setFixedToday(QDate(2025, 3, 5));
  }

  // Two tests install a translate function of their own. It would stay in force for the tests
  // after them, which compare English texts, so it is replaced here even if a test stopped early.
  void cleanup() {
    guifixture::plainTranslate();
  }

  // Follows one path from end to end: a vehicle is saved with Enter, then a job card referring to
  // it is saved with Ctrl+S, and the stored values are compared in their normalised form.
  void vehicleThenJobCardThroughTheEditor() {
    Window w;
    QVERIFY(w.active);
    auto vehicle = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("vehicles"))));
    FormScreen *page = w.page();
    QVERIFY(page);
    QCOMPARE(page->topBar()->title(), QStringLiteral("New vehicle"));
    QCOMPARE(page->button()->text(), QStringLiteral("Save"));
    QCOMPARE(page->button()->accessibleName(), QStringLiteral("Save"));
    // The page puts the focus into its first input by itself; the test has not clicked anything
    // yet.
    QCOMPARE(QApplication::focusWidget(), page->input("reg")->control());
    // The name for screen readers ends with a star for reg and has none for model, which is left
    // empty below without stopping the save.
    QCOMPARE(page->input("reg")->control()->accessibleName(), QStringLiteral("Registration number *"));
    QCOMPARE(page->input("model")->control()->accessibleName(), QStringLiteral("Make and model"));
    // Tab runs through the inputs in order and then reaches the button.
    QWidget *last = page->inputs().back()->control();
    // Focus is set on the last input directly, so what is checked is the final step of the chain,
    // from there to the button.
    last->setFocus();
    QTest::keyClick(last, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), page->button());
    page->input("reg")->control()->setFocus();
    // The spaces around the number are typed on purpose: the stored value compared below has none.
    enter(page->input("reg"), QStringLiteral("  KA-01-1234 "));
    enter(page->input("year"), QStringLiteral("2019"));
    enter(page->input("owner"), QStringLiteral("Asha"));
    // Enter in a one-line input presses the button.
    QTest::keyClick(page->input("owner")->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(vehicle->done());
    // The editor's task gives true when the record was saved and false when the page was left
    // without saving, as closingStoresNothing() checks.
    QVERIFY(*vehicle->result);
    QVERIFY(w.shell().openPages().empty());
    QCOMPARE(w.store->data().allRecords("vehicles").size(), std::size_t(1));
    const Record stored = w.store->data().allRecords("vehicles").front();
    QCOMPARE(textValue(stored, "reg"), QStringLiteral("KA-01-1234"));
    // Numbers are stored as floating point, so the typed 2019 becomes 2019.0. Inputs left empty
    // are stored as well: text as an empty string, and a number as 0.0, as with labour further
    // down.
    QCOMPARE(jsonOf(stored.values["year"]), QStringLiteral("2019.0"));
    QCOMPARE(jsonOf(stored.values["chassis"]), QStringLiteral("\"\""));

    auto job = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("jobs"))));
    page = w.page();
    QCOMPARE(page->topBar()->title(), QStringLiteral("New job card"));
    // A new job card comes with today's date filled in. The box shows it as 05 Mar 2025, while the
    // record holds 2025-03-05, as compared below.
    QCOMPARE(page->input("date")->dateInput()->box()->text(), QStringLiteral("05 Mar 2025"));
    // Index 0 is the vehicle saved above, because a required reference has no None entry in front
    // of its records.
    page->input("vehicle")->comboBox()->setCurrentIndex(0);
    enter(page->input("complaint"), QStringLiteral("Brakes squeal"));
    // This input is multiline, and Enter in a QPlainTextEdit starts a new line, so the save is
    // asked for with Ctrl+S.
    QTest::keyClick(page->input("complaint")->textArea(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(job->done());
    QVERIFY(*job->result);
    const Record card = w.store->data().allRecords("jobs").front();
    // The number was not typed: it comes from the table's counter when the record is saved, and
    // the first job card gets 1.
    QCOMPARE(textValue(card, "number"), QStringLiteral("JC-0001"));
    // A reference is stored as the id of the other record and not as the title shown in the
    // drop-down.
    QCOMPARE(textValue(card, "vehicle"), QString::fromStdString(stored.id));
    QCOMPARE(textValue(card, "date"), QStringLiteral("2025-03-05"));
    QCOMPARE(jsonOf(card.values["labour"]), QStringLiteral("0.0"));
    QCOMPARE(jsonOf(card.values["work"]), QStringLiteral("\"\""));
  }

  // Focus starts in the first input, yet Tab into the page from the sections, or Shift+Tab from
  // the first input, reaches Back at the page's top.
  void backIsInTheTabChain() {
    Window w;
    QVERIFY(w.active);
    auto vehicle = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("vehicles"))));
    FormScreen *page = w.page();
    QWidget *first = page->input("reg")->control();
    QToolButton *back = page->topBar()->backButton();
    QCOMPARE(QApplication::focusWidget(), first);
    // Qt reports Shift+Tab as a key of its own, Key_Backtab.
    QTest::keyClick(first, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), back);
    QTest::keyClick(back, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), first);
    auto *rail = w.root->findChild<QWidget *>(QStringLiteral("navigationRail"));
    QVERIFY(rail && rail->isVisible());
    // Coming from the sections, Tab must stop at Back before the inputs. Starting from the rail
    // checks the link into the page, which the steps above do not touch.
    rail->setFocus(Qt::TabFocusReason);
    QTest::keyClick(rail, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), back);
  }

  // Saving an edit must lay the entries over the old record and not build a new one from the
  // inputs: the number and the value under "extra", neither of them entered here, have to survive.
  void editingKeepsWhatWasNotEntered() {
    Window w;
    const Record vehicle = w.addVehicle("KA-01");
    const Record job = w.add("jobs", Json{{"vehicle", vehicle.id}, {"complaint", "Noise"}, {"odo", 45000.0}, {"extra", "kept"}});
    auto edited = start(openRecordEditor(w.shell(), job));
    FormScreen *page = w.page();
    QCOMPARE(page->topBar()->title(), QStringLiteral("Edit job card"));
    // The stored 45000.0 is shown without its decimal part, so a whole number does not look
    // changed when the record is opened.
    QCOMPARE(page->input("odo")->lineEdit()->text(), QStringLiteral("45000"));
    enter(page->input("complaint"), QStringLiteral("Noise at speed"));
    QTest::mouseClick(page->button(), Qt::LeftButton);
    QTRY_VERIFY(edited->done());
    QVERIFY(*edited->result);
    const Record *stored = w.store->data().findRecord("jobs", job.id);
    QCOMPARE(textValue(*stored, "complaint"), QStringLiteral("Noise at speed"));
    QCOMPARE(textValue(*stored, "number"), QStringLiteral("JC-0001"));
    QCOMPARE(textValue(*stored, "extra"), QStringLiteral("kept"));
    // The edit is saved under the same id, so the table still holds one job card and not two.
    QCOMPARE(w.store->data().allRecords("jobs").size(), std::size_t(1));
  }

  // A row expects either a refusal or a stored value. Where a refusal is given, the stored column
  // is left empty and the test returns before comparing it.
  void typedEntries_data() {
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<bool>("required");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("stored"); // the entered value's text form when accepted

    QTest::newRow("required text left empty") << FieldType::Text << true << "" << "Required" << "";
    // Trimming comes before the check for emptiness, so spaces do not satisfy a required field.
    // The required number further down, entered as one space, follows the same rule.
    QTest::newRow("required text of spaces") << FieldType::Text << true << "   " << "Required" << "";
    QTest::newRow("optional text left empty") << FieldType::Text << false << "" << "" << "\"\"";
    QTest::newRow("text trimmed") << FieldType::Text << true << "  Asha  " << "" << "\"Asha\"";
    QTest::newRow("multiline trimmed") << FieldType::Multiline << true << " two words " << "" << "\"two words\"";
    QTest::newRow("phone trimmed") << FieldType::Phone << false << " 0300 1234567 " << "" << "\"0300 1234567\"";
    // An optional number left empty is accepted and comes back as 0.0, not as a missing or empty
    // value.
    QTest::newRow("optional number left empty") << FieldType::Number << false << "" << "" << "0.0";
    QTest::newRow("required number left empty") << FieldType::Number << true << " " << "Required" << "";
    // The comma is read as grouping and dropped, so 1,250.50 becomes 1250.5.
    QTest::newRow("money with grouping") << FieldType::Money << true << "1,250.50" << "" << "1250.5";
    QTest::newRow("money without digits") << FieldType::Money << false << "abc" << "Enter a number" << "";
    QTest::newRow("letters after digits dropped") << FieldType::Number << false << "12abc" << "" << "12.0";
    // Brackets mean a negative amount, as in bookkeeping: (200) is stored as -200.0.
    QTest::newRow("bracketed amount negative") << FieldType::Money << false << "(200)" << "" << "-200.0";
    // Unlike 12abc, this text is not cut at its letter: keeping 1.2 would store a value a thousand
    // times larger than the 0.0012 that was typed.
    QTest::newRow("exponent form refused") << FieldType::Number << false << "1.2E-3" << "Enter a number" << "";
    QTest::newRow("percent") << FieldType::Percent << true << "12.5" << "" << "12.5";
  }
  void typedEntries() {
    QFETCH(FieldType, type);
    QFETCH(bool, required);
    QFETCH(QString, text);
    QFETCH(QString, refusal);
    QFETCH(QString, stored);
    Window w;
    // The form has a single field and no starting values. Its task ends with an optional: done()
    // tells that the form has closed, and has_value() that it was saved.
    auto values = start(openForm(w.shell(), QStringLiteral("Check"), {field(type, required)}, Json::object()));
    FormScreen *page = w.page();
    FieldInput *input = page->input("value");
    enter(input, text);
    // Nothing is checked while typing.
    QCOMPARE(input->refusal(), QString());
    QTest::mouseClick(page->button(), Qt::LeftButton);
    QCOMPARE(input->refusal(), refusal);
    if (!refusal.isEmpty()) {
      // Lets the event loop run for a moment, so a form that wrongly went on to finish would have
      // done so before the next check.
      QTest::qWait(20);
      QVERIFY(!values->done());
      QVERIFY(w.shell().isPageOpen(page));
      // The refused input takes the focus, so the user can correct it straight away.
      QCOMPARE(QApplication::focusWidget(), input->control());
      return;
    }
    QTRY_VERIFY(values->done());
    QVERIFY(values->result->has_value());
    // Two dereferences are needed: the outer optional says that the task has ended, the inner one
    // that the form was saved.
    QCOMPARE(jsonOf((**values->result)["value"]), stored);
  }

  void pickedInputsRequired_data() {
    QTest::addColumn<FieldType>("type");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("date") << FieldType::Date << "Required";
    QTest::newRow("choice") << FieldType::Choice << "Required";
    // A required toggle left untouched does not hold the form back, so this row goes on to wait
    // for the result.
    QTest::newRow("toggle is never refused") << FieldType::Toggle << "";
  }
  void pickedInputsRequired() {
    QFETCH(FieldType, type);
    QFETCH(QString, refusal);
    Window w;
    // The option A gives the choice row an entry that could be picked, so its refusal comes from
    // nothing being chosen and not from an empty list.
    auto values = start(openForm(w.shell(), QStringLiteral("Check"), {field(type, true, {QStringLiteral("A")})},
                                 Json::object()));
    FormScreen *page = w.page();
    QTest::mouseClick(page->button(), Qt::LeftButton);
    QCOMPARE(page->input("value")->refusal(), refusal);
    if (refusal.isEmpty()) QTRY_VERIFY(values->done());
  }

  // The landed column tells whether the change was already in place when the fault struck. If so,
  // the save counts as done and the user gets a message; if not, the page stays open with its
  // entries and an error.
  void saveFailuresKeepTheEntries_data() {
    QTest::addColumn<Step>("step");
    QTest::addColumn<bool>("landed");
    QTest::newRow("write refused before the change lands") << Step::WriteTemp << false;
    QTest::newRow("rename refused") << Step::Rename << false;
    QTest::newRow("folder flush fails after the change landed") << Step::FlushFolder << true;
  }
  void saveFailuresKeepTheEntries() {
    QFETCH(Step, step);
    QFETCH(bool, landed);
    Window w;
    // Fails the step under test each time it is reached and lets the others pass, until the hook
    // is cleared further down. The step is captured by value, because the store keeps the
    // function.
    w.store->documents().injectFault = [step](Step s, std::size_t) { return s == step ? Fault::Fail : Fault::None; };
    auto saved = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("vehicles"))));
    FormScreen *page = w.page();
    enter(page->input("reg"), QStringLiteral("KA-01"));
    enter(page->input("owner"), QStringLiteral("Asha"));
    QTest::mouseClick(page->button(), Qt::LeftButton);
    // The record is already there although the flush failed. Keeping the page open with an error
    // would invite a second save of something that has been stored.
    if (landed) {
      QTRY_VERIFY(saved->done());
      QVERIFY(*saved->result);
      QVERIFY(!w.shell().messageBar()->message().isEmpty());
      QCOMPARE(w.store->data().allRecords("vehicles").size(), std::size_t(1));
      return;
    }
    // The end of the failed attempt shows in isSaving(). The task cannot be waited for here, since
    // it stays open for another try.
    QTRY_VERIFY(!page->isSaving());
    QVERIFY(!page->errorText().isEmpty());
    QVERIFY(page->findChild<ErrorBanner *>()->isVisible());
    QVERIFY(w.shell().isPageOpen(page));
    QCOMPARE(page->input("reg")->lineEdit()->text(), QStringLiteral("KA-01"));
    // A refused write must not leave the record in the store's memory either, or lists would show
    // a vehicle that is not on disk.
    QVERIFY(w.store->data().allRecords("vehicles").empty());
    QVERIFY(!saved->done());

    // Once the folder takes writes again the same page saves.
    w.store->documents().injectFault = nullptr;
    QTest::mouseClick(page->button(), Qt::LeftButton);
    QTRY_VERIFY(saved->done());
    QVERIFY(*saved->result);
    QCOMPARE(w.store->data().allRecords("vehicles").size(), std::size_t(1));
  }

  void closedWhileSavingReportsTheSave() {
    Window w;
    auto saved = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("vehicles"))));
    // A QPointer becomes null when the page is destroyed, which is what the test waits for; a
    // plain pointer could not tell.
    QPointer<FormScreen> page = w.page();
    enter(page->input("reg"), QStringLiteral("KA-01"));
    enter(page->input("owner"), QStringLiteral("Asha"));
    QTest::mouseClick(page->button(), Qt::LeftButton);
    // Makes sure that Back is pressed while the save is still under way; otherwise the test would
    // only cover an ordinary close.
    QVERIFY(page->isSaving());
    // No discard question is answered here although text was typed: the entries are already on
    // their way to the store. The task must outlive the page and still report the save.
    QTest::mouseClick(page->topBar()->backButton(), Qt::LeftButton);
    QTRY_VERIFY(!page);
    QTRY_VERIFY(saved->done());
    QVERIFY(*saved->result);
    QCOMPARE(w.store->data().allRecords("vehicles").size(), std::size_t(1));
  }

  void userErrorShownTranslated() {
    Window w;
    // Changes one sentence and passes other texts through, so titles and labels stay English.
    // Placeholders are filled in both cases, as that is the translate function's job.
    installTranslate([](const QString &text, const TranslateValues &values) {
      return fillPlaceholders(text == QLatin1String("Plate taken.") ? QStringLiteral("Plaque prise.") : text, values);
    });
    int attempts = 0;
    FormScreen::Setup setup;
    setup.title = [] { return QStringLiteral("Refusing"); };
    setup.fields = {makeField("reg", "Registration number", FieldType::Text, true)};
    // The error is thrown before any suspension, yet it reaches the form through the returned
    // task: a coroutine stores its exception and hands it on to whoever awaits it.
    setup.onSave = [&attempts](Json) -> QCoro::Task<void> {
      // The first call refuses and the second accepts, so the count of 2 at the end proves that
      // the button ran the save once per press.
      if (++attempts == 1) throw UserError(QStringLiteral("Plate taken."));
      co_return;
    };
    // The page is built by hand, not through openForm(), so the test can supply its own onSave.
    auto *page = new FormScreen(w.shell(), std::move(setup));
    // The outcome is awaited before the page is shown, so a receiver is in place by the time the
    // page can end.
    auto result = start(formResult(page->outcome()));
    w.shell().pushPage(page);
    enter(page->input("reg"), QStringLiteral("KA-01"));
    QTest::mouseClick(page->button(), Qt::LeftButton);
    // The function threw the English text; the translation is applied on the way to the page.
    QTRY_COMPARE(page->errorText(), QStringLiteral("Plaque prise."));
    QVERIFY(w.shell().isPageOpen(page));
    QCOMPARE(page->input("reg")->lineEdit()->text(), QStringLiteral("KA-01"));
    QTest::qWait(20);
    QVERIFY(!result->done());

    QTest::mouseClick(page->button(), Qt::LeftButton);
    QTRY_VERIFY(result->done());
    QCOMPARE(jsonOf(**result->result), QStringLiteral(R"({"reg":"KA-01"})"));
    QCOMPARE(attempts, 2);
  }

  void closingStoresNothing_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("existing");
    // Four ways of leaving, each with a new and an existing job card, make eight rows. The row
    // name is a temporary, which is fine because newRow() keeps its own copy.
    for (const char *how : {"back button", "Esc", "Alt+Left", "another section"}) {
      QTest::newRow(qPrintable(QStringLiteral("new, %1").arg(QLatin1String(how)))) << how << false;
      QTest::newRow(qPrintable(QStringLiteral("existing, %1").arg(QLatin1String(how)))) << how << true;
    }
  }
  void closingStoresNothing() {
    QFETCH(QString, how);
    QFETCH(bool, existing);
    Window w;
    const Record vehicle = w.addVehicle("KA-01");
    // newRecord() builds the record in memory and stores nothing; the new rows rely on that when
    // they check that the table is still empty.
    Record job = w.store->newRecord(w.table("jobs"), Json{{"vehicle", vehicle.id}, {"complaint", "Noise"}});
    if (existing) job = w.add("jobs", job.values);
    // The whole record is compared as text, so a change in any of its values would show, not just
    // one in the complaint.
    const QString before = QString::fromStdString(recordText(job));
    // Read after the record of the existing rows has been saved, so its number is already counted
    // and any later difference comes from the form.
    const qint64 counter = w.store->data().counter("jobs");

    auto saved = start(openRecordEditor(w.shell(), job));
    FormScreen *page = w.page();
    enter(page->input("complaint"), QStringLiteral("Changed"));
    QWidget *focus = page->input("complaint")->control();
    leave(w, how, focus);
    answerDiscard(w, true);
    QTRY_VERIFY(saved->done());
    QVERIFY(!*saved->result);
    QVERIFY(w.shell().openPages().empty());
    QCOMPARE(w.store->data().counter("jobs"), counter);
    if (existing) {
      QCOMPARE(QString::fromStdString(recordText(*w.store->data().findRecord("jobs", job.id))), before);
      return;
    }
    QVERIFY(w.store->data().allRecords("jobs").empty());
    // No number was taken: the next job card saved is still the first.
    w.add("jobs", job.values);
    QCOMPARE(textValue(w.store->data().allRecords("jobs").front(), "number"), QStringLiteral("JC-0001"));
  }

  void leavingAsksBeforeDiscarding_data() {
    QTest::addColumn<QString>("how");
    for (const char *how : {"back button", "Esc", "Alt+Left", "another section", "closing the window"})
      QTest::newRow(how) << QString::fromLatin1(how);
  }
  // Typed work is never lost by a stray key: leaving asks, "Keep editing" keeps everything typed,
  // and a form with nothing typed closes at once.
  void leavingAsksBeforeDiscarding() {
    QFETCH(QString, how);
    Window w;
    auto untouched = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("vehicles"))));
    // Nothing has been typed yet, so each route must close at once and without a question.
    leave(w, how, w.page()->input("reg")->control());
    if (how == QLatin1String("closing the window")) {
      QTRY_VERIFY(!w.root->isVisible());
      return;
    }
    QTRY_VERIFY(untouched->done());
    QVERIFY(!w.root->findChild<QDialog *>(QStringLiteral("discardDialog")));

    // Leaving by another section has moved the shell to section 1. Going back to 0 makes the next
    // leave() a real change of section again.
    if (how == QLatin1String("another section")) w.shell().openSection(0);
    auto typed = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("vehicles"))));
    enter(w.page()->input("reg"), QStringLiteral("KA-01"));
    leave(w, how, w.page()->input("reg")->control());
    // The question is answered with "Keep editing" first and with "Discard" after leaving the same
    // way again, so it has to come up afresh the second time.
    answerDiscard(w, false);
    QVERIFY(!typed->done());
    QVERIFY(w.root->isVisible());
    QCOMPARE(w.page()->input("reg")->lineEdit()->text(), QStringLiteral("KA-01"));
    leave(w, how, w.page()->input("reg")->control());
    answerDiscard(w, true);
    if (how == QLatin1String("closing the window")) {
      QTRY_VERIFY(!w.root->isVisible());
      return;
    }
    QTRY_VERIFY(typed->done());
    QVERIFY(!*typed->result);
    QVERIFY(w.store->data().allRecords("vehicles").empty());
  }

  // Enter on the focused button presses it, as Space does.
  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }
  void enterPressesTheFocusedButton() {
    QFETCH(int, key);
    Window w;
    auto saved = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("vehicles"))));
    enter(w.page()->input("reg"), QStringLiteral("KA-01"));
    enter(w.page()->input("owner"), QStringLiteral("Asha"));
    QPushButton *button = w.page()->button();
    // Takes the focus off the input, so that the press is handled by the button and not by the
    // one-line input, where Enter saves as well.
    button->setFocus(Qt::TabFocusReason);
    // The key is kept as an int in the table and turned back here. The keypad's Enter carries the
    // keypad modifier, as it does on a real keyboard.
    QTest::keyClick(button, Qt::Key(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QTRY_VERIFY(saved->done());
    QVERIFY(*saved->result);
    QCOMPARE(w.store->data().allRecords("vehicles").size(), std::size_t(1));
  }

  // Esc in an open drop-down or date picker closes only that.
  void escClosesOnlyThePopup() {
    Window w;
    w.addVehicle("KA-01");
    auto job = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("jobs"))));
    FormScreen *page = w.page();
    QComboBox *vehicle = page->input("vehicle")->comboBox();
    vehicle->setFocus();
    vehicle->showPopup();
    QTRY_VERIFY(QApplication::activePopupWidget());
    // The key goes to the popup itself, since Qt gives an open popup the keyboard. If Esc went on
    // to the page, it would leave the job card too.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(w.page(), page);

    // Any date input will do; the loop ends with the last one on the page.
    DateInput *date = nullptr;
    for (FieldInput *input : page->inputs())
      if (input->dateInput()) date = input->dateInput();
    QVERIFY(date);
    QTest::keyClick(date->box(), Qt::Key_Space);
    QTRY_VERIFY(date->picker() && QApplication::activePopupWidget());
    // Inside the calendar the keyboard works on its inner table of days, so the key is sent there.
    QTest::keyClick(date->picker()->findChild<QAbstractItemView *>(), Qt::Key_Escape);
    QTRY_VERIFY(!QApplication::activePopupWidget());
    QCOMPARE(w.page(), page);
    QVERIFY(!job->done());
  }

  void referenceChoices_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("titles"); // records of the referenced table
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("hint");
    // Neither sorted nor of one case: by character code C-3 would come before a-1, so the expected
    // order a-1, b-2, C-3 proves that case is ignored.
    const QStringList titles{QStringLiteral("b-2"), QStringLiteral("C-3"), QStringLiteral("a-1")};
    const QStringList sorted{QStringLiteral("a-1"), QStringLiteral("b-2"), QStringLiteral("C-3")};
    const QString newVehicle = QStringLiteral("New vehicle…");
    const QString newMechanic = QStringLiteral("New mechanic…");
    QTest::newRow("required: records by title, ignoring case") << "vehicle" << titles << (sorted + QStringList{newVehicle})
                                                               << "";
    QTest::newRow("optional: None first") << "mechanic" << titles << (QStringList{"None"} + sorted + QStringList{newMechanic})
                                          << "";
    // With no records the list still offers None and the new-record entry, and a hint below says
    // why there is nothing else. The required reference in the next row has no None.
    QTest::newRow("optional, none stored") << "mechanic" << QStringList() << QStringList{"None", newMechanic}
                                           << "No mechanics yet.";
    QTest::newRow("required, none stored") << "vehicle" << QStringList() << QStringList{newVehicle}
                                           << "No vehicles yet.";
  }
  void referenceChoices() {
    QFETCH(QString, key);
    QFETCH(QStringList, titles);
    QFETCH(QStringList, entries);
    QFETCH(QString, hint);
    Window w;
    for (const QString &title : titles) {
      if (key == QLatin1String("vehicle")) w.addVehicle(qPrintable(title));
      else w.add("mechanics", Json{{"name", title.toStdString()}});
    }
    auto saved = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("jobs"))));
    FieldInput *input = w.page()->input(key.toStdString());
    QCOMPARE(items(input->comboBox()), entries);
    // Nothing is chosen beforehand, not even None or a first record, so a required reference
    // cannot be filled by accident.
    QCOMPARE(input->comboBox()->currentIndex(), -1);
    QVERIFY(input->comboBox()->isEnabled());
    QCOMPARE(input->hintText(), hint);
    QCOMPARE(input->comboBox()->accessibleName(), input->labelText());
    QTest::mouseClick(w.page()->button(), Qt::LeftButton);
    // The new-record entry is no choice: nothing chosen still refuses a required reference.
    QCOMPARE(input->refusal(), input->field().required ? QStringLiteral("Required") : QString());
  }

  void newReferencedRecord_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("how"); // "list": chosen in the opened list; "keys": arrows, then Enter
    QTest::addColumn<bool>("save");
    // Two references, two ways to reach the entry and two outcomes make eight rows.
    for (const char *key : {"vehicle", "mechanic"})
      for (const char *how : {"list", "keys"})
        for (bool save : {true, false})
          QTest::newRow(qPrintable(QStringLiteral("%1, %2, %3").arg(key, how, save ? "saved" : "cancelled")))
              << key << how << save;
  }
  // "New vehicle…" in the job card's drop-down makes the vehicle in a form over the job card's and
  // comes back with it chosen; whatever happens there, what was typed on the job card stays.
  void newReferencedRecord() {
    QFETCH(QString, key);
    QFETCH(QString, how);
    QFETCH(bool, save);
    Window w;
    QVERIFY(w.active);
    const bool vehicle = key == QLatin1String("vehicle");
    const char *target = vehicle ? "vehicles" : "mechanics";
    const Record someVehicle = w.addVehicle("KA-01");
    // The record chosen before the new-record entry is used. In the mechanic rows this is Ravi,
    // and the vehicle KA-01 exists so that the job card can be saved at the end.
    const Record earlier = vehicle ? someVehicle : w.add("mechanics", Json{{"name", "Ravi"}});
    auto job = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("jobs"))));
    FormScreen *first = w.page();
    enter(first->input("complaint"), QStringLiteral("Brakes squeal"));
    auto *box = qobject_cast<ReferenceComboBox *>(first->input(key.toStdString())->comboBox());
    QVERIFY(box);
    box->setCurrentIndex(box->findText(vehicle ? QStringLiteral("KA-01") : QStringLiteral("Ravi")));
    // The new-record entry is the last one: index 1 after KA-01 for the vehicle, index 2 after
    // None and Ravi for the mechanic.
    const int last = box->count() - 1;
    QCOMPARE(box->itemText(last), vehicle ? QStringLiteral("New vehicle…") : QStringLiteral("New mechanic…"));

    box->setFocus(Qt::TabFocusReason);
    if (how == QLatin1String("list")) {
      // Alt+Down opens the list of a drop-down from the keyboard, while Down alone changes the
      // choice of the closed one, as in the other branch.
      QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
      QTRY_VERIFY(QApplication::activePopupWidget());
      // The steps are sent to the view and not to the box, because the open list handles the keys.
      QAbstractItemView *list = box->view();
      while (list->currentIndex().row() < last) QTest::keyClick(list, Qt::Key_Down);
      QTest::keyClick(list, Qt::Key_Return);
    } else {
      while (box->currentIndex() < last) QTest::keyClick(box, Qt::Key_Down);
      // Landing on the entry asks nothing yet; Enter does.
      QCoreApplication::processEvents();
      // Queued work has just been run, so a form that opened merely because the arrows passed over
      // the entry would be on top by now.
      QCOMPARE(w.page(), first);
      QTest::keyClick(box, Qt::Key_Return);
    }
    QTRY_VERIFY(w.page() != first);
    FormScreen *second = w.page();
    QCOMPARE(second->topBar()->title(), vehicle ? QStringLiteral("New vehicle") : QStringLiteral("New mechanic"));
    // The second form lies over the first, which stays open and keeps its entries.
    QCOMPARE(w.shell().openPages().size(), std::size_t(2));
    if (save) {
      if (vehicle) {
        enter(second->input("reg"), QStringLiteral("KA-09"));
        enter(second->input("owner"), QStringLiteral("Meena"));
      } else {
        enter(second->input("name"), QStringLiteral("Sunil"));
      }
      QTest::mouseClick(second->button(), Qt::LeftButton);
    } else {
      // Nothing was typed in the second form, so Back closes it without the discard question.
      QTest::mouseClick(second->topBar()->backButton(), Qt::LeftButton);
    }
    // Compares the pointer, so it must be the very same page and not a job card opened anew.
    QTRY_COMPARE(w.page(), first);
    QCOMPARE(w.store->data().allRecords(target).size(), std::size_t(save ? 2 : 1));
    // After a save the new record is chosen. After a cancel the choice returns to the earlier
    // record and does not stay on the new-record entry.
    const QString expected = save ? (vehicle ? QStringLiteral("KA-09") : QStringLiteral("Sunil"))
                                  : (vehicle ? QStringLiteral("KA-01") : QStringLiteral("Ravi"));
    QTRY_COMPARE(box->currentText(), expected);
    QCOMPARE(first->input("complaint")->textArea()->toPlainText(), QStringLiteral("Brakes squeal"));
    QVERIFY(!job->done());

    // The mechanic rows have not touched the vehicle yet, and the job card needs one; index 0 is
    // KA-01.
    if (!vehicle) first->input("vehicle")->comboBox()->setCurrentIndex(0);
    QTest::mouseClick(first->button(), Qt::LeftButton);
    QTRY_VERIFY(job->done());
    QVERIFY(*job->result);
    // Starts with the earlier record and changes to the other of the two records when one was
    // saved, so the test compares the stored id and not just the text shown.
    std::string chosen = earlier.id;
    for (const Record &r : w.store->data().allRecords(target))
      if (save && r.id != earlier.id) chosen = r.id;
    QCOMPARE(textValue(w.store->data().allRecords("jobs").front(), key.toStdString()), QString::fromStdString(chosen));
  }

  // Moving the closed drop-down onto the new-record entry and leaving shows the choice as it was.
  void leavingTheNewEntryShowsTheChoice() {
    Window w;
    QVERIFY(w.active);
    w.addVehicle("KA-01");
    auto job = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("jobs"))));
    FormScreen *page = w.page();
    QComboBox *box = page->input("vehicle")->comboBox();
    // With a single vehicle, index 0 is KA-01 and index 1 the new-record entry, so one press of
    // Down lands on it.
    box->setCurrentIndex(0);
    box->setFocus(Qt::TabFocusReason);
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentText(), QStringLiteral("New vehicle…"));
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(box->currentText(), QStringLiteral("KA-01"));
    // The wheel, which needs no focus, stops before the entry.
    QWheelEvent down(QPointF(5, 5), box->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    // An angle of -120 is one notch downwards, which normally moves a plain QComboBox to the next
    // item, here the new-record entry.
    QCoreApplication::sendEvent(box, &down);
    QCOMPARE(box->currentText(), QStringLiteral("KA-01"));
    QCOMPARE(w.page(), page);
    QCOMPARE(w.shell().openPages().size(), std::size_t(1));
  }

  void referenceToDeletedRecord() {
    Window w;
    const Record vehicle = w.addVehicle("KA-01");
    const Record mechanic = w.add("mechanics", Json{{"name", "Ravi"}});
    // This id belongs to no stored mechanic, as when the record has been deleted since.
    Json values{{"vehicle", vehicle.id}, {"complaint", "Noise"}, {"mechanic", "gone-id"}};
    auto kept = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("jobs"), values)));
    QComboBox *mechanics = w.page()->input("mechanic")->comboBox();
    // The missing record shows as no choice at all, not as None, so the two cases can still be
    // told apart when saving.
    QCOMPARE(mechanics->currentIndex(), -1);
    QCOMPARE(w.page()->input("vehicle")->comboBox()->currentText(), QStringLiteral("KA-01"));
    QTest::mouseClick(w.page()->button(), Qt::LeftButton);
    QTRY_VERIFY(kept->done());
    // An untouched reference is written back as it was: saving the job card for another reason
    // must not wipe the id.
    QCOMPARE(textValue(w.store->data().allRecords("jobs").back(), "mechanic"), QStringLiteral("gone-id"));

    auto cleared = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("jobs"), values)));
    mechanics = w.page()->input("mechanic")->comboBox();
    // Index 1 is Ravi. Choosing him and then None is a deliberate change, so the id without a
    // record is now replaced by an empty value, unlike above.
    mechanics->setCurrentIndex(1);
    mechanics->setCurrentIndex(0); // "None"
    QTest::mouseClick(w.page()->button(), Qt::LeftButton);
    QTRY_VERIFY(cleared->done());
    QVERIFY(isEmptyValue(valueOf(w.store->data().allRecords("jobs").back(), "mechanic")));
    Q_UNUSED(mechanic);
  }

  void referenceListAtMost420High() {
    Window w;
    // The numbers are padded to two digits, KA-00 to KA-59, so there are far more rows than a list
    // 420 high is meant to show.
    for (int i = 0; i < 60; ++i) w.addVehicle(qPrintable(QStringLiteral("KA-%1").arg(i, 2, 10, QLatin1Char('0'))));
    auto saved = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("jobs"))));
    QComboBox *vehicles = w.page()->input("vehicle")->comboBox();
    vehicles->showPopup();
    // The view sits inside a popup window of its own, and the limit applies to that window, frame
    // included.
    QWidget *popup = vehicles->view()->window();
    QTRY_VERIFY(popup->isVisible());
    QVERIFY(popup->height() <= 420);
    // The lower bound catches a list that has collapsed to a few rows, which the upper limit alone
    // would accept.
    QVERIFY(popup->height() > 200);
    vehicles->hidePopup();
  }

  // Inputs are 360 wide with gaps of 16 and page margins of 20. Three columns give 3 * 360 + 2 *
  // 16 = 1112 and two give 2 * 360 + 16 = 736, the widths expected of the multiline input, which
  // spans the columns.
  void inputWidths_data() {
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("multiline");
    // Tall enough for the whole form, so no scroll bar takes any of the width.
    QTest::newRow("1440, three columns") << 1440 << 1200 << 360 << 1112;
    QTest::newRow("1300") << 1300 << 1200 << 360 << 736;
    QTest::newRow("820") << 820 << 1200 << 360 << 736;
    // One pixel below 820 the inputs stop being 360 wide and fill the page instead: 819 - 2 * 20 =
    // 779, and in the next row 700 - 40 = 660.
    QTest::newRow("819") << 819 << 1400 << 779 << 779;
    QTest::newRow("700") << 700 << 1400 << 660 << 660;
    // A scroll bar's width is taken off the inputs rather than scrolled sideways.
    QTest::newRow("700, scrolling") << 700 << 500 << 0 << 0;
  }
  void inputWidths() {
    QFETCH(int, window);
    QFETCH(int, height);
    QFETCH(int, line);
    QFETCH(int, multiline);
    // Starts at a width that no row uses, so each row goes through a real resize of an open form.
    Window w(1000);
    w.addVehicle("KA-01");
    auto saved = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("jobs"))));
    w.root->resize(window, height);
    // The layout follows the resize through posted events, so they are run before anything is
    // measured.
    QCoreApplication::processEvents();
    FormScreen *page = w.page();
    auto *scroll = page->findChild<QScrollArea *>(QStringLiteral("formScroll"));
    QVERIFY(scroll);
    QCOMPARE(scroll->verticalScrollBar()->isVisible(), line == 0);
    // A line width of 0 marks the scrolling row. The scroll bar's width depends on the style, so
    // the expected width is taken from the viewport, less the two margins of 20.
    if (line == 0) line = multiline = scroll->viewport()->width() - 40;
    QCOMPARE(page->input("odo")->width(), line);
    QCOMPARE(page->input("vehicle")->width(), line);
    QCOMPARE(page->input("complaint")->width(), multiline);
    QVERIFY(!scroll->horizontalScrollBar()->isVisible());
    // Every input stays inside the page's margins of 20, the rows wrapping downwards.
    for (FieldInput *input : page->inputs()) {
      // The geometry is relative to the parent, so it is compared with the parent's size. right()
      // and bottom() name the last pixel inside, one less than the position plus the size.
      const QRect r = input->geometry();
      const QWidget *body = input->parentWidget();
      QVERIFY2(r.left() >= 20 && r.right() < body->width() - 19 && r.bottom() < body->height() - 19,
               input->field().key.c_str());
    }
  }

  void rowsStartAtTheRightInRightToLeft() {
    Window w;
    // Set on the root before the form opens; child widgets take their direction from it.
    w.root->setLayoutDirection(Qt::RightToLeft);
    auto saved = start(openRecordEditor(w.shell(), w.store->newRecord(w.table("vehicles"))));
    QCoreApplication::processEvents();
    FormScreen *page = w.page();
    FieldInput *first = page->input("reg");
    FieldInput *second = page->input("model");
    // The last pixel of a widget is at its width - 1, so a margin of 20 puts the first input's
    // right edge at width - 21. In the same way a gap of 16 puts the second input at left - 17.
    QCOMPARE(first->geometry().right(), first->parentWidget()->width() - 21);
    QCOMPARE(second->geometry().top(), first->geometry().top());
    QCOMPARE(second->geometry().right(), first->geometry().left() - 17);
  }

  void datePicker() {
    Window w;
    auto values = start(openForm(w.shell(), QStringLiteral("When"), {field(FieldType::Date, false)}, Json::object()));
    DateInput *date = w.page()->input("value")->dateInput();
    QCOMPARE(date->box()->text(), QString());
    QTest::mouseClick(date->box(), Qt::LeftButton);
    QCalendarWidget *calendar = date->picker();
    QVERIFY(calendar);
    // With no date entered the calendar opens on today, while the box stays empty until a day is
    // accepted.
    QCOMPARE(calendar->selectedDate(), QDate(2025, 3, 5));
    QCOMPARE(calendar->minimumDate(), QDate(1950, 1, 1));
    QCOMPARE(calendar->maximumDate(), QDate(2100, 1, 1));
    calendar->setSelectedDate(QDate(2026, 1, 9));
    // Selecting a day in the calendar does not enter it; Enter accepts it and closes the picker.
    QTest::keyClick(calendar->findChild<QAbstractItemView *>(), Qt::Key_Return);
    QTRY_VERIFY(!date->picker());
    QCOMPARE(date->box()->text(), QStringLiteral("09 Jan 2026"));
    QTest::keyClick(date->box(), Qt::Key_Space);
    QVERIFY(date->picker());
    // Opened a second time, the picker starts from the date entered and not from today.
    QCOMPARE(date->picker()->selectedDate(), QDate(2026, 1, 9));
    // Closing the picker without accepting a day keeps the date: the result below still holds
    // 2026-01-09.
    date->picker()->window()->close();
    QTest::mouseClick(w.page()->button(), Qt::LeftButton);
    QTRY_VERIFY(values->done());
    QCOMPARE(jsonOf(**values->result), QStringLiteral(R"({"value":"2026-01-09"})"));
  }

  void clearingADate_data() {
    QTest::addColumn<QString>("how");
    for (const char *how : {"Delete", "Backspace", "button"}) QTest::newRow(how) << QString::fromLatin1(how);
  }
  // An optional date once set can be emptied again, and the edited record loses it; a required
  // date offers no way to empty it.
  void clearingADate() {
    QFETCH(QString, how);
    Window w;
    QVERIFY(w.active);
    const Record vehicle = w.addVehicle("KA-01");
    const Record job = w.add("jobs", Json{{"vehicle", vehicle.id}, {"complaint", "Noise"}, {"promised", "2025-03-09"}});
    auto edited = start(openRecordEditor(w.shell(), job));
    FormScreen *page = w.page();
    DateInput *promised = page->input("promised")->dateInput();
    QCOMPARE(promised->box()->text(), QStringLiteral("09 Mar 2025"));
    QToolButton *clear = nullptr;
    // QLineEdit makes a tool button of its own for an action added to it, so the button is found
    // through the action it shows.
    for (QToolButton *button : promised->box()->findChildren<QToolButton *>())
      if (button->defaultAction() == promised->clearAction()) clear = button;
    QVERIFY(clear);
    QTRY_VERIFY(clear->isVisible());
    QCOMPARE(clear->accessibleName(), QStringLiteral("Clear date"));
    QCOMPARE(clear->toolTip(), QStringLiteral("Clear date"));

    promised->box()->setFocus();
    if (how == QLatin1String("button")) QTest::mouseClick(clear, Qt::LeftButton);
    else QTest::keyClick(promised->box(), how == QLatin1String("Delete") ? Qt::Key_Delete : Qt::Key_Backspace);
    QCOMPARE(promised->box()->text(), QString());
    QVERIFY(!promised->date());
    // Once there is nothing left to clear, the clear action disappears.
    QVERIFY(!promised->clearAction()->isVisible());
    // The focus stays on the box even when the clear button was clicked, so typing keys go on to
    // work there.
    QCOMPARE(QApplication::focusWidget(), promised->box());
    // Emptying a date counts as a change, so leaving now would ask before discarding it.
    QVERIFY(page->hasUnsavedWork());

    // The date received is required: it shows no clear action, and Delete leaves the 5 March it
    // got when the job card was made.
    DateInput *received = page->input("date")->dateInput();
    QVERIFY(!received->clearAction()->isVisible());
    QTest::keyClick(received->box(), Qt::Key_Delete);
    QCOMPARE(received->box()->text(), QStringLiteral("05 Mar 2025"));

    QTest::mouseClick(page->button(), Qt::LeftButton);
    QTRY_VERIFY(edited->done());
    QVERIFY(*edited->result);
    QVERIFY(isEmptyValue(valueOf(*w.store->data().findRecord("jobs", job.id), "promised")));
  }

  // The new-record entry, the empty table's line and the clear button's name follow the language.
  void textsFollowTheLanguage() {
    Window w;
    const Record vehicle = w.addVehicle("KA-01");
    const Record job = w.add("jobs", Json{{"vehicle", vehicle.id}, {"complaint", "Noise"}, {"promised", "2025-03-09"}});
    auto edited = start(openRecordEditor(w.shell(), job));
    FormScreen *page = w.page();
    // Marks each translated text with a prefix, so a text that did not pass through the
    // translation stands out.
    installTranslate([](const QString &text, const TranslateValues &values) {
      return QStringLiteral("DE:") + fillPlaceholders(text, values);
    });
    // The page was built with English texts; this announcement makes the open form redo them.
    w.store->announceLanguage();
    QComboBox *vehicles = page->input("vehicle")->comboBox();
    // Two translations meet here: the table's name is translated on its own, turned to lower case
    // as de:vehicle, and put into the translated sentence.
    QCOMPARE(vehicles->itemText(vehicles->count() - 1), QStringLiteral("DE:New de:vehicle…"));
    // Rewriting the entries must not lose the record that is chosen.
    QCOMPARE(vehicles->currentText(), QStringLiteral("KA-01"));
    QCOMPARE(page->input("mechanic")->hintText(), QStringLiteral("DE:No de:mechanics yet."));
    DateInput *promised = page->input("promised")->dateInput();
    QCOMPARE(promised->clearAction()->text(), QStringLiteral("DE:Clear date"));
    for (QToolButton *button : promised->box()->findChildren<QToolButton *>())
      if (button->defaultAction() == promised->clearAction()) QCOMPARE(button->accessibleName(), QStringLiteral("DE:Clear date"));
  }

  void openFormHandsBackValues_data() {
    QTest::addColumn<bool>("save");
    QTest::newRow("saved") << true;
    QTest::newRow("closed") << false;
  }
  void openFormHandsBackValues() {
    QFETCH(bool, save);
    Window w;
    std::vector<FieldDefinition> fields = {makeField("amount", "Amount", FieldType::Money, true),
                                           field(FieldType::Choice, false, {"Cash", "Card"}),
                                           makeField("paid", "Paid", FieldType::Toggle),
                                           makeField("note", "Note", FieldType::Toggle)};
    // The note field is left out on purpose, to set a toggle without a starting value against
    // paid, which starts as false.
    Json initial{{"amount", 500.0}, {"value", "Cash"}, {"paid", false}};
    auto values = start(openForm(w.shell(), QStringLiteral("Receive payment"), fields, initial, QStringLiteral("Receive")));
    FormScreen *page = w.page();
    QCOMPARE(page->topBar()->title(), QStringLiteral("Receive payment"));
    QCOMPARE(page->button()->text(), QStringLiteral("Receive"));
    QCOMPARE(page->input("amount")->lineEdit()->text(), QStringLiteral("500"));
    QCOMPARE(page->input("amount")->findChild<QLabel *>(QStringLiteral("affix"))->text(), QStringLiteral("Rs"));
    QCOMPARE(page->input("value")->comboBox()->currentText(), QStringLiteral("Cash"));
    QCOMPARE(page->input("paid")->checkBox()->accessibleName(), QStringLiteral("Paid"));
    page->input("value")->comboBox()->setCurrentIndex(1);
    // Space ticks the box, turning paid from false to true.
    QTest::keyClick(page->input("paid")->checkBox(), Qt::Key_Space);
    if (!save) {
      QTest::mouseClick(page->topBar()->backButton(), Qt::LeftButton);
      // Two values were changed, so Back asks first; after discarding, the form hands back no
      // values at all.
      answerDiscard(w, true);
      QTRY_VERIFY(values->done());
      QVERIFY(!values->result->has_value());
      return;
    }
    QTest::mouseClick(page->button(), Qt::LeftButton);
    QTRY_VERIFY(values->done());
    // The untouched toggle without a starting value enters nothing.
    QCOMPARE(jsonOf(**values->result), QStringLiteral(R"({"amount":500.0,"value":"Card","paid":true})"));
    // openForm() hands its values to the caller and stores nothing, even for a form about a
    // payment.
    QVERIFY(w.store->data().allRecords("payments").empty());
  }

  void confirmation_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("confirmed");
    QTest::newRow("confirm button") << "confirm" << true;
    QTest::newRow("cancel button") << "cancel" << false;
    QTest::newRow("Esc") << "esc" << false;
    QTest::newRow("Enter does not confirm") << "enter" << false;
    QTest::newRow("Enter presses the focused quiet button") << "enter on cancel" << false;
  }
  void confirmation() {
    QFETCH(QString, answer);
    QFETCH(bool, confirmed);
    Window w;
    FormPrompts prompts(w.shell());
    auto result = start(prompts.confirm(QStringLiteral("Delete vehicle?"), QStringLiteral("This removes KA-01."),
                                        QStringLiteral("Delete")));
    // The question runs up to its first suspension inside start(), so the dialog can already be
    // found; becoming visible may take longer.
    QDialog *dialog = w.root->findChild<QDialog *>(QStringLiteral("confirmDialog"));
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    // Window modal blocks the window the question belongs to and not the whole application.
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    auto *confirm = dialog->findChild<QPushButton *>(QStringLiteral("confirmButton"));
    auto *cancel = dialog->findChild<QPushButton *>(QStringLiteral("cancelButton"));
    QCOMPARE(confirm->accessibleName(), QStringLiteral("Delete"));
    QCOMPARE(cancel->accessibleName(), QStringLiteral("Cancel"));
    QVERIFY(!confirm->isDefault());
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("confirmMessage"))->text(), QStringLiteral("This removes KA-01."));
    if (answer == QLatin1String("confirm")) QTest::mouseClick(confirm, Qt::LeftButton);
    else if (answer == QLatin1String("cancel")) QTest::mouseClick(cancel, Qt::LeftButton);
    else if (answer == QLatin1String("esc")) QTest::keyClick(dialog, Qt::Key_Escape);
    else if (answer == QLatin1String("enter on cancel")) {
      // The focus inside the dialog can be read only while the dialog is the active window.
      dialog->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(dialog));
      // The focus goes to Cancel without a click, so Enter on the freshly opened question gives
      // the harmless answer.
      QTRY_COMPARE(QApplication::focusWidget(), cancel);
      QTest::keyClick(cancel, Qt::Key_Return);
    } else {
      // The key goes to the dialog itself and not to one of its buttons. The question must stay
      // open, which the short wait gives it time to disprove; Esc then ends it, so the common
      // check below has a result.
      QTest::keyClick(dialog, Qt::Key_Return);
      QTest::qWait(20);
      QVERIFY(!result->done());
      QTest::keyClick(dialog, Qt::Key_Escape);
    }
    QTRY_VERIFY(result->done());
    QCOMPARE(*result->result, confirmed);
  }
};

// Defines main() with the application object and runs the slots above. As the Q_OBJECT class lives
// in a .cpp file, the output of moc has to be included after it, or the class would have no
// meta-object to find its tests by.
QTEST_MAIN(FormScreenTest)
#include "form_screen_test.moc"
