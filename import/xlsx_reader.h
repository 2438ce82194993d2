#pragma once
// Excel workbooks (.xlsx, .xlsm): the first worksheet's rows, read defensively from the ZIP archive.

#include "import_sheet.h"

#include <QByteArray>

// Throws ImportError.
SheetRows readWorkbook(const QByteArray &bytes);
