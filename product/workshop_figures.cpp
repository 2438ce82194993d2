/*
 * Works out the money, date and status figures of job cards, vehicles and mechanics, and wraps
 * them as badges and computed columns. Stored sums and vehicle or mechanic facts come from the
 * JobIndex of the given data; labour, discount and commission are read from the record itself. A
 * balance passes through isOwing before it colours a cell or marks a job unpaid, so both follow
 * the same rounding. Column functions are handed the record and data at each call and keep
 * neither.
 */
#include "workshop_figures.h"

#include "translate.h"

#include "job_index.h"
#include "values.h"

#include <cmath>

namespace {

ComputedColumn column(const char *label, std::function<Cell(const Record &, const RecordData &)> compute,
                      bool showInList, bool isMoney) {
  ComputedColumn c;
  c.label = QString::fromUtf8(label);
  c.compute = std::move(compute);
  c.showInList = showInList;
  c.isMoney = isMoney;
  return c;
}

StatusBadge badge(const char *label, const QColor &colour) { return StatusBadge{QString::fromUtf8(label), colour}; }

} // namespace

const Record *referencedRecord(const RecordData &data, const Record &record, std::string_view key,
                               std::string_view table) {
  const Json *v = valueOf(record, key);
  // The type test must come first, because get_ref throws when the value is not a string. A
  // missing or non-text reference gives null, so callers must check the result.
  return v && v->is_string() ? data.findRecord(table, v->get_ref<const std::string &>()) : nullptr;
}

double partsTotal(const Record &job, const RecordData &data) { return JobIndex::of(data)->sumsOf(data, job).parts; }

// The discount is an amount, not a percentage, and nothing stops the total at zero: parts 300,
// labour 200 and discount 50 give 450, but discount 600 gives -100.
double jobTotal(const Record &job, const RecordData &data) {
  return partsTotal(job, data) + numericValue(job, "labour") - numericValue(job, "discount");
}

double amountPaid(const Record &job, const RecordData &data) { return JobIndex::of(data)->sumsOf(data, job).paid; }

double balanceDue(const Record &job, const RecordData &data) {
  // One lookup serves both parts and payments; the result equals jobTotal less amountPaid.
  const JobSums sums = JobIndex::of(data)->sumsOf(data, job);
  return sums.parts + numericValue(job, "labour") - numericValue(job, "discount") - sums.paid;
}

bool isOwing(double balance, int decimals) {
  // Written as a negation so that NaN, which fails every comparison, also counts as not owing.
  if (!(balance > 0)) return false;
  // Counts in the smallest unit shown: hundredths with two decimals, whole units otherwise. Clear
  // cases are settled without formatting: 4e-16 is far below 0.25, 1.00 is at least 1, while 0.40
  // without decimals goes on to the text comparison.
  const double scaled = decimals == 2 ? balance * 100 : balance;
  if (scaled >= 1) return true;
  if (scaled < 0.25) return false;
  // Near the half of the last place shown, the display's own rounding decides.
  return formatAmount(balance, decimals) != formatAmount(0, decimals);
}

bool isOwing(double balance, const RecordData &data) { return isOwing(balance, moneyFormatOf(data).decimals); }

bool hasStatus(const Record &job, const char *status) { return valueIs(job, "status", status); }

// The comparison is exact, so a status spelt differently, such as "cancelled" in lower case,
// leaves the job open.
bool isOpenJob(const Record &job) {
  return !hasStatus(job, JobStatus::handedOver) && !hasStatus(job, JobStatus::cancelled);
}

bool isRecentDate(const std::optional<QDate> &date, const QDate &today) {
  // The first comparison keeps out future dates, whose negative distance would pass the second. On
  // 30 June, 1 June is 29 days back and counts; 31 May is 30 back and does not.
  return date && *date <= today && wholeDays(*date, today) < 30;
}

bool isRecent(const Record &record, const QDate &today) { return isRecentDate(dateValue(record, "date"), today); }

bool isRecent(const Record &record) { return isRecent(record, today()); }

std::optional<QDate> latestNextService(const Record &vehicle, const RecordData &data) {
  return JobIndex::of(data)->vehicleOf(data, vehicle).latestNextService;
}

qint64 vehicleVisits(const Record &vehicle, const RecordData &data) {
  return JobIndex::of(data)->vehicleOf(data, vehicle).visits;
}

double lifetimeSpend(const Record &vehicle, const RecordData &data) {
  return JobIndex::of(data)->vehicleOf(data, vehicle).lifetimeSpend;
}

qint64 openJobsOf(const Record &mechanic, const RecordData &data) {
  return JobIndex::of(data)->mechanicOf(data, mechanic).openJobs;
}

double recentLabourOf(const Record &mechanic, const RecordData &data, const QDate &today) {
  // The positions listed for a mechanic point into this index's own jobs(), so both must be read
  // from the same index.
  const auto index = JobIndex::of(data);
  double labour = 0;
  for (std::size_t position : index->mechanicOf(data, mechanic).jobs) {
    const JobFacts &job = index->jobs()[position];
    if (isRecentDate(job.date, today)) labour += job.labour;
  }
  return labour;
}

double recentCommissionOf(const Record &mechanic, const RecordData &data, const QDate &today) {
  // Commission is a percentage of labour alone: 20000 at 10 gives 2000.
  return recentLabourOf(mechanic, data, today) * numericValue(mechanic, "commission") / 100;
}

std::optional<StatusBadge> jobStatusBadge(const Record &job, const RecordData &data) {
  using namespace JobStatus;
  using namespace WorkshopColour;
  if (hasStatus(job, readyForPickup)) return badge(readyForPickup, green);
  if (hasStatus(job, waitingForParts)) return badge(waitingForParts, orange);
  if (hasStatus(job, inProgress)) return badge(inProgress, blue);
  if (hasStatus(job, handedOver))
    return isOwing(balanceDue(job, data), data) ? StatusBadge{UI_TEXT("Handed over, unpaid"), red} : badge(handedOver, grey);
  if (hasStatus(job, cancelled)) return badge(cancelled, grey);
  // Reached by any status not matched above, so every job card gets a badge.
  return badge(checkedIn, purple);
}

std::optional<StatusBadge> vehicleServiceBadge(const Record &vehicle, const RecordData &data) {
  const auto due = latestNextService(vehicle, data);
  if (!due) return std::nullopt;
  const qint64 days = wholeDays(today(), *due);
  if (days < 0) return StatusBadge{UI_TEXT("Service overdue"), WorkshopColour::red};
  // Due today (0) through 14 days ahead is "due soon"; -1 is already overdue and 15 shows no
  // badge. Reminders reach further, to 30 days.
  if (days <= 14) return StatusBadge{UI_TEXT("Service due soon"), WorkshopColour::orange};
  return std::nullopt;
}

std::vector<ComputedColumn> jobColumns() {
  std::vector<ComputedColumn> columns{
      column(
          "Parts", [](const Record &r, const RecordData &d) -> Cell { return partsTotal(r, d); }, false, true),
      column(
          "Total", [](const Record &r, const RecordData &d) -> Cell { return jobTotal(r, d); }, true, true),
      column(
          "Paid", [](const Record &r, const RecordData &d) -> Cell { return amountPaid(r, d); }, false, true),
      column(
          "Balance", [](const Record &r, const RecordData &d) -> Cell { return balanceDue(r, d); }, true, true),
  };
  // back() is the Balance column, so it must stay last in the list or another column takes this
  // colour. Overpaid and settled balances show green.
  columns.back().colour = [](const Record &r, const RecordData &d) {
    return isOwing(balanceDue(r, d), d) ? WorkshopColour::red : WorkshopColour::green;
  };
  return columns;
}

std::vector<ComputedColumn> vehicleColumns() {
  return {
      column(
          "Visits", [](const Record &r, const RecordData &d) -> Cell { return vehicleVisits(r, d); }, true, false),
      column(
          "Lifetime spend", [](const Record &r, const RecordData &d) -> Cell { return lifetimeSpend(r, d); }, false,
          true),
      column(
          "Next service",
          [](const Record &r, const RecordData &d) -> Cell {
            // The cell holds the date itself, and text only when there is none.
            if (auto next = latestNextService(r, d)) return *next;
            return QStringLiteral("—");
          },
          false, false),
  };
}

// today() is called inside the functions, so the 30-day window moves on with the date even if the
// columns are kept.
std::vector<ComputedColumn> mechanicColumns() {
  return {
      column(
          "Open jobs", [](const Record &r, const RecordData &d) -> Cell { return openJobsOf(r, d); }, true, false),
      column(
          "Labour last 30 days",
          [](const Record &r, const RecordData &d) -> Cell { return recentLabourOf(r, d, today()); }, false, true),
      column(
          "Commission last 30 days",
          [](const Record &r, const RecordData &d) -> Cell { return recentCommissionOf(r, d, today()); }, false, true),
  };
}

std::vector<ComputedColumn> partColumns() {
  return {
      column(
          "Amount",
          [](const Record &r, const RecordData &) -> Cell { return numericValue(r, "qty") * numericValue(r, "price"); },
          true, true),
  };
}
