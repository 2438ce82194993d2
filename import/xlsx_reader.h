#pragma once
// Excel workbooks (.xlsx, .xlsm): the first worksheet's rows, read defensively from the ZIP archive
// as its parts are inflated.

#include "import_sheet.h"

#include <QByteArray>

// Throws ImportError.
SheetRows readWorkbook(const QByteArray &bytes);
