#pragma once
// The workshop's dashboard tiles and attention lists, and its reports.

#include "schema.h"

#include <vector>

std::vector<DashboardTile> workshopTiles();
std::vector<DashboardAlert> workshopAlerts();
std::vector<ReportDefinition> workshopReports();

// Attention lists, in stored order.
std::vector<const Record *> lateJobs(const RecordData &data);
std::vector<const Record *> handedOverUnpaidJobs(const RecordData &data);

// Reports.
ReportResult salesReport(const RecordData &data);
ReportResult mechanicReport(const RecordData &data);
ReportResult serviceRemindersReport(const RecordData &data);
ReportResult partsUsedReport(const RecordData &data);
