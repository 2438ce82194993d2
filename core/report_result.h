#pragma once
// The plain table a report builds: headings, rows of cells, optional totals, money columns.

#include "cell.h"

#include <QStringList>

#include <optional>
#include <set>
#include <string>
#include <vector>

struct ReportResult {
  QStringList headings;
  std::vector<std::vector<Cell>> rows;
  std::optional<std::vector<Cell>> totalsRow;
  std::set<int> moneyColumns;
  // For a report whose rows are records (ReportDefinition::rowTable): each row's record id.
  std::vector<std::string> rowIds;
};
