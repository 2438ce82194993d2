#include "xlsx_reader.h"

SheetRows readWorkbook(const QByteArray &) { throw ImportError(QStringLiteral("Not built yet.")); }
