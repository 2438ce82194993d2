#include "import_file.h"

ImportSheet readImportFile(const QString &, const QByteArray &) { throw ImportError(QStringLiteral("Not built yet.")); }
