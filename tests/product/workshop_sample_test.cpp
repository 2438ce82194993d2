// The sample data set loaded into a fresh store: the worked example of the workshop's figures.

#include "run_task.h"
#include "list_rows.h"
#include "record_store.h"
#include "workshop_dashboard.h"
#include "workshop_figures.h"
#include "workshop_fixture.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace fixture;

namespace {

// Reduces a list of job cards to their numbers, in the order given. The pointers refer to records
// owned by the store's data, so they are read at once and not kept.
QStringList numbers(const std::vector<const Record *> &jobs) {
  QStringList out;
  for (const Record *r : jobs) out << textValue(*r, "number");
  return out;
}

} // namespace

// One store is filled in initTestCase and shared by the tests, which read it and change nothing; a
// test that wrote to it would upset the counts and sums of those after it.
class TestWorkshopSample : public QObject {
  Q_OBJECT

  QTemporaryDir m_dir;
  // Declared after the folder, so it is destroyed before the folder is removed. It is empty until
  // initTestCase has run.
  std::unique_ptr<RecordStore> m_store;

  // Makes a new store over the same folder on each call, which is what lets persisted() read back
  // what the first store wrote.
  std::unique_ptr<RecordStore> openStore() {
    return std::make_unique<RecordStore>(workshopDefinition(),
                                         std::make_unique<DocumentStore>(QStringLiteral("quellmark"), m_dir.path()));
  }
  const RecordData &data() const { return m_store->data(); }

private slots:
  void initTestCase() {
    // Today is set before the store is opened and loaded, so whatever is worked out from it agrees
    // with the dates expected below.
    Clock::setFixedToday(fixedToday);
    QVERIFY(m_dir.isValid());
    m_store = openStore();
    runTask(m_store->load());
    runTask(m_store->loadSampleData());
  }
  void cleanupTestCase() {
    // The store goes first, while the clock still gives the set day.
    m_store.reset();
    Clock::setFixedToday(std::nullopt);
  }

  void records() {
    const RecordData &d = data();
    QCOMPARE(d.allRecords("mechanics").size(), std::size_t(3));
    QCOMPARE(d.allRecords("vehicles").size(), std::size_t(5));
    QCOMPARE(d.allRecords("jobs").size(), std::size_t(6));
    QCOMPARE(d.allRecords("parts").size(), std::size_t(6));
    QCOMPARE(d.allRecords("payments").size(), std::size_t(4));
    // The counter stands at the last number given, JC-0006, so the next job card would not repeat
    // one.
    QCOMPARE(d.counter("jobs"), qint64(6));

    // Both patterns are anchored at each end and let the two spaces be left out: the first takes
    // ten digits after +92, the second nine after +254.
    const QRegularExpression pk(QStringLiteral(R"(^\+92 ?3\d\d ?\d{7}$)"));
    const QRegularExpression ke(QStringLiteral(R"(^\+254 ?7\d\d ?\d{6}$)"));
    const auto &mechanics = d.allRecords("mechanics");
    QVERIFY(pk.match(textValue(mechanics[0], "phone")).hasMatch());
    QVERIFY(pk.match(textValue(mechanics[1], "phone")).hasMatch());
    QVERIFY(ke.match(textValue(mechanics[2], "phone")).hasMatch());
    QCOMPARE(textValue(mechanics[0], "skill") + "/" + textValue(mechanics[1], "skill") + "/" +
                 textValue(mechanics[2], "skill"),
             QStringLiteral("Engine/Electrical/General"));

    const auto &vehicles = d.allRecords("vehicles");
    // The phones of the vehicles differ in their last two digits alone: 10 for the first, then 11
    // up to 14. Cutting those two off the first phone gives the common part.
    const QString prefix = textValue(vehicles[0], "phone").chopped(2);
    QStringList regs;
    for (std::size_t i = 0; i < vehicles.size(); ++i) {
      regs << textValue(vehicles[i], "reg");
      QCOMPARE(textValue(vehicles[i], "phone"), prefix + QString::number(i + 10));
      QVERIFY(pk.match(textValue(vehicles[i], "phone")).hasMatch());
      QCOMPARE(textValue(vehicles[i], "chassis"), QString());
    }
    QCOMPARE(regs, QStringList({"LEA-4512", "ICT-901", "KHI-7781", "LHR-2210", "RIM-338"}));
    QCOMPARE(textValue(vehicles[3], "owner"), QStringLiteral("Shan Traders"));
    // A year is shown without the thousands separator that other numbers get: 2020, not 2,020.
    QCOMPARE(displayText(d, vehicles[1], "year"), QStringLiteral("2020"));
  }

  // The index is the position in stored order. In each row the balance is total less paid, as in
  // J3: 7,200 − 4,200 = 3,000.
  void jobCards_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("vehicle");
    QTest::addColumn<QString>("received");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("balance");
    QTest::addColumn<QString>("badge");
    QTest::newRow("J1") << 0 << "JC-0001"
                        << "LEA-4512"
                        << "2025-02-08" << 13500.0 << 13500.0 << 0.0 << "Handed over";
    QTest::newRow("J2") << 1 << "JC-0002"
                        << "ICT-901"
                        << "2025-02-15" << 11000.0 << 11000.0 << 0.0 << "Handed over";
    // Handed over with 3,000 still due, so the badge differs from that of J1 and J2.
    QTest::newRow("J3") << 2 << "JC-0003"
                        << "KHI-7781"
                        << "2025-02-24" << 7200.0 << 4200.0 << 3000.0 << "Handed over, unpaid";
    QTest::newRow("J4") << 3 << "JC-0004"
                        << "LHR-2210"
                        << "2025-03-01" << 34500.0 << 15000.0 << 19500.0 << "Waiting for parts";
    QTest::newRow("J5") << 4 << "JC-0005"
                        << "RIM-338"
                        << "2025-03-03" << 24000.0 << 0.0 << 24000.0 << "In progress";
    QTest::newRow("J6") << 5 << "JC-0006"
                        << "LEA-4512"
                        << "2025-03-04" << 2200.0 << 0.0 << 2200.0 << "Ready for pickup";
  }

  void jobCards() {
    QFETCH(int, index);
    const Record &job = data().allRecords("jobs").at(std::size_t(index));
    QTEST(textValue(job, "number"), "number");
    QTEST(displayText(data(), job, "vehicle"), "vehicle");
    QTEST(textValue(job, "date"), "received");
    QTEST(jobTotal(job, data()), "total");
    QTEST(amountPaid(job, data()), "paid");
    QTEST(balanceDue(job, data()), "balance");
    // Dereferenced without a check, as each of the six job cards is expected to have a badge.
    QTEST(recordBadge(data(), workshopDefinition().tableByKey("jobs"), job)->label, "badge");
    // Promised two days after it was received: J1 came in on 8 February and is due on 10 February.
    QCOMPARE(textValue(job, "promised"), isoDate(dateValue(job, "date")->addDays(2)));
    // Readings go up by 11,000 per job card from 60,000, so J5 has 104,000. J6 is the same car as
    // J1 and starts again at 60,000.
    QCOMPARE(numericValue(job, "odo"), double((index == 5 ? 0 : index) * 11000 + 60000));
  }

  void dashboard() {
    QStringList tiles;
    const MoneyFormat money = m_store->moneyFormat();
    for (const auto &tile : workshopDefinition().dashboardTiles) tiles << tile.value(data(), money);
    // Three job cards are not handed over yet: J4, J5 and J6. The sums match the rows of jobCards:
    // 92,400 in totals, 43,700 paid and the difference of 48,700 still due.
    QCOMPARE(tiles, QStringList({"3", "1", "Rs 92,400", "Rs 43,700", "Rs 48,700"}));
    // The first alert finds the card waiting for parts, the second the one handed over with money
    // due.
    QCOMPARE(numbers(workshopDefinition().dashboardAlerts[0].rows(data())), QStringList({"JC-0004"}));
    QCOMPARE(numbers(workshopDefinition().dashboardAlerts[1].rows(data())), QStringList({"JC-0003"}));
  }

  void serviceReminders() {
    const ReportResult r = serviceRemindersReport(data());
    QCOMPARE(r.rows.size(), std::size_t(1));
    QCOMPARE(std::get<QString>(r.rows[0][0]), QStringLiteral("ICT-901"));
    // The service was due on 23 February, ten days before today, so the days left are negative.
    // std::get throws if a cell holds another type, which checks the column types too.
    QCOMPARE(std::get<QDate>(r.rows[0][4]), fixedToday.addDays(-10));
    QCOMPARE(std::get<qint64>(r.rows[0][5]), qint64(-10));

    QStringList badges;
    for (const auto &v : data().allRecords("vehicles")) {
      const auto badge = recordBadge(data(), workshopDefinition().tableByKey("vehicles"), v);
      // A vehicle without a badge adds an empty string, which keeps the list in step with the
      // vehicles.
      badges << (badge ? badge->label : QString());
    }
    QCOMPARE(badges, QStringList({"", "Service overdue", "", "", ""}));
  }

  // Everything above was written: a second store over the same folder reads the same figures.
  void persisted() {
    auto reopened = openStore();
    runTask(reopened->load());
    const RecordData &d = reopened->data();
    QCOMPARE(d.allRecords("jobs").size(), std::size_t(6));
    QCOMPARE(d.counter("jobs"), qint64(6));
    double unpaid = 0;
    // Cut off at zero per job card, so that an overpaid card could not hide what another owes.
    // Here 3,000 + 19,500 + 24,000 + 2,200 = 48,700, the figure on the last dashboard tile.
    for (const auto &job : d.allRecords("jobs")) unpaid += std::max(0.0, balanceDue(job, d));
    QCOMPARE(unpaid, 48700.0);
  }
};

QTEST_GUILESS_MAIN(TestWorkshopSample)
#include "workshop_sample_test.moc"
