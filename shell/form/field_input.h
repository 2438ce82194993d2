#pragma once
// One input of the form, made from its field: the label (" *" when required), the control for the
// field's type, the line under a reference to an empty table, and the refusal under it.
// Text-like inputs keep their own text; drop-downs, the date and the toggle keep a working value
// that starts as the initial value.

#include "json.h"
#include "schema.h"

#include <QComboBox>
#include <QWidget>

#include <optional>
#include <vector>

class DateInput;
class QCheckBox;
class QFocusEvent;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWheelEvent;
class RecordStore;

// A drop-down whose opened list is never taller than maxPopupHeight.
class BoundedComboBox : public QComboBox {
  Q_OBJECT
public:
  static constexpr int maxPopupHeight = 420;
  using QComboBox::QComboBox;
  void showPopup() override;
};

// A reference drop-down whose last entry, "New {what}…", asks for a new record of the target table
// instead of choosing one. Arrows on the closed box only move onto it (the wheel stops before it);
// Enter there, or choosing it in the opened list, asks.
class ReferenceComboBox : public BoundedComboBox {
  Q_OBJECT
public:
  static constexpr int newEntryRole = Qt::UserRole + 1;
  explicit ReferenceComboBox(QWidget *parent = nullptr);
  bool isNewEntry(int index) const;

signals:
  void newRecordRequested();
  // Focus left while the box showed the new-record entry, which is no choice.
  void leftOnNewEntry();

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void wheelEvent(QWheelEvent *event) override;
  void focusOutEvent(QFocusEvent *event) override;

private:
  bool m_browsing = false;
};

// The entries of a reference drop-down: "None" first when the field is optional (an empty id),
// then the target's records by lower-cased title. Titles are on one line. The drop-down adds the
// new-record entry after them.
struct ReferenceEntry {
  QString title;
  std::string id;
};
std::vector<ReferenceEntry> referenceEntries(const RecordStore &store, const FieldDefinition &field);

// A typed-text input's starting text: empty for nothing, a whole number without a fraction.
QString initialText(const Json *value);

class FieldInput : public QWidget {
  Q_OBJECT
public:
  enum class Refusal { None, Required, NotANumber };

  FieldInput(RecordStore &store, FieldDefinition field, const Json *initial, QWidget *parent = nullptr);

  const FieldDefinition &field() const { return m_field; }

  // Checks the entry, shows the refusal under the input (or clears it) and returns it: "Required",
  // "Enter a number", or empty when accepted.
  QString check();
  QString refusal() const;

  // The entered value: the trimmed text, the number read (0 for an empty number), or the working
  // value; none when a drop-down, date or toggle has no working value.
  std::optional<Json> value() const;

  // The control that takes focus; the typed controls, null for other types.
  QWidget *control() const { return m_control; }
  QLineEdit *lineEdit() const { return m_line; }
  QPlainTextEdit *textArea() const { return m_area; }
  QComboBox *comboBox() const { return m_combo; }
  DateInput *dateInput() const { return m_date; }
  QCheckBox *checkBox() const { return m_toggle; }
  QString labelText() const;
  // "No {what} yet." under a reference to an empty table; empty otherwise.
  QString hintText() const;
  // Chooses the record with this id in a reference drop-down.
  void chooseReference(const std::string &id);

  // Texts in the current language; the entered text and working value stay.
  void retranslate();
  // The records of a referenced table or the currency changed.
  void refresh();

signals:
  // Enter in a one-line input.
  void submitRequested();
  // The new-record entry of a reference drop-down was chosen; the choice shown stays as it was.
  void newRecordRequested();

protected:
  void changeEvent(QEvent *event) override;

private:
  void restyle();
  void buildLineInput(const Json *initial);
  void fillChoices();
  void fillReferences();
  void showWorkingReference();
  void showRefusal(Refusal refusal);
  QString translatedLabel() const;

  RecordStore &m_store;
  FieldDefinition m_field;
  std::optional<Json> m_working;
  Refusal m_refusal = Refusal::None; // kept, so a language change can show it again
  QLabel *m_label = nullptr;
  QLabel *m_prefix = nullptr;
  QLabel *m_hint = nullptr;
  QLabel *m_error = nullptr;
  QWidget *m_control = nullptr;
  QLineEdit *m_line = nullptr;
  QPlainTextEdit *m_area = nullptr;
  QComboBox *m_combo = nullptr;
  ReferenceComboBox *m_references = nullptr;
  DateInput *m_date = nullptr;
  QCheckBox *m_toggle = nullptr;
};
