// Any bytes, as a .csv file and as delimited text: the reader either makes a well-formed sheet or
// refuses in one sentence; it never crashes, hangs, grows past the memory limit run.sh sets, or
// makes a sheet the import could not use.

#include "csv_reader.h"
#include "import_file.h"

#include <QSet>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void checkSheet(const ImportSheet &sheet) {
  check(!sheet.columnKeys.isEmpty());
  const QSet<QString> unique(sheet.columnKeys.begin(), sheet.columnKeys.end());
  check(unique.size() == sheet.columnKeys.size());
  for (const QString &key : sheet.columnKeys) check(!key.isEmpty());
  check(sheet.columnKeys.size() <= maxImportColumns);
  for (const QStringList &row : sheet.rows) {
    // Short rows stay short; all empty is fine: the row's content may lie beyond the header.
    check(row.size() <= sheet.columnKeys.size());
    check(row.isEmpty() || !row.back().isEmpty());
    for (const QString &cell : row) check(cell == cell.trimmed());
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  try {
    checkSheet(readImportFile(QStringLiteral("fuzz.csv"), bytes));
  } catch (const ImportError &e) {
    check(!e.message().isEmpty());
  }
  try {
    for (const QStringList &row : readDelimitedRows(bytes)) check(!row.isEmpty());
    const ImportSheet sheet = readDelimitedText(bytes);
    checkSheet(sheet);
    check(!sheet.reading.encoding.isEmpty() && sheet.reading.unreadable <= qsizetype(size));
  } catch (const ImportError &e) {
    check(!e.message().isEmpty());
  }
  return 0;
}
