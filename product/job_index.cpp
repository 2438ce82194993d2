/*
 * Builds and keeps per-record figures over the workshop's jobs, parts, payments, vehicles and
 * mechanics, so that sums need no scan of the tables on each question. JobIndex::of() hands out
 * one cached index per thread: the same one while the data's revision stands, one brought along by
 * update() when the recorded changes can be followed, else one built afresh by the constructor.
 * Records are linked by position in their table, and references to ids no stored record has are
 * gathered in separate maps by id. The lookups at the end turn a record into its position and fall
 * back to those maps.
 */
#include "job_index.h"

#include "values.h"
#include "workshop_figures.h"

#include <algorithm>
#include <string_view>

namespace {

// Points into the record's own JSON, so the result is good only while that record stays unchanged.
// A value that is not a string counts as no reference, the same as a missing one.
const std::string *referenceOf(const Record &record, std::string_view key) {
  const Json *v = valueOf(record, key);
  return v && v->is_string() ? &v->get_ref<const std::string &>() : nullptr;
}

// What identifies the state an index was built from: revisions are unique across the whole
// process, so a data set made afresh where a discarded one lived never shares one with it.
struct StateKey {
  // Compared with other addresses but not followed through the key, so a key may outlast its data
  // set.
  const RecordData *data = nullptr;
  quint64 revision = 0;

  bool operator==(const StateKey &) const = default;
};

StateKey stateOf(const RecordData &data) { return StateKey{&data, data.revision()}; }

// Positions of one table's records by id while an index is built, through the table's own id
// index. References come in runs (parts and payments are entered job card by job card), so a
// repeat of the last id is answered at once.
class IdPositions {
public:
  IdPositions(const RecordData &data, std::string_view table) {
    if (auto it = data.tables.find(table); it != data.tables.end()) m_table = &it->second;
  }

  std::optional<std::size_t> find(const std::string &id) {
    if (m_hasLast && id == m_lastId) return m_last;
    // Misses are remembered too: a run of parts naming the same unknown job card costs one lookup.
    m_last = m_table ? m_table->position(id) : std::nullopt;
    m_lastId = id;
    m_hasLast = true;
    return m_last;
  }

private:
  const RecordTable *m_table = nullptr;
  std::string m_lastId;
  std::optional<std::size_t> m_last;
  // Needed beside m_lastId, which starts empty: without it a first lookup of an empty id would
  // pass for a repeat.
  bool m_hasLast = false;
};

// Only the UI thread computes figures; a thread of its own would simply get its own cache.
struct Cache {
  StateKey key;
  std::shared_ptr<JobIndex> index;
};
// Holds a single state. Asking about a second data set replaces the first one's index, and going
// back builds that one again.
thread_local Cache cache;

// The list must already be ascending; a value already present would be entered a second time.
template <typename T> void insertSorted(std::vector<T> &list, T value) {
  list.insert(std::lower_bound(list.begin(), list.end(), value), value);
}

// Relies on the same ascending order as insertSorted(); a value that is not in the list is left at
// that.
template <typename T> void eraseValue(std::vector<T> &list, T value) {
  auto it = std::lower_bound(list.begin(), list.end(), value);
  if (it != list.end() && *it == value) list.erase(it);
}

// A job card's chain of parts or payments, kept in stored order.
template <typename Facts> void insertInChain(std::uint32_t &first, std::vector<Facts> &facts, std::uint32_t p) {
  // Walks the links themselves rather than the entries, so the head needs no case of its own. With
  // the chain 2, 7 and p = 5, `at` stops at the link of 2, which holds 7; 5 then points to 7 and 2
  // to 5.
  std::uint32_t *at = &first;
  while (*at != noPosition && *at < p) at = &facts[*at].next;
  // Already in the chain: linking it again would make the entry point to itself and the walks over
  // the chain endless.
  if (*at == p) return;
  facts[p].next = *at;
  *at = p;
}

template <typename Facts> void eraseFromChain(std::uint32_t &first, std::vector<Facts> &facts, std::uint32_t p) {
  std::uint32_t *at = &first;
  while (*at != noPosition && *at < p) at = &facts[*at].next;
  if (*at != p) return;
  *at = facts[p].next;
  // Leaves no stale link behind in an entry that may join no other chain.
  facts[p].next = noPosition;
}

// While the index is built, positions come in stored order: each joins the end of its chain.
template <typename Facts>
void appendToChain(std::uint32_t &first, std::uint32_t &last, std::vector<Facts> &facts, std::uint32_t p) {
  (last == noPosition ? first : facts[last].next) = p;
  last = p;
}

} // namespace

std::shared_ptr<const JobIndex> JobIndex::of(const RecordData &data) {
  StateKey key = stateOf(data);
  // The caller shares ownership, so its index survives being replaced in the cache; references
  // taken from it last only as long as that pointer is held.
  if (cache.index && cache.key == key) return cache.index;
  // Same data set at another revision: apply the changes since then one by one. An empty list
  // gives nothing to follow and leads to a full build.
  if (cache.index && cache.key.data == &data) {
    const auto changes = data.changesSince(cache.key.revision);
    if (!changes.empty()) {
      // Holders of the old index keep it as it was.
      std::shared_ptr<JobIndex> index =
          cache.index.use_count() == 1 ? cache.index : std::make_shared<JobIndex>(*cache.index);
      // When a step cannot be followed, the index may be left half updated, even the cached one if
      // it was changed in place. The key is therefore not advanced, and the full build below
      // replaces it.
      bool followed = true;
      for (const StoreChange *change : changes)
        if (!(followed = index->update(data, *change))) break;
      if (followed) {
        cache.index = std::move(index);
        cache.key = key;
        return cache.index;
      }
    }
  }
  cache.index = std::make_shared<JobIndex>(data);
  cache.key = key;
  return cache.index;
}

JobState jobState(const Record &job) {
  const Json *v = valueOf(job, "status");
  if (!v) return JobState::Other;
  // Kept in a local of its own because `text` only views it; a status that is already a string is
  // viewed in place, without a copy.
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

namespace {
// Fills only what the record itself says. Links, chains and sums are left alone, which lets
// update() reread a job card without losing its parts and payments.
void readJob(const Record &job, JobFacts &facts) {
  facts.labour = numericValue(job, "labour");
  facts.discount = numericValue(job, "discount");
  facts.date = dateValue(job, "date");
  facts.promised = dateValue(job, "promised");
  facts.nextService = dateValue(job, "nextservice");
  facts.state = jobState(job);
}

// Leaves the job link and the chain link as they are; the callers set those.
void readPart(const Record &part, PartFacts &facts) {
  facts.qty = numericValue(part, "qty");
  facts.price = numericValue(part, "price");
}

void readPayment(const Record &payment, PaymentFacts &facts) {
  facts.date = dateValue(payment, "date");
  facts.amount = numericValue(payment, "amount");
}
} // namespace

JobIndex::JobIndex(const RecordData &data) {
  const auto &jobs = data.allRecords("jobs");
  const auto &vehicles = data.allRecords("vehicles");
  const auto &mechanics = data.allRecords("mechanics");
  m_jobs.resize(jobs.size());
  m_vehicles.resize(vehicles.size());
  m_mechanics.resize(mechanics.size());
  IdPositions jobPositions(data, "jobs"), vehiclePositions(data, "vehicles"), mechanicPositions(data, "mechanics");

  const auto &parts = data.allRecords("parts");
  m_parts.resize(parts.size());
  // The tail of each job card's chain, by job position, so a part is appended without walking the
  // chain.
  std::vector<std::uint32_t> last(jobs.size(), noPosition);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    PartFacts &facts = m_parts[i];
    readPart(parts[i], facts);
    const std::string *job = referenceOf(parts[i], "job");
    // A part without a job reference keeps its facts but joins no chain and no sum.
    if (!job) continue;
    facts.job = jobPositions.find(*job);
    // Tells a reference to an unknown id from no reference at all; both leave `job` empty. The
    // amount of an unknown one goes to m_unstoredJobs under that id: 2 at 15 and 1 at 40 add up to
    // 70 there.
    facts.jobDangling = !facts.job;
    if (facts.job) appendToChain(m_jobs[*facts.job].firstPart, last[*facts.job], m_parts, std::uint32_t(i));
    (facts.job ? m_jobs[*facts.job].sums : m_unstoredJobs[*job]).parts += facts.qty * facts.price;
  }

  const auto &payments = data.allRecords("payments");
  m_payments.resize(payments.size());
  // Back to empty tails: the same vector served the part chains, whose positions mean nothing
  // among the payments.
  last.assign(jobs.size(), noPosition);
  for (std::size_t i = 0; i < payments.size(); ++i) {
    PaymentFacts &facts = m_payments[i];
    readPayment(payments[i], facts);
    const std::string *job = referenceOf(payments[i], "job");
    if (!job) continue;
    facts.job = jobPositions.find(*job);
    facts.jobDangling = !facts.job;
    if (facts.job) appendToChain(m_jobs[*facts.job].firstPayment, last[*facts.job], m_payments, std::uint32_t(i));
    (facts.job ? m_jobs[*facts.job].sums : m_unstoredJobs[*job]).paid += facts.amount;
  }

  // After both loops above, so that the sums of a job card are complete when total() is asked.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const Record &job = jobs[i];
    JobFacts &facts = m_jobs[i];
    readJob(job, facts);
    if (const std::string *vehicleId = referenceOf(job, "vehicle")) {
      facts.vehicle = vehiclePositions.find(*vehicleId);
      facts.vehicleDangling = !facts.vehicle;
      VehicleFigures &v = facts.vehicle ? m_vehicles[*facts.vehicle] : m_unstoredVehicles[*vehicleId];
      // Each job card naming the vehicle counts as a visit, whatever its state.
      ++v.visits;
      v.lifetimeSpend += facts.total();
      // Positions arrive in rising order, which gives the sorted lists that insertSorted() and
      // eraseValue() need later.
      v.jobs.push_back(i);
      if (facts.nextService && (!v.latestNextService || *facts.nextService > *v.latestNextService))
        v.latestNextService = facts.nextService;
    }
    if (const std::string *mechanicId = referenceOf(job, "mechanic")) {
      facts.mechanic = mechanicPositions.find(*mechanicId);
      facts.mechanicDangling = !facts.mechanic;
      MechanicFigures &m = facts.mechanic ? m_mechanics[*facts.mechanic] : m_unstoredMechanics[*mechanicId];
      m.jobs.push_back(i);
      if (facts.isOpen()) ++m.openJobs;
    }
  }
}

// Follows one change in place: sizes first, then links, then sums of the touched groups. False
// means the index cannot be used any more, as it may be partly changed, and the caller must build
// a new one. `data` is the present state, not the state just after this change.
bool JobIndex::update(const RecordData &data, const StoreChange &change) {
  if (change.reloaded) return false;
  auto changesOf = [&](const char *key) -> const TableChange * {
    auto it = change.tables.find(std::string_view(key));
    return it == change.tables.end() ? nullptr : &it->second;
  };
  // Links are positions, and a removal or replacement can shift them throughout the index, so
  // these cases go to a full build.
  for (const char *key : {"jobs", "parts", "payments", "vehicles", "mechanics"})
    if (const TableChange *t = changesOf(key); t && (t->replaced || !t->removed.empty())) return false;

  const auto &jobs = data.allRecords("jobs");
  const auto &parts = data.allRecords("parts");
  const auto &payments = data.allRecords("payments");
  auto positionIn = [&](const char *table, const std::string &id) -> std::optional<std::size_t> {
    auto it = data.tables.find(std::string_view(table));
    return it == data.tables.end() ? std::nullopt : it->second.position(id);
  };
  // A reference resolved against the stored records; `dangling` for an id no stored record has.
  auto resolve = [&](const Record &record, const char *field, const char *table, bool &dangling) {
    // Three outcomes: no reference gives no position and not dangling, a stored id gives its
    // position, an unknown id gives no position and dangling.
    dangling = false;
    const std::string *id = referenceOf(record, field);
    if (!id) return std::optional<std::size_t>();
    const auto at = positionIn(table, *id);
    dangling = !at;
    return at;
  };
  std::vector<std::size_t> dirtyJobs, dirtyVehicles, dirtyMechanics;

  // New records are appended, so they take the positions at the end.
  auto grow = [&](const char *key, auto &facts, std::size_t stored, const auto &unstored) {
    const TableChange *t = changesOf(key);
    const std::size_t added = t ? t->added.size() : 0;
    // The change must account for all the growth. With 10 parts indexed and 12 stored, a change
    // that adds one reaches only 11 and is not followed; a table the change does not mention must
    // have kept its size.
    if (facts.size() + added != stored) return false;
    if (t)
      for (const auto &id : t->added)
        if (unstored.count(id)) return false;
    // An added id found in the map above was referred to before it was stored. Its figures would
    // have to move from there to the new entry, which only a full build does.
    facts.resize(stored);
    return true;
  };
  // All tables grow before anything is linked, so a new job card can point to a vehicle added by
  // the same change, and no entry moves in memory while the relinking below holds a reference to
  // it.
  if (!grow("vehicles", m_vehicles, data.allRecords("vehicles").size(), m_unstoredVehicles) ||
      !grow("mechanics", m_mechanics, data.allRecords("mechanics").size(), m_unstoredMechanics) ||
      !grow("jobs", m_jobs, jobs.size(), m_unstoredJobs) ||
      !grow("parts", m_parts, parts.size(), std::unordered_map<std::string, int>()) ||
      !grow("payments", m_payments, payments.size(), std::unordered_map<std::string, int>()))
    return false;

  auto relinkJob = [&](std::size_t p, bool fresh) {
    JobFacts &f = m_jobs[p];
    if (!fresh) {
      // The old reference was counted in an unstored map, which update() does not maintain.
      if (f.vehicleDangling || f.mechanicDangling) return false;
      // The old vehicle is marked here because the job card is about to forget it; the new one is
      // marked later, through dirtyJobs.
      if (f.vehicle) eraseValue(m_vehicles[*f.vehicle].jobs, p), dirtyVehicles.push_back(*f.vehicle);
      if (f.mechanic) eraseValue(m_mechanics[*f.mechanic].jobs, p), dirtyMechanics.push_back(*f.mechanic);
    }
    readJob(jobs[p], f);
    f.vehicle = resolve(jobs[p], "vehicle", "vehicles", f.vehicleDangling);
    f.mechanic = resolve(jobs[p], "mechanic", "mechanics", f.mechanicDangling);
    if (f.vehicleDangling || f.mechanicDangling) return false;
    if (f.vehicle) insertSorted(m_vehicles[*f.vehicle].jobs, p);
    if (f.mechanic) insertSorted(m_mechanics[*f.mechanic].jobs, p);
    dirtyJobs.push_back(p);
    return true;
  };
  // Parts and payments move between job cards the same way.
  auto relinkChild = [&](const std::vector<Record> &records, auto &facts, auto read,
                         std::uint32_t JobFacts::*first, std::size_t p, bool fresh) {
    auto &f = facts[p];
    if (!fresh) {
      if (f.jobDangling) return false;
      // Must come before the new reference overwrites f.job, the only record of which chain holds
      // this entry. A part that stays with its job card is taken out and put back at the same
      // place, since chains are ordered by position.
      if (f.job) eraseFromChain(m_jobs[*f.job].*first, facts, std::uint32_t(p)), dirtyJobs.push_back(*f.job);
    }
    read(records[p], f);
    f.job = resolve(records[p], "job", "jobs", f.jobDangling);
    if (f.jobDangling) return false;
    if (f.job) insertInChain(m_jobs[*f.job].*first, facts, std::uint32_t(p)), dirtyJobs.push_back(*f.job);
    return true;
  };
  auto each = [&](const char *key, const auto &relink) {
    const TableChange *t = changesOf(key);
    if (!t) return true;
    for (const auto &id : t->changed) {
      const auto p = positionIn(key, id);
      // An id that is no longer stored, or a link that cannot be followed, ends the update.
      if (!p || !relink(*p, false)) return false;
    }
    for (const auto &id : t->added) {
      const auto p = positionIn(key, id);
      if (!p || !relink(*p, true)) return false;
    }
    return true;
  };
  if (!each("jobs", relinkJob) ||
      !each("parts", [&](std::size_t p, bool fresh) {
        return relinkChild(parts, m_parts, readPart, &JobFacts::firstPart, p, fresh);
      }) ||
      !each("payments", [&](std::size_t p, bool fresh) {
        return relinkChild(payments, m_payments, readPayment, &JobFacts::firstPayment, p, fresh);
      }))
    return false;

  // Sums are taken afresh over each touched group in stored order, exactly as a full build adds.
  auto unique = [](std::vector<std::size_t> &v) {
    // std::unique drops only neighbouring repeats, hence the sort: 7, 2, 7 becomes 2, 7.
    std::sort(v.begin(), v.end());
    v.erase(std::unique(v.begin(), v.end()), v.end());
  };
  unique(dirtyJobs);
  // Job cards come first: their fresh sums must be in place before the vehicle totals are taken,
  // and this loop also marks the vehicles and mechanics to redo.
  for (std::size_t p : dirtyJobs) {
    JobFacts &f = m_jobs[p];
    f.sums = JobSums{};
    for (std::uint32_t q = f.firstPart; q != noPosition; q = m_parts[q].next) f.sums.parts += m_parts[q].qty * m_parts[q].price;
    for (std::uint32_t q = f.firstPayment; q != noPosition; q = m_payments[q].next) f.sums.paid += m_payments[q].amount;
    if (f.vehicle) dirtyVehicles.push_back(*f.vehicle);
    if (f.mechanic) dirtyMechanics.push_back(*f.mechanic);
  }
  unique(dirtyVehicles);
  for (std::size_t p : dirtyVehicles) {
    VehicleFigures &v = m_vehicles[p];
    v.visits = qint64(v.jobs.size());
    v.lifetimeSpend = 0;
    // The latest date cannot be corrected by a difference: when the job card that held it moves
    // away or changes, an earlier date among the remaining ones has to win.
    v.latestNextService.reset();
    for (std::size_t j : v.jobs) {
      const JobFacts &f = m_jobs[j];
      v.lifetimeSpend += f.total();
      if (f.nextService && (!v.latestNextService || *f.nextService > *v.latestNextService))
        v.latestNextService = f.nextService;
    }
  }
  unique(dirtyMechanics);
  for (std::size_t p : dirtyMechanics) {
    MechanicFigures &m = m_mechanics[p];
    m.openJobs = 0;
    for (std::size_t j : m.jobs)
      if (m_jobs[j].isOpen()) ++m.openJobs;
  }
  return true;
}

std::optional<std::size_t> JobIndex::position(const RecordData &data, const Record &record) {
  const auto &records = data.allRecords(record.tableKey);
  // std::less orders pointers into unrelated arrays consistently, which the built-in < does not
  // promise; the record may well lie outside the table.
  const std::less<const Record *> before;
  // A record inside the table's own array gives its position by subtraction, without a lookup: the
  // fourth one gives 3. A copy held elsewhere is found by its id instead.
  if (!records.empty() && !before(&record, records.data()) && before(&record, records.data() + records.size()))
    return std::size_t(&record - records.data());
  if (const Record *stored = data.findRecord(record.tableKey, record.id)) return std::size_t(stored - records.data());
  return std::nullopt;
}

JobSums JobIndex::sumsOf(const RecordData &data, const Record &job) const {
  // An index held since before records were added is shorter than the table, so the position is
  // checked against the index too. Past its end, the answer comes from the figures kept by id, or
  // is an empty sum.
  if (auto at = position(data, job); at && *at < m_jobs.size()) return m_jobs[*at].sums;
  auto it = m_unstoredJobs.find(job.id);
  return it == m_unstoredJobs.end() ? JobSums{} : it->second;
}

const VehicleFigures &JobIndex::vehicleOf(const RecordData &data, const Record &vehicle) const {
  // Static, because a reference to it is returned for a vehicle no job card names.
  static const VehicleFigures none;
  if (auto at = position(data, vehicle); at && *at < m_vehicles.size()) return m_vehicles[*at];
  auto it = m_unstoredVehicles.find(vehicle.id);
  return it == m_unstoredVehicles.end() ? none : it->second;
}

const MechanicFigures &JobIndex::mechanicOf(const RecordData &data, const Record &mechanic) const {
  static const MechanicFigures none;
  if (auto at = position(data, mechanic); at && *at < m_mechanics.size()) return m_mechanics[*at];
  auto it = m_unstoredMechanics.find(mechanic.id);
  return it == m_unstoredMechanics.end() ? none : it->second;
}
