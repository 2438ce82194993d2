#pragma once
// How record actions ask the user for values and for confirmation: the screens show a form or a
// dialog, the command line reads its arguments, tests answer from a script.

#include "json.h"
#include "schema.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class ActionPrompts {
public:
  virtual ~ActionPrompts();
  // The values entered, checked as the form checks them; none when the form was closed unsaved.
  virtual QCoro::Task<std::optional<Json>> openForm(QString title, std::vector<FieldDefinition> fields,
                                                    Json initialValues, QString buttonLabel) = 0;
  // True when the user agreed.
  virtual QCoro::Task<bool> confirm(QString title, QString message, QString confirmLabel) = 0;
};
