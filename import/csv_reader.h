#pragma once
// Delimited text files (.csv, .tsv, .txt): decoding, delimiter detection and splitting.

#include "import_sheet.h"

#include <QByteArray>

// Throws ImportError.
ImportSheet readDelimitedText(const QByteArray &bytes);

// The rows as split, before buildSheet: decoded, the delimiter detected, blank rows left out,
// fields untrimmed. Throws ImportError only for too many rows.
SheetRows readDelimitedRows(const QByteArray &bytes);
