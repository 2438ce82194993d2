// The four job card actions: when each is offered, and what each run stores.

#include "run_task.h"
#include "fake_action_prompts.h"
#include "record_store.h"
#include "user_error.h"
#include "workshop_figures.h"
#include "workshop_fixture.h"

#include <QTemporaryDir>
#include <QtTest>

#include <optional>

using namespace fixture;

namespace {

// The label must match exactly. An unknown one ends the whole run through qFatal, so a renamed
// action cannot go unnoticed.
const RecordAction &jobAction(const char *label) {
  for (const auto &a : workshopDefinition().tableByKey("jobs").actions)
    if (a.label == QLatin1String(label)) return a;
  qFatal("no action %s", label);
}

// The fake form answers with chosen values, or none for a closed form.
struct FakeForm : FakeActionPrompts {
  // The answer is captured by value and returned for every form asked, so one FakeForm can serve
  // several questions with the same reply.
  explicit FakeForm(std::optional<Json> answer = std::nullopt) {
    answerForm = [answer](const Form &) { return answer; };
  }
  // The form asked last. At least one must have been asked, since back() on an empty container is
  // undefined.
  const Form &asked() const { return forms.back(); }
};

// Turns a refusal into a value that a test can compare. Only UserError is caught; another
// exception passes through and fails the test. The context is taken by value so that the coroutine
// owns it across suspension, while the action is a reference and must outlive the task.
QCoro::Task<std::optional<QString>> runCatchingRefusal(const RecordAction &action, ActionContext ctx) {
  try {
    co_await action.run(std::move(ctx));
  } catch (const UserError &e) {
    co_return e.message();
  }
  co_return std::nullopt;
}

// A store over its own folder holding one vehicle and one job card (written as they are, without
// the required check, so a test can start from a job card that misses a required value).
struct StoreFixture {
  // Declared before the store because members are built in this order and destroyed in reverse:
  // the folder exists when the store receives its path and is removed only after the store is
  // gone.
  QTemporaryDir dir;
  RecordStore store{workshopDefinition(), std::make_unique<DocumentStore>(QStringLiteral("quellmark"), dir.path())};
  std::string jobId;

  explicit StoreFixture(Json jobValues) {
    runTask(store.load());
    Workshop w;
    const std::string vehicle = w.add("vehicles", {{"reg", "LEA-1"}, {"owner", "A. Owner"}});
    Json values = {{"vehicle", vehicle}, {"date", day(-2)}, {"complaint", "Noise"}, {"status", "In progress"}};
    // The caller's values replace the defaults key by key, so passing a status of "Waiting for
    // parts" leaves the vehicle, date and complaint as they are.
    values.update(jobValues);
    jobId = w.add("jobs", values, true);
    seed(w);
  }

  // Adds the workshop's records to the store as they are.
  void seed(const Workshop &w) {
    RecordStore::ChangeOptions unchecked;
    // This is what lets records in as they are. requiredFieldRefusal depends on it to plant a
    // blank required value.
    unchecked.local = false;
    runTask(store.applyChange(batchOf(w.data), unchecked));
  }

  // Looks the job card up again on each call, so after an action it shows what the action stored.
  // The result is not checked for null, so the job card must be in the store.
  const Record &job() const { return *store.data().findRecord("jobs", jobId); }

  // Empty when the action went through, else the refusal's message.
  QString run(const char *label, ActionPrompts *prompts = nullptr) {
    ActionContext ctx;
    ctx.store = &store;
    // The action receives the job card as stored at this moment, so actions run in sequence each
    // build on the one before. The prompts may stay null for the actions that ask nothing, as with
    // "Mark ready" and "Hand over".
    ctx.record = job();
    ctx.prompts = prompts;
    return runTask(runCatchingRefusal(jobAction(label), std::move(ctx))).value_or(QString());
  }

  // The stored documents as a fresh store reads them.
  RecordData reloaded() {
    // A second store over the same folder has nothing in memory from the first, so what it returns
    // has really been written. The data is returned as a copy because this store ends with the
    // function.
    RecordStore other(workshopDefinition(), std::make_unique<DocumentStore>(QStringLiteral("quellmark"), dir.path()));
    runTask(other.load());
    return other.data();
  }
};

} // namespace

class TestWorkshopActions : public QObject {
  Q_OBJECT

private slots:
  // The expected dates below, such as 2025-03-05, hold only while today is fixed.
  void initTestCase() { Clock::setFixedToday(fixedToday); }
  void cleanupTestCase() { Clock::setFixedToday(std::nullopt); }

  void actionOrder() {
    QStringList labels;
    // The visibility cases build their strings by walking the actions in this same order, so a
    // reordering would change those results too.
    for (const auto &a : workshopDefinition().tableByKey("jobs").actions) labels << a.label;
    QCOMPARE(labels, QStringList({"Add part", "Mark ready", "Receive payment", "Hand over"}));
  }

  void visibility_data() {
    QTest::addColumn<QString>("status");
    QTest::addColumn<double>("owing");    // labour without payment; negative: overpaid
    QTest::addColumn<QString>("offered"); // initials: A(dd part), M(ark ready), R(eceive payment), H(and over)
    QTest::newRow("checked in") << "Checked in" << 0.0 << "AM";
    QTest::newRow("in progress, owing") << "In progress" << 500.0 << "AMR";
    QTest::newRow("waiting for parts") << "Waiting for parts" << 0.0 << "AM";
    QTest::newRow("ready for pickup, owing") << "Ready for pickup" << 500.0 << "ARH";
    QTest::newRow("handed over, settled") << "Handed over" << 0.0 << "";
    QTest::newRow("handed over, owing") << "Handed over" << 500.0 << "R";
    QTest::newRow("cancelled with parts owing") << "Cancelled" << 500.0 << "R";
    QTest::newRow("overpaid") << "In progress" << -100.0 << "AM";
    // A status outside the known ones gets the same actions as an open job card. The next row
    // relies on this: "ready for pickup" in lower case is not recognised, so "Mark ready" is
    // offered and "Hand over" is not.
    QTest::newRow("unknown status is open") << "On hold" << 0.0 << "AM";
    QTest::newRow("status compared exactly") << "ready for pickup" << 0.0 << "AM";
  }

  void visibility() {
    QFETCH(QString, status);
    QFETCH(double, owing);
    Workshop w;
    // A positive amount becomes labour with nothing paid, so 500 leaves 500 owing. For -100 the
    // labour is 0 and a payment of 100 is added, which leaves the job card overpaid by 100.
    const auto id = w.job(w.vehicle(), {{"status", status.toStdString()}, {"labour", std::max(owing, 0.0)}});
    if (owing < 0) w.payment(id, -owing);
    QString offered;
    for (const auto &a : workshopDefinition().tableByKey("jobs").actions)
      if (a.isVisible(w.jobRecord(id), w.data)) offered += a.label.front();
    QTEST(offered, "offered");
  }

  void addPart() {
    StoreFixture f(Json::object());
    FakeForm form(Json{{"item", "Spark plug"}, {"qty", 4.0}, {"price", 450.0}});
    QCOMPARE(f.run("Add part", &form), QString());

    QCOMPARE(form.forms.size(), std::size_t(1));
    QCOMPARE(form.asked().title, QStringLiteral("Add part"));
    QCOMPARE(form.asked().buttonLabel, QStringLiteral("Save"));
    QStringList asked;
    for (const auto &field : form.asked().fields) {
      asked << QString::fromStdString(field.key);
      QVERIFY(field.required);
    }
    QCOMPARE(asked, QStringList({"item", "qty", "price"}));
    // Only the quantity is filled in beforehand; item and price start without a value.
    QCOMPARE(text(form.asked().initialValues), QStringLiteral(R"({"qty":1})"));

    // The same checks run on the store in memory and on what a fresh store reads from the folder.
    for (const RecordData &data : {f.store.data(), f.reloaded()}) {
      const auto &parts = data.allRecords("parts");
      QCOMPARE(parts.size(), std::size_t(1));
      // The values are compared as text, so the order of the keys and the form of the numbers
      // count as well: the form's 4.0 has to stay 4.0.
      QCOMPARE(text(parts[0].values), QStringLiteral(R"({"job":"%1","item":"Spark plug","qty":4.0,"price":450.0})")
                                          .arg(QString::fromStdString(f.jobId)));
      QCOMPARE(partsTotal(*data.findRecord("jobs", f.jobId), data), 1800.0);
    }
  }

  void receivePayment() {
    // Together with the records below, labour 2000 less discount 300 plus parts of 2 x 1500 and 1
    // x 800 makes 5500. The earlier payment of 5000 leaves 500 owing, which is the amount the form
    // must suggest.
    StoreFixture f(Json{{"labour", 2000.0}, {"discount", 300.0}});
    Workshop w;
    w.add("parts", {{"job", f.jobId}, {"item", "Pads"}, {"qty", 2.0}, {"price", 1500.0}});
    w.add("parts", {{"job", f.jobId}, {"item", "Fluid"}, {"qty", 1.0}, {"price", 800.0}});
    w.add("payments", {{"job", f.jobId}, {"date", day(-1)}, {"amount", 5000.0}});
    f.seed(w);

    FakeForm form(Json{{"amount", 500.0}, {"method", "Card"}});
    QCOMPARE(f.run("Receive payment", &form), QString());

    QCOMPARE(form.asked().title, QStringLiteral("Receive payment"));
    QCOMPARE(form.asked().buttonLabel, QStringLiteral("Save"));
    QCOMPARE(text(form.asked().initialValues), QStringLiteral(R"({"amount":500.0,"method":"Cash"})"));
    const auto &fields = form.asked().fields;
    QCOMPARE(fields.size(), std::size_t(2));
    QCOMPARE(fields[0].key, std::string("amount"));
    QCOMPARE(fields[0].label, QStringLiteral("Amount"));
    QVERIFY(fields[0].type == FieldType::Money);
    QVERIFY(fields[0].required);
    QCOMPARE(fields[1].key, std::string("method"));
    QCOMPARE(fields[1].label, QStringLiteral("Method"));
    QVERIFY(fields[1].type == FieldType::Choice);
    QVERIFY(!fields[1].required);
    QCOMPARE(fields[1].options, QStringList({"Cash", "Card", "Bank transfer", "Mobile wallet"}));

    const RecordData stored = f.reloaded();
    const auto &payments = stored.allRecords("payments");
    QCOMPARE(payments.size(), std::size_t(2));
    // Index 1 is the new payment, after the seeded one. Its date is not among the asked fields;
    // the action adds today's date and the job itself. Card replaces the suggested Cash.
    QCOMPARE(text(payments[1].values),
             QStringLiteral(R"({"job":"%1","date":"2025-03-05","amount":500.0,"method":"Card"})")
                 .arg(QString::fromStdString(f.jobId)));
    // 500 owing less 500 paid leaves 0, and with nothing owing the action is no longer offered.
    QCOMPARE(balanceDue(*stored.findRecord("jobs", f.jobId), stored), 0.0);
    QVERIFY(!jobAction("Receive payment").isVisible(f.job(), f.store.data()));
  }

  // Only the asked fields are taken from the form: an answer cannot move the part to another job card.
  void formAnswerKeepsTheJobCard() {
    StoreFixture f(Json::object());
    FakeForm form(Json{{"job", "elsewhere"}, {"item", "Bulb"}, {"qty", 1.0}, {"price", 90.0}});
    f.run("Add part", &form);
    QCOMPARE(textValue(f.store.data().allRecords("parts").at(0), "job"), QString::fromStdString(f.jobId));
  }

  void closedFormChangesNothing_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("add part") << "Add part";
    QTest::newRow("receive payment") << "Receive payment";
  }

  void closedFormChangesNothing() {
    QFETCH(QString, action);
    StoreFixture f(Json{{"labour", 900.0}});
    const QString partsFile = f.dir.filePath(QStringLiteral("parts.json"));
    const QString paymentsFile = f.dir.filePath(QStringLiteral("payments.json"));
    // Whether these files exist before the action is recorded rather than assumed, so the check is
    // that the action neither creates nor removes them.
    const bool partsExisted = QFile::exists(partsFile), paymentsExisted = QFile::exists(paymentsFile);
    const quint64 revision = f.store.data().revision();
    // Created after the fixture has loaded and seeded the store, so only changes made by the
    // action would be counted.
    QSignalSpy notified(&f.store, &RecordStore::changed);

    FakeForm form; // answers none: the user closed the form
    // An empty result shows that closing the form is not treated as a refusal: no message comes
    // back.
    QCOMPARE(f.run(action.toUtf8().constData(), &form), QString());

    QCOMPARE(form.forms.size(), std::size_t(1));
    QVERIFY(f.store.data().allRecords("parts").empty());
    QVERIFY(f.store.data().allRecords("payments").empty());
    QCOMPARE(f.store.data().revision(), revision);
    QCOMPARE(notified.count(), 0);
    QCOMPARE(QFile::exists(partsFile), partsExisted);
    QCOMPARE(QFile::exists(paymentsFile), paymentsExisted);
  }

  void markReadyThenHandOver() {
    StoreFixture f(Json{{"status", "Waiting for parts"}});
    QCOMPARE(f.run("Mark ready"), QString());
    QCOMPARE(textValue(f.job(), "status"), QStringLiteral("Ready for pickup"));
    QCOMPARE(textValue(*f.reloaded().findRecord("jobs", f.jobId), "status"), QStringLiteral("Ready for pickup"));
    QVERIFY(!jobAction("Mark ready").isVisible(f.job(), f.store.data()));
    QVERIFY(jobAction("Hand over").isVisible(f.job(), f.store.data()));
    // Marking ready must not set the delivery date; it appears only with the hand over below.
    QVERIFY(!f.job().values.contains("delivered"));

    QCOMPARE(f.run("Hand over"), QString());
    const RecordData stored = f.reloaded();
    const Record &job = *stored.findRecord("jobs", f.jobId);
    QCOMPARE(textValue(job, "status"), QStringLiteral("Handed over"));
    QCOMPARE(textValue(job, "delivered"), QStringLiteral("2025-03-05"));
    QCOMPARE(textValue(job, "number"), QStringLiteral("JC-0001")); // saving again keeps the number
    QVERIFY(!jobAction("Hand over").isVisible(f.job(), f.store.data()));
    QVERIFY(!jobAction("Add part").isVisible(f.job(), f.store.data()));
  }

  void requiredFieldRefusal_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("emptied");
    QTest::addColumn<QString>("message");
    // The message names the field by its label, not by its key: complaint becomes "Customer
    // complaint" and date becomes "Received on".
    QTest::newRow("mark ready without complaint") << "Mark ready"
                                                  << "complaint"
                                                  << "Customer complaint is required.";
    QTest::newRow("hand over without vehicle") << "Hand over"
                                               << "vehicle"
                                               << "Vehicle is required.";
    QTest::newRow("hand over with a blank date") << "Hand over"
                                                 << "date"
                                                 << "Received on is required.";
  }

  void requiredFieldRefusal() {
    QFETCH(QString, action);
    QFETCH(QString, emptied);
    // Each action starts from a status in which it is offered, so the refusal comes from the
    // emptied field and not from the status.
    const std::string status = action == QLatin1String("Hand over") ? "Ready for pickup" : "In progress";
    // Two spaces rather than a missing key: a value made only of blanks must count as not filled
    // in.
    StoreFixture f(Json{{"status", status}, {emptied.toStdString(), "  "}});
    const Json before = f.job().values;

    QTEST(f.run(action.toUtf8().constData()), "message");
    // A refused action leaves no trace in memory or, as the next check shows, in the stored files.
    // In particular the status has not moved on.
    QCOMPARE(text(f.job().values), text(before));
    QCOMPARE(text(f.reloaded().findRecord("jobs", f.jobId)->values), text(before));
  }
};

QTEST_GUILESS_MAIN(TestWorkshopActions)
#include "workshop_actions_test.moc"
