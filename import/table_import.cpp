/*
 * Converts the rows of a read sheet into JSON values for one table's fields and packs them into a
 * single change for the store. importLookups runs first and gathers what conversion needs from the
 * table data; convertRows then works from that copy, without the store. Its values and its
 * unconverted count belong together and go on to importBatch or addImportedRows. Size is checked
 * twice: roughly during conversion, to stop early, and again on the finished records, where an
 * import that is too big is refused. importOutcome words the result from the same ConvertedRows.
 */
#include "table_import.h"

#include "clock.h"
#include "document_store.h"
#include "record_store.h"
#include "translate.h"
#include "user_error.h"
#include "values.h"

#include <QRegularExpression>

namespace {

// Years stay within four digits, so a three-digit year such as 999 is refused rather than stored.
std::optional<QDate> validDate(int year, int month, int day) {
  if (year < 1000 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  const QDate date(year, month, day);
  if (!date.isValid()) return std::nullopt; // 31 April, 29 February outside leap years
  return date;
}

std::optional<QDate> dateFromWords(const QString &text) {
  static const QStringList months = {QStringLiteral("jan"), QStringLiteral("feb"), QStringLiteral("mar"),
                                     QStringLiteral("apr"), QStringLiteral("may"), QStringLiteral("jun"),
                                     QStringLiteral("jul"), QStringLiteral("aug"), QStringLiteral("sep"),
                                     QStringLiteral("oct"), QStringLiteral("nov"), QStringLiteral("dec")};
  // Takes an English ordinal ending too, so "5th" gives 5.
  static const QRegularExpression number(QStringLiteral("^(\\d{1,4})(?:st|nd|rd|th)?$"));
  QString lowered = text.toLower();
  lowered.replace(QLatin1Char(','), QLatin1Char(' '));
  int year = 0, month = 0, day = 0;
  for (const QString &part : lowered.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    // Three letters are enough to name a month, so "march" and "mar" both give index 2. A weekday
    // such as "tue" matches neither a month nor a number and is passed over.
    const int named = part.size() >= 3 ? int(months.indexOf(part.left(3))) : -1;
    if (named >= 0 && month == 0) {
      month = named + 1;
      continue;
    }
    const QRegularExpressionMatch m = number.match(part);
    if (!m.hasMatch()) continue;
    const QString digits = m.captured(1);
    // Four digits make the year and a number from 1 to 31 the day, wherever they stand, so "March
    // 5th, 2024" and "5 March 2024" give the same date. The first of each kind wins.
    if (digits.size() == 4 && year == 0) year = digits.toInt();
    else if (day == 0 && digits.toInt() >= 1 && digits.toInt() <= 31) day = digits.toInt();
  }
  if (!year || !month || !day) return std::nullopt;
  return validDate(year, month, day);
}

// Fewer bytes than the record's stored text can take: each member's key and value with their
// quotes, colon and comma, so rows past the table's limit are not converted for nothing.
qint64 textAtLeast(const Json &values) {
  // Starts with the two braces of the JSON object.
  qint64 bytes = 2;
  for (const auto &[key, value] : values.items()) {
    bytes += qint64(key.size()) + 4;
    // A string counts its bytes and two quotes, with escapes left out; any other value counts one
    // byte, the least a JSON number can take. A member "name" holding "Ann" adds 4 + 4 + 3 + 2 =
    // 13.
    bytes += value.is_string() ? qint64(value.get_ref<const std::string &>().size()) + 2 : 1;
  }
  return bytes;
}

bool isBlank(const Json *value) { return !value || QString::fromStdString(jsonAsText(*value)).trimmed().isEmpty(); }

} // namespace

// The three patterns cannot match the same text, as they differ in the length of the first number
// or in the separator. Once one matches, its answer is final: 31/04/2024 gives no date and is not
// tried as words. A time after the date is ignored.
std::optional<QDate> readImportDate(DateOrder, const QString &input) {
  const QString text = input.trimmed();
  if (text.isEmpty()) return std::nullopt;
  static const QRegularExpression yearFirstDashes(QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?:[T\\s].*)?$"),
                                                  QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression threeNumbers(QStringLiteral("^(\\d{1,2})[/.-](\\d{1,2})[/.-](\\d{2,4})(?:\\s.*)?$"),
                                               QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression yearFirst(QStringLiteral("^(\\d{4})[/.](\\d{1,2})[/.](\\d{1,2})(?:[T\\s].*)?$"),
                                            QRegularExpression::DotMatchesEverythingOption);
  if (const auto m = yearFirstDashes.match(text); m.hasMatch())
    return validDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  if (const auto m = threeNumbers.match(text); m.hasMatch()) {
    int first = m.captured(1).toInt(), second = m.captured(2).toInt(), year = m.captured(3).toInt();
    // Two-digit years all fall in 2000 to 2099, so 24 is 2024.
    if (year < 100) year += 2000;
    // Day first, as most of the world writes it, unless only the other order makes a date.
    if (second > 12 && first <= 12) return validDate(year, first, second);
    // 05/03/2024 is 5 March. With 03/25/2024 the second number is above 12, so the line before has
    // already returned 25 March.
    return validDate(year, second, first);
  }
  if (const auto m = yearFirst.match(text); m.hasMatch())
    return validDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
  return dateFromWords(text);
}

// Accented letters drop out instead of losing their accent; spaces and punctuation go too, so
// "Plate No." becomes "plateno".
QString normaliseColumnName(const QString &name) {
  const QString lowered = name.trimmed().toLower();
  QString out;
  out.reserve(lowered.size());
  for (const QChar c : lowered)
    if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))) out += c;
  return out;
}

// The result runs parallel to table.fields, which convertRows relies on when it indexes both with
// the same number. Labels are compared as the schema holds them, untranslated.
std::vector<int> matchColumns(const TableDefinition &table, const ImportSheet &sheet) {
  QStringList normalised;
  for (const QString &key : sheet.columnKeys) normalised << normaliseColumnName(key);
  std::vector<int> columns;
  for (const FieldDefinition &field : table.fields) {
    const QString label = normaliseColumnName(field.label);
    const QString key = normaliseColumnName(QString::fromStdString(field.key));
    int found = -1;
    // The leftmost column that equals either the label or the key wins. Columns are not used up,
    // so two fields may read the same one.
    for (int c = 0; c < normalised.size() && found < 0; ++c)
      if (normalised[c] == label || normalised[c] == key) found = c;
    columns.push_back(found);
  }
  return columns;
}

ImportLookups importLookups(const RecordData &data, const TableDefinition &table) {
  ImportLookups lookups;
  lookups.today = Clock::today();
  for (const FieldDefinition &field : table.fields) {
    // Several fields may point to the same table; its titles are gathered only once.
    if (field.type != FieldType::Ref || lookups.idByTitle.count(field.refTable)) continue;
    QHash<QString, std::string> &titles = lookups.idByTitle[field.refTable];
    for (const Record &r : data.allRecords(field.refTable)) {
      const QString title = recordTitle(data, &r).toLower();
      if (!titles.contains(title)) titles.insert(title, r.id); // the first in stored order
    }
  }
  return lookups;
}

ConvertedRows convertRows(const TableDefinition &table, const ImportSheet &sheet, const ImportLookups &lookups,
                          const std::atomic<bool> *cancelled, const std::function<void(int)> &progress) {
  const std::vector<int> columns = matchColumns(table, sheet);
  // Every row starts as a copy of these defaults, so a field with no column or an empty cell keeps
  // its default.
  const Json defaults = newRecordValues(table, lookups.today);
  std::vector<bool> missing(table.fields.size(), false);
  ConvertedRows out;
  out.values.reserve(sheet.rows.size());
  qint64 converted = 0;
  for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
    if (r % 1024 == 0) {
      // A cancelled run returns an empty result, without the rows converted so far.
      if (cancelled && cancelled->load()) return {};
      if (progress) progress(int(r));
    }
    Json values = defaults;
    for (std::size_t f = 0; f < table.fields.size(); ++f) {
      if (columns[f] < 0) continue;
      // Read where the sheet holds it: a long text is copied only into its value.
      const QStringView text = sheet.rows.cell(r, columns[f]);
      if (text.isEmpty()) continue;
      const FieldDefinition &field = table.fields[f];
      switch (field.type) {
      case FieldType::Number:
      case FieldType::Money:
      // Text that cannot be read as a number becomes 0 and replaces the default, unlike an
      // unreadable date or an unknown title, which leave the default in place.
      case FieldType::Percent: values[field.key] = readNumber(text.toString()).value_or(0.0); break;
      case FieldType::Date:
        if (auto date = readImportDate(DateOrder::Auto, text.toString())) values[field.key] = isoDate(*date).toStdString();
        break;
      case FieldType::Ref: {
        const auto titles = lookups.idByTitle.find(field.refTable);
        if (titles == lookups.idByTitle.end()) break;
        // Lower-cased as importLookups stored the titles, so case does not matter. With no match
        // the field keeps its default, and if that is blank and the field is required, the row is
        // skipped.
        const auto id = titles->second.constFind(text.toString().toLower());
        if (id != titles->second.constEnd()) values[field.key] = *id;
        break;
      }
      case FieldType::Toggle: {
        const QString t = text.toString().toLower();
        // Any other text, "no" included, turns the toggle off, whatever the default was.
        values[field.key] = t == QLatin1String("yes") || t == QLatin1String("true") || t == QLatin1String("1") ||
                            t == QLatin1String("y");
        break;
      }
      default: values[field.key] = text.toUtf8().toStdString();
      }
    }
    bool keep = true;
    // Judged on the finished values, so a default can satisfy a required field. The loop goes on
    // after the first gap so that each missing field of the row gets named.
    for (std::size_t f = 0; f < table.fields.size(); ++f) {
      const FieldDefinition &field = table.fields[f];
      if (!field.required) continue;
      const auto it = values.find(field.key);
      if (isBlank(it == values.end() ? nullptr : &*it)) {
        missing[f] = true;
        keep = false;
      }
    }
    if (!keep) {
      ++out.skipped;
      continue;
    }
    converted += textAtLeast(values);
    out.values.push_back(std::move(values));
    if (converted > DocumentStore::maxBytes) {
      // The row that passed the limit is already in out.values, so only those after it count:
      // stopping at r = 9 of 100 rows leaves 90.
      out.unconverted = sheet.rows.size() - r - 1;
      break;
    }
  }
  for (std::size_t f = 0; f < table.fields.size(); ++f)
    if (missing[f]) out.missing.push_back(table.fields[f].key);
  if (progress) progress(int(sheet.rows.size()));
  return out;
}

namespace {

// Which encoding the text was read in, so a file read in the wrong one is noticed at once.
QString readingNote(const TextReading &reading) {
  // The note begins with a space, so it can be appended straight to the outcome's sentence.
  if (reading.encoding.isEmpty()) return {};
  QString note = QLatin1Char(' ') + translate(QStringLiteral("Text encoding: {encoding}."),
                                              {{QStringLiteral("encoding"), reading.encoding}});
  if (reading.unreadable == 1) note += QLatin1Char(' ') + translate(QStringLiteral("One character could not be read and was replaced."));
  else if (reading.unreadable > 1)
    note += QLatin1Char(' ') + translate(QStringLiteral("{n} characters could not be read and were replaced."),
                                         {{QStringLiteral("n"), QString::number(reading.unreadable)}});
  return note;
}

} // namespace

QString importOutcome(const TableDefinition &table, int added, const ConvertedRows &rows, const TextReading &reading,
                      bool trial) {
  const TranslateValues counted{{QStringLiteral("n"), QString::number(added)},
                                {QStringLiteral("what"), labelInSentence(added == 1 ? table.singularLabel : table.pluralLabel)}};
  QString sentence = trial ? translate(QStringLiteral("Would import {n} {what}."), counted)
                           : translate(QStringLiteral("Imported {n} {what}."), counted);
  if (rows.skipped == 0) return sentence + readingNote(reading);
  QStringList labels;
  // Keys become translated labels here; a key the table does not know is left out.
  for (const std::string &key : rows.missing)
    if (const FieldDefinition *field = fieldByKey(table, key)) labels << translate(field->label);
  const TranslateValues values{{QStringLiteral("n"), QString::number(rows.skipped)},
                               {QStringLiteral("fields"), listInSentence(labels)}};
  // How many rows were left out, and which required fields they lacked, so the file can be mended.
  sentence += QLatin1Char(' ') + (rows.skipped == 1
                                      ? translate(QStringLiteral("Skipped a row with a missing required value ({fields})."), values)
                                      : translate(QStringLiteral("Skipped {n} rows with a missing required value ({fields})."), values));
  return sentence + readingNote(reading);
}

namespace {
// The 8 MiB is part of the translated sentence, not taken from DocumentStore::maxBytes, so the two
// must be changed together.
UserError tooLarge(const TableDefinition &table, std::size_t fit, std::size_t total) {
  return UserError(translate(QStringLiteral("{table} can hold at most 8 MiB, and only {fit} of these {total} rows would fit, so nothing was imported."),
                             {{QStringLiteral("table"), translate(table.pluralLabel)},
                              {QStringLiteral("fit"), QString::number(fit)},
                              {QStringLiteral("total"), QString::number(total)}}));
}
} // namespace

RecordBatch importBatch(RecordStore &store, const TableDefinition &table, std::vector<Json> rows, std::size_t unconverted) {
  RecordBatch batch;
  batch.put.reserve(rows.size());
  // Measured before anything is written: the store would refuse the whole change, but could not
  // say how much of the file fits.
  qint64 size = std::max<qint64>(store.documentBytes(table.key), 2);
  // The size only grows, so this counts the leading rows that fit. With a limit of 100, 40 bytes
  // stored and rows adding 30, 25 and 10, the sums are 70, 95 and 105, and fit is 2.
  std::size_t fit = 0;
  for (Json &values : rows) {
    Record record = store.newRecord(table, values);
    // A number comes from the table's counter when the change is written, never from the file.
    record.values.erase("number");
    size += qint64(recordText(record).size()) + 1 + (table.numberPrefix ? 32 : 0); // room for its number
    if (size <= DocumentStore::maxBytes) ++fit;
    batch.put.push_back(std::move(record));
  }
  // Unconverted rows alone are enough to refuse, since accepting the batch would silently lose
  // them. Rows skipped for a missing value are not part of the total.
  if (size > DocumentStore::maxBytes || unconverted > 0) throw tooLarge(table, fit, rows.size() + unconverted);
  return batch;
}

// A refusal from importBatch is thrown inside the coroutine, so it reaches the caller when the
// task is awaited. The store is held by reference and must outlive the task.
QCoro::Task<int> addImportedRows(RecordStore &store, const TableDefinition &table, std::vector<Json> rows,
                                 std::size_t unconverted) {
  RecordBatch batch = importBatch(store, table, std::move(rows), unconverted);
  // Counted before the batch is moved into applyChange, and returned only once the change has gone
  // through.
  const int added = int(batch.put.size());
  co_await store.applyChange(std::move(batch));
  co_return added;
}
