// Any bytes as a workbook: the reader either gives rows the sheet building can take or refuses in
// one sentence; it never crashes, hangs, or reads past the limits it sets itself.

#include "xlsx_reader.h"

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
  try {
    const SheetRows rows = readWorkbook(bytes);
    check(rows.size() <= 200000);
    for (const QStringList &row : rows) {
      check(!row.isEmpty() && row.size() <= maxImportColumns);
      bool blank = true;
      for (const QString &cell : row) blank = blank && cell.trimmed().isEmpty();
      check(!blank);
    }
  } catch (const ImportError &e) {
    check(!e.message().isEmpty());
  }
  return 0;
}
