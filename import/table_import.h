#pragma once
// Turning a read sheet into new records of one table: columns matched to fields by their header,
// each cell converted by its field's type, rows missing a required value skipped, and the whole
// import written as one change that lands whole or not at all.

#include "import_sheet.h"
#include "record_data.h"
#include "schema.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <vector>

class RecordStore;

// How a date of three numbers is read; only the automatic order is offered.
enum class DateOrder { Auto };

// 2024-03-05, 05/03/2024, 5.3.24, 2024/03/05, 5 March 2024, March 5th, 2024 and Tue, 05 Mar 2024
// all read as 5 March 2024; 03/25/2024 as 25 March 2024 (the day is first unless it cannot be).
std::optional<QDate> readImportDate(DateOrder order, const QString &text);

// A header or field name as matching sees it: trimmed, lower-cased, only a-z and 0-9 kept.
QString normaliseColumnName(const QString &name);

// For each field of the table, in order, the sheet column that feeds it, or -1.
std::vector<int> matchColumns(const TableDefinition &table, const ImportSheet &sheet);

// What the conversion needs from the store, gathered once on the thread that owns it.
struct ImportLookups {
  std::map<std::string, QHash<QString, std::string>> idByTitle; // ref table -> lower-cased title -> first id
  QDate today;
};
ImportLookups importLookups(const RecordData &data, const TableDefinition &table);

struct ConvertedRows {
  std::vector<Json> values;        // one per kept row, without id or number
  int skipped = 0;                 // rows left out for a missing required value
  std::vector<std::string> missing; // keys of the required fields found missing, in field order
  // Rows not converted at all: those before already hold more text than one table can, so the
  // import is refused whatever they hold (importBatch says so), and no memory goes on them.
  std::size_t unconverted = 0;
};

// Pure: safe on a worker thread. `cancelled` is polled between rows (may be null); `progress`
// hears the rows done now and then (may be empty).
ConvertedRows convertRows(const TableDefinition &table, const ImportSheet &sheet, const ImportLookups &lookups,
                          const std::atomic<bool> *cancelled = nullptr,
                          const std::function<void(int done)> &progress = {});

// The sentence shown after an import: "Imported 12 vehicles." and, when rows were skipped, how
// many and for which required fields; for delimited text, the encoding it was read in and how
// many characters could not be read. A trial run says "Would import 12 vehicles." instead.
QString importOutcome(const TableDefinition &table, int added, const ConvertedRows &rows,
                      const TextReading &reading = {}, bool trial = false);

// The converted rows' values (and the count of rows left unconverted) as new records of the table (new ids; numbers come from the table's counter
// when written). Throws UserError when the table would grow past the document limit, naming how
// many rows fit; a trial run asks it too, so it refuses what the import would.
RecordBatch importBatch(RecordStore &store, const TableDefinition &table, std::vector<Json> values,
                        std::size_t unconverted = 0);

// Adds the converted rows to the table as one change; throws importBatch's refusal before
// anything is written.
QCoro::Task<int> addImportedRows(RecordStore &store, const TableDefinition &table, std::vector<Json> values,
                                 std::size_t unconverted = 0);
