#pragma once
// Stands in for the screens' forms and dialogs in tests: answers from what the test set, and keeps
// what it was asked.

#include "action_prompts.h"

#include <functional>

class FakeActionPrompts : public ActionPrompts {
public:
  QCoro::Task<std::optional<Json>> openForm(QString title, std::vector<FieldDefinition> fields, Json initialValues,
                                            QString buttonLabel) override;
  QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) override;

  struct Form {
    QString title;
    std::vector<FieldDefinition> fields;
    Json initialValues;
    QString buttonLabel;
  };
  // The answer to each form: given what was asked, the values entered or none for closing it.
  std::function<std::optional<Json>(const Form &)> answerForm;
  bool confirmAnswer = true;

  std::vector<Form> forms;
  QStringList confirmations; // the messages asked about
};
