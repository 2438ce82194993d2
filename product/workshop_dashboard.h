#pragma once
// The workshop's dashboard tiles, chart and attention lists, and its reports.

#include "schema.h"

#include <vector>

std::vector<DashboardTile> workshopTiles();
std::vector<DashboardAlert> workshopAlerts();
DashboardChart workshopChart();
std::vector<ReportDefinition> workshopReports();

// Weeks in the chart, the current one last.
inline constexpr int chartWeeks = 12;
// For each of the last chartWeeks weeks (Monday to Sunday, whatever the locale's first day), the
// job totals billed in it and the payments collected in it, counted as the tiles count them.
ChartData billedAndCollected(const RecordData &data, const QDate &today);

// What the tiles and attention lists open, in stored order.
std::vector<const Record *> openJobs(const RecordData &data);
std::vector<const Record *> owingJobs(const RecordData &data);  // not cancelled, balance owed
std::vector<const Record *> recentPayments(const RecordData &data);
std::vector<const Record *> lateJobs(const RecordData &data);
std::vector<const Record *> handedOverUnpaidJobs(const RecordData &data);

// Reports.
ReportResult salesReport(const RecordData &data);
ReportResult mechanicReport(const RecordData &data);
ReportResult serviceRemindersReport(const RecordData &data);
ReportResult partsUsedReport(const RecordData &data);
