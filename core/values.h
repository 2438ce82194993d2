#pragma once
// Turning stored values into the texts the user sees, and reading them back as numbers and dates.

#include "cell.h"
#include "json.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <string_view>

struct Record;
struct RecordData;

struct MoneyFormat {
  QString currency;
  int decimals = 0;
  QString formatMoney(double value) const;
};

MoneyFormat moneyFormatOf(const RecordData &data);

QString formatAmount(double value, int decimals);
// 0 decimals when whole, 2 otherwise.
QString plainNumber(double value);

QString textValue(const Record &record, std::string_view key);
double numericValue(const Json &value);
double numericValue(const Record &record, std::string_view key);
std::optional<QDate> parseStoredDate(const Json &value);
std::optional<QDate> dateValue(const Record &record, std::string_view key);
// Exact text comparison of a stored value without converting it.
bool valueIs(const Record &record, std::string_view key, std::string_view text);
const Json *valueOf(const Record &record, std::string_view key);
// The same, trying first the member position in hint, then remembering where the key was found.
// Records of one table are nearly always stored with their members in the same order, so a pass
// over thousands of records finds each key at once instead of comparing keys member by member.
const Json *valueOf(const Record &record, std::string_view key, std::size_t &hint);

QString isoDate(const QDate &date);
QString displayDate(const std::optional<QDate> &date);
// Day and month as displayDate writes them ("05 Mar"), where the year goes without saying.
QString displayDayMonth(const QDate &date);
QDate today();
// Whole days from a to b (negative when b is before a).
qint64 wholeDays(const QDate &a, const QDate &b);

QString displayText(const RecordData &data, const Record &record, std::string_view key);
QString recordTitle(const RecordData &data, const Record *record);
QString computedText(const Cell &value, bool isMoney, const MoneyFormat &money);

// The reader for typed and imported numbers: 1,234.56, 1.234,56, Rs 1,234.56, (200).
std::optional<double> readNumber(const QString &text);

// Wraps a value shown within a longer text in FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE so it
// keeps its own direction: an Urdu name no longer pulls the phone number after it into its
// right-to-left run. Empty stays empty. For laid-out text only; exports and the command line stay plain.
QString isolated(const QString &text);
// The values isolated one by one and joined with the separator.
QString joinIsolated(const QStringList &values, const QString &separator);
