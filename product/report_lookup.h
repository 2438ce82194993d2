#pragma once
// Finding a report the way a user names it: by its 1-based position in the list or by its exact
// title.

#include "schema.h"

#include <QString>

// None when the text is neither a position within the list nor the title of a report.
const ReportDefinition *findReport(const ProductDefinition &product, const QString &positionOrTitle);
