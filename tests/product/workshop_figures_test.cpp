// Job totals, payments and balances, recency, vehicle and mechanic figures, badges and the computed
// columns, and that the figures follow every change of the data.

#include "list_rows.h"
#include "workshop_figures.h"
#include "workshop_fixture.h"

#include <QtTest>

#include <algorithm>
#include <optional>

using namespace fixture;

namespace {

// Runs the first column whose label matches and formats its result with the money settings held in
// the data, so tests compare the text a user would read. A label that matches nothing yields "<no
// column>", which makes the comparison fail with a telling message.
QString columnText(const RecordData &data, const char *table, const char *label, const Record &record) {
  const TableDefinition &t = workshopDefinition().tableByKey(table);
  for (const auto &c : t.computedColumns)
    if (c.label == QLatin1String(label)) return computedText(c.compute(record, data), c.isMoney, moneyFormatOf(data));
  return QStringLiteral("<no column>");
}

// A missing label and a column without a colour function both give an invalid QColor, which equals
// none of the expected WorkshopColour values.
QColor columnColour(const RecordData &data, const char *table, const char *label, const Record &record) {
  for (const auto &c : workshopDefinition().tableByKey(table).computedColumns)
    if (c.label == QLatin1String(label) && c.colour) return c.colour(record, data);
  return {};
}

// Wraps the text as a JSON string for parse(). Nothing is escaped, so the text must not contain
// quotes or backslashes; the dates used here have neither.
QString quoted(const std::string &text) { return QStringLiteral("\"%1\"").arg(QString::fromStdString(text)); }

} // namespace

// Qt Test calls the private slots by itself and runs a slot once per row of the _data slot of the
// same name. Every test builds its own data, so the pinned clock is the one piece of state they
// share.
class TestWorkshopFigures : public QObject {
  Q_OBJECT

private slots:
  // Expected texts such as "14 Apr 2025" are written out in full, so they hold only while today is
  // pinned to 5 March 2025.
  void initTestCase() { Clock::setFixedToday(fixedToday); }
  void cleanupTestCase() { Clock::setFixedToday(std::nullopt); }

  // The rows follow total = parts + labour - discount and balance = total - paid. Parts and
  // payments travel as JSON text so that a row can also hold values of the wrong type.
  void jobFigures_data() {
    QTest::addColumn<QString>("parts"); // [[qty, price], ...] as stored
    QTest::addColumn<double>("labour");
    QTest::addColumn<double>("discount");
    QTest::addColumn<QString>("payments"); // [amount, ...]
    QTest::addColumn<double>("partsTotal");
    QTest::addColumn<double>("total");
    QTest::addColumn<double>("paid");
    QTest::addColumn<double>("balance");
    QTest::addColumn<QColor>("balanceColour");

    // 2 x 1500 + 1 x 800 = 3800 for parts; + 2000 - 300 = 5500 in total; less 5000 paid leaves
    // 500.
    QTest::newRow("parts, labour, discount, part payment")
        << "[[2,1500],[1,800]]" << 2000.0 << 300.0 << "[5000]" << 3800.0 << 5500.0 << 5000.0 << 500.0
        << WorkshopColour::red;
    // The balance is not cut off at zero: 1000 less two payments of 600 gives -200.
    QTest::newRow("overpaid is negative and green")
        << "[[1,1000]]" << 0.0 << 0.0 << "[600,600]" << 1000.0 << 1000.0 << 1200.0 << -200.0 << WorkshopColour::green;
    // A balance of exactly zero already counts as green; red needs something left to pay.
    QTest::newRow("settled is green") << "[[1,1000]]" << 500.0 << 0.0 << "[1500]" << 1000.0 << 1500.0 << 1500.0 << 0.0
                                      << WorkshopColour::green;
    QTest::newRow("nothing at all") << "[]" << 0.0 << 0.0 << "[]" << 0.0 << 0.0 << 0.0 << 0.0 << WorkshopColour::green;
    QTest::newRow("quantity stored as text counts")
        << R"([["2",1500]])" << 0.0 << 0.0 << "[]" << 3000.0 << 3000.0 << 0.0 << 3000.0 << WorkshopColour::red;
    // The unreadable quantity costs just its own line: 0 x 1500 + 1 x 100 = 100.
    QTest::newRow("unreadable quantity counts 0")
        << R"([["two",1500],[1,100]])" << 0.0 << 0.0 << "[]" << 100.0 << 100.0 << 0.0 << 100.0 << WorkshopColour::red;
    QTest::newRow("fractional quantity is not rounded")
        << "[[1.5,1000.4]]" << 0.0 << 0.0 << "[]" << 1500.6 << 1500.6 << 0.0 << 1500.6 << WorkshopColour::red;
  }

  // Surrounds the job card under test with records that belong elsewhere, in amounts large enough
  // to be obvious if a figure picked them up.
  void jobFigures() {
    QFETCH(QString, parts);
    QFETCH(double, labour);
    QFETCH(double, discount);
    QFETCH(QString, payments);
    Workshop w;
    const auto v = w.vehicle();
    const auto other = w.job(v);
    const auto id = w.job(v, {{"labour", labour}, {"discount", discount}});
    w.part(other, 1, 99999); // another job card's part and payment never count
    w.payment(other, 77777);
    w.part("gone", 1, 55555); // a part of a deleted job card counts nowhere
    // The quantity and price are handed over as JSON values, not converted here, so "2" and "two"
    // reach the stored part as text.
    for (const auto &p : parse(parts)) w.part(id, p[0], p[1]);
    for (const auto &a : parse(payments)) w.payment(id, a.get<double>());

    const Record &job = w.jobRecord(id);
    // Doubles are compared with a small relative tolerance, so 1.5 x 1000.4 may differ from 1500.6
    // in its last digits. That tolerance shrinks to nothing at zero, so an expected 0 must be met
    // exactly.
    QTEST(partsTotal(job, w.data), "partsTotal");
    QTEST(jobTotal(job, w.data), "total");
    QTEST(amountPaid(job, w.data), "paid");
    QTEST(balanceDue(job, w.data), "balance");
    QTEST(columnColour(w.data, "jobs", "Balance", job), "balanceColour");
  }

  void jobColumnsAsShown() {
    Workshop w;
    const auto id = w.job(w.vehicle("LEA-1"), {{"labour", 2000.0}, {"discount", 300.0}});
    w.part(id, 2, 1500);
    w.part(id, 1, 800);
    w.payment(id, 5000);
    const Record &job = w.jobRecord(id);
    QCOMPARE(columnText(w.data, "jobs", "Parts", job), QStringLiteral("Rs 3,800"));
    QCOMPARE(columnText(w.data, "jobs", "Total", job), QStringLiteral("Rs 5,500"));
    QCOMPARE(columnText(w.data, "jobs", "Paid", job), QStringLiteral("Rs 5,000"));
    QCOMPARE(columnText(w.data, "jobs", "Balance", job), QStringLiteral("Rs 500"));
    // The list row shows the total and what is still owed.
    QCOMPARE(rowSubtitle(w.data, workshopDefinition().tableByKey("jobs"), job),
             QStringList({"LEA-1", "05 Mar 2025", "Total: Rs 5,500", "Balance: Rs 500"}));

    // The part added first, 2 x 1500, which gives the amount of Rs 3,000.
    const Record &part = w.data.allRecords("parts").front();
    QCOMPARE(rowSubtitle(w.data, workshopDefinition().tableByKey("parts"), part),
             QStringList({"Part", "2", "Rs 1,500", "Amount: Rs 3,000"}));
  }

  // The window is 30 days long and includes today, so it runs from day 0 back to day -29. Future
  // dates fall outside it.
  void isRecent_data() {
    QTest::addColumn<QString>("date"); // JSON value of "date"; empty: no date
    QTest::addColumn<bool>("recent");
    QTest::newRow("today") << quoted(day(0)) << true;
    QTest::newRow("29 days ago") << quoted(day(-29)) << true;
    QTest::newRow("30 days ago") << quoted(day(-30)) << false;
    QTest::newRow("tomorrow") << quoted(day(1)) << false;
    // The time of day must not stop the date from being read.
    QTest::newRow("with a time of day") << quoted(day(-3) + "T23:59") << true;
    QTest::newRow("not a stored date") << "\"5/3/2025\"" << false;
    QTest::newRow("no date") << "" << false;
  }

  void isRecent() {
    QFETCH(QString, date);
    Record r{"jobs", "x", Json::object()};
    // For an empty row the field is left out altogether, which is different from storing an empty
    // text.
    if (!date.isEmpty()) r.values["date"] = parse(date);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside this class.
    QTEST(::isRecent(r), "recent");
  }

  // A balance is owed when it shows as more than zero with the decimals in use: badge, colour,
  // action, alert and tile agree with the amount on screen. Fractional amounts also leave residues
  // in real arithmetic (1.10 + 2.20 paid with 3.30 leaves 4e-16), which are settled everywhere.
  void owingFollowsTheAmountShown_data() {
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("payment"); // against a total of 1.10 + 2.20
    QTest::addColumn<bool>("owing");
    QTest::addColumn<QString>("tile");
    QTest::newRow("2 decimals, paid in full") << 2 << 3.3 << false << "Rs 0.00";
    QTest::newRow("2 decimals, a cent short") << 2 << 3.29 << true << "Rs 0.01";
    QTest::newRow("0 decimals, a cent short shows as Rs 0") << 0 << 3.29 << false << "Rs 0";
    // 3.30 - 2.81 = 0.49, which rounds down to 0 and so is not owed.
    QTest::newRow("0 decimals, 0.49 short shows as Rs 0") << 0 << 2.81 << false << "Rs 0";
    // 3.30 - 2.80 = 0.50, which rounds up to 1 and so is owed in full view.
    QTest::newRow("0 decimals, half short shows as Rs 1") << 0 << 2.8 << true << "Rs 1";
    QTest::newRow("0 decimals, 1.00 short") << 0 << 2.3 << true << "Rs 1";
  }

  void owingFollowsTheAmountShown() {
    QFETCH(int, decimals);
    QFETCH(double, payment);
    QFETCH(bool, owing);
    Workshop w;
    w.data.settings["decimals"] = decimals;
    // The status matters: of the job badges, "Handed over" is the one whose text changes with an
    // open balance.
    const auto id = w.job(w.vehicle(), {{"status", "Handed over"}});
    w.part(id, 1, 1.1);
    w.part(id, 1, 2.2);
    w.payment(id, payment);
    const Record &job = w.jobRecord(id);
    const auto &product = workshopDefinition();
    QCOMPARE(recordBadge(w.data, product.tableByKey("jobs"), job)->label,
             owing ? QStringLiteral("Handed over, unpaid") : QStringLiteral("Handed over"));
    QCOMPARE(columnColour(w.data, "jobs", "Balance", job), owing ? WorkshopColour::red : WorkshopColour::green);
    // The action here, and the alert and tile below, are picked by position, so reordering them in
    // the workshop definition means changing these indexes too.
    QCOMPARE(product.tableByKey("jobs").actions[2].isVisible(job, w.data), owing);
    QCOMPARE(product.dashboardAlerts[1].rows(w.data).size(), std::size_t(owing ? 1 : 0));
    QTEST(product.dashboardTiles[4].value(w.data, moneyFormatOf(w.data)), "tile");
  }

  void vehicleFigures() {
    Workshop w;
    const auto v = w.vehicle("V-1");
    const auto idle = w.vehicle("V-2");
    // The latest next service date sits on the cancelled job card, so the test also shows that
    // cancelling does not discard it.
    const auto a = w.job(v, {{"labour", 1000.0}, {"status", "Cancelled"}, {"nextservice", day(40)}});
    w.part(a, 1, 500);
    w.job(v, {{"labour", 200.0}, {"status", "Handed over"}, {"nextservice", day(-3)}});
    w.job(v, {{"labour", 300.0}});
    const Record &vehicle = w.get("vehicles", v);
    QCOMPARE(columnText(w.data, "vehicles", "Visits", vehicle), QStringLiteral("3"));
    // Cancelled job cards still count towards what the vehicle cost over its life.
    QCOMPARE(columnText(w.data, "vehicles", "Lifetime spend", vehicle), QStringLiteral("Rs 2,000"));
    QCOMPARE(columnText(w.data, "vehicles", "Next service", vehicle), QStringLiteral("14 Apr 2025"));
    QCOMPARE(latestNextService(vehicle, w.data), fixedToday.addDays(40));

    // A vehicle without job cards shows zeros, and a dash where there is no date to show.
    const Record &none = w.get("vehicles", idle);
    QCOMPARE(columnText(w.data, "vehicles", "Visits", none), QStringLiteral("0"));
    QCOMPARE(columnText(w.data, "vehicles", "Lifetime spend", none), QStringLiteral("Rs 0"));
    QCOMPARE(columnText(w.data, "vehicles", "Next service", none), QStringLiteral("—"));
    QCOMPARE(rowSubtitle(w.data, workshopDefinition().tableByKey("vehicles"), none),
             QStringList({"Civic", "A. Owner", "Visits: 0"}));
  }

  // Labour counts by the date of the job card, in the same 30 days as isRecent, and whatever its
  // status: even a cancelled card earns commission.
  void mechanicLabour_data() {
    QTest::addColumn<int>("dayOffset");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("counts");
    QTest::newRow("today") << 0 << "In progress" << true;
    QTest::newRow("29 days ago") << -29 << "Handed over" << true;
    QTest::newRow("30 days ago") << -30 << "Handed over" << false;
    QTest::newRow("tomorrow") << 1 << "Checked in" << false;
    QTest::newRow("cancelled yesterday") << -1 << "Cancelled" << true;
  }

  void mechanicLabour() {
    QFETCH(int, dayOffset);
    QFETCH(QString, status);
    QFETCH(bool, counts);
    Workshop w;
    // The rate is a percentage: 12.5 % of 4000 is the Rs 500 expected below.
    const auto m = w.mechanic("Ali", 12.5);
    w.job(w.vehicle(),
          {{"mechanic", m}, {"labour", 4000.0}, {"date", day(dayOffset)}, {"status", status.toStdString()}});
    const Record &mechanic = w.get("mechanics", m);
    // This call is given today as an argument while the column is not, so the two checks agree
    // only if the column uses the pinned day.
    QCOMPARE(recentLabourOf(mechanic, w.data, fixedToday), counts ? 4000.0 : 0.0);
    QCOMPARE(columnText(w.data, "mechanics", "Commission last 30 days", mechanic),
             counts ? QStringLiteral("Rs 500") : QStringLiteral("Rs 0"));
  }

  void mechanicOpenJobs() {
    Workshop w;
    const auto m = w.mechanic("Ali");
    const auto v = w.vehicle();
    // Seven job cards, of which "Handed over" and "Cancelled" are closed. The other five count as
    // open, including the one with an empty status.
    for (const char *status :
         {"Checked in", "In progress", "Waiting for parts", "Ready for pickup", "Handed over", "Cancelled", ""})
      w.job(v, {{"mechanic", m}, {"status", status}});
    w.job(v, {{"status", "In progress"}}); // no mechanic
    QCOMPARE(columnText(w.data, "mechanics", "Open jobs", w.get("mechanics", m)), QStringLiteral("5"));
  }

  void jobBadge_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("balance"); // labour with no payment; negative: overpaid by that much
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("colour");
    using namespace WorkshopColour;
    QTest::newRow("ready") << "Ready for pickup" << 100.0 << "Ready for pickup" << green;
    QTest::newRow("waiting") << "Waiting for parts" << 0.0 << "Waiting for parts" << orange;
    QTest::newRow("in progress") << "In progress" << 0.0 << "In progress" << blue;
    QTest::newRow("handed over, owing") << "Handed over" << 100.0 << "Handed over, unpaid" << red;
    QTest::newRow("handed over, settled") << "Handed over" << 0.0 << "Handed over" << grey;
    QTest::newRow("handed over, overpaid") << "Handed over" << -50.0 << "Handed over" << grey;
    // A debt changes the badge of a handed over job card but not that of a cancelled one.
    QTest::newRow("cancelled, owing") << "Cancelled" << 100.0 << "Cancelled" << grey;
    QTest::newRow("checked in") << "Checked in" << 0.0 << "Checked in" << purple;
    QTest::newRow("empty status") << "" << 0.0 << "Checked in" << purple;
    QTest::newRow("unknown status") << "Towed away" << 0.0 << "Checked in" << purple;
    // The lower case spelling is an unknown status, so it falls back to "Checked in" even though
    // 100 is owed.
    QTest::newRow("compared exactly") << "handed over" << 100.0 << "Checked in" << purple;
  }

  void jobBadge() {
    QFETCH(QString, status);
    QFETCH(double, balance);
    Workshop w;
    // A positive balance is made from unpaid labour. For -50 the labour is 0 and a payment of 50
    // is added, which leaves the job card overpaid.
    const auto id = w.job(w.vehicle(), {{"status", status.toStdString()}, {"labour", std::max(balance, 0.0)}});
    if (balance < 0) w.payment(id, -balance);
    const auto badge = recordBadge(w.data, workshopDefinition().tableByKey("jobs"), w.jobRecord(id));
    // QVERIFY leaves the slot when there is no badge, so the lines below can read it.
    QVERIFY(badge);
    QTEST(badge->label, "label");
    QTEST(badge->colour, "colour");
  }

  // The latest next service date decides: before today is overdue, today up to 14 days ahead is
  // due soon, and from 15 days on there is no badge.
  void serviceBadge_data() {
    QTest::addColumn<QString>("nextServices"); // day offsets of the vehicle's job cards; null: none
    QTest::addColumn<QString>("label");        // empty: no badge
    QTest::addColumn<QColor>("colour");
    using namespace WorkshopColour;
    QTest::newRow("yesterday") << "[-1]"
                               << "Service overdue" << red;
    QTest::newRow("today") << "[0]"
                           << "Service due soon" << orange;
    QTest::newRow("in 14 days") << "[14]"
                                << "Service due soon" << orange;
    QTest::newRow("in 15 days") << "[15]"
                                << "" << QColor();
    QTest::newRow("no date") << "[null]"
                             << "" << QColor();
    QTest::newRow("no job cards") << "[]"
                                  << "" << QColor();
    // The latest of -30 and 60 is 60, beyond the 14 days, so the missed date no longer matters.
    QTest::newRow("later job card wins over an overdue one") << "[-30, 60]"
                                                             << "" << QColor();
    QTest::newRow("latest date counts, whatever the order") << "[3, -5]"
                                                            << "Service due soon" << orange;
  }

  void serviceBadge() {
    QFETCH(QString, nextServices);
    Workshop w;
    const auto v = w.vehicle();
    // A null offset still adds a job card, but one without a next service date; an empty list adds
    // no card at all.
    for (const auto &offset : parse(nextServices))
      w.job(v, offset.is_null() ? Json::object() : Json{{"nextservice", day(offset.get<int>())}});
    const auto badge = recordBadge(w.data, workshopDefinition().tableByKey("vehicles"), w.get("vehicles", v));
    QFETCH(QString, label);
    // A missing badge becomes a null QString, which Qt treats as equal to the empty label of the
    // row.
    QCOMPARE(badge ? badge->label : QString(), label);
    if (badge) QTEST(badge->colour, "colour");
  }

  // The figures are cached per state of the data: every kind of change must show at once.
  void figuresFollowChanges() {
    // Each step changes the data once and then asks again, after earlier calls have had the chance
    // to fill the cache. The job card is fetched anew for each check.
    Workshop w;
    const auto v = w.vehicle();
    const auto id = w.job(v, {{"labour", 100.0}});
    const auto p = w.part(id, 1, 1000);
    QCOMPARE(jobTotal(w.jobRecord(id), w.data), 1100.0);

    w.part(id, 2, 50);
    QCOMPARE(jobTotal(w.jobRecord(id), w.data), 1200.0);

    // This is a copy, so the new quantity takes effect only through putRecord. Parts then come to
    // 3 x 1000 + 2 x 50 = 3100.
    Record changed = w.get("parts", p);
    changed.values["qty"] = 3;
    w.data.putRecord(changed);
    QCOMPARE(partsTotal(w.jobRecord(id), w.data), 3100.0);

    w.payment(id, 200);
    // 3100 parts + 100 labour - 200 paid = 3000.
    QCOMPARE(balanceDue(w.jobRecord(id), w.data), 3000.0);

    // Removing the large part leaves 2 x 50 = 100.
    w.data.removeRecord(w.get("parts", p));
    QCOMPARE(partsTotal(w.jobRecord(id), w.data), 100.0);

    // Moving the card to a new vehicle must take it away from the old one, whose visits drop to 0.
    Record job = w.jobRecord(id);
    job.values["vehicle"] = w.vehicle("OTHER");
    w.data.putRecord(job);
    QCOMPARE(vehicleVisits(w.get("vehicles", v), w.data), qint64(0));
  }

  // A data set made afresh where a discarded one lived, reaching the same revision with other
  // content, must not be answered from the old one's figures.
  void freshDataAtTheSameAddress() {
    // One buffer serves all rounds, so every data set gets the same address. It must be aligned
    // for RecordData because objects are constructed directly in it.
    alignas(RecordData) unsigned char storage[sizeof(RecordData)];
    // Each round makes the same two additions and differs only in quantity, so the expected sums
    // are 10, 20 and 30. A figure kept from the round before would show up as the wrong sum.
    for (double qty : {1.0, 2.0, 3.0}) {
      auto *data = new (storage) RecordData(&workshopDefinition());
      const auto job = data->addRecord("jobs", {{"vehicle", "v"}, {"labour", 0.0}}, false).id;
      data->addRecord("parts", {{"job", job}, {"item", "x"}, {"qty", qty}, {"price", 10.0}}, false);
      QCOMPARE(partsTotal(*data->findRecord("jobs", job), *data), qty * 10);
      // Placement new has no matching delete here, so the destructor is called by hand before the
      // next round reuses the buffer.
      data->~RecordData();
    }
  }

  // A job card that is not the stored record (a copy being edited, or one never stored) still
  // collects the parts that name its id, with its own labour and discount.
  void copiesAndUnstoredJobCards() {
    Workshop w;
    const auto id = w.job(w.vehicle(), {{"labour", 100.0}});
    w.part(id, 1, 1000);
    // No job card with the id "draft" is ever stored; the part merely names it.
    w.part("draft", 1, 70);
    // The copy is never put back, so 1500 can only come from its own labour of 500 plus the stored
    // part of 1000. The stored card would give 1100.
    Record edited = w.jobRecord(id);
    edited.values["labour"] = 500.0;
    QCOMPARE(jobTotal(edited, w.data), 1500.0);
    Record draft{"jobs", "draft", Json::object()};
    QCOMPARE(partsTotal(draft, w.data), 70.0);
    Record unknown{"jobs", "unknown", Json::object()};
    QCOMPARE(partsTotal(unknown, w.data), 0.0);
  }
};

// Runs the tests under QCoreApplication, without a window system; the colours are plain values and
// need none. The moc include that follows is required because the Q_OBJECT class is defined in a
// source file.
QTEST_GUILESS_MAIN(TestWorkshopFigures)
#include "workshop_figures_test.moc"
