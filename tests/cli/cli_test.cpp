#include "backup_file.h"
#include "cli.h"
#include "clock.h"
#include "document_store.h"
#include "json.h"
#include "record_store.h"
#include "run_task.h"
#include "workshop.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <memory>
#include <thread>

namespace nlohmann {
// Qt Test shows a JSON value that did not compare as its text.
inline char *toString(const ordered_json &value) { return qstrdup(jsonText(value).c_str()); }
} // namespace nlohmann

// Drives the command line as a script would, on a fresh data folder per test.
class TestCli : public QObject {
  Q_OBJECT

  QTemporaryDir dir;

  struct Result {
    int status;
    QString out;
    QString err;
  };

  Result run(QStringList args) {
    CliOutput io;
    args.prepend(dir.path());
    args.prepend(QStringLiteral("--data-dir"));
    const int status = runCli(args, io);
    return {status, QString::fromUtf8(io.out), QString::fromUtf8(io.err)};
  }

  // Every file of the folder with its bytes: what "nothing was written" compares.
  QMap<QString, QByteArray> snapshot() {
    QMap<QString, QByteArray> files;
    for (const auto &name : QDir(dir.path()).entryList(QDir::Files)) {
      if (name.endsWith(QLatin1String(".lock"))) continue;
      QFile f(dir.filePath(name));
      f.open(QIODevice::ReadOnly);
      files[name] = f.readAll();
    }
    return files;
  }

  QString addVehicle(const QString &reg, const QString &owner) {
    auto r = run({QStringLiteral("add"), QStringLiteral("vehicles"), QStringLiteral("reg=") + reg,
                  QStringLiteral("owner=") + owner, QStringLiteral("model=Honda Civic")});
    if (r.status != 0) qWarning() << r.err;
    return r.out.section(QLatin1Char('\t'), 0, 0);
  }

private slots:
  void init() {
    dir = QTemporaryDir();
    Clock::setFixedToday(QDate(2025, 3, 5));
  }
  void cleanup() { Clock::setFixedToday(std::nullopt); }

  void addShowAndList() {
    const QString vehicle = addVehicle(QStringLiteral("LEA-4512"), QStringLiteral("Sana Mirza"));
    auto added = run({QStringLiteral("add"), QStringLiteral("jobs"), QStringLiteral("vehicle=lea-4512"),
                      QStringLiteral("complaint=Brake noise"), QStringLiteral("labour=1,250.50"), QStringLiteral("odo=45000")});
    QCOMPARE(added.status, 0);
    const QString job = added.out.section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(added.out.section(QLatin1Char('\t'), 1).trimmed(), QStringLiteral("JC-0001"));

    auto shown = run({QStringLiteral("show"), QStringLiteral("jobs"), job});
    QCOMPARE(shown.status, 0);
    const QStringList lines = shown.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("Number\tJC-0001"));
    QVERIFY(lines.contains(QStringLiteral("Vehicle\tLEA-4512")));
    QVERIFY(lines.contains(QStringLiteral("Received on\t05 Mar 2025")));
    QVERIFY(lines.contains(QStringLiteral("Odometer\t45,000")));
    QVERIFY(lines.contains(QStringLiteral("Labour charges\tRs 1,251")));
    QVERIFY(lines.contains(QStringLiteral("Work done\t\u2014")));

    // A reference's display text is searchable: the registration finds the job card.
    auto found = run({QStringLiteral("list"), QStringLiteral("jobs"), QStringLiteral("--search"), QStringLiteral("lea-45")});
    QCOMPARE(found.status, 0);
    QCOMPARE(found.out.count(QLatin1Char('\n')), 1);
    QVERIFY(found.out.startsWith(job + QStringLiteral("\tJC-0001\tLEA-4512 \u00b7 05 Mar 2025")));

    auto vehicles = run({QStringLiteral("tables")});
    QVERIFY(vehicles.out.contains(QStringLiteral("vehicles\tVehicles\t1\n")));
    QVERIFY(vehicles.out.contains(QStringLiteral("jobs\tJob cards\t1\n")));
    Q_UNUSED(vehicle);
  }

  void newestFirstAndFilter() {
    addVehicle(QStringLiteral("ICT-901"), QStringLiteral("Bilal Khan"));
    for (const char *status : {"In progress", "Ready for pickup", "In progress"})
      QCOMPARE(run({QStringLiteral("add"), QStringLiteral("jobs"), QStringLiteral("vehicle=ICT-901"),
                    QStringLiteral("complaint=Noise"), QStringLiteral("status=") + QLatin1String(status)})
                   .status,
               0);
    auto all = run({QStringLiteral("list"), QStringLiteral("jobs")});
    const QStringList titles = [&] {
      QStringList t;
      for (const auto &l : all.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) t << l.section(QLatin1Char('\t'), 1, 1);
      return t;
    }();
    QCOMPARE(titles, (QStringList{QStringLiteral("JC-0003"), QStringLiteral("JC-0002"), QStringLiteral("JC-0001")}));
    auto ready = run({QStringLiteral("list"), QStringLiteral("jobs"), QStringLiteral("--filter"), QStringLiteral("Ready for pickup")});
    QCOMPARE(ready.out.count(QLatin1Char('\n')), 1);
    QVERIFY(ready.out.contains(QStringLiteral("\tJC-0002\t")));
  }

  // Every refusal exits with its status and one sentence, and leaves the folder as it was.
  void refusalsChangeNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("no command") << QStringList{} << 2 << "Name a command.";
    QTest::newRow("unknown command") << QStringList{"fly"} << 2 << "There is no command called fly.";
    QTest::newRow("value without =") << QStringList{"add", "vehicles", "reg"} << 2 << "Write each value as KEY=TEXT";
    QTest::newRow("unknown table") << QStringList{"list", "cars"} << 1 << "There is no table called cars.";
    QTest::newRow("unknown field") << QStringList{"add", "vehicles", "colour=red"} << 1 << "Vehicles have no field called colour.";
    QTest::newRow("unreadable number") << QStringList{"add", "vehicles", "reg=X-1", "owner=A", "year=abc"} << 1
                                       << "Model year: Enter a number.";
    QTest::newRow("required missing") << QStringList{"add", "vehicles", "reg=X-1"} << 1 << "Owner name is required.";
    QTest::newRow("required job card") << QStringList{"add", "jobs", "vehicle=LEA-4512"} << 1
                                       << "Customer complaint is required.";
    QTest::newRow("unknown reference") << QStringList{"add", "jobs", "vehicle=ZZZ", "complaint=x"} << 1
                                       << "Vehicle: There is no vehicle called ZZZ.";
    QTest::newRow("bad date") << QStringList{"add", "jobs", "vehicle=LEA-4512", "complaint=x", "date=5/3/2025"} << 1
                              << "Received on: Enter a date as yyyy-MM-dd.";
    QTest::newRow("bad choice") << QStringList{"add", "jobs", "vehicle=LEA-4512", "complaint=x", "status=Done"} << 1
                                << "Status: Choose one of:";
    QTest::newRow("unknown id") << QStringList{"delete", "vehicles", "nope"} << 1
                                << "There is no vehicle with the id or title \"nope\".";
    // A title is matched exactly: deleting never guesses at a different spelling.
    QTest::newRow("title in another case") << QStringList{"delete", "vehicles", "lea-4512"} << 1
                                           << "There is no vehicle with the id or title \"lea-4512\".";
    QTest::newRow("unknown number") << QStringList{"edit", "jobs", "JC-0099", "work=x"} << 1
                                    << "There is no job card with the id or number \"JC-0099\".";
    QTest::newRow("empty name") << QStringList{"action", "jobs", "", "Mark ready"} << 1
                                << "There is no job card with the id or number \"\".";
    QTest::newRow("bad today") << QStringList{"--today", "2025-13-01", "tables"} << 1 << "The date for --today";
    QTest::newRow("unknown setting") << QStringList{"settings", "colour=red"} << 1 << "There is no setting called colour";
    QTest::newRow("bad decimals") << QStringList{"settings", "decimals=3"} << 1 << "decimals must be 0 or 2.";
    // An empty folder name must not fall back to the real data folder.
    QTest::newRow("empty data folder") << QStringList{"--data-dir", "", "sample"} << 2 << "--data-dir needs a folder.";
  }
  void refusalsChangeNothing() {
    QFETCH(QStringList, args);
    QFETCH(int, status);
    QFETCH(QString, message);
    addVehicle(QStringLiteral("LEA-4512"), QStringLiteral("Sana Mirza"));
    const auto before = snapshot();
    auto r = run(args);
    QCOMPARE(r.status, status);
    QVERIFY2(r.err.startsWith(message), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QCOMPARE(snapshot(), before);
  }

  // The id of the record a search finds first in a list.
  QString idOf(const QString &table, const QString &search) {
    return run({QStringLiteral("list"), table, QStringLiteral("--search"), search}).out.section(QLatin1Char('\t'), 0, 0);
  }

  static QStringList filled(QStringList args, const QString &id, const QString &pdf) {
    for (auto &a : args) a.replace(QLatin1String("%ID"), id).replace(QLatin1String("%PDF"), pdf);
    return args;
  }

  static QString pdfText(const QString &file) {
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), file, QStringLiteral("-")});
    text.waitForFinished();
    return QString::fromUtf8(text.readAllStandardOutput());
  }

  // Every command that takes a RECORD reaches the same record by its id, its number or its exact
  // title. The target is found by a search; %ID stands for its id and %PDF for a file to print.
  // What the command did is read back with `then` (or from its own output when there is none).
  void recordsByName_data() {
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("then");
    QTest::addColumn<QString>("expected"); // %ID: the target's id
    QTest::newRow("show by id") << "vehicles" << "ict-901" << QStringList{"show", "vehicles", "%ID"} << QStringList{}
                                << "Registration number\tICT-901\n";
    QTest::newRow("show by number") << "jobs" << "jc-0006" << QStringList{"show", "jobs", "JC-0006"} << QStringList{}
                                    << "Number\tJC-0006\n";
    QTest::newRow("show by title") << "mechanics" << "faisal" << QStringList{"show", "mechanics", "Faisal Rana"}
                                   << QStringList{} << "Phone\t+92 333 5550187\n";
    QTest::newRow("edit by id") << "mechanics" << "joseph" << QStringList{"edit", "mechanics", "%ID", "skill=AC"}
                                << QStringList{"show", "mechanics", "%ID"} << "Skill\tAC\n";
    QTest::newRow("edit by number") << "jobs" << "jc-0005" << QStringList{"edit", "jobs", "JC-0005", "work=New belt"}
                                    << QStringList{"show", "jobs", "%ID"} << "Work done\tNew belt\n";
    QTest::newRow("edit by title") << "vehicles" << "lea-4512"
                                   << QStringList{"edit", "vehicles", "LEA-4512", "owner=Sana Mirza"}
                                   << QStringList{"show", "vehicles", "%ID"} << "Owner name\tSana Mirza\n";
    QTest::newRow("delete by id") << "vehicles" << "rim-338" << QStringList{"delete", "vehicles", "%ID"} << QStringList{}
                                  << "Deleted\t%ID\tRIM-338\t";
    QTest::newRow("delete by number") << "jobs" << "jc-0002" << QStringList{"delete", "jobs", "JC-0002"} << QStringList{}
                                      << "Deleted\t%ID\tJC-0002\t";
    QTest::newRow("delete by title") << "vehicles" << "khi-7781" << QStringList{"delete", "vehicles", "KHI-7781"}
                                     << QStringList{} << "Deleted\t%ID\tKHI-7781\t";
    QTest::newRow("action by id") << "jobs" << "jc-0006" << QStringList{"action", "jobs", "%ID", "Receive payment"}
                                  << QStringList{"show", "jobs", "%ID"} << "Balance\tRs 0\n";
    QTest::newRow("action by number") << "jobs" << "jc-0006" << QStringList{"action", "jobs", "JC-0006", "Receive payment"}
                                      << QStringList{"show", "jobs", "%ID"} << "Balance\tRs 0\n";
    QTest::newRow("print by id") << "jobs" << "jc-0004" << QStringList{"print", "jobs", "%ID", "Invoice", "--pdf", "%PDF"}
                                 << QStringList{} << "JC-0004";
    QTest::newRow("print by number") << "jobs" << "jc-0004"
                                     << QStringList{"print", "jobs", "JC-0004", "Job card", "--pdf", "%PDF"} << QStringList{}
                                     << "JC-0004";
  }
  void recordsByName() {
    QFETCH(QString, table);
    QFETCH(QString, search);
    QFETCH(QStringList, args);
    QFETCH(QStringList, then);
    QFETCH(QString, expected);
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    const QString id = idOf(table, search);
    QVERIFY(!id.isEmpty());
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("printed.pdf"));
    auto r = run(filled(args, id, pdf));
    QVERIFY2(r.status == 0, qPrintable(r.err));
    QString said = r.out;
    if (!then.isEmpty()) said = run(filled(then, id, pdf)).out;
    if (args.contains(QLatin1String("%PDF"))) said = pdfText(pdf);
    QVERIFY2(said.contains(QString(expected).replace(QLatin1String("%ID"), id)), qPrintable(said));
  }

  // The id is tried before numbers and titles: a vehicle registered as another's id does not hide it.
  void anIdComesBeforeATitle() {
    const QString first = addVehicle(QStringLiteral("ABC-1"), QStringLiteral("First Owner"));
    const QString second = addVehicle(first, QStringLiteral("Second Owner"));
    QVERIFY(!second.isEmpty() && second != first);
    QVERIFY(run({QStringLiteral("show"), QStringLiteral("vehicles"), first}).out.contains(QStringLiteral("Owner name\tFirst Owner\n")));
    QVERIFY(run({QStringLiteral("show"), QStringLiteral("vehicles"), second}).out.contains(QStringLiteral("Owner name\tSecond Owner\n")));
  }

  // Two records answering to one name: the command names them all and changes nothing, whatever
  // it was about to do. Job card numbers can only repeat in a document put together elsewhere,
  // so the fixture gives the second job card the first one's number on disk.
  void anAmbiguousNameChangesNothing_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("show") << QStringList{"show", "mechanics", "Nadeem Akhtar"};
    QTest::newRow("edit") << QStringList{"edit", "mechanics", "Nadeem Akhtar", "skill=AC"};
    QTest::newRow("delete") << QStringList{"delete", "mechanics", "Nadeem Akhtar"};
    QTest::newRow("action") << QStringList{"action", "jobs", "JC-0001", "Mark ready"};
    QTest::newRow("print") << QStringList{"print", "jobs", "JC-0001", "Invoice", "--pdf", "%PDF"};
  }
  void anAmbiguousNameChangesNothing() {
    QFETCH(QStringList, args);
    addVehicle(QStringLiteral("LEA-4512"), QStringLiteral("Sana Mirza"));
    for (const char *phone : {"0300 1111111", "0300 2222222"})
      QCOMPARE(run({QStringLiteral("add"), QStringLiteral("mechanics"), QStringLiteral("name=Nadeem Akhtar"),
                    QStringLiteral("phone=") + QLatin1String(phone)})
                   .status,
               0);
    for (int i = 0; i < 2; ++i)
      QCOMPARE(run({QStringLiteral("add"), QStringLiteral("jobs"), QStringLiteral("vehicle=LEA-4512"), QStringLiteral("complaint=x")}).status, 0);
    QFile jobs(dir.filePath(QStringLiteral("jobs.json.json")));
    QVERIFY(jobs.open(QIODevice::ReadOnly));
    const QByteArray text = jobs.readAll();
    jobs.close();
    QVERIFY(text.contains("\"JC-0002\""));
    QVERIFY(jobs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    jobs.write(QByteArray(text).replace("\"JC-0002\"", "\"JC-0001\""));
    jobs.close();
    QCOMPARE(run({QStringLiteral("tables")}).err, QString());

    const auto before = snapshot();
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("x.pdf"));
    auto r = run(filled(args, QString(), pdf));
    QCOMPARE(r.status, 1);
    QCOMPARE(r.out, QString());
    const bool mechanic = args[1] == QLatin1String("mechanics");
    const QString table = mechanic ? QStringLiteral("mechanics") : QStringLiteral("jobs");
    const QString name = mechanic ? QStringLiteral("Nadeem Akhtar") : QStringLiteral("JC-0001");
    const auto ids = [&] {
      QStringList found;
      for (const auto &l : run({QStringLiteral("list"), table}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (l.section(QLatin1Char('\t'), 1, 1) == name) found << l.section(QLatin1Char('\t'), 0, 0);
      return found;
    }();
    QCOMPARE(ids.size(), 2);
    const QString sentence =
        mechanic ? QStringLiteral("\"Nadeem Akhtar\" fits 2 mechanics: %1 (0300 1111111 \u00b7 General \u00b7 Open jobs: 0), "
                                  "%2 (0300 2222222 \u00b7 General \u00b7 Open jobs: 0); name one by its id.\n")
                 : QStringLiteral("\"JC-0001\" fits 2 job cards: %2 (LEA-4512 \u00b7 05 Mar 2025 \u00b7 Total: Rs 0 \u00b7 Balance: Rs 0), "
                                  "%1 (LEA-4512 \u00b7 05 Mar 2025 \u00b7 Total: Rs 0 \u00b7 Balance: Rs 0); name one by its id.\n");
    QCOMPARE(r.err, sentence.arg(ids[0], ids[1]));
    QCOMPARE(snapshot(), before);
    QVERIFY(!QFile::exists(pdf));
  }

  // However many records share a name, the refusal stays one readable sentence.
  void manyRecordsOfOneNameAreCounted() {
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    for (int i = 0; i < 12; ++i)
      QCOMPARE(run({QStringLiteral("add"), QStringLiteral("payments"), QStringLiteral("job=JC-0006"), QStringLiteral("date=2025-01-01"),
                    QStringLiteral("amount=10")})
                   .status,
               0);
    auto r = run({QStringLiteral("show"), QStringLiteral("payments"), QStringLiteral("01 Jan 2025")});
    QCOMPARE(r.status, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("\"01 Jan 2025\" fits 12 payments: ")), qPrintable(r.err));
    QVERIFY2(r.err.endsWith(QStringLiteral(" (JC-0006 \u00b7 Rs 10 \u00b7 Cash) and 2 more; name one by its id.\n")), qPrintable(r.err));
    QCOMPARE(r.err.count(QLatin1Char('\n')), 1);
  }

  // A refused job card keeps no number on disk: the next one is still JC-0001.
  void refusedSaveTakesNoNumber() {
    addVehicle(QStringLiteral("LEA-4512"), QStringLiteral("Sana Mirza"));
    QCOMPARE(run({QStringLiteral("add"), QStringLiteral("jobs"), QStringLiteral("vehicle=LEA-4512")}).status, 1);
    auto ok = run({QStringLiteral("add"), QStringLiteral("jobs"), QStringLiteral("vehicle=LEA-4512"), QStringLiteral("complaint=x")});
    QCOMPARE(ok.out.section(QLatin1Char('\t'), 1).trimmed(), QStringLiteral("JC-0001"));
  }

  void editAndDelete() {
    const QString vehicle = addVehicle(QStringLiteral("KHI-7781"), QStringLiteral("Omar Farooq"));
    auto mechanic = run({QStringLiteral("add"), QStringLiteral("mechanics"), QStringLiteral("name=Imran Ali")});
    const QString mechanicId = mechanic.out.section(QLatin1Char('\t'), 0, 0);
    for (int i = 0; i < 2; ++i)
      QCOMPARE(run({QStringLiteral("add"), QStringLiteral("jobs"), QStringLiteral("vehicle=KHI-7781"), QStringLiteral("complaint=x"),
                    QStringLiteral("mechanic=imran ali")})
                   .status,
               0);
    auto refused = run({QStringLiteral("delete"), QStringLiteral("mechanics"), mechanicId});
    QCOMPARE(refused.status, 1);
    QCOMPARE(refused.err.trimmed(),
             QStringLiteral("This record is used by 2 other records (job card JC-0001). Delete or change those first."));

    auto edited = run({QStringLiteral("edit"), QStringLiteral("vehicles"), vehicle, QStringLiteral("owner=Omar F.")});
    QCOMPARE(edited.status, 0);
    QVERIFY(run({QStringLiteral("show"), QStringLiteral("vehicles"), vehicle}).out.contains(QStringLiteral("Owner name\tOmar F.\n")));

    // Deleting the vehicle takes its job cards with it, and says so; then the mechanic is free to go.
    auto deleted = run({QStringLiteral("delete"), QStringLiteral("vehicles"), vehicle});
    QCOMPARE(deleted.status, 0);
    QCOMPARE(deleted.out, QStringLiteral("Deleted\t%1\tKHI-7781\t2 job cards\n").arg(vehicle));
    QVERIFY(run({QStringLiteral("tables")}).out.contains(QStringLiteral("jobs\tJob cards\t0\n")));
    QCOMPARE(run({QStringLiteral("delete"), QStringLiteral("mechanics"), mechanicId}).status, 0);
  }

  // A delete is listed in trash, put back with its ids, and gone from the list; a backup leaves it out.
  void trashListRestoreAndEmpty() {
    const QString vehicle = addVehicle(QStringLiteral("LEA-4512"), QStringLiteral("Sana Mirza"));
    QCOMPARE(run({QStringLiteral("add"), QStringLiteral("jobs"), QStringLiteral("vehicle=") + vehicle,
                  QStringLiteral("complaint=Brake noise")}).status, 0);
    const QString before = run({QStringLiteral("list"), QStringLiteral("jobs")}).out;
    QCOMPARE(run({QStringLiteral("trash")}).out, QString());
    QCOMPARE(run({QStringLiteral("delete"), QStringLiteral("vehicles"), vehicle}).status, 0);
    const Result listed = run({QStringLiteral("trash")});
    QCOMPARE(listed.status, 0);
    const QStringList fields = listed.out.trimmed().split(QLatin1Char('\t'));
    QCOMPARE(fields.size(), 5);
    QCOMPARE(fields[2], QStringLiteral("LEA-4512"));
    QCOMPARE(fields[3], QStringLiteral("1 job card and 1 vehicle"));
    QCOMPARE(fields[4], QStringLiteral("deleted here"));
    const QString backup = dir.filePath(QStringLiteral("b.json"));
    QCOMPARE(run({QStringLiteral("backup"), backup}).status, 0);
    QFile file(backup);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains("Brake noise"));

    const Result back = run({QStringLiteral("trash"), QStringLiteral("restore"), fields[0]});
    QCOMPARE(back.status, 0);
    QCOMPARE(back.out, QStringLiteral("Put back\t%1\tLEA-4512\t1 job card and 1 vehicle\n").arg(fields[0]));
    QCOMPARE(run({QStringLiteral("list"), QStringLiteral("jobs")}).out, before);
    QCOMPARE(run({QStringLiteral("trash")}).out, QString());
    const Result again = run({QStringLiteral("trash"), QStringLiteral("restore"), fields[0]});
    QCOMPARE(again.status, 1);
    QCOMPARE(again.err, QStringLiteral("That entry is no longer in Recently deleted.\n"));

    QCOMPARE(run({QStringLiteral("delete"), QStringLiteral("vehicles"), vehicle}).status, 0);
    QCOMPARE(run({QStringLiteral("trash"), QStringLiteral("empty")}).status, 0);
    QCOMPARE(run({QStringLiteral("trash")}).out, QString());
    QCOMPARE(run({QStringLiteral("trash"), QStringLiteral("forget")}).status, 2);
  }

  void settingsRoundTrip() {
    auto set = run({QStringLiteral("settings"), QStringLiteral("business=Ali Motors"), QStringLiteral("decimals=2"),
                    QStringLiteral("currency=$")});
    QCOMPARE(set.status, 0);
    auto shown = run({QStringLiteral("settings")});
    QCOMPARE(shown.out, QStringLiteral("business\tAli Motors\ndecimals\t2\ncurrency\t$\n"));
    addVehicle(QStringLiteral("A-1"), QStringLiteral("B"));
    auto job = run({QStringLiteral("add"), QStringLiteral("jobs"), QStringLiteral("vehicle=A-1"), QStringLiteral("complaint=x"),
                    QStringLiteral("labour=1250.5")});
    const QString id = job.out.section(QLatin1Char('\t'), 0, 0);
    QVERIFY(run({QStringLiteral("show"), QStringLiteral("jobs"), id}).out.contains(QStringLiteral("Labour charges\t$ 1,250.50\n")));
  }

  // The sample workshop is a worked example: the same figures must come out of the command line.
  void sampleWorkedExample() {
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    auto dashboard = run({QStringLiteral("dashboard")});
    QCOMPARE(dashboard.status, 0);
    const QStringList lines = dashboard.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(lines.mid(0, 5), (QStringList{QStringLiteral("Cars in the workshop\t3"), QStringLiteral("Ready for pickup\t1"),
                                           QStringLiteral("Billed last 30 days\tRs 92,400"),
                                           QStringLiteral("Collected last 30 days\tRs 43,700"),
                                           QStringLiteral("Unpaid balances\tRs 48,700")}));
    QCOMPARE(lines.value(5), QStringLiteral("Late: past promised delivery"));
    QVERIFY(lines.value(6).contains(QStringLiteral("\tJC-0004\t")));
    QCOMPARE(lines.value(7), QStringLiteral("Handed over but unpaid"));
    QVERIFY(lines.value(8).contains(QStringLiteral("\tJC-0003\t")));
    QVERIFY(lines.value(8).endsWith(QStringLiteral("\tHanded over, unpaid")));
    QCOMPARE(lines.size(), 9);

    auto reminders = run({QStringLiteral("report"), QStringLiteral("Service reminders")});
    const QStringList rows = reminders.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.size(), 2);
    QVERIFY(rows[1].startsWith(QStringLiteral("ICT-901\t")));
    QVERIFY(rows[1].endsWith(QStringLiteral("\t23 Feb 2025\t-10\t")));
    QCOMPARE(run({QStringLiteral("report"), QStringLiteral("3")}).out, reminders.out);

    auto sales = run({QStringLiteral("report"), QStringLiteral("1")});
    QVERIFY(sales.out.endsWith(QStringLiteral("Total\t\t\tRs 72,400\tRs 20,000\tRs 92,400\tRs 48,700\n")));
    QVERIFY(run({QStringLiteral("list"), QStringLiteral("vehicles"), QStringLiteral("--search"), QStringLiteral("ict-901")})
                .out.endsWith(QStringLiteral("\tService overdue\n")));
  }

  void actionsFromTheCommandLine() {
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    auto find = [&](const QString &number) {
      const auto out = run({QStringLiteral("list"), QStringLiteral("jobs"), QStringLiteral("--search"), number.toLower()}).out;
      return out.section(QLatin1Char('\t'), 0, 0);
    };
    const QString j6 = find(QStringLiteral("JC-0006"));
    auto before = snapshot();
    // Refused: not offered for this job card, or input the form would refuse; nothing changes.
    auto hidden = run({QStringLiteral("action"), QStringLiteral("jobs"), j6, QStringLiteral("Mark ready")});
    QCOMPARE(hidden.status, 1);
    QCOMPARE(hidden.err.trimmed(), QStringLiteral("Mark ready is not offered for JC-0006 now."));
    auto badAmount = run({QStringLiteral("action"), QStringLiteral("jobs"), j6, QStringLiteral("Receive payment"), QStringLiteral("amount=abc")});
    QCOMPARE(badAmount.status, 1);
    QCOMPARE(badAmount.err.trimmed(), QStringLiteral("Amount: Enter a number."));
    auto unknownKey = run({QStringLiteral("action"), QStringLiteral("jobs"), j6, QStringLiteral("Add part"), QStringLiteral("colour=red")});
    QCOMPARE(unknownKey.status, 1);
    QCOMPARE(snapshot(), before);

    // The form starts from its initial values: the payment defaults to the balance due.
    QCOMPARE(run({QStringLiteral("action"), QStringLiteral("jobs"), j6, QStringLiteral("Receive payment")}).status, 0);
    QVERIFY(run({QStringLiteral("show"), QStringLiteral("jobs"), j6}).out.contains(QStringLiteral("Balance\tRs 0\n")));
    QCOMPARE(run({QStringLiteral("action"), QStringLiteral("jobs"), j6, QStringLiteral("Add part"), QStringLiteral("item=Valve"),
                  QStringLiteral("price=350")})
                 .status,
             0);
    auto shown = run({QStringLiteral("show"), QStringLiteral("jobs"), j6}).out;
    QVERIFY(shown.contains(QStringLiteral("Parts\tRs 350\n")));
    QVERIFY(shown.contains(QStringLiteral("Balance\tRs 350\n")));
    QCOMPARE(run({QStringLiteral("action"), QStringLiteral("jobs"), j6, QStringLiteral("Hand over")}).status, 0);
    QVERIFY(run({QStringLiteral("list"), QStringLiteral("jobs"), QStringLiteral("--search"), QStringLiteral("jc-0006")})
                .out.endsWith(QStringLiteral("\tHanded over, unpaid\n")));
  }

  // Files come out of the same composition and writer as the screens; refusals leave no file.
  void filesFromTheCommandLine() {
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    QCOMPARE(run({QStringLiteral("settings"), QStringLiteral("business=Ali Motors")}).status, 0);
    const QString j3 = run({QStringLiteral("list"), QStringLiteral("jobs"), QStringLiteral("--search"), QStringLiteral("jc-0003")})
                           .out.section(QLatin1Char('\t'), 0, 0);
    QTemporaryDir out;
    const QString pdf = out.filePath(QStringLiteral("invoice.pdf"));
    QCOMPARE(run({QStringLiteral("print"), QStringLiteral("jobs"), j3, QStringLiteral("invoice"), QStringLiteral("--pdf"), pdf}).status, 0);
    QProcess text;
    text.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(text.waitForFinished());
    const QString printed = QString::fromUtf8(text.readAllStandardOutput());
    for (const char *expected : {"Ali Motors", "INVOICE", "JC-0003", "Brake pads (front)", "Rs 3,000", "Page 1 of 1"})
      QVERIFY2(printed.contains(QLatin1String(expected)), expected);

    const QString csv = out.filePath(QStringLiteral("parts.csv"));
    QCOMPARE(run({QStringLiteral("report"), QStringLiteral("4"), QStringLiteral("--csv"), csv}).status, 0);
    QFile parts(csv);
    QVERIFY(parts.open(QIODevice::ReadOnly));
    QCOMPARE(parts.readAll(), QByteArray("\xEF\xBB\xBFPart,Quantity,Value\nClutch kit,1.0,28500.0\nBattery 55Ah,1.0,21000.0\n"
                                         "Engine oil 4L,1.0,9800.0\nAC gas,1.0,6500.0\nBrake pads (front),1.0,5400.0\n"
                                         "Oil filter,1.0,1200.0\n"));

    const QString jobs = out.filePath(QStringLiteral("jobs.csv"));
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("jobs"), jobs}).status, 0);
    QFile table(jobs);
    QVERIFY(table.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = table.readAll().split('\n');
    QCOMPARE(lines.size(), 8); // heading, six job cards, and the empty text after the last LF
    QVERIFY(lines[0].startsWith("\xEF\xBB\xBFNumber,Vehicle,Received on,Odometer,"));
    QVERIFY(lines[1].startsWith("JC-0001,LEA-4512,"));

    auto unknown = run({QStringLiteral("print"), QStringLiteral("jobs"), j3, QStringLiteral("Receipt"), QStringLiteral("--pdf"),
                        out.filePath(QStringLiteral("x.pdf"))});
    QCOMPARE(unknown.status, 1);
    QCOMPARE(unknown.err.trimmed(), QStringLiteral("Job cards have no template called Receipt; the templates are Invoice, Job card."));
    auto unwritable = run({QStringLiteral("export"), QStringLiteral("jobs"), out.filePath(QStringLiteral("missing/jobs.csv"))});
    QCOMPARE(unwritable.status, 1);
    QVERIFY(unwritable.err.startsWith(QStringLiteral("Could not write ")));
    QCOMPARE(run({QStringLiteral("print"), QStringLiteral("jobs"), j3, QStringLiteral("Invoice")}).status, 2);
    QVERIFY(!QFile::exists(out.filePath(QStringLiteral("x.pdf"))));
  }

  // What --json printed, parsed back; a failed test names what could not be parsed.
  Json jsonOf(const QStringList &args) {
    const auto r = run(args);
    if (r.status != 0 || !r.err.isEmpty()) qWarning() << r.err;
    // One document on one line, for scripts that read line by line.
    if (r.out.count(QLatin1Char('\n')) != 1 || !r.out.endsWith(QLatin1Char('\n'))) qWarning() << "not one line:" << r.out;
    auto parsed = parseJson(r.out.toStdString());
    if (!parsed) qWarning() << "not JSON:" << r.out;
    return parsed ? *parsed : Json();
  }

  // --json gives the same rows as the lines, with stored values where the lines show texts.
  void listAndShowAsJson() {
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    const QString lea = idOf(QStringLiteral("vehicles"), QStringLiteral("lea-4512"));
    const QString nadeem = idOf(QStringLiteral("mechanics"), QStringLiteral("nadeem"));

    const Json jobs = jsonOf({QStringLiteral("list"), QStringLiteral("jobs"), QStringLiteral("--json")});
    QStringList fromJson, fromLines;
    for (const auto &row : jobs)
      fromJson << QString::fromStdString(row.value("id", "")) + QLatin1Char('\t') + QString::fromStdString(row.value("title", ""));
    for (const auto &l : run({QStringLiteral("list"), QStringLiteral("jobs")}).out.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
      fromLines << l.section(QLatin1Char('\t'), 0, 1);
    QCOMPARE(fromJson, fromLines);

    const Json ready = jsonOf({QStringLiteral("list"), QStringLiteral("jobs"), QStringLiteral("--filter"), QStringLiteral("Ready for pickup"),
                               QStringLiteral("--json")});
    QCOMPARE(ready.size(), std::size_t(1));
    QCOMPARE(ready[0]["title"], Json("JC-0006"));
    QCOMPARE(ready[0]["values"]["vehicle"], Json(lea.toStdString())); // the stored id, not the registration
    QCOMPARE(ready[0]["values"]["labour"], Json(2200));
    QCOMPARE(ready[0]["values"]["nextservice"], Json(nullptr));         // a field never filled in is there as null
    QCOMPARE(ready[0]["badge"], Json("Ready for pickup"));
    QVERIFY(!jsonOf({QStringLiteral("list"), QStringLiteral("mechanics"), QStringLiteral("--json")})[0].contains("badge"));
    QCOMPARE(jsonOf({QStringLiteral("list"), QStringLiteral("jobs"), QStringLiteral("--search"), QStringLiteral("nothing like it"),
                     QStringLiteral("--json")}),
             Json::array());

    const Json job = jsonOf({QStringLiteral("show"), QStringLiteral("jobs"), QStringLiteral("JC-0006"), QStringLiteral("--json")});
    QCOMPARE(job["id"], ready[0]["id"]);
    QCOMPARE(job["table"], Json("jobs"));
    QCOMPARE(job["values"], ready[0]["values"]);
    QCOMPARE(job["texts"]["vehicle"], Json("LEA-4512"));
    QCOMPARE(job["texts"]["mechanic"], Json("Nadeem Akhtar"));
    QCOMPARE(job["values"]["mechanic"], Json(nadeem.toStdString()));
    QCOMPARE(job["texts"]["labour"], Json("Rs 2,200"));
    QCOMPARE(job["texts"]["nextservice"], Json(nullptr));
    QCOMPARE(job["computed"]["Balance"], Json("Rs 2,200"));
    QCOMPARE(job["badge"], Json("Ready for pickup"));
    QCOMPARE(job["actions"], Json({"Add part", "Receive payment", "Hand over"}));
  }

  // Whatever a value holds comes back byte for byte, and non-ASCII text is written as UTF-8.
  void jsonKeepsValuesExact() {
    const QString owner = QString::fromUtf8("Line\nbreak \t\x1b[31m \"quoted\" back\\slash \u062d\u0645\u0632\u06c1 \u00e9");
    const QString id = addVehicle(QStringLiteral("LEA-4512"), owner);
    auto r = run({QStringLiteral("show"), QStringLiteral("vehicles"), id, QStringLiteral("--json")});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.contains(QString::fromUtf8("\u062d\u0645\u0632\u06c1 \u00e9")), qPrintable(r.out));
    const Json shown = jsonOf({QStringLiteral("show"), QStringLiteral("vehicles"), id, QStringLiteral("--json")});
    QCOMPARE(QString::fromStdString(shown["values"]["owner"].get<std::string>()), owner);
    QCOMPARE(QString::fromStdString(shown["texts"]["owner"].get<std::string>()), owner);
  }

  void dashboardAndReportsAsJson() {
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    const Json dashboard = jsonOf({QStringLiteral("dashboard"), QStringLiteral("--json")});
    QCOMPARE(dashboard["tiles"].size(), std::size_t(5));
    QCOMPARE(dashboard["tiles"][2], Json({{"label", "Billed last 30 days"}, {"value", "Rs 92,400"}}));
    const Json &unpaid = dashboard["alerts"][1];
    QCOMPARE(unpaid["title"], Json("Handed over but unpaid"));
    QCOMPARE(unpaid["count"], Json(1));
    QCOMPARE(unpaid["rows"][0],
             Json({{"table", "jobs"}, {"id", idOf(QStringLiteral("jobs"), QStringLiteral("jc-0003")).toStdString()}, {"title", "JC-0003"}}));

    // Reports give values as the CSV export does: numbers as numbers, dates as yyyy-MM-dd.
    const Json sales = jsonOf({QStringLiteral("report"), QStringLiteral("1"), QStringLiteral("--json")});
    QCOMPARE(sales["title"], Json("Workshop sales last 30 days"));
    QCOMPARE(sales["columns"], Json({"Date", "Job", "Vehicle", "Parts", "Labour", "Total", "Balance"}));
    QCOMPARE(sales["rows"].size(), std::size_t(6));
    QCOMPARE(sales["rows"][0], Json({"2025-03-04", "JC-0006", "LEA-4512", 0, 2200, 2200, 2200}));
    QCOMPARE(sales["totals"], Json({"Total", "", "", 72400, 20000, 92400, 48700}));
    const Json reminders = jsonOf({QStringLiteral("report"), QStringLiteral("Service reminders"), QStringLiteral("--json")});
    QCOMPARE(reminders["rows"], Json::array({Json({"ICT-901", "Honda Civic", "Mariam Saleemi", "+92 321 5550111", "2025-02-23", -10, nullptr})}));
    QVERIFY(reminders.contains("totals") && reminders["totals"].is_null());
  }

  // The due vehicles with the message and both links, for scripts; nothing is sent or written.
  void remindersAsJson() {
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    QCOMPARE(run({QStringLiteral("settings"), QStringLiteral("business=Ali Motors")}).status, 0);
    const auto before = snapshot();
    const Json rows = jsonOf({QStringLiteral("reminders"), QStringLiteral("--json")});
    QCOMPARE(snapshot(), before);
    QCOMPARE(rows.size(), std::size_t(1));
    const Json &due = rows[0];
    QCOMPARE(due["title"], Json("ICT-901"));
    QCOMPARE(due["due"], Json("2025-02-23"));
    QCOMPARE(due["days"], Json(-10));
    QCOMPARE(due["sent"], Json(nullptr));
    const std::string message = "Hello Mariam Saleemi, this is Ali Motors: your Honda Civic ICT-901 is due for its next "
                                "service on 23 February 2025, and we would be glad to see you.";
    QCOMPARE(due["message"], Json(message));
    // Already international, so no country code is needed.
    const QByteArray text = QUrl::toPercentEncoding(QString::fromStdString(message));
    QCOMPARE(due["whatsapp"], Json(("https://wa.me/923215550111?text=" + text).toStdString()));
    QCOMPARE(due["sms"], Json(("sms:+923215550111?body=" + text).toStdString()));
    QCOMPARE(due["problem"], Json(nullptr));

    // A national number without a country code: no links, and the sentence saying what to set.
    QCOMPARE(run({QStringLiteral("edit"), QStringLiteral("vehicles"), QStringLiteral("ICT-901"), QStringLiteral("phone=0321 5550111")}).status, 0);
    QCOMPARE(run({QStringLiteral("settings"), QStringLiteral("reminder={owner} & {days}")}).status, 0);
    const Json national = jsonOf({QStringLiteral("reminders"), QStringLiteral("--json")})[0];
    QCOMPARE(national["message"], Json("Mariam Saleemi & -10"));
    QCOMPARE(national["whatsapp"], Json(nullptr));
    QCOMPARE(national["sms"], Json(nullptr));
    QVERIFY(national["problem"].get<std::string>().find("Set the country calling code in Settings") == 0);
    QCOMPARE(run({QStringLiteral("settings"), QStringLiteral("callingcode=+92")}).status, 0);
    const Json formed = jsonOf({QStringLiteral("reminders"), QStringLiteral("--json")})[0];
    QCOMPARE(formed["sms"], Json("sms:+923215550111?body=Mariam%20Saleemi%20%26%20-10"));

    // The tab-separated form: the same row, the link where the phone works.
    const QStringList fields = run({QStringLiteral("reminders")}).out.trimmed().split(QLatin1Char('\t'));
    QCOMPARE(fields.mid(1, 6), (QStringList{"ICT-901", "Mariam Saleemi", "23 Feb 2025", "-10", "\u2014", "Mariam Saleemi & -10"}));
    QCOMPARE(fields.value(8), QStringLiteral("sms:+923215550111?body=Mariam%20Saleemi%20%26%20-10"));

    // The command line opens no app, so the action says where reminders are sent from.
    const auto refused = run({QStringLiteral("action"), QStringLiteral("vehicles"), QStringLiteral("ICT-901"), QStringLiteral("Send reminder")});
    QCOMPARE(refused.status, 1);
    QVERIFY(refused.err.contains(QStringLiteral("torquell reminders")));
  }

  // --json prints on standard output, so it cannot also go to a file; nothing is written.
  void jsonWithAFileIsRefused_data() {
    QTest::addColumn<QStringList>("args");
    QTest::newRow("--pdf") << QStringList{"report", "1", "--json", "--pdf", "%FILE"};
    QTest::newRow("--csv") << QStringList{"report", "1", "--json", "--csv", "%FILE"};
    QTest::newRow("--json last") << QStringList{"report", "1", "--csv", "%FILE", "--json"};
  }
  void jsonWithAFileIsRefused() {
    QFETCH(QStringList, args);
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("report"));
    auto r = run(args.replaceInStrings(QStringLiteral("%FILE"), file));
    QCOMPARE(r.status, 2);
    QVERIFY2(r.err.startsWith(QStringLiteral("--json prints to standard output, so it cannot go with --")), qPrintable(r.err));
    QCOMPARE(r.out, QString());
    QVERIFY(!QFile::exists(file));
  }

  // Help and the version go to standard output with status 0, and touch nothing.
  void helpAndVersion_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("starts");
    QTest::addColumn<QString>("contains");
    QTest::newRow("--help") << QStringList{"--help"} << "Usage: torquell" << "  restore FILE\n";
    QTest::newRow("-h") << QStringList{"-h"} << "Usage: torquell" << "  tables\n";
    QTest::newRow("--version") << QStringList{"--version"} << "torquell " << "";
    QTest::newRow("a command's help") << QStringList{"list", "--help"} << "Usage: torquell" << "list TABLE [--search TEXT]";
    QTest::newRow("a command without arguments") << QStringList{"sample", "--help"} << "Usage: torquell" << " sample\n";
    QTest::newRow("a command naming a record") << QStringList{"delete", "--help"} << "Usage: torquell"
                                               << " delete TABLE RECORD\nRECORD: the record's id, its number";
  }

  void helpAndVersion() {
    QFETCH(QStringList, args);
    QFETCH(QString, starts);
    QFETCH(QString, contains);
    auto r = run(args);
    QCOMPARE(r.status, 0);
    QCOMPARE(r.err, QString());
    QVERIFY2(r.out.startsWith(starts) && r.out.contains(contains), qPrintable(r.out));
    QVERIFY(snapshot().isEmpty());
    // An unknown command's help is still wrong usage.
    QCOMPARE(run({QStringLiteral("fly"), QStringLiteral("--help")}).status, 2);
  }

  // Values are printed one field each, whatever they hold: tabs and line breaks are escaped, and
  // no control character reaches the terminal.
  void outputLinesStayLines() {
    auto added = run({QStringLiteral("add"), QStringLiteral("vehicles"), QStringLiteral("reg=TAB\tREG"),
                      QString::fromUtf8("owner=Line\nbreak \x1b[31mred\x07 back\\slash \u062d\u0645\u0632\u06c1")});
    QCOMPARE(added.status, 0);
    const QString id = added.out.section(QLatin1Char('\t'), 0, 0);
    QCOMPARE(added.out, id + QStringLiteral("\tTAB\\tREG\n"));
    auto shown = run({QStringLiteral("show"), QStringLiteral("vehicles"), id});
    QVERIFY2(shown.out.contains(QString::fromUtf8("Owner name\tLine\\nbreak \\u001b[31mred\\u0007 back\\\\slash \u062d\u0645\u0632\u06c1\n")),
             qPrintable(shown.out));
    for (const QChar c : shown.out) QVERIFY(c == QLatin1Char('\n') || c == QLatin1Char('\t') || c.unicode() >= 0x20);
  }

  // Invisible characters that reorder or hide what follows them are shown as escapes, in listed
  // values and in an error that repeats the user's own argument.
  void invisibleCharactersAreEscaped_data() {
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("listed");
    QTest::newRow("right-to-left override") << QString::fromUtf8("abc‮dcba") << QStringLiteral("abc\\u202edcba");
    QTest::newRow("line and paragraph separators") << QString::fromUtf8("a b c") << QStringLiteral("a\\u2028b\\u2029c");
    QTest::newRow("zero-width joiner and byte order mark") << QString::fromUtf8("x‍y﻿z") << QStringLiteral("x\\u200dy\\ufeffz");
    QTest::newRow("isolates") << QString::fromUtf8("⁨Ali⁩") << QStringLiteral("\\u2068Ali\\u2069");
  }
  void invisibleCharactersAreEscaped() {
    QFETCH(QString, owner);
    QFETCH(QString, listed);
    QCOMPARE(run({QStringLiteral("add"), QStringLiteral("vehicles"), QStringLiteral("reg=R-1"), QStringLiteral("owner=") + owner}).status, 0);
    const auto listing = run({QStringLiteral("list"), QStringLiteral("vehicles")});
    QVERIFY2(listing.out.contains(listed), qPrintable(listing.out));
    const auto refused = run({QStringLiteral("show"), QStringLiteral("vehicles"), QStringLiteral("nope\x1b[31m") + owner});
    QCOMPARE(refused.status, 1);
    QVERIFY2(refused.err.contains(QStringLiteral("nope\\u001b[31m") + listed), qPrintable(refused.err));
  }

  // A document that cannot be read is reported on standard error; a command that writes keeps its
  // bytes beside it first.
  void unreadableDocumentIsReported() {
    QFile damaged(dir.filePath(QStringLiteral("vehicles.json.json")));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write("[{\"id\":\"v1\",\"reg\":");
    damaged.close();
    auto read = run({QStringLiteral("tables")});
    QCOMPARE(read.status, 0);
    QVERIFY2(read.err.startsWith(QStringLiteral("Vehicles could not be read from vehicles.json.json")) &&
                 read.err.endsWith(QStringLiteral("the file is left as it is.\n")),
             qPrintable(read.err));
    QCOMPARE(QDir(dir.path()).entryList({QStringLiteral("*.unreadable-*")}, QDir::Files), QStringList());

    auto write = run({QStringLiteral("add"), QStringLiteral("vehicles"), QStringLiteral("reg=A-1"), QStringLiteral("owner=B")});
    QCOMPARE(write.status, 0);
    const QStringList kept = QDir(dir.path()).entryList({QStringLiteral("vehicles.json.json.unreadable-*")}, QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY2(write.err.contains(QStringLiteral("the file is kept as ") + kept[0]), qPrintable(write.err));
  }

  void anotherProgramHoldsTheFolder_data() {
    QTest::addColumn<QString>("wait");
    QTest::addColumn<int>("atLeastMs");
    QTest::newRow("no waiting") << "0" << 0;
    QTest::newRow("waits, then says so") << "0.4" << 350;
  }
  void anotherProgramHoldsTheFolder() {
    QFETCH(QString, wait);
    QFETCH(int, atLeastMs);
    DataFolderLock held(dir.path());
    QCOMPARE(held.tryLock(), DataFolderLock::Result::Locked);
    QElapsedTimer timer;
    timer.start();
    auto r = run({QStringLiteral("--wait"), wait, QStringLiteral("add"), QStringLiteral("vehicles"), QStringLiteral("reg=A"),
                  QStringLiteral("owner=B")});
    QVERIFY(timer.elapsed() >= atLeastMs);
    QCOMPARE(r.status, 1);
    QVERIFY(r.err.startsWith(QStringLiteral("Another Torquell program is using the data folder")));
    QVERIFY(snapshot().isEmpty());
    // Reading needs no lock.
    QCOMPARE(run({QStringLiteral("tables")}).status, 0);
  }

  // A command that writes waits for the folder while another program finishes, then lands.
  void writeWaitsForTheFolder() {
    auto held = std::make_unique<DataFolderLock>(dir.path());
    QCOMPARE(held->tryLock(), DataFolderLock::Result::Locked);
    std::thread releasing([&held] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      held.reset();
    });
    auto r = run({QStringLiteral("add"), QStringLiteral("vehicles"), QStringLiteral("reg=A"), QStringLiteral("owner=B")});
    releasing.join();
    QCOMPARE(r.status, 0);
    QCOMPARE(run({QStringLiteral("--wait"), QStringLiteral("soon"), QStringLiteral("tables")}).status, 2);
  }

  // A program killed in the middle of deleting a vehicle, after the delete's commit point, at
  // each of its renames: the commands that only read see the delete whole (no job card, part or
  // payment of the vehicle, in a list or a backup) and leave the folder for the next writer.
  void readersSeeACutShortChangeWhole_data() {
    QTest::addColumn<int>("renamed");
    for (int renamed = 0; renamed < 4; ++renamed) QTest::addRow("%d renamed", renamed) << renamed;
  }
  void readersSeeACutShortChangeWhole() {
    QFETCH(int, renamed);
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    std::string vehicle;
    {
      RecordStore store(workshopDefinition(), std::make_unique<DocumentStore>(QStringLiteral("quellmark"), dir.path()));
      runTask(store.load());
      vehicle = *store.data().allRecords("jobs").front().values["vehicle"].get_ptr<const std::string *>();
      store.documents().injectFault = [renamed](DocumentStore::WriteStep step, std::size_t document) {
        return step == DocumentStore::WriteStep::Rename && int(document) == renamed ? DocumentStore::Fault::Crash
                                                                                    : DocumentStore::Fault::None;
      };
      QVERIFY_THROWS_EXCEPTION(DocumentError, runTask(store.deleteRecord(*store.data().findRecord("vehicles", vehicle))));
    }
    const auto cutShort = snapshot();
    QVERIFY(cutShort.contains(QStringLiteral("torquell.journal")));

    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("nightly.json"));
    QCOMPARE(run({QStringLiteral("backup"), file}).status, 0);
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const RecordBatch backup = readBackup(workshopDefinition(), f.readAll());
    int jobs = 0;
    for (const auto &[table, records] : backup.replaceTables)
      for (const Record &r : records) {
        QVERIFY2(r.id != vehicle, table.c_str());
        QVERIFY2(!r.values.contains("vehicle") || r.values["vehicle"] != vehicle, table.c_str());
        jobs += table == "jobs";
      }
    QVERIFY(jobs > 0);
    QCOMPARE(run({QStringLiteral("list"), QStringLiteral("jobs"), QStringLiteral("--json")}).out.count(QString::fromStdString(vehicle)), 0);
    QCOMPARE(snapshot(), cutShort);

    // The next command that writes finishes the delete.
    QCOMPARE(run({QStringLiteral("settings"), QStringLiteral("business=After")}).status, 0);
    QVERIFY(!snapshot().contains(QStringLiteral("torquell.journal")));
    QCOMPARE(run({QStringLiteral("show"), QStringLiteral("vehicles"), QString::fromStdString(vehicle)}).status, 1);
  }

  void backupAndRestore() {
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("quellmark-backup-2025-03-05.json"));
    auto saved = run({QStringLiteral("backup"), file});
    QCOMPARE(saved.status, 0);
    QCOMPARE(saved.out, QString());
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray original = f.readAll();
    QVERIFY(original.startsWith("{\"format\":\"kelvaro-quellmark-backup\",\"version\":1,\"settings\":"));

    addVehicle(QStringLiteral("NEW-0001"), QStringLiteral("Late Comer"));
    auto restored = run({QStringLiteral("restore"), file});
    QCOMPARE(restored.status, 0);
    QVERIFY2(restored.out.startsWith(QStringLiteral("Backup restored. The data it replaced is kept in ") +
                                     QDir::toNativeSeparators(dir.filePath(QStringLiteral("backups/quellmark-backup-")))),
             qPrintable(restored.out));
    QVERIFY(!run({QStringLiteral("list"), QStringLiteral("vehicles")}).out.contains(QStringLiteral("NEW-0001")));
    const QString again = out.filePath(QStringLiteral("again.json"));
    QCOMPARE(run({QStringLiteral("backup"), again}).status, 0);
    QFile g(again);
    QVERIFY(g.open(QIODevice::ReadOnly));
    QCOMPARE(g.readAll(), original);
  }

  // A file from a spreadsheet set to another language: semicolons, day-first dates, a vehicle
  // named by its registration, curly quotes in the Windows code page. The trial run shows the
  // matching and the encoding and writes nothing.
  void importJobCards() {
    addVehicle(QStringLiteral("LEA-4512"), QStringLiteral("Hamza"));
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("jobs.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Vehicle;Received on;Customer complaint;Labour charges;Number\r\n"
            "LEA-4512;05/03/2025;Brake \x93noise\x94;1.500,50;JC-0099\r\n"
            "LEA-4512;25.12.2024;;900;\r\n");
    f.close();
    const auto before = snapshot();
    auto trial = run({QStringLiteral("import"), QStringLiteral("jobs"), path, QStringLiteral("--dry-run")});
    QCOMPARE(trial.status, 0);
    QVERIFY2(trial.out.startsWith(QStringLiteral("Vehicle\tvehicle\nReceived on\treceivedon\nOdometer\t\u2014\n")), qPrintable(trial.out));
    QVERIFY2(trial.out.endsWith(QStringLiteral("Would import 1 job card. Skipped a row with a missing required value (Customer complaint). "
                                             "Text encoding: Windows-1252.\n")),
             qPrintable(trial.out));
    QCOMPARE(snapshot(), before);

    auto done = run({QStringLiteral("import"), QStringLiteral("jobs"), path});
    QCOMPARE(done.status, 0);
    QCOMPARE(done.out, QStringLiteral("Imported 1 job card. Skipped a row with a missing required value (Customer complaint). "
                                      "Text encoding: Windows-1252.\n"));
    auto shown = run({QStringLiteral("show"), QStringLiteral("jobs"), QStringLiteral("JC-0001")});
    QCOMPARE(shown.status, 0);
    QVERIFY2(shown.out.contains(QStringLiteral("Received on\t05 Mar 2025")), qPrintable(shown.out));
    QVERIFY2(shown.out.contains(QStringLiteral("Vehicle\tLEA-4512")), qPrintable(shown.out));
    QVERIFY2(shown.out.contains(QStringLiteral("Brake \u201Cnoise\u201D")), qPrintable(shown.out));
  }

  void importRefusals_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("sentence");
    QTest::newRow("empty") << "a.csv" << QByteArray() << "The file is empty.";
    QTest::newRow("old workbook") << "a.xls" << QByteArray("old") << "Old .xls files are not supported. Save the file as .xlsx or .csv.";
    QTest::newRow("no data row") << "a.csv" << QByteArray("reg,owner\n") << "The file needs a header row and at least one data row.";
    QTest::newRow("too many columns") << "a.csv" << "reg" + QByteArray(1000, ',') + "x\nAB-1\n" << "The file has more than 1,000 columns.";
  }
  void importRefusals() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, sentence);
    QTemporaryDir files;
    QFile f(files.filePath(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    const auto before = snapshot();
    auto r = run({QStringLiteral("import"), QStringLiteral("vehicles"), f.fileName()});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, sentence + QLatin1Char('\n'));
    QCOMPARE(snapshot(), before);
  }

  void backupRefusals_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("target"); // "file" with the content, "large", "missing" or "folder"
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("sentence"); // %1: the path
    QTest::newRow("another file") << "restore" << "file" << QByteArray("[1]") << "This is not a Torquell backup file.";
    QTest::newRow("byte order mark") << "restore" << "file" << QByteArray("\xEF\xBB\xBF{}")
                                     << "The backup file starts with a byte order mark, which a backup file never has.";
    QTest::newRow("larger than any backup") << "restore" << "large" << QByteArray() << "The file is larger than 57 MB.";
    QTest::newRow("missing") << "restore" << "missing" << QByteArray() << "There is no file %1.";
    QTest::newRow("restore a folder") << "restore" << "folder" << QByteArray() << "%1 is not a file.";
    QTest::newRow("backup into a folder") << "backup" << "folder" << QByteArray()
                                          << "%1 is a folder, so the backup was not written.";
  }

  void backupRefusals() {
    QFETCH(QString, command);
    QFETCH(QString, target);
    QFETCH(QByteArray, content);
    QFETCH(QString, sentence);
    QCOMPARE(run({QStringLiteral("sample")}).status, 0);
    const auto before = snapshot();
    QTemporaryDir out;
    QString path = out.filePath(QStringLiteral("b.json"));
    if (target == QLatin1String("folder")) path = out.path();
    if (target == QLatin1String("file")) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly));
      f.write(content);
    }
    if (target == QLatin1String("large")) {
      QFile f(path);
      QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(maxBackupBytes(workshopDefinition()) + 1)); // sparse: nothing to write
    }
    auto r = run({command, path});
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, (sentence.contains(QLatin1String("%1")) ? sentence.arg(path) : sentence) + QLatin1Char('\n'));
    QCOMPARE(snapshot(), before);
    QVERIFY(!QDir(dir.filePath(QStringLiteral("backups"))).exists());
  }

  // Secrets come from standard input, one line, never from the arguments.
  Result runWithInput(QStringList args, std::optional<QString> line) {
    CliOutput io;
    io.readLine = [line] { return line; };
    args.prepend(dir.path());
    args.prepend(QStringLiteral("--data-dir"));
    const int status = runCli(args, io);
    return {status, QString::fromUtf8(io.out), QString::fromUtf8(io.err)};
  }

  void syncSetUpAndStatus() {
    qputenv("TORQUELL_SECRETS", "file");
    auto r = run({QStringLiteral("sync"), QStringLiteral("status")});
    QCOMPARE(r.status, 0);
    QCOMPARE(r.out, QStringLiteral("Sync is off on this device.\nService: not set\nAccount key: not set\n"));
    r = run({QStringLiteral("sync"), QStringLiteral("service"), QStringLiteral("sync.example.com")});
    QCOMPARE(r.out, QStringLiteral("This data folder syncs through https://sync.example.com/api/sync/.\n"));
    r = runWithInput({QStringLiteral("sync"), QStringLiteral("account")}, QStringLiteral("key-from-the-service"));
    QCOMPARE(r.status, 0);
    QVERIFY2(r.err.startsWith(QStringLiteral("No system keychain could be reached")), qPrintable(r.err));
    r = run({QStringLiteral("sync"), QStringLiteral("status")});
    QCOMPARE(r.out, QStringLiteral("Sync is off on this device.\nService: https://sync.example.com/api/sync/\nAccount key: set\n"));
    // The key is kept only in the private secrets file, and said only once.
    const QString secrets = dir.filePath(QStringLiteral("secrets.json"));
    QCOMPARE(QFile::permissions(secrets) & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner), QFile::Permissions());
    for (const QString &name : QDir(dir.path()).entryList(QDir::Files)) {
      QFile f(dir.filePath(name));
      QVERIFY(f.open(QIODevice::ReadOnly));
      QCOMPARE(f.readAll().contains("key-from-the-service"), name == QLatin1String("secrets.json"));
    }
    r = runWithInput({QStringLiteral("sync"), QStringLiteral("account")}, QStringLiteral("another key"));
    QCOMPARE(r.err, QString());
  }

  void syncRefusals_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("said");
    const QString sync = QStringLiteral("sync");
    QTest::newRow("plain http elsewhere") << QStringList{sync, QStringLiteral("service"), QStringLiteral("http://sync.example.com")} << QString() << 1
                                          << QStringLiteral("Use an https:// address: plain http:// is only allowed for this computer (localhost).");
    QTest::newRow("no address") << QStringList{sync, QStringLiteral("service"), QStringLiteral("ftp://x")} << QString() << 1
                                << QStringLiteral("Enter the sync service's address, for example https://sync.example.com.");
    QTest::newRow("no account key typed") << QStringList{sync, QStringLiteral("account")} << QString() << 1
                                          << QStringLiteral("Type the account key on standard input, on one line.");
    QTest::newRow("no password typed") << QStringList{sync, QStringLiteral("on")} << QString() << 1
                                       << QStringLiteral("Type the sync password on standard input, on one line.");
    QTest::newRow("short password") << QStringList{sync, QStringLiteral("on")} << QStringLiteral("1234567") << 1
                                    << QStringLiteral("Use at least 8 characters.");
    QTest::newRow("no service yet") << QStringList{sync, QStringLiteral("on")} << QStringLiteral("correct horse") << 1
                                    << QStringLiteral("Enter the address of your sync service first.");
    QTest::newRow("now while off") << QStringList{sync, QStringLiteral("now")} << QString() << 1
                                   << QStringLiteral("Sync is off on this device. Turn it on with: torquell sync on");
    QTest::newRow("password as an argument") << QStringList{sync, QStringLiteral("on"), QStringLiteral("secret123")} << QString() << 2
                                             << QStringLiteral("Wrong arguments for sync.");
  }

  void syncRefusals() {
    QFETCH(QStringList, args);
    QFETCH(QString, input);
    QFETCH(int, status);
    QFETCH(QString, said);
    qputenv("TORQUELL_SECRETS", "file");
    auto r = runWithInput({QStringLiteral("sync"), QStringLiteral("account")}, QStringLiteral("key-1"));
    QCOMPARE(r.status, 0);
    const auto before = snapshot();
    r = runWithInput(args, input.isNull() ? std::nullopt : std::optional<QString>(input));
    QCOMPARE(r.status, status);
    QCOMPARE(r.err.section(QLatin1Char('\n'), 0, 0), said);
    QCOMPARE(snapshot(), before);
  }

  void syncServiceDown() {
    qputenv("TORQUELL_SECRETS", "file");
    QCOMPARE(runWithInput({QStringLiteral("sync"), QStringLiteral("account")}, QStringLiteral("key-1")).status, 0);
    // Nothing listens on port 9 of this computer.
    QCOMPARE(run({QStringLiteral("sync"), QStringLiteral("service"), QStringLiteral("http://127.0.0.1:9")}).status, 0);
    const auto before = snapshot();
    auto r = runWithInput({QStringLiteral("sync"), QStringLiteral("on")}, QStringLiteral("correct horse"));
    QCOMPARE(r.status, 1);
    QCOMPARE(r.err, QStringLiteral("No connection. Sync will try again later.\n"));
    // Only the device's own identifier was made, for the request; sync stays off.
    auto after = snapshot();
    after.remove(QStringLiteral("secrets.json"));
    auto expected = before;
    expected.remove(QStringLiteral("secrets.json"));
    QCOMPARE(after, expected);
    QVERIFY(run({QStringLiteral("sync"), QStringLiteral("status")}).out.startsWith(QStringLiteral("Sync is off on this device.")));
  }

  // Sync that turned itself off says why, as the settings page does.
  void syncStatusSaysWhySyncTurnedOff() {
    QFile state(dir.filePath(QStringLiteral("sync-state.json.json")));
    QVERIFY(state.open(QIODevice::WriteOnly));
    state.write(R"({"error":"The sync password was changed on another device. Turn sync on again with the new password."})");
    state.close();
    const auto r = run({QStringLiteral("sync"), QStringLiteral("status")});
    QCOMPARE(r.status, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("Sync is off on this device.\nThe sync password was changed on another device. "
                                             "Turn sync on again with the new password.\nService: ")),
             qPrintable(r.out));
  }
};

QTEST_MAIN(TestCli)
#include "cli_test.moc"
