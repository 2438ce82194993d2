// Writes a workshop data folder of realistic size for the benchmarks: about 25,000 job cards over
// three and a half years, with their vehicles, mechanics, parts and payments, written by the
// record store itself so the files are exactly what the program reads and writes.
//
//   bench_generate <folder> [jobs]
//
// The data are reproducible for a given day (fixed random seed); the dates run up to today so the
// "last 30 days" figures have a realistic share of the job cards.

#include "bench_common.h"

#include "clock.h"
#include "record_store.h"
#include "run_task.h"
#include "values.h"
#include "workshop.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using Rng = std::mt19937_64;

// Both ends are included, and lo must not be greater than hi. The distribution is built anew on
// each call, so nothing but rng carries over from one draw to the next.
int uniform(Rng &rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
// The draw lies in [0, 1), so p = 0 never succeeds and p = 1 always does.
bool chance(Rng &rng, double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
// N is deduced from the array, so a list can grow without a count to update. The result refers to
// the list's own element, which lives as long as the program.
template <typename T, std::size_t N> const T &pick(Rng &rng, const T (&items)[N]) {
  return items[std::size_t(uniform(rng, 0, int(N) - 1))];
}

const char *const firstNames[] = {"Hamza", "Mariam", "Usman", "Rabia", "Ahmed", "Ayesha", "Bilal", "Sana",
                                  "Imran", "Fatima", "Zain", "Hira", "Kamran", "Nida", "Asad", "Sadia",
                                  "Tariq", "Amna", "Waqas", "Mehwish", "Joseph", "Grace", "Peter", "Mercy",
                                  "Daniel", "Ruth", "Samuel", "Esther", "Omar", "Khadija"};
const char *const lastNames[] = {"Farooqi", "Saleemi", "Tariqi", "Khalidi", "Qureshi", "Siddiqui", "Malik",
                                 "Chaudhry", "Butt", "Sheikh", "Rana", "Akhtar", "Hashmi", "Mirza", "Baig",
                                 "Otieno", "Kamau", "Wanjiru", "Mwangi", "Njoroge", "Abbasi", "Gillani"};
const char *const companies[] = {"Shan Traders", "Al-Noor Logistics", "Crescent Textiles", "Green Valley School",
                                 "City Couriers", "Pak Builders", "Metro Pharma", "Sunrise Rent a Car"};
const char *const regPrefixes[] = {"LEA", "LEB", "LEC", "LED", "LEF", "LHR", "ICT", "RIM", "KHI", "BKA",
                                   "AJK", "FDA", "GAA", "MNA", "PKA", "SGD", "ISB", "LZR"};
// The year of a vehicle is drawn between from and to, both included.
struct Model {
  const char *name;
  int from;
  int to;
};
const Model models[] = {{"Toyota Corolla GLi", 2008, 2021}, {"Toyota Corolla Altis", 2014, 2024},
                        {"Honda Civic", 2012, 2024},        {"Honda City", 2009, 2023},
                        {"Suzuki Cultus", 2007, 2023},      {"Suzuki Mehran", 2004, 2019},
                        {"Suzuki Alto", 2012, 2024},        {"Suzuki Wagon R", 2014, 2023},
                        {"Toyota Hilux", 2010, 2024},       {"Toyota Fortuner", 2012, 2024},
                        {"Kia Sportage", 2019, 2024},       {"Hyundai Tucson", 2020, 2024},
                        {"Toyota Yaris", 2020, 2024},       {"Daihatsu Cuore", 2003, 2012},
                        {"Honda BR-V", 2017, 2023},         {"Changan Alsvin", 2021, 2024}};

// Labour bounds are in hundreds: 15 to 30 becomes 1,500 to 3,000 on the job card. The complaint is
// stored on each card, the work text only once the card is past "Checked in". The lowest labour
// here, 1,000, equals the largest discount, which keeps a card's total from going below zero.
struct Work {
  const char *complaint;
  const char *work;
  int labourFrom;
  int labourTo;
};
const Work works[] = {
    {"Periodic service", "Oil and filter", 15, 30},
    {"AC not cooling", "AC gas refill", 30, 50},
    {"Brake noise", "Front pads", 15, 30},
    {"Clutch slipping", "Clutch kit", 50, 80},
    {"Battery drains", "Alternator", 25, 45},
    {"Wheel alignment", "Alignment", 15, 25},
    {"Overheating", "Radiator flush", 30, 60},
    {"Engine light on", "O2 sensor", 20, 40},
    {"Suspension noise", "Front shocks", 30, 60},
    {"Hard starting", "Spark plugs", 15, 30},
    {"Dent on bumper", "Denting, paint", 60, 120},
    {"Steering hard", "Pump seal", 25, 50},
    {"Oil leak", "Sump gasket", 30, 55},
    {"Tyres worn", "Four tyres", 10, 20},
    {"Headlights dim", "Bulbs", 10, 20},
    {"Rough gear shift", "Gearbox oil", 25, 45},
};

struct PartItem {
  const char *item;
  int priceFrom; // in units of 50
  int priceTo;
  // The quantity is drawn from 1 to maxQty, so this must be at least 1.
  int maxQty;
};
const PartItem partItems[] = {
    {"Engine oil 4L", 160, 260, 2},        {"Oil filter", 16, 36, 1},
    {"Air filter", 20, 50, 1},             {"Cabin filter", 20, 40, 1},
    {"Fuel filter", 30, 70, 1},            {"Spark plug", 10, 36, 4},
    {"Brake pads (front)", 80, 160, 1},    {"Brake pads (rear)", 70, 140, 1},
    {"Brake shoes", 60, 120, 1},           {"Brake oil DOT 4", 16, 30, 2},
    {"Clutch kit", 440, 700, 1},           {"Clutch cable", 30, 60, 1},
    {"Battery 55Ah", 380, 520, 1},         {"Battery 70Ah", 480, 660, 1},
    {"AC gas", 100, 160, 1},               {"AC compressor oil", 20, 40, 1},
    {"Radiator coolant 1L", 16, 30, 4},    {"Thermostat", 40, 90, 1},
    {"Radiator hose", 30, 70, 2},          {"Water pump", 160, 340, 1},
    {"Timing belt", 120, 260, 1},          {"Fan belt", 30, 70, 1},
    {"Shock absorber (front)", 180, 360, 2}, {"Shock absorber (rear)", 150, 300, 2},
    {"Link rod", 30, 70, 2},               {"Ball joint", 40, 90, 2},
    {"Wheel bearing", 60, 140, 2},         {"Tyre 185/65 R15", 280, 420, 4},
    {"Tyre 195/65 R15", 300, 460, 4},      {"Wheel weights", 4, 10, 8},
    {"Headlight bulb H4", 12, 40, 2},      {"Wiper blades (pair)", 24, 60, 1},
    {"Oxygen sensor", 160, 360, 1},        {"Gearbox oil 1L", 24, 44, 3},
    {"Power steering fluid", 16, 30, 2},   {"Sump gasket", 16, 40, 1},
    {"Drain plug washer", 1, 3, 1},        {"Paint and primer", 100, 300, 1},
    {"Bumper clips", 4, 12, 6},            {"Ignition coil", 120, 260, 1},
};

const char *const methods[] = {"Cash", "Card", "Bank transfer", "Mobile wallet"};
const char *const skills[] = {"General", "Engine", "Electrical", "Denting, paint", "AC", "Tyres and alignment"};

// Ids as the program makes them: the creation time in microseconds, then the run's sequence.
struct IdMaker {
  // One set serves all tables, so an id is unique over the whole folder, not just within its
  // table.
  std::set<std::string> used;
  // The sequence belongs to the caller and moves on with each attempt, including one that hits an
  // id already used. That is what ends the loop: the same time with the next number gives a new
  // candidate.
  std::string make(qint64 micros, qint64 &sequence) {
    for (;;) {
      std::string id = recordIdFor(micros, sequence++);
      if (used.insert(id).second) return id;
    }
  }
};

std::string iso(const QDate &d) { return isoDate(d).toStdString(); }

// The second number starts at 1,000,000 so it has seven digits without padding: 7 and 1234567 give
// "+92 307 1234567".
std::string phone(Rng &rng) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "+92 3%02d %07d", uniform(rng, 0, 49), uniform(rng, 1000000, 9999999));
  return buf;
}

// Seventeen characters from an alphabet without I, O and Q, as in real vehicle identification
// numbers. No check digit is worked out.
std::string vin(Rng &rng) {
  static const char chars[] = "ABCDEFGHJKLMNPRSTUVWXYZ0123456789";
  std::string s;
  // sizeof counts the terminating null, hence the 2: 33 characters make sizeof 34, and the last
  // valid index is 32.
  for (int i = 0; i < 17; ++i) s.push_back(chars[uniform(rng, 0, int(sizeof chars) - 2)]);
  return s;
}

Record record(std::string table, std::string id, Json values) { return Record{std::move(table), std::move(id), std::move(values)}; }

} // namespace

// Builds all records in memory first, then hands them to the store as one change. Returns 0 on
// success, 2 for wrong arguments and 1 when a check or the writing fails.
int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  // A first argument starting with a dash is taken as an option, so asking for help does not
  // create a folder of that name.
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: bench_generate <folder> [jobs]\n");
    return argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) ? 0 : 2;
  }
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  // atoi gives 0 for text that is not a number, which the check below then refuses.
  const int jobCount = argc > 2 ? std::atoi(argv[2]) : 25000;
  if (jobCount <= 0) {
    std::fprintf(stderr, "bench_generate: the number of job cards must be a positive number.\n");
    return 2;
  }
  QDir().mkpath(folder);

  const ProductDefinition &product = workshopDefinition();
  RecordData data(&product);
  // This one generator serves every random choice below, so adding, removing or moving a draw
  // changes all the data that come after it.
  Rng rng(20250305);
  IdMaker ids;
  const QDate today = Clock::today();
  // Three and a half years of work, about twenty job cards a day at the default size.
  const int days = std::max(60, jobCount / 20);
  // The + 1 makes today the last of the days: 25,000 job cards give 1,250 days, starting 1,249
  // days ago. The minimum of 60 days keeps a small folder reaching back past the last 30 days.
  const QDate first = today.addDays(-days + 1);
  // Days are counted from midnight UTC, so the ids do not depend on the machine's time zone. The
  // constant at the end gives each time a part below the second.
  auto microsAt = [](const QDate &day, int secondsIntoDay) {
    return QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch() * 1000 +
           qint64(secondsIntoDay) * 1000000 + 123457;
  };

  // The first program run sets up mechanics.
  qint64 sequence = 0;
  std::vector<std::string> mechanicIds;
  for (int i = 0; i < 12; ++i) {
    Json v = Json::object();
    // The steps 7 and 5 share no factor with the list lengths 30 and 22, so the twelve mechanics
    // get twelve different first names and twelve different last names. Another list length needs
    // this checked again.
    v["name"] = std::string(firstNames[i * 7 % std::size(firstNames)]) + " " + lastNames[i * 5 % std::size(lastNames)];
    v["phone"] = phone(rng);
    v["skill"] = skills[i % std::size(skills)];
    v["commission"] = double(10 + 5 * (i % 3));
    const std::string id = ids.make(microsAt(first, 9 * 3600 + i * 40), sequence);
    data.putRecord(record("mechanics", id, v));
    mechanicIds.push_back(id);
  }

  // Vehicles appear when they first come in; regular customers come back.
  std::vector<std::string> vehicleIds;
  std::vector<double> vehicleWeight; // running sum: regular customers come back more often
  std::set<std::string> regs;
  // Stores the vehicle at once and returns its id for the job card. vehicleIds and vehicleWeight
  // grow together here and must stay the same length, because an index found in one is used in the
  // other.
  auto newVehicle = [&](const QDate &day, int seconds, qint64 &seq) {
    std::string reg;
    // Draws again until the registration is new. Eighteen prefixes with 9,900 numbers each give
    // 178,200 registrations, against roughly 9,000 vehicles at the default size, so repeats are
    // few.
    do {
      char buf[24];
      std::snprintf(buf, sizeof buf, "%s-%d", pick(rng, regPrefixes), uniform(rng, 100, 9999));
      reg = buf;
    } while (!regs.insert(reg).second);
    const Model &m = pick(rng, models);
    Json v = Json::object();
    v["reg"] = reg;
    v["model"] = m.name;
    v["year"] = double(uniform(rng, m.from, m.to));
    v["owner"] = chance(rng, 0.08) ? std::string(pick(rng, companies))
                                   : std::string(pick(rng, firstNames)) + " " + pick(rng, lastNames);
    v["phone"] = phone(rng);
    v["chassis"] = chance(rng, 0.6) ? vin(rng) : std::string();
    const std::string id = ids.make(microsAt(day, seconds), seq);
    data.putRecord(record("vehicles", id, v));
    vehicleIds.push_back(id);
    // One vehicle in five weighs 6 instead of 1. Weights 1, 6, 1 are kept as the sums 1, 7, 8.
    vehicleWeight.push_back((vehicleWeight.empty() ? 0.0 : vehicleWeight.back()) + (chance(rng, 0.2) ? 6.0 : 1.0));
    return id;
  };

  const char *const openStatuses[] = {"Checked in", "In progress", "Waiting for parts", "Ready for pickup"};
  std::vector<Record> jobs, parts, payments;
  jobs.reserve(std::size_t(jobCount));
  int made = 0;
  for (int d = 0; d < days && made < jobCount; ++d) {
    const QDate day = first.addDays(d);
    // Each working day is one run of the program: its id sequence starts again at 0.
    qint64 seq = 0;
    // The jobs left are shared out over the days left, rounded up, then varied by up to 3, so a
    // thin day is made up later. On the first day at the default size that is 20, varied to 17 to
    // 23. The last day takes whatever remains, which makes the total exact.
    const int remainingDays = days - d;
    const int todayJobs = remainingDays == 1 ? jobCount - made
                                             : std::min(jobCount - made, (jobCount - made + remainingDays - 1) /
                                                                             remainingDays + uniform(rng, -3, 3));
    // With few jobs a day the variation can take the count below zero, which means a day without
    // job cards. made runs on across days and also supplies the job numbers.
    for (int k = 0; k < std::max(0, todayJobs); ++k, ++made) {
      // Cards start at 08:00 and follow 25 minutes apart, each up to 10 minutes late. The delay is
      // shorter than the gap, so times rise within the day: the third card falls between 08:50 and
      // 09:00.
      const int seconds = 8 * 3600 + k * 1500 + uniform(rng, 0, 600);
      std::string vehicleId;
      // A new workshop sees mostly new cars; later about a third are first visits.
      if (vehicleIds.size() < 300 || chance(rng, 0.35)) {
        // The vehicle is entered a minute before its job card and takes its id from the same day's
        // sequence.
        vehicleId = newVehicle(day, seconds - 60, seq);
      } else {
        // Finds the first running sum above the draw. With sums 1, 7, 8 a draw of 3 lands on the
        // second vehicle, which owns the stretch from 1 to 7 and so comes up six times in eight.
        const double at = std::uniform_real_distribution<double>(0, vehicleWeight.back())(rng);
        const auto which = std::upper_bound(vehicleWeight.begin(), vehicleWeight.end(), at) - vehicleWeight.begin();
        // Rounding can make the draw equal the full sum, and the search then ends past the last
        // vehicle; the minimum brings it back to the last one.
        vehicleId = vehicleIds[std::min(std::size_t(which), vehicleIds.size() - 1)];
      }
      const Work &w = pick(rng, works);
      const int age = today.toJulianDay() - day.toJulianDay();
      std::string status;
      // The later chances apply only to what the earlier ones leave. Over 20 days old: 95.5%
      // handed over, 3.6% cancelled, 0.9% open. From 4 to 20 days: 70%, 3% and 27%. Newer cards
      // are 20% handed over and otherwise open, with none cancelled.
      if (age > 20) status = chance(rng, 0.955) ? "Handed over" : chance(rng, 0.8) ? "Cancelled" : pick(rng, openStatuses);
      else if (age > 3) status = chance(rng, 0.7) ? "Handed over" : chance(rng, 0.1) ? "Cancelled" : pick(rng, openStatuses);
      else status = chance(rng, 0.2) ? "Handed over" : pick(rng, openStatuses);

      Json v = Json::object();
      v["vehicle"] = vehicleId;
      v["date"] = iso(day);
      v["odo"] = double(uniform(rng, 8000, 240000));
      v["complaint"] = w.complaint;
      v["work"] = status == "Checked in" ? std::string() : std::string(w.work);
      // The range 0 to 11 stands for the twelve mechanics made above and must change with that
      // loop. One card in twenty has no mechanic, stored as null.
      v["mechanic"] = chance(rng, 0.05) ? Json(nullptr) : Json(mechanicIds[std::size_t(uniform(rng, 0, 11))]);
      const double labour = 100.0 * uniform(rng, w.labourFrom, w.labourTo);
      v["labour"] = labour;
      const double discount = chance(rng, 0.15) ? 100.0 * uniform(rng, 1, 10) : 0.0;
      v["discount"] = discount;
      v["promised"] = chance(rng, 0.6) ? Json(iso(day.addDays(uniform(rng, 0, 3)))) : Json(nullptr);
      v["nextservice"] = chance(rng, 0.45) ? Json(iso(day.addDays(chance(rng, 0.5) ? 90 : 180))) : Json(nullptr);
      v["status"] = status;
      char number[24];
      // Four digits is a minimum width: the first card is JC-0001, and number 25,000 is JC-25000.
      std::snprintf(number, sizeof number, "JC-%04d", made + 1);
      v["number"] = number;
      // Capping by age keeps the date from falling after today. Cards in other states do not get
      // this key at all, unlike the optional dates above, which are stored as null.
      if (status == "Handed over") v["delivered"] = iso(day.addDays(std::min(age, uniform(rng, 0, 3))));
      const std::string jobId = ids.make(microsAt(day, seconds), seq);
      jobs.push_back(record("jobs", jobId, v));

      double partsSum = 0;
      // A car only checked in has at most one part; any other card has one to five.
      const int partCount = status == "Checked in" ? uniform(rng, 0, 1) : uniform(rng, 1, 5);
      for (int p = 0; p < partCount; ++p) {
        const PartItem &item = pick(rng, partItems);
        Json pv = Json::object();
        pv["job"] = jobId;
        pv["item"] = item.item;
        const double qty = double(uniform(rng, 1, item.maxQty));
        // Prices are multiples of 50: the range 160 to 260 means 8,000 to 13,000 apiece.
        const double price = 50.0 * uniform(rng, item.priceFrom, item.priceTo);
        pv["qty"] = qty;
        pv["price"] = price;
        partsSum += qty * price;
        parts.push_back(record("parts", ids.make(microsAt(day, seconds + 120 + p * 30), seq), pv));
      }

      const double total = partsSum + labour - discount;
      // The day passed in sets both the stored date and the time in the id, so a later payment
      // also gets a later id. The sequence is still that of the job card's day.
      auto pay = [&](const QDate &when, double amount, int at) {
        Json pv = Json::object();
        pv["job"] = jobId;
        pv["date"] = iso(when);
        pv["amount"] = amount;
        pv["method"] = chance(rng, 0.55) ? "Cash" : pick(rng, methods);
        payments.push_back(record("payments", ids.make(microsAt(when, at), seq), pv));
      };
      if (status == "Handed over") {
        const QDate paidOn = day.addDays(std::min(age, uniform(rng, 0, 3)));
        // Of the cards handed over, 12% are paid in two parts, about 84% in one payment, and the
        // remaining 3.5% or so have no payment, which leaves balances due. One in ten of the
        // two-part cards stays 500 short.
        if (chance(rng, 0.12)) {
          // A deposit when the car came in, the rest at hand-over.
          const double deposit = 1000.0 * uniform(rng, 1, std::max(1, int(total / 2000)));
          pay(day, deposit, seconds + 600);
          pay(paidOn, chance(rng, 0.9) ? total - deposit : total - deposit - 500, seconds + 3600);
        } else if (chance(rng, 0.96)) {
          // Seven in a hundred of these pay 500 to 5,000 too little. A shortfall larger than the
          // total gives a payment of 0, not a negative one.
          pay(paidOn, chance(rng, 0.93) ? total : std::max(0.0, total - 100.0 * uniform(rng, 5, 50)), seconds + 3600);
        }
      } else if (status != "Cancelled" && status != "Checked in" && chance(rng, 0.3)) {
        // Deposits are whole thousands up to about half the total: 9,000 / 2,000 is cut to 4, so
        // 1,000 to 4,000. Below 2,000 the division gives 0, and the maximum with 1 keeps the range
        // valid, making the deposit 1,000.
        pay(day, 1000.0 * uniform(rng, 1, std::max(1, int(total / 2000))), seconds + 600);
      }
    }
  }
  // Children are entered after their job card; on disk each table keeps the order of entry.
  for (auto &r : jobs) data.putRecord(std::move(r));
  // Records are moved out, so the three vectors must not be read after these loops.
  for (auto &r : parts) data.putRecord(std::move(r));
  for (auto &r : payments) data.putRecord(std::move(r));
  // The counter matches the number on the last job card, as the numbers run from 1 without gaps.
  data.setCounter("jobs", made);
  // No decimals are needed because every amount generated above is a multiple of 50.
  data.settings = Json::object({{"business", "Rana Auto Works"},
                                {"address", "Plot 14, Sector B, Township Industrial Area, Lahore"},
                                {"phone", "+92 42 35550187"},
                                {"currency", "Rs"},
                                {"footer", "Thank you for your business. Warranty on parts as per manufacturer."},
                                {"decimals", 0}});

  // Every stored key is a field of the product's table (or a job card's "number" and "delivered"),
  // so the benchmarks exercise the definition the program really uses.
  for (const auto &t : product.tables)
    for (const auto &r : data.allRecords(t.key))
      for (auto it = r.values.begin(); it != r.values.end(); ++it)
        if (!fieldByKey(t, it.key()) && it.key() != "number" && it.key() != "delivered") {
          // This stops the run before the store is opened, so none of the records have been
          // written.
          std::fprintf(stderr, "bench_generate: %s has no field %s\n", t.key.c_str(), it.key().c_str());
          return 1;
        }

  RecordStore store(product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), folder));
  try {
    runTask(store.load());
    RecordStore::ChangeOptions asGenerated;
    asGenerated.local = false;
    runTask(store.applyChange(batchOf(data), asGenerated));
  } catch (const std::exception &e) {
    std::fprintf(stderr, "bench_generate: %s\n", e.what());
    return 1;
  }

  std::printf("Wrote %s\n", qPrintable(folder));
  bool fits = true;
  for (const char *name : {"settings.json", "counters.json", "jobs.json", "vehicles.json", "mechanics.json",
                           "parts.json", "payments.json"}) {
    const QFileInfo file(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".json"));
    // The table's key is the part before the first dot: "jobs.json" gives "jobs".
    const std::string table = std::string(name).substr(0, std::string(name).find('.'));
    const auto count = store.data().allRecords(table).size();
    std::printf("  %-24s %10lld bytes", qPrintable(file.fileName()), file.size());
    if (count) std::printf("  %6zu records", count);
    std::printf("\n");
    if (file.size() > DocumentStore::maxBytes) fits = false;
  }
  if (!fits) {
    std::fprintf(stderr, "bench_generate: a document is over the size limit and would read as absent.\n");
    return 1;
  }
  return 0;
}
