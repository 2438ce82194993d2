#pragma once
// All data entry: one page of inputs made from field definitions, with one button that checks and
// saves. openRecordEditor edits a record of any table; openForm asks for a few values and hands
// them back (the record actions use it through FormPrompts).

#include "action_prompts.h"
#include "record_data.h"
#include "schema.h"
#include "shell_context.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

class ErrorBanner;
class FieldInput;
class FlowLayout;
class PageTopBar;
class QPushButton;
class QScrollArea;
class ShellContext;

// True when the record was saved; false when the page was closed without saving.
QCoro::Task<bool> openRecordEditor(ShellContext &context, Record record);

// The entered values when the button succeeded; none when the page was closed. The title and the
// button label are English texts, translated when shown.
QCoro::Task<std::optional<Json>> openForm(ShellContext &context, QString title, std::vector<FieldDefinition> fields,
                                          Json initialValues, QString buttonLabel = QStringLiteral("Save"));

// The screens' way of answering record actions: forms as pages, confirmations as dialogs.
class FormPrompts : public ActionPrompts {
public:
  explicit FormPrompts(ShellContext &context) : m_context(context) {}
  QCoro::Task<std::optional<Json>> openForm(QString title, std::vector<FieldDefinition> fields, Json initialValues,
                                            QString buttonLabel) override;
  QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) override;

private:
  ShellContext &m_context;
};

// How one form page ended. Shared by the page, by a save still running when the page goes, and by
// the coroutine waiting for it, so the wait ends however the page ends.
class FormOutcome : public QObject {
  Q_OBJECT
public:
  bool isFinished() const { return m_finished; }
  // The entered values when the save succeeded; none when the page closed without one.
  const std::optional<Json> &values() const { return m_values; }
  // Only the first call counts.
  void finish(std::optional<Json> values);

signals:
  void finished();

private:
  bool m_finished = false;
  std::optional<Json> m_values;
};

// Waits until the page has ended; the entered values when it saved.
QCoro::Task<std::optional<Json>> formResult(std::shared_ptr<FormOutcome> outcome);

class FormScreen : public QWidget, public UnsavedWork, public StartingFocus {
  Q_OBJECT
public:
  // Does the caller's work with the entered values; may throw UserError (shown in the banner).
  using SaveFunction = std::function<QCoro::Task<void>(Json entered)>;

  struct Setup {
    std::function<QString()> title; // already translated, asked again when the language changes
    QString buttonLabel = QStringLiteral("Save"); // English
    std::vector<FieldDefinition> fields;
    Json initialValues = Json::object();
    SaveFunction onSave;
  };

  // Inputs 360 wide in a window at least 820 wide, else the window less 40 (or the row, when a
  // scroll bar takes some of it). A multiline input spans every column of 360 that fits in the row
  // (at least two, 736), so no hole is left beside it.
  static int inputWidth(int windowWidth, bool multiline, int rowWidth = 0);

  FormScreen(ShellContext &context, Setup setup, QWidget *parent = nullptr);
  ~FormScreen() override;

  std::shared_ptr<FormOutcome> outcome() const { return m_outcome; }

  // What the button does: checks every input; then saves and closes, or shows why not.
  QCoro::Task<void> submit();
  bool isSaving() const { return m_saving; }

  PageTopBar *topBar() const { return m_topBar; }
  QPushButton *button() const { return m_button; }
  QString errorText() const;
  const std::vector<FieldInput *> &inputs() const { return m_inputs; }
  FieldInput *input(std::string_view key) const;
  // The values the inputs hold now, built as a save builds them.
  Json enteredValues() const;
  // Something was typed or chosen since the form opened, and not saved.
  bool hasUnsavedWork() const override;
  // The first input that takes focus, else the back button.
  QWidget *startingFocus() const override;

protected:
  bool eventFilter(QObject *watched, QEvent *event) override;
  void changeEvent(QEvent *event) override;

private:
  void retranslate();
  void applyWidths();
  // A new record of the input's referenced table, made in its own form over this one; once saved
  // it is chosen in the input.
  QCoro::Task<void> addReferenced(FieldInput *input);
  void setErrorText(const QString &text);

  ShellContext &m_context;
  Setup m_setup;
  std::shared_ptr<FormOutcome> m_outcome;
  bool m_saving = false;
  bool m_adding = false; // a form for a referenced record is open over this one
  PageTopBar *m_topBar;
  QPushButton *m_button;
  QScrollArea *m_scroll;
  ErrorBanner *m_banner;
  FlowLayout *m_flow;
  std::vector<FieldInput *> m_inputs;
  Json m_opened; // the values the inputs held when the form opened
  QPointer<QWidget> m_window; // whose width sets the inputs' width
  QPointer<QWidget> m_startingFocus;
};
