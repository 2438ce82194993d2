/*
 * Computes the figures on the dashboard and in the reports from the shared JobIndex, going back to
 * the stored records for texts such as names and titles. Index entries and stored records are
 * matched by position, so both must come from the same state of the data. The small predicates at
 * the top are shared between a tile and the list it opens, which keeps a figure and its rows in
 * agreement. The functions near the end of each group only bundle these computations with their
 * labels for the product definition.
 */
#include "workshop_dashboard.h"

#include "job_index.h"
#include "values.h"
#include "workshop_figures.h"
#include "workshop_reminders.h"

#include "translate.h"

#include <algorithm>
#include <unordered_map>

namespace {

QString count(qint64 n) { return QString::number(n); }

DashboardTile tile(const char *label, std::function<QString(const RecordData &, const MoneyFormat &)> value,
                   std::optional<QColor> colour, DashboardTarget opens) {
  return DashboardTile{QString::fromUtf8(label), std::move(value), colour, std::move(opens)};
}

// rowTable stays empty unless the rows stand for records of one table; such a report must also
// fill rowIds.
ReportDefinition report(const char *title, const char *description,
                        std::function<ReportResult(const RecordData &)> build, std::string rowTable = {}) {
  return ReportDefinition{QString::fromUtf8(title), QString::fromUtf8(description), std::move(build), std::move(rowTable)};
}

QStringList headings(std::initializer_list<const char *> texts) {
  QStringList out;
  for (const char *t : texts) out << QString::fromUtf8(t);
  return out;
}

// The stored job cards whose facts pass the test, in stored order.
std::vector<const Record *> jobsWhere(const RecordData &data, const std::function<bool(const JobFacts &)> &test) {
  // Facts and records share one position, so entry i of the index describes jobs[i]. The returned
  // pointers lead into the data's own storage and are good only until the job cards change.
  const auto index = JobIndex::of(data);
  const auto &jobs = data.allRecords("jobs");
  std::vector<const Record *> rows;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (test(index->jobs()[i])) rows.push_back(&jobs[i]);
  return rows;
}

// What counts as billed, on which day, for the tiles and the chart alike: a job card that is not
// cancelled, on its date.
std::optional<QDate> billedOn(const JobFacts &j) {
  // The nullopt arm becomes an empty MaybeDate and the result is then converted, so a cancelled
  // job card and one without a date both come out as no date.
  return j.state == JobState::Cancelled ? std::nullopt : j.date;
}

// A job card the "Unpaid balances" tile counts and its list shows.
bool owes(const JobFacts &j, int decimals) { return j.state != JobState::Cancelled && isOwing(j.balance(), decimals); }

} // namespace

std::vector<const Record *> openJobs(const RecordData &data) {
  return jobsWhere(data, [](const JobFacts &j) { return j.isOpen(); });
}

std::vector<const Record *> owingJobs(const RecordData &data) {
  // Read once, outside the test that runs for each job card.
  const int decimals = moneyFormatOf(data).decimals;
  return jobsWhere(data, [&](const JobFacts &j) { return owes(j, decimals); });
}

std::vector<const Record *> recentPayments(const RecordData &data) {
  const QDate now = today();
  const auto index = JobIndex::of(data);
  const auto &payments = data.allRecords("payments");
  std::vector<const Record *> rows;
  // Uses the same date test as the "Collected last 30 days" tile, so the list it opens holds the
  // payments behind that sum.
  for (std::size_t i = 0; i < payments.size(); ++i)
    if (isRecentDate(index->payments()[i].date, now)) rows.push_back(&payments[i]);
  return rows;
}

std::vector<const Record *> lateJobs(const RecordData &data) {
  const QDate now = today();
  return jobsWhere(data, [&](const JobFacts &j) {
    // The comparison is strict: a car promised for today is not late until tomorrow. A car that is
    // ready for pickup is not late either, however old its promise.
    return j.isOpen() && j.state != JobState::ReadyForPickup && j.promised && *j.promised < now;
  });
}

std::vector<const Record *> handedOverUnpaidJobs(const RecordData &data) {
  const int decimals = moneyFormatOf(data).decimals;
  // Narrower than owes, which accepts open job cards too, so the rows of this alert are also found
  // in the unpaid list.
  return jobsWhere(data, [&](const JobFacts &j) { return j.state == JobState::HandedOver && isOwing(j.balance(), decimals); });
}

std::vector<DashboardTile> workshopTiles() {
  return {
      tile(
          "Cars in the workshop",
          [](const RecordData &data, const MoneyFormat &) {
            const auto &jobs = JobIndex::of(data)->jobs();
            return count(std::count_if(jobs.begin(), jobs.end(), [](const JobFacts &j) { return j.isOpen(); }));
          },
          WorkshopColour::blue, DashboardTarget::exactly(openJobs, UI_TEXT("No car is in the workshop."))),
      tile(
          "Ready for pickup",
          [](const RecordData &data, const MoneyFormat &) {
            const auto &jobs = JobIndex::of(data)->jobs();
            return count(std::count_if(jobs.begin(), jobs.end(),
                                       [](const JobFacts &j) { return j.state == JobState::ReadyForPickup; }));
          },
          WorkshopColour::green, DashboardTarget::list("jobs", UI_TEXT("Ready for pickup"))),
      tile(
          "Billed last 30 days",
          [](const RecordData &data, const MoneyFormat &money) {
            // Taken once so that the whole sum is measured against the same day, even if midnight
            // passes meanwhile.
            const QDate now = today();
            double billed = 0;
            for (const JobFacts &j : JobIndex::of(data)->jobs())
              if (isRecentDate(billedOn(j), now)) billed += j.total();
            return money.formatMoney(billed);
          },
          std::nullopt, DashboardTarget::ofReport(UI_TEXT("Workshop sales last 30 days"))),
      tile(
          "Collected last 30 days",
          [](const RecordData &data, const MoneyFormat &money) {
            // Counts money by the day it was paid, whatever the date or status of its job card, so
            // this figure can exceed the billed one when old bills are settled.
            const QDate now = today();
            double collected = 0;
            for (const PaymentFacts &p : JobIndex::of(data)->payments())
              if (isRecentDate(p.date, now)) collected += p.amount;
            return money.formatMoney(collected);
          },
          std::nullopt, DashboardTarget::exactly(recentPayments, UI_TEXT("No payment in the last 30 days."))),
      tile(
          "Unpaid balances",
          [](const RecordData &data, const MoneyFormat &money) {
            double unpaid = 0;
            // The full balance is added, but only for job cards that pass owes, the test behind
            // the list this tile opens.
            for (const JobFacts &j : JobIndex::of(data)->jobs())
              if (owes(j, money.decimals)) unpaid += j.balance();
            return money.formatMoney(unpaid);
          },
          WorkshopColour::red, DashboardTarget::exactly(owingJobs, UI_TEXT("Nothing is owed."))),
  };
}

std::vector<DashboardAlert> workshopAlerts() {
  // Neither is one status of the job-card list's filter, so "and N more" opens exactly their rows.
  return {
      DashboardAlert{UI_TEXT("Late: past promised delivery"),
                     UI_TEXT("No job is past its promised date."), lateJobs, std::nullopt},
      DashboardAlert{UI_TEXT("Handed over but unpaid"), UI_TEXT("Every car handed over is paid for."),
                     handedOverUnpaidJobs, std::nullopt},
  };
}

// The last week is the current one and may be incomplete. The day is a parameter, so the result
// depends on the arguments alone; inside, it hides the function of the same name.
ChartData billedAndCollected(const RecordData &data, const QDate &today) {
  // Goes back to this week's Monday and then chartWeeks - 1 whole weeks. With 12 weeks and a
  // Wednesday (day 3) that is 1 - 3 - 77 = -79 days, which is again a Monday.
  const QDate firstDay = today.addDays(1 - today.dayOfWeek() - 7 * (chartWeeks - 1));
  ChartData chart;
  // Periods run from Monday to Sunday without gaps, which the division by 7 below relies on. Both
  // series start at zero, so a week without entries still has its place in the chart.
  for (int week = 0; week < chartWeeks; ++week)
    chart.periods.push_back({firstDay.addDays(7 * week), firstDay.addDays(7 * week + 6), {0, 0}});
  // Nothing dated after today, as the tiles count.
  auto add = [&](const std::optional<QDate> &date, std::size_t series, double amount) {
    // Dates before the first Monday must be turned away here, as they would give an index outside
    // the periods.
    if (!date || *date < firstDay || *date > today) return;
    // Whole-number division finds the week: 13 days after the first Monday gives 1, the second
    // week, and day 79 gives 11, the last of twelve.
    chart.periods[std::size_t(firstDay.daysTo(*date) / 7)].values[series] += amount;
  };
  const auto index = JobIndex::of(data);
  // Series 0 is billed and series 1 collected, in the order of the two names in workshopChart.
  for (const JobFacts &j : index->jobs()) add(billedOn(j), 0, j.total());
  for (const PaymentFacts &p : index->payments()) add(p.date, 1, p.amount);
  return chart;
}

DashboardChart workshopChart() {
  return DashboardChart{UI_TEXT("Billed and collected, last 12 weeks"),
                        {UI_TEXT("Billed"), UI_TEXT("Collected")}, UI_TEXT("This week"),
                        billedAndCollected};
}

ReportResult salesReport(const RecordData &data) {
  const QDate now = today();
  const auto index = JobIndex::of(data);
  const auto &jobs = data.allRecords("jobs");
  // Dates compare as their stored texts; equal dates keep their stored order.
  std::vector<std::pair<QString, std::size_t>> order;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const JobFacts &j = index->jobs()[i];
    // The same conditions as billedOn with the tile's date test, so the Total column adds up to
    // "Billed last 30 days". The position is kept with the text because facts and record are both
    // looked up again after sorting.
    if (isRecentDate(j.date, now) && j.state != JobState::Cancelled) order.emplace_back(textValue(jobs[i], "date"), i);
  }
  // The greater text comes first, which for year-month-day texts means the newest day. The stable
  // sort is what keeps equal dates in stored order.
  std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first > b.first; });

  ReportResult result;
  result.headings = headings({"Date", "Job", "Vehicle", "Parts", "Labour", "Total", "Balance"});
  // Zero-based column numbers, here Parts to Balance; they must shift along when a heading is
  // added before them.
  result.moneyColumns = {3, 4, 5, 6};
  double parts = 0, labour = 0, total = 0, balance = 0;
  for (const auto &[dateText, i] : order) {
    const Record &job = jobs[i];
    const JobFacts &j = index->jobs()[i];
    const Record *vehicle = referencedRecord(data, job, "vehicle", "vehicles");
    std::vector<Cell> row;
    row.reserve(7);
    row.emplace_back(*j.date);
    row.emplace_back(textValue(job, "number"));
    // A job card whose vehicle is not found still gets its row, with an empty registration.
    row.emplace_back(vehicle ? textValue(*vehicle, "reg") : QString());
    row.emplace_back(j.sums.parts);
    row.emplace_back(j.labour);
    // The discount has no column of its own: parts 3000, labour 1500 and discount 200 give a total
    // of 4300, and 4000 paid leaves a balance of 300.
    row.emplace_back(j.total());
    row.emplace_back(j.balance());
    result.rows.push_back(std::move(row));
    parts += j.sums.parts;
    labour += j.labour;
    total += j.total();
    balance += j.balance();
  }
  // The two empty texts fill the Job and Vehicle columns so that the sums stand under their
  // headings.
  result.totalsRow = std::vector<Cell>{UI_TEXT("Total"), QString(), QString(), parts, labour, total, balance};
  return result;
}

ReportResult mechanicReport(const RecordData &data) {
  const QDate now = today();
  const auto index = JobIndex::of(data);
  ReportResult result;
  result.headings = headings({"Mechanic", "Jobs", "Labour", "Commission"});
  result.moneyColumns = {2, 3};
  // Walks the mechanics and not the job cards, so a mechanic without recent jobs still gets a row
  // with zeros.
  for (const auto &mechanic : data.allRecords("mechanics")) {
    qint64 count = 0;
    double labour = 0;
    // The index has already grouped the job cards by mechanic, as positions, so the full list is
    // not searched again for each one.
    for (std::size_t position : index->mechanicOf(data, mechanic).jobs) {
      const JobFacts &j = index->jobs()[position];
      if (!isRecentDate(j.date, now)) continue;
      ++count;
      labour += j.labour;
    }
    // Commission is a percentage of labour: 20000 at 10 percent gives 2000.
    result.rows.push_back(
        {textValue(mechanic, "name"), count, labour, labour * numericValue(mechanic, "commission") / 100});
  }
  return result;
}

ReportResult serviceRemindersReport(const RecordData &data) {
  ReportResult result;
  result.headings = headings({"Vehicle", "Model", "Owner", "Phone", "Due on", "Days left", "Reminder sent on"});
  for (const auto &d : dueServices(data, today())) {
    const Record &v = *d.vehicle;
    const auto sent = dateValue(v, reminderSentField);
    // A vehicle that was never reminded gets an empty cell, which keeps the row at seven columns.
    result.rows.push_back({textValue(v, "reg"), textValue(v, "model"), textValue(v, "owner"), textValue(v, "phone"),
                           d.date, d.days, sent ? Cell(*sent) : Cell()});
    // Must be added in step with rows: the id at a position names the vehicle of the row there, in
    // the table the report is registered with.
    result.rowIds.push_back(v.id);
  }
  return result;
}

ReportResult partsUsedReport(const RecordData &data) {
  const QDate now = today();
  struct Group {
    QString item;
    double quantity = 0;
    double value = 0;
  };
  std::vector<Group> groups;
  // Maps an item's text to its place in groups. Places stay right when the vector grows and moves
  // its elements, where pointers would not.
  std::unordered_map<std::string, std::size_t> groupOf;
  const auto index = JobIndex::of(data);
  const auto &parts = data.allRecords("parts");
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const PartFacts &p = index->parts()[i];
    // A part has no date of its own, so its job card's date decides. Parts without a stored job
    // card are skipped, and this has to be checked before the position is used.
    if (!p.job || !isRecentDate(index->jobs()[*p.job].date, now)) continue;
    const Json *itemValue = valueOf(parts[i], "item");
    // Parts without an item are gathered under the empty text. Texts must match exactly, so a
    // different spelling makes a group of its own.
    const std::string item = itemValue ? jsonAsText(*itemValue) : std::string();
    // The size before the push is the place the new group will take. With "Oil filter", "Brake
    // pad", "Oil filter" the first two get 0 and 1, and the third finds 0 and adds nothing.
    auto [it, added] = groupOf.try_emplace(item, groups.size());
    if (added) groups.push_back({QString::fromStdString(item)});
    Group &g = groups[it->second];
    g.quantity += p.qty;
    // Each part counts at its own price: 4 at 250 and 1 at 300 make a value of 1300 for a quantity
    // of 5.
    g.value += p.qty * p.price;
  }
  // Highest value first; groups of equal value stay in the order in which their items first
  // appeared.
  std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) { return a.value > b.value; });

  ReportResult result;
  result.headings = headings({"Part", "Quantity", "Value"});
  result.moneyColumns = {2};
  for (const auto &g : groups) result.rows.push_back({g.item, g.quantity, g.value});
  return result;
}

// The "Billed last 30 days" tile opens the sales report by its title, so the two texts must stay
// the same. The service reminders name "vehicles" because their row ids are vehicle ids.
std::vector<ReportDefinition> workshopReports() {
  return {
      report("Workshop sales last 30 days", "Every job card with parts, labour, total and balance.", salesReport),
      report("Mechanic performance last 30 days", "Jobs, labour billed and commission for every mechanic.",
             mechanicReport),
      report("Service reminders", "Vehicles whose next service is due in the next 30 days or overdue.",
             serviceRemindersReport, "vehicles"),
      report("Parts used last 30 days", "Parts fitted, by quantity and value.", partsUsedReport),
  };
}
