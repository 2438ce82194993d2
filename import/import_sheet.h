#pragma once
// What any import file is read into: the header's column keys and one map per data row, and the
// one kind of failure every reader raises.

#include "user_error.h"

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

// A failure of reading or importing a file. Readers run on worker threads, so the sentence is
// translated only where it is shown (message()).
class ImportError : public UserError {
public:
  using UserError::UserError;
};

// The sentence every reader refuses a file wider than maxImportColumns with.
inline QString tooManyImportColumns() { return UI_TEXT("The file has more than 1,000 columns."); }

// Rows as read: each a list of cell texts, untrimmed.
using SheetRows = std::vector<QStringList>;

// Limits every reader keeps, so no file within the size limit can take the machine down. A table
// has a few dozen fields at most, and a row padded to a header of millions of columns was what
// did. Cells: 200,000 rows of 20 columns; about 56 bytes each when short, so the rows of any file
// stay under a quarter of a gigabyte. Characters: more than a 15 MB file of delimited text can
// hold, so only cells that share one text many times (a workbook's shared strings) reach it,
// which the import would otherwise copy once per cell.
inline constexpr qsizetype maxImportColumns = 1000;
inline constexpr qsizetype maxImportCells = 4000000;
inline constexpr qint64 maxImportCharacters = 16000000;
ImportError tooManyColumns();
ImportError tooManyCells();
ImportError tooMuchText();

// How a delimited file's bytes became text, for the outcome of its import.
struct TextReading {
  QString encoding;         // "UTF-8", "Windows-1252"; empty for a workbook
  qsizetype unreadable = 0; // bytes that stood for no character, each read as U+FFFD
};

struct ImportSheet {
  QStringList columnKeys;            // normalised, unique, in column order
  // Per data row, the trimmed texts in key order, up to the row's last cell that is not empty:
  // a missing cell is an empty text, so a short row costs nothing for a wide header.
  std::vector<QStringList> rows;
  TextReading reading;
};

// The header row turned into keys and every later row into trimmed texts; throws ImportError.
// Content beyond maxImportColumns is refused; blank cells there are dropped. The texts of the
// header's columns may hold maxImportCharacters in all.
ImportSheet buildSheet(SheetRows rows);
