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

// The most columns a file may have; every reader refuses a wider one with this sentence.
inline constexpr int maxImportColumns = 1000;
inline QString tooManyImportColumns() { return UI_TEXT("The file has more than 1,000 columns."); }

// Rows as read: each a list of cell texts, untrimmed.
using SheetRows = std::vector<QStringList>;

struct ImportSheet {
  QStringList columnKeys;            // normalised, unique, in column order
  std::vector<QStringList> rows;     // per data row, one trimmed text per column key, in key order
};

// The header row turned into keys and every later row into trimmed texts; throws ImportError.
ImportSheet buildSheet(SheetRows rows);
