#pragma once
// The one source of "now": tests and the command line's --today fix it.

#include <QDate>
#include <QtGlobal>

#include <optional>

namespace Clock {
// The current local date, or the fixed one.
QDate today();
// Microseconds since 1970-01-01 UTC (the real time unless fixed by tests).
qint64 nowMicros();
void setFixedToday(std::optional<QDate> date);
void setFixedNowMicros(std::optional<qint64> micros);
} // namespace Clock
