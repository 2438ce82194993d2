#include "form_screen.h"

#include "shell_context.h"

// Placeholder until the form screen is written.
QCoro::Task<bool> openRecordEditor(ShellContext &, Record) { co_return false; }

QCoro::Task<std::optional<Json>> openForm(ShellContext &, QString, std::vector<FieldDefinition>, Json, QString) {
  co_return std::nullopt;
}

QCoro::Task<std::optional<Json>> FormPrompts::openForm(QString title, std::vector<FieldDefinition> fields,
                                                       Json initialValues, QString buttonLabel) {
  std::optional<Json> values = co_await ::openForm(m_context, std::move(title), std::move(fields),
                                                   std::move(initialValues), std::move(buttonLabel));
  co_return values;
}

QCoro::Task<bool> FormPrompts::confirm(QString, QString, QString) { co_return false; }
