#include "csv_reader.h"

ImportSheet readDelimitedText(const QByteArray &) { throw ImportError(QStringLiteral("Not built yet.")); }
