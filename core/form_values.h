#pragma once
// Reading what the user typed for a field, the way the form reads it.

#include "json.h"
#include "record_data.h"
#include "schema.h"

#include <QString>

#include <variant>

// The stored value for the typed text, or the one-word refusal ("Required", "Enter a number") or
// sentence. Dates are yyyy-MM-dd, references an id or a title (ignoring case), toggles yes/no.
std::variant<Json, QString> readFieldInput(const RecordData &data, const FieldDefinition &field,
                                           const QString &text);
