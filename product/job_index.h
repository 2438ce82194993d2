#pragma once
// Per-job sums of parts and payments, the facts of every stored job card that the dashboard and
// the reports read, and the per-vehicle and per-mechanic groupings of job cards. Figures over many
// job cards would otherwise rescan every part for every job card and re-read the stored values on
// every pass; the index is built once per change of the data and shared by every computation until
// the data changes again.

#include "record_data.h"

#include <QDate>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct JobSums {
  double parts = 0; // sum of quantity × unit price, in stored order
  double paid = 0;  // sum of payment amounts, in stored order
};

// The status texts the workshop compares against; anything else is `Other`.
enum class JobState : std::uint8_t {
  Other,
  CheckedIn,
  InProgress,
  WaitingForParts,
  ReadyForPickup,
  HandedOver,
  Cancelled
};

// A date or none, in the room of the date itself (none is the null date, which no stored date
// reads as): the index holds several for every job card of a large folder.
class MaybeDate {
public:
  MaybeDate() = default;
  MaybeDate(std::nullopt_t) {}
  MaybeDate(const std::optional<QDate> &date) : m_date(date ? *date : QDate()) {}
  explicit operator bool() const { return m_date.isValid(); }
  bool has_value() const { return m_date.isValid(); }
  const QDate &operator*() const { return m_date; }
  const QDate *operator->() const { return &m_date; }
  void reset() { m_date = QDate(); }
  operator std::optional<QDate>() const { return has_value() ? std::optional<QDate>(m_date) : std::nullopt; }

private:
  QDate m_date;
};

// A record's position among its table's stored records. Four bytes are plenty: a table of 8 MiB
// holds far fewer records.
using RecordPosition = std::optional<std::uint32_t>;
// The end of a chain of positions.
inline constexpr std::uint32_t noPosition = 0xffffffffu;

// What the figures need of one stored job card, read once.
struct JobFacts {
  JobSums sums;
  double labour = 0;
  double discount = 0;
  MaybeDate date;
  MaybeDate promised;
  MaybeDate nextService;
  // Positions of the stored vehicle and mechanic it names; `dangling` when it names an id that no
  // stored record has.
  RecordPosition vehicle, mechanic;
  JobState state = JobState::Other;
  bool vehicleDangling = false, mechanicDangling = false;
  // Its parts and payments in stored order, as chains: the first one's position here, each one's
  // next in its own facts. A list of its own for every job card took an allocation each.
  std::uint32_t firstPart = noPosition, firstPayment = noPosition;

  double total() const { return sums.parts + labour - discount; }
  double balance() const { return total() - sums.paid; }
  bool isOpen() const { return state != JobState::HandedOver && state != JobState::Cancelled; }
};

struct PartFacts {
  double qty = 0;
  double price = 0;
  RecordPosition job; // position of the stored job card it belongs to
  bool jobDangling = false;
  std::uint32_t next = noPosition; // the job card's next part
};

struct PaymentFacts {
  MaybeDate date;
  double amount = 0;
  RecordPosition job;
  bool jobDangling = false;
  std::uint32_t next = noPosition; // the job card's next payment
};

struct VehicleFigures {
  qint64 visits = 0;
  double lifetimeSpend = 0; // job totals of every job card, cancelled ones included
  MaybeDate latestNextService;
  std::vector<std::size_t> jobs; // positions among the stored job cards, in stored order
};

struct MechanicFigures {
  qint64 openJobs = 0;
  std::vector<std::size_t> jobs; // positions among the stored job cards, in stored order
};

class JobIndex {
public:
  // The index of the data as it is now. A fresh one is built whenever the data changed since the
  // last call (or another data set is asked for); holders keep theirs alive, but it describes the
  // data only until the next change.
  static std::shared_ptr<const JobIndex> of(const RecordData &data);

  explicit JobIndex(const RecordData &data);

  // Brings the index up to date with one change of the data. False when the change is of a kind
  // it does not follow (removals, replaced tables, references to records not stored); the index
  // must then be built afresh.
  bool update(const RecordData &data, const StoreChange &change);

  // The position of a record among the stored ones of its table: the record itself when it is
  // stored, else the stored record with its id; none for a record that is not stored.
  static std::optional<std::size_t> position(const RecordData &data, const Record &record);

  // By position, in the order of the stored job cards, parts and payments.
  const std::vector<JobFacts> &jobs() const { return m_jobs; }
  const std::vector<PartFacts> &parts() const { return m_parts; }
  const std::vector<PaymentFacts> &payments() const { return m_payments; }

  // Stored or not: a record that is not stored still collects the records naming its id.
  JobSums sumsOf(const RecordData &data, const Record &job) const;
  const VehicleFigures &vehicleOf(const RecordData &data, const Record &vehicle) const;
  const MechanicFigures &mechanicOf(const RecordData &data, const Record &mechanic) const;

private:
  std::vector<JobFacts> m_jobs;
  std::vector<PartFacts> m_parts;
  std::vector<PaymentFacts> m_payments;
  std::vector<VehicleFigures> m_vehicles;   // by vehicle position
  std::vector<MechanicFigures> m_mechanics; // by mechanic position
  // Records naming an id that no stored record has (its record was deleted, or is not saved yet).
  std::unordered_map<std::string, JobSums> m_unstoredJobs;
  std::unordered_map<std::string, VehicleFigures> m_unstoredVehicles;
  std::unordered_map<std::string, MechanicFigures> m_unstoredMechanics;
};

JobState jobState(const Record &job);
