// The per-job index follows the data change by change: after any sequence of changes it answers
// exactly what an index built afresh answers, and a plain edit updates it instead of rebuilding.

#include "job_index.h"
#include "workshop_figures.h"
#include "workshop_fixture.h"

#include <QtTest>

#include <random>

using namespace fixture;

namespace {

// Everything the index answers, as text, so a difference shows what it is.
QString describe(const JobIndex &index, const RecordData &data) {
  QString out;
  auto date = [](const std::optional<QDate> &d) { return d ? d->toString(Qt::ISODate) : QStringLiteral("-"); };
  auto position = [](const std::optional<std::size_t> &p) { return p ? QString::number(*p) : QStringLiteral("-"); };
  for (std::size_t i = 0; i < index.jobs().size(); ++i) {
    const JobFacts &j = index.jobs()[i];
    out += QStringLiteral("job %1 parts %2 paid %3 labour %4 discount %5 date %6 promised %7 state %8\n")
               .arg(i).arg(j.sums.parts, 0, 'g', 17).arg(j.sums.paid, 0, 'g', 17).arg(j.labour).arg(j.discount)
               .arg(date(j.date), date(j.promised)).arg(int(j.state));
  }
  for (std::size_t i = 0; i < index.parts().size(); ++i)
    out += QStringLiteral("part %1 job %2 qty %3 price %4\n").arg(i).arg(position(index.parts()[i].job)).arg(index.parts()[i].qty).arg(index.parts()[i].price);
  for (std::size_t i = 0; i < index.payments().size(); ++i)
    out += QStringLiteral("payment %1 date %2 amount %3\n").arg(i).arg(date(index.payments()[i].date)).arg(index.payments()[i].amount);
  for (const auto &v : data.allRecords("vehicles")) {
    const VehicleFigures f = index.vehicleOf(data, v);
    out += QStringLiteral("vehicle %1 visits %2 spend %3 next %4\n")
               .arg(QString::fromStdString(v.id)).arg(f.visits).arg(f.lifetimeSpend, 0, 'g', 17).arg(date(f.latestNextService));
  }
  for (const auto &m : data.allRecords("mechanics")) {
    const MechanicFigures &f = index.mechanicOf(data, m);
    QStringList jobs;
    for (std::size_t j : f.jobs) jobs << QString::number(j);
    out += QStringLiteral("mechanic %1 open %2 jobs %3\n").arg(QString::fromStdString(m.id)).arg(f.openJobs).arg(jobs.join(','));
  }
  return out;
}

} // namespace

class JobIndexTest : public QObject {
  Q_OBJECT

private slots:
  void initTestCase() { Clock::setFixedToday(fixedToday); }
  void cleanupTestCase() { Clock::setFixedToday(std::nullopt); }

  // Hundreds of changes of every kind the store makes, each compared with a fresh index.
  void followsEveryChange() {
    Workshop w;
    std::vector<std::string> vehicles, mechanics, jobs, parts, payments;
    for (int i = 0; i < 3; ++i) vehicles.push_back(w.vehicle(("V-" + std::to_string(i)).c_str()));
    for (int i = 0; i < 2; ++i) mechanics.push_back(w.mechanic("M", 10));
    for (int i = 0; i < 4; ++i) jobs.push_back(w.job(vehicles[std::size_t(i % 3)], {{"mechanic", mechanics[std::size_t(i % 2)]}}));
    for (int i = 0; i < 6; ++i) parts.push_back(w.part(jobs[std::size_t(i % 4)], 1, 100 + i));
    payments.push_back(w.payment(jobs[0], 50));

    std::mt19937 random(7);
    auto pick = [&](const std::vector<std::string> &ids) { return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(random)]; };
    const char *statuses[] = {"Checked in", "In progress", "Ready for pickup", "Handed over", "Cancelled"};
    int rebuilt = 0;
    for (int step = 0; step < 400; ++step) {
      const quint64 before = w.data.revision();
      const JobIndex *held = JobIndex::of(w.data).get();
      RecordBatch batch;
      const int kind = std::uniform_int_distribution<int>(0, 8)(random);
      switch (kind) {
      case 0: { // a job card edited: labour, status, dates
        Record job = w.jobRecord(pick(jobs));
        job.values["labour"] = double(step % 7) * 100.5;
        job.values["status"] = statuses[step % 5];
        job.values["nextservice"] = day(step % 40 - 10);
        batch.put.push_back(job);
        break;
      }
      case 1: { // a job card moved to another vehicle and mechanic
        Record job = w.jobRecord(pick(jobs));
        job.values["vehicle"] = pick(vehicles);
        job.values["mechanic"] = pick(mechanics);
        batch.put.push_back(job);
        break;
      }
      case 2: { // a part changed, or moved to another job card
        Record part = w.get("parts", pick(parts));
        part.values["qty"] = double(step % 4);
        if (step % 3 == 0) part.values["job"] = pick(jobs);
        batch.put.push_back(part);
        break;
      }
      case 3: { // a payment received
        Record payment{"payments", w.data.newRecordId("payments"),
                       {{"job", pick(jobs)}, {"date", day(-(step % 35))}, {"amount", 10.25 * (step % 9)}}};
        payments.push_back(payment.id);
        batch.put.push_back(payment);
        break;
      }
      case 4: { // a new job card with a part, in one change
        Record job{"jobs", w.data.newRecordId("jobs"),
                   {{"vehicle", pick(vehicles)}, {"mechanic", pick(mechanics)}, {"date", day(-(step % 31))}, {"status", statuses[step % 5]}}};
        Record part{"parts", w.data.newRecordId("parts"), {{"job", job.id}, {"item", "x"}, {"qty", 2}, {"price", 12.5}}};
        jobs.push_back(job.id);
        parts.push_back(part.id);
        batch.put = {job, part};
        break;
      }
      case 5: { // a new vehicle and its first job card
        Record vehicle{"vehicles", w.data.newRecordId("vehicles"), {{"reg", "NEW"}}};
        Record job{"jobs", w.data.newRecordId("jobs"), {{"vehicle", vehicle.id}, {"date", day(0)}}};
        vehicles.push_back(vehicle.id);
        jobs.push_back(job.id);
        batch.put = {vehicle, job};
        break;
      }
      case 6: { // a part naming a job card that is not stored
        Record part{"parts", w.data.newRecordId("parts"), {{"job", "nowhere"}, {"qty", 1}, {"price", 5}}};
        parts.push_back(part.id);
        batch.put.push_back(part);
        break;
      }
      case 7: { // a part deleted
        if (parts.size() < 3) continue;
        const std::string id = parts.back();
        parts.pop_back();
        batch.remove.emplace_back("parts", id);
        break;
      }
      default: { // settings only: no figure changes
        batch.settings = Json{{"decimals", step % 2 ? 2 : 0}};
        break;
      }
      }
      w.data.apply(std::move(batch));
      QVERIFY(w.data.revision() != before);
      const auto followed = JobIndex::of(w.data);
      if (followed.get() != held) ++rebuilt;
      const JobIndex fresh(w.data);
      QCOMPARE(describe(*followed, w.data), describe(fresh, w.data));
    }
    // Deletions and references to records not stored rebuild; everything else is followed.
    QVERIFY2(rebuilt < 150, qPrintable(QString::number(rebuilt)));
  }

  // A change that bypasses the store's log (a test's own edit) is never followed, only rebuilt.
  void unloggedChangesRebuild() {
    Workshop w;
    const auto id = w.job(w.vehicle(), {{"labour", 100.0}});
    QCOMPARE(jobTotal(w.jobRecord(id), w.data), 100.0);
    Record job = w.jobRecord(id);
    job.values["labour"] = 250.0;
    w.data.putRecord(job);
    QCOMPARE(jobTotal(w.jobRecord(id), w.data), 250.0);
    RecordBatch batch;
    job.values["labour"] = 300.0;
    batch.put.push_back(job);
    w.data.apply(std::move(batch));
    QCOMPARE(jobTotal(w.jobRecord(id), w.data), 300.0);
  }
};

QTEST_GUILESS_MAIN(JobIndexTest)
#include "job_index_test.moc"
