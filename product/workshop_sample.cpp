/*
 * Fills a RecordData with a small workshop whose dates are counted from today. The records are
 * added in the order of their references: mechanics and vehicles first, with their new ids kept by
 * position, then each job, then the parts and payment that carry the job's id. The constant tables
 * hold the raw values, and seedWorkshopSample turns them into Json records.
 */
#include "workshop_sample.h"

#include "record_data.h"
#include "values.h"
#include "workshop_figures.h"

#include <optional>
#include <vector>

namespace {

struct SampleMechanic {
  const char *name;
  const char *phone;
  const char *skill;
  double commission;
};

struct SampleVehicle {
  const char *reg;
  const char *model;
  double year;
  const char *owner;
};

struct SamplePart {
  const char *item;
  double qty;
  double price;
};

struct SampleJob {
  // Index into the vehicles table. It also decides the mechanic, the odometer reading and which
  // job is left partly paid.
  int vehicle;
  int daysAgo;
  const char *status;
  const char *complaint;
  const char *work;
  double labour;
  std::vector<SamplePart> parts;
  // Counted from today, not from the day the job came in; a negative number is a service already
  // overdue, and an empty one leaves the field out.
  std::optional<int> nextServiceInDays;
};

// Fictitious people and numbers.
const SampleMechanic mechanics[] = {
    {"Nadeem Akhtar", "+92 300 5550142", "Engine", 20},
    {"Faisal Rana", "+92 333 5550187", "Electrical", 15},
    {"Joseph Otieno", "+254 712 555031", "General", 15},
};

// Two digits are appended per vehicle, 10 to 14 for the five vehicles, so the numbers differ and
// have the same length.
const char *const ownerPhonePrefix = "+92 321 55501";

const SampleVehicle vehicles[] = {
    {"LEA-4512", "Toyota Corolla GLi", 2017, "Hamza Farooqi"}, {"ICT-901", "Honda Civic", 2020, "Mariam Saleemi"},
    {"KHI-7781", "Suzuki Cultus", 2019, "Usman Tariqi"},       {"LHR-2210", "Toyota Hilux", 2018, "Shan Traders"},
    {"RIM-338", "Honda City", 2016, "Rabia Khalidi"},
};

} // namespace

void seedWorkshopSample(RecordData &data) {
  // Read once, so that all dates of the set rest on the same day even if midnight passes
  // meanwhile.
  const QDate now = today();
  auto iso = [](const QDate &d) { return isoDate(d).toStdString(); };

  std::vector<std::string> mechanicIds;
  for (const auto &m : mechanics) {
    Json values = Json::object();
    values["name"] = m.name;
    values["phone"] = m.phone;
    values["skill"] = m.skill;
    values["commission"] = m.commission;
    mechanicIds.push_back(data.addRecord("mechanics", values, false).id);
  }

  std::vector<std::string> vehicleIds;
  for (std::size_t i = 0; i < std::size(vehicles); ++i) {
    const auto &v = vehicles[i];
    Json values = Json::object();
    values["reg"] = v.reg;
    values["model"] = v.model;
    values["year"] = v.year;
    values["owner"] = v.owner;
    values["phone"] = ownerPhonePrefix + std::to_string(i + 10);
    values["chassis"] = "";
    vehicleIds.push_back(data.addRecord("vehicles", values, false).id);
  }

  // Each job came in at most 25 days ago and so lies within the 30 days that isRecent counts.
  // Vehicle 0 appears twice, which gives it more than one visit.
  const std::vector<SampleJob> jobs = {
      {0,
       25,
       JobStatus::handedOver,
       "Periodic service",
       "Oil, filter and inspection",
       2500,
       {{"Engine oil 4L", 1, 9800}, {"Oil filter", 1, 1200}},
       200},
      {1,
       18,
       JobStatus::handedOver,
       "AC not cooling",
       "AC gas refill and condenser clean",
       4500,
       {{"AC gas", 1, 6500}},
       -10},
      {2,
       9,
       JobStatus::handedOver,
       "Brake noise",
       "Front brake pads replaced",
       1800,
       {{"Brake pads (front)", 1, 5400}},
       120},
      {3,
       4,
       JobStatus::waitingForParts,
       "Clutch slipping",
       "Clutch plate and pressure plate",
       6000,
       {{"Clutch kit", 1, 28500}},
       std::nullopt},
      {4,
       2,
       JobStatus::inProgress,
       "Battery drains overnight",
       "Electrical fault finding",
       3000,
       {{"Battery 55Ah", 1, 21000}},
       std::nullopt},
      {0, 1, JobStatus::readyForPickup, "Wheel alignment", "Alignment and balancing", 2200, {}, std::nullopt},
  };

  for (const auto &j : jobs) {
    const QDate received = now.addDays(-j.daysAgo);
    Json values = Json::object();
    values["vehicle"] = vehicleIds[std::size_t(j.vehicle)];
    values["date"] = iso(received);
    // For example, vehicle 3 gives 3 * 11000 + 60000 = 93000.
    values["odo"] = double(j.vehicle * 11000 + 60000);
    values["complaint"] = j.complaint;
    values["work"] = j.work;
    // The 3 is the number of mechanics and must follow that table; vehicles 3 and 4 wrap round to
    // mechanics 0 and 1.
    values["mechanic"] = mechanicIds[std::size_t(j.vehicle % 3)];
    values["labour"] = j.labour;
    values["discount"] = 0.0;
    values["promised"] = iso(received.addDays(2));
    if (j.nextServiceInDays) values["nextservice"] = iso(now.addDays(*j.nextServiceInDays));
    values["status"] = j.status;
    const std::string jobId = data.addRecord("jobs", values, true).id;

    double partsSum = 0;
    for (const auto &p : j.parts) {
      Json part = Json::object();
      part["job"] = jobId;
      part["item"] = p.item;
      part["qty"] = p.qty;
      part["price"] = p.price;
      data.addRecord("parts", part, false);
      partsSum += p.qty * p.price;
    }

    Json payment = Json::object();
    payment["job"] = jobId;
    // The string_view makes this a comparison of texts; two plain char pointers would be compared
    // by address.
    if (std::string_view(j.status) == JobStatus::handedOver) {
      const double total = partsSum + j.labour - 0.0;
      payment["date"] = iso(received.addDays(1));
      // Vehicle 2's job comes to 5400 + 1800 = 7200 and is paid with 4200, so one handed-over job
      // still owes 3000.
      payment["amount"] = j.vehicle == 2 ? total - 3000 : total;
      payment["method"] = "Cash";
      data.addRecord("payments", payment, false);
    } else if (std::string_view(j.status) == JobStatus::waitingForParts) {
      payment["date"] = iso(received);
      // An advance on a job of 28500 + 6000 = 34500, which leaves 19500 open. Jobs in the
      // remaining statuses get no payment record.
      payment["amount"] = 15000.0;
      payment["method"] = "Bank transfer";
      data.addRecord("payments", payment, false);
    }
  }
}
