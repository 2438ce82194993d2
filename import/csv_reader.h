#pragma once
// Delimited text files (.csv, .tsv, .txt): decoding, delimiter detection and splitting.

#include "import_sheet.h"

#include <QByteArray>

// Throws ImportError.
ImportSheet readDelimitedText(const QByteArray &bytes);
