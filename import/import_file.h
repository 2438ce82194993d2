#pragma once
// Any import file, by its name and first bytes: a workbook or delimited text.

#include "import_sheet.h"

#include <QByteArray>
#include <QString>

// Throws ImportError. Safe to run off the UI thread: it translates no text.
ImportSheet readImportFile(const QString &fileName, const QByteArray &bytes);
