#pragma once
// Printing a document: compose it with the letterhead and hand it to the print service.

#include "print_layout.h"
#include "print_service.h"

#include <qcoro/qcorotask.h>

// Title, a space, number; trimmed, so a document without a number prints as just its title.
QString printJobName(const PrintDocument &document);

// Lays the document out once; the job's PDF and its paint function show the same pages.
PrintJob printJob(const PrintDocument &document, const Letterhead &letterhead);

// Reads the letterhead from the settings now, then completes when the print service's dialog
// closes. Cancelling is not an error and nothing is reported afterwards.
QCoro::Task<void> printDocument(const RecordData &data, const PrintDocument &document, PrintService &service);
