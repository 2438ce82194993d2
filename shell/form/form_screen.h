#pragma once
// All data entry: one page of inputs made from field definitions, with one button that checks and
// saves. openRecordEditor edits a record of any table; openForm asks for a few values and hands
// them back (the record actions use it through FormPrompts).

#include "action_prompts.h"
#include "record_data.h"
#include "schema.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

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
