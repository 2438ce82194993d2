#include "clock.h"

#include <QDateTime>

namespace {
std::optional<QDate> fixedToday;
std::optional<qint64> fixedMicros;
} // namespace

QDate Clock::today() {
  if (fixedToday) return *fixedToday;
  return QDate::currentDate();
}

qint64 Clock::nowMicros() {
  // A fixed date does not fix the time: record ids made from it must stay unique.
  if (fixedMicros) return *fixedMicros;
  return QDateTime::currentMSecsSinceEpoch() * 1000;
}

void Clock::setFixedToday(std::optional<QDate> date) { fixedToday = date; }
void Clock::setFixedNowMicros(std::optional<qint64> micros) { fixedMicros = micros; }
