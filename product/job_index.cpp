#include "job_index.h"

#include "values.h"
#include "workshop_figures.h"

#include <functional>
#include <string_view>

namespace {

const std::string *referenceOf(const Record &record, std::string_view key) {
  const Json *v = valueOf(record, key);
  return v && v->is_string() ? &v->get_ref<const std::string &>() : nullptr;
}

// What identifies the state an index was built from: revisions are unique across the whole
// process, so a data set made afresh where a discarded one lived never shares one with it.
struct StateKey {
  const RecordData *data = nullptr;
  quint64 revision = 0;

  bool operator==(const StateKey &) const = default;
};

StateKey stateOf(const RecordData &data) { return StateKey{&data, data.revision()}; }

// Positions of one table's records by id while an index is built: open addressing in one flat
// array, so a look-up costs about one cache miss where a node-based map costs several. References
// come in runs (parts and payments are entered job card by job card), so a repeat of the last id is
// answered at once.
class IdPositions {
public:
  explicit IdPositions(const std::vector<Record> &records) : m_records(records) {
    std::size_t capacity = 16;
    while (capacity < records.size() * 2) capacity *= 2;
    m_mask = capacity - 1;
    m_slots.assign(capacity, Slot{});
    for (std::size_t i = 0; i < records.size(); ++i) {
      const std::size_t hash = hashOf(records[i].id);
      std::size_t at = hash & m_mask;
      while (m_slots[at].position != none) at = (at + 1) & m_mask;
      m_slots[at] = Slot{hash, i};
    }
  }

  std::optional<std::size_t> find(const std::string &id) {
    if (m_hasLast && id == m_lastId) return m_last;
    m_last = std::nullopt;
    const std::size_t hash = hashOf(id);
    for (std::size_t at = hash & m_mask; m_slots[at].position != none; at = (at + 1) & m_mask) {
      const Slot &slot = m_slots[at];
      if (slot.hash == hash && m_records[slot.position].id == id) {
        m_last = slot.position;
        break;
      }
    }
    m_lastId = id;
    m_hasLast = true;
    return m_last;
  }

private:
  static constexpr std::size_t none = std::size_t(-1);
  struct Slot {
    std::size_t hash = 0;
    std::size_t position = none;
  };
  static std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>()(id); }

  const std::vector<Record> &m_records;
  std::vector<Slot> m_slots;
  std::size_t m_mask = 0;
  std::string m_lastId;
  std::optional<std::size_t> m_last;
  bool m_hasLast = false;
};

// Only the UI thread computes figures; a thread of its own would simply get its own cache.
struct Cache {
  StateKey key;
  std::shared_ptr<const JobIndex> index;
};
thread_local Cache cache;

} // namespace

std::shared_ptr<const JobIndex> JobIndex::of(const RecordData &data) {
  StateKey key = stateOf(data);
  if (!cache.index || !(cache.key == key)) {
    cache.index = std::make_shared<const JobIndex>(data);
    cache.key = key;
  }
  return cache.index;
}

JobState jobState(const Record &job) {
  const Json *v = valueOf(job, "status");
  if (!v) return JobState::Other;
  const std::string converted = v->is_string() ? std::string() : jsonAsText(*v);
  const std::string_view text = v->is_string() ? std::string_view(v->get_ref<const std::string &>()) : converted;
  static const std::pair<std::string_view, JobState> states[] = {
      {JobStatus::checkedIn, JobState::CheckedIn},
      {JobStatus::inProgress, JobState::InProgress},
      {JobStatus::waitingForParts, JobState::WaitingForParts},
      {JobStatus::readyForPickup, JobState::ReadyForPickup},
      {JobStatus::handedOver, JobState::HandedOver},
      {JobStatus::cancelled, JobState::Cancelled},
  };
  for (const auto &[status, state] : states)
    if (text == status) return state;
  return JobState::Other;
}

JobIndex::JobIndex(const RecordData &data) {
  const auto &jobs = data.allRecords("jobs");
  const auto &vehicles = data.allRecords("vehicles");
  const auto &mechanics = data.allRecords("mechanics");
  m_jobs.resize(jobs.size());
  m_vehicles.resize(vehicles.size());
  m_mechanics.resize(mechanics.size());
  IdPositions jobPositions(jobs), vehiclePositions(vehicles), mechanicPositions(mechanics);

  const auto &parts = data.allRecords("parts");
  m_parts.resize(parts.size());
  for (std::size_t i = 0; i < parts.size(); ++i) {
    PartFacts &facts = m_parts[i];
    facts.qty = numericValue(parts[i], "qty");
    facts.price = numericValue(parts[i], "price");
    const std::string *job = referenceOf(parts[i], "job");
    if (!job) continue;
    facts.job = jobPositions.find(*job);
    (facts.job ? m_jobs[*facts.job].sums : m_unstoredJobs[*job]).parts += facts.qty * facts.price;
  }

  const auto &payments = data.allRecords("payments");
  m_payments.resize(payments.size());
  for (std::size_t i = 0; i < payments.size(); ++i) {
    PaymentFacts &facts = m_payments[i];
    facts.date = dateValue(payments[i], "date");
    facts.amount = numericValue(payments[i], "amount");
    const std::string *job = referenceOf(payments[i], "job");
    if (!job) continue;
    const auto position = jobPositions.find(*job);
    (position ? m_jobs[*position].sums : m_unstoredJobs[*job]).paid += facts.amount;
  }

  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Record &job = jobs[i];
    JobFacts &facts = m_jobs[i];
    facts.labour = numericValue(job, "labour");
    facts.discount = numericValue(job, "discount");
    facts.date = dateValue(job, "date");
    facts.promised = dateValue(job, "promised");
    facts.state = jobState(job);
    if (const std::string *vehicleId = referenceOf(job, "vehicle")) {
      const auto position = vehiclePositions.find(*vehicleId);
      VehicleFigures &v = position ? m_vehicles[*position] : m_unstoredVehicles[*vehicleId];
      ++v.visits;
      v.lifetimeSpend += facts.total();
      if (auto next = dateValue(job, "nextservice"); next && (!v.latestNextService || *next > *v.latestNextService))
        v.latestNextService = next;
    }
    if (const std::string *mechanicId = referenceOf(job, "mechanic")) {
      const auto position = mechanicPositions.find(*mechanicId);
      MechanicFigures &m = position ? m_mechanics[*position] : m_unstoredMechanics[*mechanicId];
      m.jobs.push_back(i);
      if (facts.isOpen()) ++m.openJobs;
    }
  }
}

std::optional<std::size_t> JobIndex::position(const RecordData &data, const Record &record) {
  const auto &records = data.allRecords(record.tableKey);
  const std::less<const Record *> before;
  if (!records.empty() && !before(&record, records.data()) && before(&record, records.data() + records.size()))
    return std::size_t(&record - records.data());
  if (const Record *stored = data.findRecord(record.tableKey, record.id)) return std::size_t(stored - records.data());
  return std::nullopt;
}

JobSums JobIndex::sumsOf(const RecordData &data, const Record &job) const {
  if (auto at = position(data, job); at && *at < m_jobs.size()) return m_jobs[*at].sums;
  auto it = m_unstoredJobs.find(job.id);
  return it == m_unstoredJobs.end() ? JobSums{} : it->second;
}

VehicleFigures JobIndex::vehicleOf(const RecordData &data, const Record &vehicle) const {
  if (auto at = position(data, vehicle); at && *at < m_vehicles.size()) return m_vehicles[*at];
  auto it = m_unstoredVehicles.find(vehicle.id);
  return it == m_unstoredVehicles.end() ? VehicleFigures{} : it->second;
}

const MechanicFigures &JobIndex::mechanicOf(const RecordData &data, const Record &mechanic) const {
  static const MechanicFigures none;
  if (auto at = position(data, mechanic); at && *at < m_mechanics.size()) return m_mechanics[*at];
  auto it = m_unstoredMechanics.find(mechanic.id);
  return it == m_unstoredMechanics.end() ? none : it->second;
}
