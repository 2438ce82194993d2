/*
 * Reads the JSON values of records and turns them into the numbers, dates and texts the user sees,
 * and reads typed amounts back into numbers. Look-ups start at valueOf, whose null result means
 * the member is absent; the typed readers build on it and fall back to zero, an empty text or no
 * date. displayText picks the form by field type, sending figures through formatAmount and
 * references through recordTitle. recordTitle in turn calls displayText for the title field, so a
 * title that is itself a reference is followed from record to record.
 */
#include "values.h"

#include "clock.h"
#include "record_data.h"
#include "schema.h"
#include "translate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

// The sign follows the currency: "EUR -1,234.50".
QString MoneyFormat::formatMoney(double value) const {
  return currency + QLatin1Char(' ') + formatAmount(value, decimals);
}

MoneyFormat moneyFormatOf(const RecordData &data) {
  MoneyFormat f;
  auto it = data.settings.find("currency");
  // A stored currency wins over the product's default, even when it is empty.
  if (it != data.settings.end())
    f.currency = QString::fromStdString(jsonAsText(*it));
  else
    f.currency = data.product ? data.product->defaultCurrency : QString();
  auto d = data.settings.find("decimals");
  // Only the JSON number 2 gives two decimals; anything else, the text "2" included, gives none.
  f.decimals = (d != data.settings.end() && d->is_number() && d->get<double>() == 2) ? 2 : 0;
  return f;
}

// Groups by threes with commas and uses a point whatever the locale, so 1234.5 at two decimals
// gives "1,234.50". Infinity and not-a-number get Qt's own text.
QString formatAmount(double value, int decimals) {
  if (!std::isfinite(value)) return QString::number(value);
  // Whole amounts, by far the most common, need no rounding: their digits are exact, and printing
  // the long expansion below costs more than everything else a list search does per field.
  if (value == std::trunc(value) && std::fabs(value) < 1e15 && decimals >= 0 && decimals <= 20) {
    char digits[24];
    const char *end = std::to_chars(digits, digits + sizeof digits, static_cast<unsigned long long>(std::fabs(value))).ptr;
    const int n = int(end - digits);
    // Room for the longest case: a sign, 15 digits, 4 commas, a point and 20 decimals make 41
    // characters.
    char out[48];
    int k = 0;
    if (value < 0) out[k++] = '-'; // -0.0 is not below zero, so zero never carries a sign
    for (int i = 0; i < n; ++i) {
      // A comma goes in wherever the number of digits left is a multiple of three: 1234567 gets
      // one before the 2 and one before the 5.
      if (i > 0 && (n - i) % 3 == 0) out[k++] = ',';
      out[k++] = digits[i];
    }
    if (decimals > 0) {
      out[k++] = '.';
      for (int i = 0; i < decimals; ++i) out[k++] = '0';
    }
    return QString::fromLatin1(out, k);
  }
  // The exact decimal expansion, rounded half away from zero at the wanted place.
  char buf[400];
  // The extra digits leave the rounding to the code below instead of snprintf, which would turn
  // the exact half 0.125 into 0.12; here it becomes 0.13. 1.005 is stored slightly below its half,
  // its third decimal prints as 4, and it gives 1.00.
  const int extra = 25;
  std::snprintf(buf, sizeof buf, "%.*f", decimals + extra, std::fabs(value));
  std::string s(buf);
  const auto point = s.find('.');
  std::string intPart = s.substr(0, point);
  std::string frac = s.substr(point + 1, std::size_t(decimals));
  // The first dropped digit alone decides, since 5 or more means at least half.
  const bool up = s[point + 1 + std::size_t(decimals)] >= '5';
  if (up) {
    // The carry runs over both parts as one string of digits. 9.996 at two decimals gives "999",
    // which turns to "000", gains a leading 1 and splits into "10" and "00".
    std::string all = intPart + frac;
    int i = int(all.size()) - 1;
    while (i >= 0 && all[std::size_t(i)] == '9') all[std::size_t(i--)] = '0';
    if (i < 0) all.insert(all.begin(), '1');
    else ++all[std::size_t(i)];
    // Split from the end, because the whole part may just have grown by a digit.
    intPart = all.substr(0, all.size() - std::size_t(decimals));
    frac = all.substr(all.size() - std::size_t(decimals));
  }
  std::string grouped;
  const int n = int(intPart.size());
  for (int i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(intPart[std::size_t(i)]);
  }
  // No sign on an amount that rounds to zero: a balance left at -0.000001 by real arithmetic is
  // settled, not "-0".
  const bool zero = std::all_of(intPart.begin(), intPart.end(), [](char c) { return c == '0'; }) &&
                    std::all_of(frac.begin(), frac.end(), [](char c) { return c == '0'; });
  std::string out = value < 0 && !zero ? "-" : "";
  out += grouped;
  if (decimals > 0) out += "." + frac;
  return QString::fromLatin1(out);
}

// Whole values show no decimals and others show two: 3 gives "3", 2.5 gives "2.50".
QString plainNumber(double value) { return formatAmount(value, value == std::floor(value) ? 0 : 2); }

namespace {
// A direct comparison: every display text, figure and search starts with a member look-up, and the
// generic find builds a key string and compares through the map's comparator.
bool sameKey(const std::string &name, std::string_view key) {
  // The empty key is settled before name[0] is compared, and the first letter rules out most names
  // without a memcmp call.
  return name.size() == key.size() &&
         (key.empty() || (name[0] == key[0] && std::memcmp(name.data(), key.data(), key.size()) == 0));
}
} // namespace

// The pointer leads into the record and must not outlive a change to its values. A member stored
// as JSON null is found, unlike an absent one, so callers have to check for both.
const Json *valueOf(const Record &record, std::string_view key) {
  if (!record.values.is_object()) return nullptr;
  for (const auto &[name, value] : record.values.get_ref<const Json::object_t &>())
    if (sameKey(name, key)) return &value;
  return nullptr;
}

// For loops that read one key from many records: hint remembers the position where the key was
// last found, and records with the same members have it there again. The name is checked before
// use, so a wrong hint costs one comparison and then a full scan. A miss leaves the hint as it
// was.
const Json *valueOf(const Record &record, std::string_view key, std::size_t &hint) {
  if (!record.values.is_object()) return nullptr;
  const auto &members = record.values.get_ref<const Json::object_t &>();
  if (hint < members.size()) {
    const auto at = members.begin() + std::ptrdiff_t(hint);
    if (sameKey(at->first, key)) return &at->second;
  }
  std::size_t i = 0;
  for (auto it = members.begin(); it != members.end(); ++it, ++i)
    if (sameKey(it->first, key)) {
      hint = i;
      return &it->second;
    }
  return nullptr;
}

// An absent member and a null both equal the empty text. Strings are compared in place, without a
// copy; other values are compared by their text form.
bool valueIs(const Record &record, std::string_view key, std::string_view text) {
  const Json *v = valueOf(record, key);
  if (!v) return text.empty();
  if (v->is_string()) return v->get_ref<const std::string &>() == text;
  if (v->is_null()) return text.empty();
  return jsonAsText(*v) == text;
}

QString textValue(const Record &record, std::string_view key) {
  const Json *v = valueOf(record, key);
  return v ? QString::fromStdString(jsonAsText(*v)) : QString();
}

namespace {
// Strict reading of a stored text, unlike readNumber for typed input: no grouping commas, no
// currency, nothing after the number.
std::optional<double> readDecimal(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    // The sign is taken off by hand because from_chars refuses a plus. A second sign then fails
    // the digit check below.
    s.remove_prefix(1);
  }
  // Only plain decimal forms: digits, an optional fraction and exponent.
  if (s.empty() || !(std::isdigit(static_cast<unsigned char>(s.front())) || s.front() == '.')) return std::nullopt;
  double v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be used up, so "12abc" is no number, and neither is "1e999", which is out
  // of range.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  return negative ? -v : v;
}
} // namespace

double numericValue(const Json &value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_null()) return 0;
  // Text that cannot be read counts as 0, so a caller cannot tell it from a stored zero.
  return readDecimal(jsonAsText(value)).value_or(0);
}

double numericValue(const Record &record, std::string_view key) {
  const Json *v = valueOf(record, key);
  return v ? numericValue(*v) : 0;
}

// Reads the first ten characters as year-month-day and ignores the rest, so "2024-03-05T10:00" is
// 5 March 2024.
std::optional<QDate> parseStoredDate(const Json &value) {
  const std::string text = value.is_string() ? value.get<std::string>() : jsonAsText(value);
  if (text.size() < 10) return std::nullopt;
  const char *s = text.data();
  auto digit = [&](int i) { return s[i] >= '0' && s[i] <= '9'; };
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!digit(i)) return std::nullopt;
  if (s[4] != '-' || s[7] != '-') return std::nullopt;
  auto num = [&](int from, int len) {
    int v = 0;
    for (int i = from; i < from + len; ++i) v = v * 10 + (s[i] - '0');
    return v;
  };
  // QDate refuses days that do not exist, such as 2023-02-30.
  QDate d(num(0, 4), num(5, 2), num(8, 2));
  if (!d.isValid()) return std::nullopt;
  return d;
}

std::optional<QDate> dateValue(const Record &record, std::string_view key) {
  const Json *v = valueOf(record, key);
  return v ? parseStoredDate(*v) : std::nullopt;
}

QString isoDate(const QDate &date) {
  // Written digit by digit for the usual four-digit years: exports write one per row.
  if (date.isValid() && date.year() >= 1 && date.year() <= 9999) {
    const int y = date.year(), m = date.month(), d = date.day();
    // Exactly ten characters with no terminating zero, hence the explicit length below.
    const char text[10] = {char('0' + y / 1000),     char('0' + y / 100 % 10), char('0' + y / 10 % 10),
                           char('0' + y % 10),       '-',                      char('0' + m / 10),
                           char('0' + m % 10),       '-',                      char('0' + d / 10),
                           char('0' + d % 10)};
    return QString::fromLatin1(text, 10);
  }
  // Also reached by an invalid date, whose parts are all 0: it gives "0000-00-00", which
  // parseStoredDate refuses.
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QLatin1Char('0'))
      .arg(date.month(), 2, 10, QLatin1Char('0'))
      .arg(date.day(), 2, 10, QLatin1Char('0'));
}

namespace {
const char *const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

QString displayDate(const std::optional<QDate> &date) {
  if (!date || !date->isValid()) return {};
  // Formatted in one go: list searches show every date of every record.
  char buf[32];
  // Gives "05 Mar 2024"; the month counts from 1 and the array from 0.
  const int n = std::snprintf(buf, sizeof buf, "%02d %s %d", date->day(), monthNames[date->month() - 1], date->year());
  return QString::fromLatin1(buf, n);
}

QString displayDayMonth(const QDate &date) {
  if (!date.isValid()) return {};
  char buf[16];
  const int n = std::snprintf(buf, sizeof buf, "%02d %s", date.day(), monthNames[date.month() - 1]);
  return QString::fromLatin1(buf, n);
}

QDate today() { return Clock::today(); }

// Positive when b is the later day: from 1 to 4 March is 3, and the other way round -3.
qint64 wholeDays(const QDate &a, const QDate &b) { return a.daysTo(b); }

// The display form of one member. Without a product, or for a key its table does not define, it
// falls back to the plain text of the value.
QString displayText(const RecordData &data, const Record &record, std::string_view key) {
  // Answered before any field look-up, so a record number is not given grouping commas.
  if (key == "number") return textValue(record, "number");
  const Json *v = valueOf(record, key);
  // Only nothing and texts can read as empty. Other values are turned into text only where they
  // are shown as such: list searches ask for every field of every record.
  if (isEmptyValue(v)) return QString();
  const TableDefinition *table = data.product ? data.product->findTable(record.tableKey) : nullptr;
  // Recorded fields are searched only when no ordinary field has the key, so an ordinary one wins.
  const FieldDefinition *field = table ? fieldByKey(*table, key) : nullptr;
  if (table && !field)
    for (const FieldDefinition &recorded : table->recordedFields)
      if (recorded.key == key) field = &recorded;
  const auto text = [v] { return v->is_string() ? QString::fromStdString(v->get_ref<const std::string &>())
                                                : QString::fromStdString(jsonAsText(*v)); };
  if (!field) return text();
  switch (field->type) {
  case FieldType::Text:
  case FieldType::Multiline:
  case FieldType::Phone:
  case FieldType::Email: return text();
  case FieldType::Number: {
    const double n = numericValue(*v);
    // Keeps a year from being grouped: 2019 under a label containing "year" shows as "2019", not
    // "2,019". The test reads the label as the product defines it, so rewording that label can
    // change how the value is shown.
    if (n >= 1900 && n <= 2200 && field->label.contains(QLatin1String("year"), Qt::CaseInsensitive))
      return QString::number(qint64(std::llround(n)));
    return plainNumber(n);
  }
  case FieldType::Money: return moneyFormatOf(data).formatMoney(numericValue(*v));
  case FieldType::Percent: return plainNumber(numericValue(*v)) + QLatin1Char('%');
  case FieldType::Date: return displayDate(parseStoredDate(*v));
  // The stored option is itself the text handed to translate, so records do not depend on the
  // language.
  case FieldType::Choice: return translate(text());
  // Shows the title of the record referred to; if that record is gone the result is empty, not
  // "(untitled)".
  case FieldType::Ref: {
    if (v->is_string()) return recordTitle(data, data.findRecord(field->refTable, v->get_ref<const std::string &>()));
    return recordTitle(data, data.findRecord(field->refTable, jsonAsText(*v)));
  }
  // Only a JSON true reads as Yes; the text "true" or the number 1 reads as No.
  case FieldType::Toggle: return v->is_boolean() && v->get<bool>() ? translate(QStringLiteral("Yes")) : translate(QStringLiteral("No"));
  }
  return text();
}

// No record gives an empty text, while a record without a title gives "(untitled)", so the two
// stay distinct.
QString recordTitle(const RecordData &data, const Record *record) {
  if (!record) return {};
  const TableDefinition *table = data.product ? data.product->findTable(record->tableKey) : nullptr;
  const QString title = displayText(data, *record, table ? table->titleKey() : std::string());
  return title.isEmpty() ? translate(QStringLiteral("(untitled)")) : title;
}

// isMoney matters only for cells that hold a number; dates and texts are settled before it is
// looked at.
QString computedText(const Cell &value, bool isMoney, const MoneyFormat &money) {
  if (std::holds_alternative<std::monostate>(value)) return {};
  if (auto d = std::get_if<QDate>(&value)) return displayDate(*d);
  if (auto t = std::get_if<QString>(&value)) return translate(*t);
  const double n = cellNumber(value);
  return isMoney ? money.formatMoney(n) : plainNumber(n);
}

// Lenient reading of typed amounts: characters other than digits, points, commas and signs are
// dropped, so "1,200 EUR" gives 1200. No value means empty or not understood, which callers can
// tell from a typed 0.
std::optional<double> readNumber(const QString &input) {
  const QString text = input.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Brackets mark a negative amount, as in accounts: "(500)" is -500.
  const bool bracketed = text.startsWith(QLatin1Char('(')) && text.endsWith(QLatin1Char(')'));
  std::string s;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if ((u >= '0' && u <= '9') || u == '.' || u == ',' || u == '+' || u == '-') s.push_back(char(u));
  }
  if (s.empty()) return std::nullopt;
  const auto lastComma = s.rfind(',');
  const auto lastDot = s.rfind('.');
  // With both marks present the later one is the decimal mark: "1,234.50" and "1.234,50" both give
  // 1234.5.
  if (lastComma != std::string::npos && lastDot != std::string::npos) {
    if (lastComma < lastDot) {
      std::erase(s, ',');
    } else {
      std::erase(s, '.');
      // Only the first comma becomes the point; a second one stays and fails the check at the end.
      s[s.find(',')] = '.';
    }
  } else if (lastComma != std::string::npos) {
    const auto first = s.find(',');
    // A single comma with fewer than three digits after it is a decimal comma: "12,5" is 12.5, but
    // "1,234" is 1234 and "1,234,567" is 1234567.
    if (first == lastComma && s.size() - lastComma - 1 < 3) s[first] = '.';
    else std::erase(s, ',');
  }
  // Optional sign, then digits with an optional fraction, or a point and digits.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  const std::size_t intStart = i;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
  const bool intDigits = i > intStart;
  bool fracDigits = false;
  if (i < s.size() && s[i] == '.') {
    const std::size_t fracStart = ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    fracDigits = i > fracStart;
    // A mark with nothing after it is refused, so "12." and "12," give no value.
    if (!fracDigits) return std::nullopt;
  } else if (!intDigits) {
    return std::nullopt;
  }
  // Leftovers such as a sign in the middle ("5-3") or a second point ("1.234.567") refuse the
  // whole input rather than using its first part.
  if (i != s.size()) return std::nullopt;
  const bool negative = s[0] == '-';
  // from_chars does not accept a plus, so parsing starts after the sign, which is applied
  // afterwards.
  const std::size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
  double v = 0;
  auto r = std::from_chars(s.data() + start, s.data() + s.size(), v, std::chars_format::fixed);
  if (r.ec != std::errc() || !std::isfinite(v)) return std::nullopt;
  if (negative) v = -v;
  // Through fabs, so that "(-5)" stays -5 instead of turning positive.
  if (bracketed) v = -std::fabs(v);
  return v;
}

// Wraps the text in the Unicode marks first strong isolate and pop directional isolate, so
// right-to-left text does not reorder what stands around it. An empty text stays empty, so tests
// for emptiness still work.
QString isolated(const QString &text) {
  if (text.isEmpty()) return text;
  return QChar(0x2068) + text + QChar(0x2069);
}

// The separator stays outside the marks, so the items keep their order whichever way each one
// reads.
QString joinIsolated(const QStringList &values, const QString &separator) {
  QStringList parts;
  parts.reserve(values.size());
  for (const QString &value : values) parts << isolated(value);
  return parts.join(separator);
}
