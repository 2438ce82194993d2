/*
 * Turns reports and record tables into CSV bytes and passes them to the save service. reportCsv
 * and tableCsv collect rows of cells, csvBytes writes them out with csvField choosing each cell's
 * form by its type, and the finished CsvFile goes to offer. The file is complete before offer
 * starts, so later changes to the records do not reach it.
 */
#include "csv_export.h"

#include "json.h"
#include "record_data.h"
#include "values.h"

#include <QRegularExpression>

#include <cmath>

namespace {

// An optionally signed decimal number with optional fraction and exponent; such texts are
// values, not formulas, even when they start with a sign.
bool readsAsNumber(const QString &text) {
  static const QRegularExpression number(
      QStringLiteral(R"(^\s*[+-]?([0-9]+(\.[0-9]*)?|\.[0-9]+)([eE][+-]?[0-9]+)?\s*$)"));
  return number.match(text).hasMatch();
}

// The apostrophe is added before quoting so that it lands inside the quotes: =A1,B1 becomes
// "'=A1,B1" with its quotes, while -5 reads as a number and stays as it is.
QString textField(QString text) {
  static const QString formulaStarts = QStringLiteral("=+-@\t\r");
  if (!text.isEmpty() && formulaStarts.contains(text.front()) && !readsAsNumber(text))
    text.prepend(QLatin1Char('\''));
  if (text.contains(QLatin1Char('"')) || text.contains(QLatin1Char(',')) || text.contains(QLatin1Char('\r')) ||
      text.contains(QLatin1Char('\n'))) {
    // Inner quotes are doubled before the enclosing pair is added, which has to stay single.
    text.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
  }
  return text;
}

// The file is taken by value so that the coroutine holds the bytes while it waits; files is a
// reference and must outlive the task.
QCoro::Task<void> offer(CsvFile file, SaveFileService &files) {
  co_await files.saveFile(file.fileName, file.bytes);
}

// Report rows hold one cell per heading: short rows are padded, cells beyond the headings dropped.
std::vector<Cell> fitted(const std::vector<Cell> &row, qsizetype columns) {
  std::vector<Cell> out(row.begin(), row.begin() + std::min<qsizetype>(qsizetype(row.size()), columns));
  out.resize(std::size_t(columns));
  return out;
}

} // namespace

QString csvField(const Cell &cell) {
  return std::visit(
      [](const auto &v) -> QString {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::monostate>) return {};
        else if constexpr (std::is_same_v<T, qint64>) return QString::number(v);
        else if constexpr (std::is_same_v<T, double>)
          return std::isfinite(v) ? QString::fromStdString(realText(v)) : QString();
        else if constexpr (std::is_same_v<T, QDate>) return v.isValid() ? isoDate(v) : QString();
        else return textField(v);
      },
      cell);
}

QString csvText(const QStringList &headings, const std::vector<std::vector<Cell>> &rows) {
  // toUtf8 in csvBytes turns this character into the bytes EF BB BF.
  QString out(QChar(0xFEFF));
  auto line = [&out](const auto &cells, auto field) {
    bool first = true;
    for (const auto &cell : cells) {
      if (!first) out += QLatin1Char(',');
      out += field(cell);
      first = false;
    }
    out += QLatin1Char('\n');
  };
  // Headings pass the same formula guard and quoting as text cells.
  line(headings, [](const QString &heading) { return textField(heading); });
  for (const auto &row : rows) line(row, [](const Cell &cell) { return csvField(cell); });
  return out;
}

QByteArray csvBytes(const QStringList &headings, const std::vector<std::vector<Cell>> &rows) {
  return csvText(headings, rows).toUtf8();
}

QString reportFileName(const QString &title) {
  static const QRegularExpression others(QStringLiteral("[^a-z0-9]+"));
  // Lower case comes first, or capitals would be replaced too: "Sales & Stock 2024" gives
  // sales-stock-2024.csv.
  return title.toLower().replace(others, QStringLiteral("-")) + QStringLiteral(".csv");
}

CsvFile reportCsv(const ReportDefinition &report, const ReportResult &result) {
  const qsizetype columns = result.headings.size();
  std::vector<std::vector<Cell>> rows;
  // One more than the result's rows, for the totals.
  rows.reserve(result.rows.size() + 1);
  for (const auto &row : result.rows) rows.push_back(fitted(row, columns));
  if (result.totalsRow) rows.push_back(fitted(*result.totalsRow, columns));
  return {reportFileName(report.title), csvBytes(result.headings, rows)};
}

CsvFile tableCsv(const RecordData &data, const TableDefinition &table) {
  // This flag and the order of fields and computed columns shape both the headings and the rows.
  // They must be changed together, as csvText does not compare widths.
  const bool numbered = table.numberPrefix.has_value();
  QStringList headings;
  if (numbered) headings << QStringLiteral("Number");
  for (const FieldDefinition &field : table.fields) headings << field.label;
  for (const ComputedColumn &column : table.computedColumns) headings << column.label;

  std::vector<std::vector<Cell>> rows;
  const auto &records = data.allRecords(table.key);
  rows.reserve(records.size());
  for (const Record &record : records) {
    std::vector<Cell> row;
    row.reserve(std::size_t(headings.size()));
    if (numbered) row.emplace_back(textValue(record, "number"));
    for (const FieldDefinition &field : table.fields) {
      // Numeric fields go out as bare numbers, without currency or grouping, and a missing or
      // unreadable one becomes 0 instead of an empty field.
      if (isNumeric(field.type)) row.emplace_back(numericValue(record, field.key));
      else row.emplace_back(displayText(data, record, field.key));
    }
    // A column without a compute function still gets a cell, which keeps the columns after it in
    // place.
    for (const ComputedColumn &column : table.computedColumns)
      row.push_back(column.compute ? column.compute(record, data) : Cell{});
    rows.push_back(std::move(row));
  }
  return {QString::fromStdString(table.key) + QStringLiteral(".csv"), csvBytes(headings, rows)};
}

QCoro::Task<void> exportReport(const ReportDefinition &report, const ReportResult &result, SaveFileService &files) {
  // The bytes are made now, so nothing is read after the dialog opens.
  return offer(reportCsv(report, result), files);
}

// This is no coroutine itself: tableCsv runs to its end during the call, so data and table need
// not outlive it, unlike files.
QCoro::Task<void> exportTable(const RecordData &data, const TableDefinition &table, SaveFileService &files) {
  return offer(tableCsv(data, table), files);
}
