#pragma once
// The workshop's figures: job totals, payments and balances, recency, the vehicle and mechanic
// figures, the status badges and the computed columns of the tables. Tiles, reports, actions and
// the invoice rest on the same calculations.

#include "record_data.h"
#include "schema.h"

#include <QColor>
#include <QDate>

#include <optional>
#include <vector>

namespace WorkshopColour {
inline const QColor blue = QColor::fromRgb(0x21, 0x96, 0xF3);
inline const QColor green = QColor::fromRgb(0x4C, 0xAF, 0x50);
inline const QColor red = QColor::fromRgb(0xF4, 0x43, 0x36);
inline const QColor orange = QColor::fromRgb(0xFF, 0x98, 0x00);
inline const QColor grey = QColor::fromRgb(0x9E, 0x9E, 0x9E);
inline const QColor purple = QColor::fromRgb(0x9C, 0x27, 0xB0);
} // namespace WorkshopColour

namespace JobStatus {
inline constexpr const char *checkedIn = "Checked in";
inline constexpr const char *inProgress = "In progress";
inline constexpr const char *waitingForParts = "Waiting for parts";
inline constexpr const char *readyForPickup = "Ready for pickup";
inline constexpr const char *handedOver = "Handed over";
inline constexpr const char *cancelled = "Cancelled";
} // namespace JobStatus

// The record of `table` that the reference under `key` names (by exact id), or none.
const Record *referencedRecord(const RecordData &data, const Record &record, std::string_view key,
                               std::string_view table);

// Shared calculations on a job card.
double partsTotal(const Record &job, const RecordData &data);
double jobTotal(const Record &job, const RecordData &data);
double amountPaid(const Record &job, const RecordData &data);
double balanceDue(const Record &job, const RecordData &data); // negative when overpaid
// Something is owed: the balance shows as more than zero with the decimals the amounts are shown
// with, so badge, colour, action, alert and tile agree with the amount on screen (a balance of 0.40
// shown as Rs 0 is paid). Sums of fractional amounts leave residues such as 4e-16 on a settled job
// card, which must not read as unpaid either.
bool isOwing(double balance, int decimals);
bool isOwing(double balance, const RecordData &data);
bool isOpenJob(const Record &job);
bool hasStatus(const Record &job, const char *status); // exact text comparison
// The record's "date" lies within the 30 days from 29 days ago to today.
bool isRecent(const Record &record);
bool isRecent(const Record &record, const QDate &today);
bool isRecentDate(const std::optional<QDate> &date, const QDate &today);

// Vehicle and mechanic figures.
std::optional<QDate> latestNextService(const Record &vehicle, const RecordData &data);
qint64 vehicleVisits(const Record &vehicle, const RecordData &data);
double lifetimeSpend(const Record &vehicle, const RecordData &data);
qint64 openJobsOf(const Record &mechanic, const RecordData &data);
double recentLabourOf(const Record &mechanic, const RecordData &data, const QDate &today);
double recentCommissionOf(const Record &mechanic, const RecordData &data, const QDate &today);

std::optional<StatusBadge> jobStatusBadge(const Record &job, const RecordData &data);
std::optional<StatusBadge> vehicleServiceBadge(const Record &vehicle, const RecordData &data);

// Computed columns of each table, in their order.
std::vector<ComputedColumn> jobColumns();
std::vector<ComputedColumn> vehicleColumns();
std::vector<ComputedColumn> mechanicColumns();
std::vector<ComputedColumn> partColumns();
