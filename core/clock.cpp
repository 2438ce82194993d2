#include "clock.h"

#include <QDateTime>
#include <QTimeZone>

namespace {
std::optional<QDate> fixedToday;
std::optional<qint64> fixedMicros;
} // namespace

QDate Clock::today() {
  if (fixedToday) return *fixedToday;
  return QDate::currentDate();
}

qint64 Clock::nowMicros() {
  if (fixedMicros) return *fixedMicros;
  if (fixedToday)
    return QDateTime(*fixedToday, QTime(12, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
  return QDateTime::currentMSecsSinceEpoch() * 1000;
}

void Clock::setFixedToday(std::optional<QDate> date) { fixedToday = date; }
void Clock::setFixedNowMicros(std::optional<qint64> micros) { fixedMicros = micros; }
