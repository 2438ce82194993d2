/*
 * Records each question, then answers from what the test set.
 */
#include "fake_action_prompts.h"

QCoro::Task<std::optional<Json>> FakeActionPrompts::openForm(QString title, std::vector<FieldDefinition> fields,
                                                             Json initialValues, QString buttonLabel) {
  forms.push_back(Form{std::move(title), std::move(fields), std::move(initialValues), std::move(buttonLabel)});
  // Without answerForm the form counts as closed unsaved. The callback holds a reference into
  // forms, so it must not open another form.
  std::optional<Json> answer = answerForm ? answerForm(forms.back()) : std::nullopt;
  co_return answer;
}

QCoro::Task<bool> FakeActionPrompts::confirm(QString, QString message, QString) {
  confirmations << message;
  const bool answer = confirmAnswer;
  co_return answer;
}
