#pragma once
// A report's cells as text, and a report as a printable document.

#include "cell.h"
#include "print_document.h"
#include "report_result.h"
#include "schema.h"
#include "values.h"

#include <set>

// Dates as display dates, texts translated, numbers as money in money columns and as plain
// numbers elsewhere. Shared by the report screen and the printed report.
QString reportCellText(const Cell &cell, bool isMoney, const MoneyFormat &money);

// Columns where at least one row (not the totals row) holds a number; they are right-aligned.
std::set<int> numericColumns(const ReportResult &result);

// One table with the report's headings and cell texts, dated today; no number, info, totals,
// note or signatures.
PrintDocument reportPrintDocument(const ReportDefinition &report, const ReportResult &result,
                                  const MoneyFormat &money);
