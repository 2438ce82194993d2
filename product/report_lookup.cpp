/*
 * Tries the text as a position first, then as a title.
 */
#include "report_lookup.h"

const ReportDefinition *findReport(const ProductDefinition &product, const QString &positionOrTitle) {
  bool isNumber = false;
  const qlonglong position = positionOrTitle.toLongLong(&isNumber);
  if (isNumber && position >= 1 && position <= qlonglong(product.reports.size()))
    return &product.reports[std::size_t(position - 1)];
  // A number outside the list lands here too, so a title such as "2024" can still match.
  for (const auto &report : product.reports)
    if (report.title == positionOrTitle) return &report;
  return nullptr;
}
