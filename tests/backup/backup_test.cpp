/*
 * Checks writing a backup and restoring one against real stores in temporary folders. Most tests
 * fill a store, take its data as backup bytes, restore bytes into the same or another store, and
 * then compare three things: the bytes of the data afterwards, the files in the folder, and the
 * sentence the restore returns or fails with. Because the comparisons are byte for byte, member
 * order and number spelling count as part of the data. The copies a restore keeps under "backups"
 * are followed by name and by content, including when a write is made to fail.
 */
#include "backup_file.h"
#include "run_task.h"
#include "test_support.h"
#include "workshop.h"

#include <QDirIterator>
#include <QTemporaryDir>
#include <QtTest>

using fixture::json;

namespace {

const ProductDefinition &product() { return workshopDefinition(); }

// Has no braces of its own and no trailing comma, so text added after it must begin with a comma
// or close the object.
const QByteArray head = R"("format":"kelvaro-quellmark-backup","version":1)";

// A backup object with these members after the format and version. Raw strings here keep their
// braces balanced: moc counts the braces inside them.
QByteArray backupWith(const QByteArray &members) { return "{" + head + members + "}"; }

// Every file under the folder with its bytes: what "nothing changed" compares.
QMap<QString, QByteArray> snapshot(const QString &folder) {
  QMap<QString, QByteArray> files;
  // Hidden files and subfolders are included, so a copy left under "backups" or a stray hidden
  // file makes two snapshots differ.
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // Lock files are left out, so one that appears or goes between two snapshots does not count as
    // a change.
    if (path.endsWith(QLatin1String(".lock"))) continue;
    // Paths are kept relative to the folder. A file that cannot be read is entered as "?" instead
    // of being dropped, so its presence still counts.
    files[QDir(folder).relativeFilePath(path)] = fixture::readBytes(path).value_or("?");
  }
  return files;
}

// The sample workshop with settings and numbers that are easy to spoil: text outside ASCII, a
// whole real, an integer, an exponent.
std::unique_ptr<RecordStore> filledStore(const QString &folder) {
  auto store = fixture::makeStore(product(), folder);
  runTask(store->load());
  runTask(store->loadSampleData());
  runTask(store->updateSettings(json(R"({"business":"Ḥaider ورکشاپ","currency":"Rs","decimals":2,"callingcode":"+92",)"
                                     R"("reminder":"{owner}, سروس {date}"})")));
  RecordBatch batch;
  // The spellings 1500.0 and 1e+21 are what matters here: roundTrip looks for this exact text, so
  // a store that turned them into 1500 or a long integer would fail there.
  batch.put.push_back(fixture::record("parts", "p-real", R"({"name":"Öl 5W-30","price":1500.0,"qty":3,"big":1e+21})"));
  batch.put.push_back(fixture::record("vehicles", "v-reminded", R"({"reg":"LEA-1","owner":"Sana","remindedon":"2025-03-05"})"));
  RecordStore::ChangeOptions options;
  options.local = false;
  runTask(store->applyChange(batch, options));
  return store;
}

// Sorted by name, and the names carry date and time from the largest unit down, so the first is
// the oldest and the last the newest. The pattern must match the whole name, which leaves out
// "notes.txt" and names ending in ".json.tmp".
QStringList automaticBackups(const QString &folder) {
  return QDir(folder + QStringLiteral("/backups")).entryList({QStringLiteral("quellmark-backup-*.json")}, QDir::Files, QDir::Name);
}

} // namespace

// Qt Test runs each private slot as a test of its own, and a slot ending in _data supplies the
// rows for the one it is named after. Each test that needs a folder makes a temporary one and
// declares it before the store, so the store is destroyed before its folder is removed.
class BackupTest : public QObject {
  Q_OBJECT

private slots:
  void fileName() {
    QCOMPARE(backupFileName(product(), QDate(2026, 12, 14)), QStringLiteral("quellmark-backup-2026-12-14.json"));
  }

  void roundTrip() {
    QTemporaryDir a, b;
    auto source = filledStore(a.path());
    const QByteArray original = backupBytes(source->data());
    // Fixes the layout as well as the content: settings come before counters and keep the order in
    // which they were given, with text outside ASCII written as plain UTF-8 and not as escapes.
    QVERIFY(original.startsWith("{" + head + R"(,"settings":{"business":"Ḥaider ورکشاپ","currency":"Rs","decimals":2,)"
                                                     R"("callingcode":"+92","reminder":"{owner}, سروس {date}"},)"
                                                     "\"counters\":{\"jobs\":"));
    // The id is written first, ahead of the record's values in their stored order.
    QVERIFY(original.contains(R"({"id":"v-reminded","reg":"LEA-1","owner":"Sana","remindedon":"2025-03-05"})"));
    QVERIFY(original.contains(R"({"id":"p-real","name":"Öl 5W-30","price":1500.0,"qty":3,"big":1e+21})"));
    // The three closing marks end the last table's list, the tables and the whole object, so the
    // tables are the last member.
    QVERIFY(original.endsWith("]}}"));

    auto target = fixture::makeStore(product(), b.path());
    runTask(target->load());
    RecordBatch before;
    // The backup has no such record. It must be gone afterwards, which shows that a restore
    // replaces the data and does not merge into it.
    before.put.push_back(fixture::record("vehicles", "gone", R"({"reg":"OLD-1","owner":"Nobody"})"));
    RecordStore::ChangeOptions options;
    options.local = false;
    runTask(target->applyChange(before, options));

    const QString said = runTask(restoreBackup(*target, original));
    QVERIFY2(said.startsWith(QStringLiteral("Backup restored. The data it replaced is kept in ")), qPrintable(said));
    QCOMPARE(backupBytes(target->data()), original);
    QVERIFY(!target->data().findRecord("vehicles", "gone"));

    // What was written reads back the same, and numbering goes on from the restored counter.
    auto reread = fixture::makeStore(product(), b.path());
    // A second store on the same folder reads what is on disk, so this fails if the restore
    // changed only the data in memory.
    runTask(reread->load());
    QCOMPARE(backupBytes(reread->data()), original);
    Record job = reread->newRecord(product().tableByKey("jobs"));
    job.values["vehicle"] = reread->data().allRecords("vehicles").front().id;
    job.values["complaint"] = "Brake noise";
    const Record saved = runTask(reread->saveRecord(job));
    // The source store has not changed since the backup was taken, so its counter is still the one
    // the backup carried, and the first new job must take the number after it.
    QCOMPARE(QString::fromStdString(saved.values["number"].get<std::string>()),
             QString::fromStdString(formatNumber("JC-", source->data().counter("jobs") + 1)));
  }

  void refusals_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("sentence");
    const QString notOurs = QStringLiteral("This is not a Torquell backup file.");
    // A well-formed backup, so that in the byte order mark row only the three bytes put before it
    // can be the cause of the refusal.
    const QByteArray valid = backupWith(R"(,"settings":{},"counters":{},"tables":{})");
    // Stops inside an open string, so the next byte added is the first bad one. This text is 73
    // bytes long and positions count from 1, so both UTF-8 rows expect byte 74, where the bad
    // sequence starts.
    const QByteArray text = "{" + head + ",\"settings\":{\"business\":\"";
    const QByteArray json = "{" + head + ",";
    const auto at = [](const char *sentence, qsizetype byte) { return QString::fromLatin1(sentence).arg(byte); };

    QTest::newRow("another product") << QByteArray(R"({"format":"kelvaro-otherapp-backup","version":1})") << notOurs;
    QTest::newRow("no format") << QByteArray(R"({"version":1,"tables":{}})") << notOurs;
    QTest::newRow("not an object") << QByteArray(R"(["kelvaro-quellmark-backup"])") << notOurs;
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF") + valid
                                     << QStringLiteral("The backup file starts with a byte order mark, which a backup file never has.");
    QTest::newRow("broken UTF-8") << text + "\xC3\x28\"}}" << at("The backup file is not valid UTF-8 (at byte %1).", text.size() + 1);
    // These three bytes would encode U+D800, half of a surrogate pair, which UTF-8 does not allow
    // even though the byte pattern looks regular.
    QTest::newRow("encoded surrogate") << text + "\xED\xA0\x80\"}}" << at("The backup file is not valid UTF-8 (at byte %1).", text.size() + 1);
    // The comma before the closing brace promises another member. The text before the brace is 49
    // bytes, so the error is expected at byte 50.
    QTest::newRow("invalid JSON") << json + "}" << at("The backup file is not valid JSON (at byte %1).", json.size() + 1);
    QTest::newRow("empty file") << QByteArray() << QStringLiteral("The backup file is not valid JSON (at byte 1).");
    QTest::newRow("counter as text") << QByteArray(R"({"format":"kelvaro-quellmark-backup","counters":{"jobs":"7"}})")
                                     << QStringLiteral("The counter \"jobs\" in the backup file is not a number.");
    QByteArray manyCounters = R"({"format":"kelvaro-quellmark-backup","counters":{)";
    const std::size_t limit = counterLimit(product());
    // Runs up to and including the limit to get exactly one counter too many: a limit of 3 would
    // give c0 to c3, four counters. Every entry but the first is preceded by a comma.
    for (std::size_t i = 0; i <= limit; ++i) manyCounters += (i ? "," : "") + QByteArray("\"c") + QByteArray::number(qulonglong(i)) + "\":1";
    manyCounters += "}}";
    QTest::newRow("more counters than a backup holds")
        << manyCounters
        << QStringLiteral("The backup file holds %1 record counters, more than the %2 a backup can hold.").arg(limit + 1).arg(limit);
    // One byte over the limit and nothing but spaces, so the size has to be judged before the
    // content, or the sentence would be about invalid JSON. The 57 MB is fixed text and must be
    // changed here if the limit moves.
    QTest::newRow("larger than any backup") << QByteArray(maxBackupBytes(product()) + 1, ' ')
                                            << QStringLiteral("The file is larger than 57 MB.");
    // The brackets start after 49 + 11 = 60 bytes, so the 512th is at byte 572. With the outer
    // object already open, that bracket opens the 513th level, and this is where reading must
    // stop.
    QTest::newRow("nested too deep") << json + R"("settings":)" + QByteArray(600, '[')
                                     << at("The backup file nests its values too deeply (at byte %1).", json.size() + 11 + 512);
  }

  void refusals() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, sentence);
    QTemporaryDir dir;
    auto store = filledStore(dir.path());
    const auto before = snapshot(dir.path());
    const QByteArray data = backupBytes(store->data());
    // Compares the whole sentence, so rewording a message or moving a reported position needs the
    // matching row changed too.
    QCOMPARE(fixture::waitForFailure(restoreBackup(*store, bytes)), std::optional<QString>(sentence));
    // The snapshot covers the "backups" folder, so a refused file must not even cause a copy of
    // the current data to be kept.
    QCOMPARE(snapshot(dir.path()), before);
    QCOMPARE(backupBytes(store->data()), data);
  }

  // Absent parts empty what they stand for; records are read as the store reads its documents.
  void partialBackup() {
    QTemporaryDir dir;
    auto store = filledStore(dir.path());
    // Each entry tries one rule. The counter 3.9 is cut to 3 and -2 stays. Of the five job
    // entries, 7 is not an object and is skipped, the missing and the null id each get a new one,
    // and the second "a" replaces the first in its place. That leaves three jobs: JC-0004, JC-0002
    // and JC-0001.
    const QByteArray bytes = R"({"format":"kelvaro-quellmark-backup","counters":{"jobs":3.9,"other":-2},"tables":{"jobs":[{"id":"a","number":"JC-0003"},{"number":"JC-0002"},7,{"id":null,"number":"JC-0001"},{"id":"a","number":"JC-0004"}],"elsewhere":[{"id":"x"}]}})";
    runTask(restoreBackup(*store, bytes));
    const RecordData &data = store->data();
    QCOMPARE(fixture::text(data.settings), QByteArray("{}"));
    QCOMPARE(data.counters, (Counters{{"jobs", 3}, {"other", -2}}));
    for (const auto &t : product().tables)
      if (t.key != "jobs") QVERIFY2(data.allRecords(t.key).empty(), t.key.c_str());
    const auto &jobs = data.allRecords("jobs");
    QCOMPARE(jobs.size(), std::size_t(3));
    QCOMPARE(QByteArray::fromStdString(recordText(jobs[0])), QByteArray(R"({"id":"a","number":"JC-0004"})"));
    QVERIFY(!jobs[1].id.empty() && !jobs[2].id.empty() && jobs[1].id != jobs[2].id && jobs[1].id != "a");
    QCOMPARE(jobs[2].values["number"].get<std::string>(), std::string("JC-0001"));

    auto reread = fixture::makeStore(product(), dir.path());
    runTask(reread->load());
    // Equal bytes also mean that the ids made up during the restore were saved, since a fresh
    // reading would otherwise give different ones.
    QCOMPARE(backupBytes(reread->data()), backupBytes(data));
  }

  void automaticBackupBeforeRestore() {
    QTemporaryDir dir;
    auto store = filledStore(dir.path());
    const QString folder = dir.filePath(QStringLiteral("backups"));
    // Plants eleven old copies, 000000 to 000010. The restore adds a twelfth and ten are kept, so
    // 000000 and 000001 go and 000002 is the oldest left.
    for (int i = 0; i < 11; ++i)
      QVERIFY(fixture::writeBytes(folder + QStringLiteral("/quellmark-backup-2020-01-01T0000%1.json").arg(i, 2, 10, QLatin1Char('0')), "old"));
    QVERIFY(fixture::writeBytes(folder + QStringLiteral("/notes.txt"), "mine"));
    const QByteArray first = backupBytes(store->data());
    const QByteArray restored = backupWith(R"(,"settings":{"business":"Restored"})");

    const QString said = runTask(restoreBackup(*store, restored));
    QStringList kept = automaticBackups(dir.path());
    QCOMPARE(kept.size(), keptAutomaticBackups);
    QCOMPARE(kept.first(), QStringLiteral("quellmark-backup-2020-01-01T000002.json"));
    const QString newest = folder + QLatin1Char('/') + kept.last();
    QVERIFY2(said.endsWith(QDir::toNativeSeparators(newest) + QLatin1Char('.')), qPrintable(said));
    QCOMPARE(fixture::readBytes(newest), std::optional<QByteArray>(first));
    // Clearing out old copies must go by the name pattern, so a user's own file in the same folder
    // stays.
    QVERIFY(QFile::exists(folder + QStringLiteral("/notes.txt")));

    // Twice within a second: a new name each time, never over the first, and ordered after it.
    const QByteArray second = backupBytes(store->data());
    runTask(restoreBackup(*store, restored));
    kept = automaticBackups(dir.path());
    QCOMPARE(kept.size(), keptAutomaticBackups);
    QCOMPARE(kept.first(), QStringLiteral("quellmark-backup-2020-01-01T000003.json"));
    QVERIFY(kept.contains(QFileInfo(newest).fileName()));
    // Picks the copies made by this test by leaving out the planted ones from 2020.
    QStringList fresh = kept.filter(QRegularExpression(QStringLiteral("^quellmark-backup-(?!2020)")));
    QCOMPARE(fresh.size(), 2);
    QSet<QByteArray> contents;
    for (const auto &name : fresh) contents << fixture::readBytes(folder + QLatin1Char('/') + name).value_or("?");
    // Compared as a set, so the order does not matter, but two copies with the same content would
    // shrink to one entry and fail.
    QCOMPARE(contents, (QSet<QByteArray>{first, second}));
  }

  // A workshop whose backup is over 15 MB (each table well under the document limit) gets all of
  // it back: the program never writes a backup it would refuse.
  void largeBackupRestores() {
    QTemporaryDir from;
    auto source = fixture::makeStore(product(), from.path());
    runTask(source->load());
    RecordBatch batch;
    const std::string filler(120, 'x');
    // The filler alone comes to 108,000 records of 120 bytes, about 13 MB; ids and the other
    // members bring it past the size checked below.
    for (int i = 0; i < 36000; ++i) {
      const std::string n = std::to_string(i);
      batch.put.push_back(Record{"parts", "p" + n, Json{{"item", "Part " + n}, {"note", filler}, {"qty", 1}, {"price", 100}}});
      batch.put.push_back(Record{"payments", "m" + n, Json{{"amount", 100}, {"note", filler}, {"date", "2026-01-01"}}});
      batch.put.push_back(Record{"vehicles", "v" + n, Json{{"reg", "REG-" + n}, {"owner", filler}}});
    }
    RecordStore::ChangeOptions asStored;
    asStored.local = false;
    runTask(source->applyChange(std::move(batch), asStored));
    const QByteArray bytes = backupBytes(source->data());
    QVERIFY(bytes.size() > 15 * 1024 * 1024);

    QTemporaryDir to;
    auto store = fixture::makeStore(product(), to.path());
    runTask(store->load());
    runTask(restoreBackup(*store, bytes));
    QCOMPARE(backupBytes(store->data()), bytes);
  }

  // A change that lands while the restore waits for its turn is in the kept copy, not lost.
  void keptCopyHasChangesMadeMeanwhile() {
    QTemporaryDir dir;
    auto store = filledStore(dir.path());
    // Started but not waited for, so the restore on the next line begins while this save may still
    // be under way. Waiting here first would remove the overlap the test is about.
    auto saving = store->saveRecord(fixture::record("vehicles", "v-late", R"({"reg":"LATE-1","owner":"Late Owner"})"));
    auto restoring = restoreBackup(*store, backupWith(R"(,"tables":{})"));
    runTask(std::move(saving));
    runTask(std::move(restoring));
    QVERIFY(!store->data().findRecord("vehicles", "v-late"));
    const QStringList kept = automaticBackups(dir.path());
    QCOMPARE(kept.size(), 1);
    const QByteArray copy = fixture::readBytes(dir.filePath(QStringLiteral("backups/")) + kept[0]).value_or("?");
    QVERIFY(copy.contains(R"("id":"v-late")"));
  }

  // A restore cut short after its safety copy left that copy, and maybe its temporary file; the
  // next restore clears the temporary and counts the same data once, not twice.
  void restoreCutShortLeavesNoExtraCopy() {
    QTemporaryDir dir;
    auto store = filledStore(dir.path());
    const QString folder = dir.filePath(QStringLiteral("backups"));
    const QString earlier = QStringLiteral("quellmark-backup-2026-12-16T120000.json");
    // Holds exactly the store's present data, which is what lets a later restore recognise it as
    // the copy it would otherwise make.
    QVERIFY(fixture::writeBytes(folder + QLatin1Char('/') + earlier, backupBytes(store->data())));
    QVERIFY(fixture::writeBytes(folder + QStringLiteral("/quellmark-backup-2026-12-16T120001.json.tmp"), "half a cop"));
    // A restore that fails keeps that earlier copy: it is not this restore's to take away.
    store->documents().injectFault = [](DocumentStore::WriteStep step, std::size_t) {
      return step == DocumentStore::WriteStep::WriteTemp ? DocumentStore::Fault::Fail : DocumentStore::Fault::None;
    };
    QVERIFY(fixture::waitForFailure(restoreBackup(*store, backupWith(R"(,"tables":{})"))));
    QCOMPARE(automaticBackups(dir.path()), QStringList{earlier});
    // The leftover temporary file is cleared even though this restore failed.
    QCOMPARE(QDir(folder).entryList({QStringLiteral("*.tmp")}, QDir::Files), QStringList());
    store->documents().injectFault = nullptr;
    const QString said = runTask(restoreBackup(*store, backupWith(R"(,"settings":{"business":"Restored"})")));
    // The failed attempt left the data as it was, so the earlier copy still matches it. The
    // restore adds no second one and names the earlier file in its sentence.
    QCOMPARE(automaticBackups(dir.path()), QStringList{earlier});
    QVERIFY2(said.endsWith(QDir::toNativeSeparators(folder + QLatin1Char('/') + earlier) + QLatin1Char('.')), qPrintable(said));
  }

  // A restore whose write fails leaves the data and the kept backups as they were.
  void failedWriteChangesNothing() {
    QTemporaryDir dir;
    auto store = filledStore(dir.path());
    const auto before = snapshot(dir.path());
    store->documents().injectFault = [](DocumentStore::WriteStep step, std::size_t) {
      return step == DocumentStore::WriteStep::WriteTemp ? DocumentStore::Fault::Fail : DocumentStore::Fault::None;
    };
    QVERIFY(fixture::waitForFailure(restoreBackup(*store, backupWith(R"(,"tables":{})"))));
    // No copy existed beforehand, so one left behind by the failed restore would show up here as
    // an extra file.
    QCOMPARE(snapshot(dir.path()), before);
  }
};

// Runs the tests with a QCoreApplication, so no display is needed. The class is declared in this
// source file, which is why the moc output is included after it.
QTEST_GUILESS_MAIN(BackupTest)
#include "backup_test.moc"
