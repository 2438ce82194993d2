/*
 * Refuses empty and oversized input, then picks a reader by file name and leading bytes. Workbook
 * rows go through buildSheet here, while delimited text reaches it inside readDelimitedText, so
 * both paths return the same kind of sheet.
 */
#include "import_file.h"

#include "csv_reader.h"
#include "xlsx_reader.h"

namespace {

constexpr qsizetype maxBytes = 15 * 1024 * 1024;
constexpr std::size_t maxWorkbookRows = 200000;

} // namespace

ImportSheet readImportFile(const QString &fileName, const QByteArray &bytes) {
  if (bytes.isEmpty()) throw ImportError(UI_TEXT("The file is empty."));
  if (bytes.size() > maxBytes) throw ImportError(UI_TEXT("The file is larger than 15 MB."));
  const QString name = fileName.toLower();
  // A workbook saved under another name still starts like every ZIP archive.
  if (name.endsWith(QLatin1String(".xlsx")) || name.endsWith(QLatin1String(".xlsm")) ||
      (bytes.size() >= 5 && bytes.startsWith("PK"))) {
    SheetRows rows = readWorkbook(bytes);
    if (rows.size() > maxWorkbookRows) throw ImportError(UI_TEXT("The file has more than 200000 rows."));
    return buildSheet(std::move(rows));
  }
  // Tested after the signature, so an .xls name on bytes starting with PK is still read as a
  // workbook.
  if (name.endsWith(QLatin1String(".xls")))
    throw ImportError(UI_TEXT("Old .xls files are not supported. Save the file as .xlsx or .csv."));
  return readDelimitedText(bytes);
}
