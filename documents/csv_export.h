#pragma once
// The one CSV writer (UTF-8 with a byte order mark, commas, LF, minimal quoting, a guard against
// spreadsheet formulas) and the report and table exports built on it.

#include "cell.h"
#include "report_result.h"
#include "save_file_service.h"
#include "schema.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <vector>

struct RecordData;

// One cell as a CSV field: nothing and non-finite numbers give an empty field; whole numbers
// plainly; reals in the JSON number form (1500.0, 1e-7); dates as yyyy-MM-dd; texts guarded and
// quoted as needed.
QString csvField(const Cell &cell);
// The heading line and one line per row, each ending in LF, after a byte order mark.
QString csvText(const QStringList &headings, const std::vector<std::vector<Cell>> &rows);
QByteArray csvBytes(const QStringList &headings, const std::vector<std::vector<Cell>> &rows);

struct CsvFile {
  QString fileName;
  QByteArray bytes;
};

// The title in lower case, every run of characters other than a-z and 0-9 made one "-", ".csv".
QString reportFileName(const QString &title);
// Headings and cells as the report built them, untranslated; the totals row last.
CsvFile reportCsv(const ReportDefinition &report, const ReportResult &result);
// Every record of the table in stored order: number, fields, computed columns.
CsvFile tableCsv(const RecordData &data, const TableDefinition &table);

// Offer the file through the save dialog; complete when it closes, silently either way.
QCoro::Task<void> exportReport(const ReportDefinition &report, const ReportResult &result, SaveFileService &files);
QCoro::Task<void> exportTable(const RecordData &data, const TableDefinition &table, SaveFileService &files);
