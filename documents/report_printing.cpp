/*
 * Turns report cells into printable text, one string per heading, so that headings, rows, the
 * totals row and the right-aligned column numbers share the same indexes.
 */
#include "report_printing.h"

QString reportCellText(const Cell &cell, bool isMoney, const MoneyFormat &money) {
  return computedText(cell, isMoney, money);
}

// Cells past the last heading are ignored, as in rowTexts: with 3 headings, a number in a row's
// fifth cell marks no column.
std::set<int> numericColumns(const ReportResult &result) {
  std::set<int> columns;
  const std::size_t count = std::size_t(result.headings.size());
  for (const auto &row : result.rows)
    for (std::size_t i = 0; i < row.size() && i < count; ++i)
      if (cellIsNumber(row[i])) columns.insert(int(i));
  return columns;
}

namespace {

// One text per heading: short rows get empty texts, cells beyond the headings are left out.
QStringList rowTexts(const std::vector<Cell> &row, const ReportResult &result, const MoneyFormat &money) {
  QStringList texts;
  // With 3 headings, a row of 2 cells gives its 2 texts and one empty string; the size check comes
  // first so the third cell is not read.
  for (int i = 0; i < result.headings.size(); ++i)
    texts << (std::size_t(i) < row.size() ? reportCellText(row[std::size_t(i)], result.moneyColumns.count(i) > 0, money)
                                          : QString());
  return texts;
}

} // namespace

PrintDocument reportPrintDocument(const ReportDefinition &report, const ReportResult &result,
                                  const MoneyFormat &money) {
  PrintDocument document;
  document.title = report.title;
  document.dateText = displayDate(today());
  PrintTable table;
  table.headings = result.headings;
  for (const auto &row : result.rows) table.rows.push_back(rowTexts(row, result, money));
  if (result.totalsRow) table.totalsRow = rowTexts(*result.totalsRow, result, money);
  table.rightAligned = numericColumns(result);
  document.tables.push_back(std::move(table));
  return document;
}
