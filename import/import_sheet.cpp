#include "import_sheet.h"

ImportSheet buildSheet(SheetRows) { throw ImportError(QStringLiteral("Not built yet.")); }
