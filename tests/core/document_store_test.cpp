// The document files: names, the doubled extension, the size limit, strict UTF-8, documents that
// cannot be read and their kept copies, changes that land whole or not at all whatever step fails
// or is cut short, recovery at the next start, and the data-folder lock.

#include "document_store.h"
#include "run_task.h"
#include "translate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <qcoro/qcorotask.h>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using Step = DocumentStore::WriteStep;
using Fault = DocumentStore::Fault;
using Files = QMap<QString, QByteArray>;

// Qt Test keeps the columns of a data table as QVariant, so an enum used with addColumn and QFETCH
// has to be a known metatype. The macros must stand at global scope, before the first table that
// uses the types.
Q_DECLARE_METATYPE(DocumentStore::Fault)
Q_DECLARE_METATYPE(DocumentStore::WriteStep)
Q_DECLARE_METATYPE(DataFolderLock::Result)

namespace {

// Makes the parent folders first, so a test can put a file into a data folder that does not exist
// yet. A folder that cannot be made shows up as a failed open, and a short write gives false as
// well.
bool writeBytes(const QString &path, const QByteArray &bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// None means the file could not be opened, which keeps a missing file apart from an empty one:
// comparing the result with an empty QByteArray fails when there is no file.
std::optional<QByteArray> readBytes(const QString &path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
  return f.readAll();
}

// What the task threw; none when it completed.
template <typename T> std::optional<DocumentError> errorOf(QCoro::Task<T> task) {
  // Only DocumentError becomes a value. Any other exception passes through to the test, so an
  // unexpected kind of failure is not mistaken for the refusal that a test waits for.
  try {
    runTask(std::move(task));
  } catch (const DocumentError &e) {
    return e;
  }
  return std::nullopt;
}

// The message of the failure, or none when the task completed. Tests therefore compare with
// std::nullopt to say that a write succeeded, and with the exact sentence to say that it was
// refused.
template <typename T> std::optional<QString> waitForFailure(QCoro::Task<T> task) {
  const auto error = errorOf(std::move(task));
  if (!error) return std::nullopt;
  return QString::fromUtf8(error->what());
}

// Turns names on disk into document names: "jobs.json.json" becomes "jobs.json", and the store
// adds the last extension again. The keys must end in a five-character extension, as nothing here
// checks it. QMap goes through its keys in order, so a change of the three usual documents has
// counters at index 0, jobs at 1 and settings at 2.
std::vector<DocumentText> change(const Files &files) {
  std::vector<DocumentText> out;
  for (auto it = files.begin(); it != files.end(); ++it) {
    QString name = it.key();
    name.chop(5); // the file's own ".json"
    out.push_back({name, it.value().toStdString()});
  }
  return out;
}

// One line per entry, so a failed comparison shows which file differs.
QString describe(const Files &files) {
  // The lines come in key order, so equal maps give equal texts. Only the first 60 bytes of a file
  // enter its line, so contents compared this way have to differ within them to be told apart.
  QStringList lines;
  for (auto it = files.begin(); it != files.end(); ++it)
    lines << it.key() + QStringLiteral(" = ") + QString::fromUtf8(it.value().left(60));
  return lines.join(QLatin1Char('\n'));
}

// lstat looks at the entry itself without following a link or opening it. A plain open of a FIFO
// for reading would wait until something opened it for writing.
bool isFifo(const QString &path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// A child process that is killed with the test whatever happens.
struct Child {
  // -1 means there is no child to end. A test that has already waited for its child sets this back
  // to -1, so the destructor does not signal a process number the system may have given to another
  // process.
  pid_t pid = -1;
  // QVERIFY and QCOMPARE leave the test function when they fail, so the clean-up sits in a
  // destructor, which runs on that way out too. Waiting after the kill keeps a dead child from
  // staying in the process table.
  ~Child() {
    // The guard covers more than the unset value. After fork the child's own copy holds 0, and
    // kill with 0 would signal the whole process group, while -1 would signal every process the
    // user may signal.
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
};

// The steps of a change in order, as the fault hook sees them.
struct Call {
  // The fault hook is asked before the step runs, so a fault at a step means that this step did
  // not happen.
  Step step;
  // The position of the document within the change. Steps that concern the change as a whole, such
  // as the journal and folder steps, carry 0.
  std::size_t document;
};

// The order the tests hold the store to. Only changes of one and of three documents are described;
// any other count gets the list for three, so a test with another size needs its own list here and
// its own commit step.
const std::vector<Call> &stepsOf(int documents) {
  // One document needs no journal: a rename replaces the old file in a single step, so the change
  // has either happened or not. The temporary file is flushed before the rename, so that the new
  // name does not come to stand for bytes that never reached the disk.
  static const std::vector<Call> one = {{Step::WriteTemp, 0}, {Step::FlushTemp, 0}, {Step::Rename, 0}, {Step::FlushFolder, 0}};
  // Several renames cannot happen at once, so a journal makes them one change. The temporary files
  // are complete and flushed before the journal is committed at index 7, and no document is
  // renamed before that. The folder is flushed between the last rename and the removal of the
  // journal; otherwise a power cut could keep the removal and lose a rename.
  static const std::vector<Call> three = {
      {Step::WriteTemp, 0},     {Step::FlushTemp, 0},   {Step::WriteTemp, 1},   {Step::FlushTemp, 1},
      {Step::WriteTemp, 2},     {Step::FlushTemp, 2},   {Step::WriteJournal, 0}, {Step::CommitJournal, 0},
      {Step::FlushFolder, 0},   {Step::Rename, 0},      {Step::Rename, 1},      {Step::Rename, 2},
      {Step::FlushFolder, 0},   {Step::RemoveJournal, 0}, {Step::FlushFolder, 0}};
  return documents == 1 ? one : three;
}
// The step that makes the change stand once it has run.
std::size_t commitStep(int documents) { return documents == 1 ? 2 : 7; }

// Used in the names of data rows, so a failing row says which step it was about. With no default
// branch, a compiler that checks switches over enums can point out an enumerator added later.
const char *stepName(Step step) {
  switch (step) {
  case Step::WriteTemp: return "write temporary";
  case Step::FlushTemp: return "flush temporary";
  case Step::WriteJournal: return "write journal";
  case Step::CommitJournal: return "commit journal";
  case Step::Rename: return "rename";
  case Step::FlushFolder: return "flush folder";
  case Step::RemoveJournal: return "remove journal";
  case Step::ReadJournal: return "read journal";
  case Step::CheckTemporary: return "check temporary";
  }
  // Reached only by a value that is none of the enumerators above; the function still has to
  // return something for it.
  return "?";
}

// These are names on disk, with the doubled extension, and serve as keys of Files. Calls to the
// store take the document name instead, such as "jobs.json".
const QString jobs = QStringLiteral("jobs.json.json");
const QString counters = QStringLiteral("counters.json.json");
const QString settings = QStringLiteral("settings.json.json");
const QString journal = QStringLiteral("torquell.journal");

} // namespace

// Exercises the store from outside: most tests put bytes into a data folder directly, act through
// a DocumentStore, and then compare the entries of the folder with what should be there. Qt Test
// runs init before each test function and each data row, and a slot ending in _data fills the
// table for the slot of the same name. Faults come in through the store's injectFault hook, which
// stops a write before a chosen step; a second store on the same folder then plays the next start.
// The last tests use DataFolderLock, partly from forked children, because a lock has to be seen
// from another process.
class DocumentStoreTest : public QObject {
  Q_OBJECT
private slots:
  void init();
  void nameRule_data();
  void nameRule();
  void productIdFollowsTheNameRule();
  void firstReadCreatesTheFolder();
  void fileNameDoublesTheExtension();
  void readSizeLimit_data();
  void readSizeLimit();
  void writeSizeLimit();
  void documentIsWrittenFromItsRanges_data();
  void documentIsWrittenFromItsRanges();
  void changeIsCheckedWholeBeforeWriting_data();
  void changeIsCheckedWholeBeforeWriting();
  void strictUtf8_data();
  void strictUtf8();
  void unreadableJsonIsNone_data();
  void unreadableJsonIsNone();
  void unreadableDocumentIsKeptAside_data();
  void unreadableDocumentIsKeptAside();
  void missingDocumentIsNotKept();
  void keptFileNeverReplacesAnother();
  void faultBeforeEachStep_data();
  void faultBeforeEachStep();
  void writeFinishesAnEarlierChangeFirst();
  void oneFileThatCannotBeWrittenUndoesTheChange_data();
  void oneFileThatCannotBeWrittenUndoesTheChange();
  void recoverSettlesTheFolder_data();
  void recoverSettlesTheFolder();
  void damagedJournalIsKeptAside_data();
  void damagedJournalIsKeptAside();
  void unreadableJournalIsLeftAlone_data();
  void unreadableJournalIsLeftAlone();
  void readSeesACutShortChangeWhole_data();
  void readSeesACutShortChangeWhole();
  void readNeverMixesAnotherProgramsChanges();
  void readOnlyStoreRefusesEveryWrite();
  void lockResults_data();
  void lockResults();
  void readOnlyFolderIsLockedForReadingOnly();
  void killedHolderReleasesTheLock();

private:
  // Replaced before each row. Destroying the previous object deletes its folder, so files left by
  // one row cannot reach the next.
  std::unique_ptr<QTemporaryDir> m_dir;
  // One level below the temporary folder and not created by init. That leaves the store to make
  // it, and lets a test look at the level above for files that escaped.
  QString folder() const { return m_dir->path() + QStringLiteral("/quellmark"); }
  // Takes the name on disk, such as "jobs.json.json", and not the document name.
  QString file(const QString &name) const { return folder() + QLatin1Char('/') + name; }
  bool writeFiles(const Files &files) const;
  // Every entry of the data folder with its bytes; folders and other kinds by a mark, so a stray
  // of any kind shows.
  Files folderFiles() const;
};

// Qt Test calls this by its name before each test function and again before each data row.
void DocumentStoreTest::init() { m_dir = std::make_unique<QTemporaryDir>(); }

// Stops at the first file that cannot be written and leaves the earlier ones in place, so callers
// wrap it in QVERIFY to avoid testing a half-made folder.
bool DocumentStoreTest::writeFiles(const Files &files) const {
  for (auto it = files.begin(); it != files.end(); ++it)
    if (!writeBytes(file(it.key()), it.value())) return false;
  return true;
}

Files DocumentStoreTest::folderFiles() const {
  Files out;
  const QDir dir(folder());
  // Hidden brings in names that start with a point, and System brings in entries such as FIFOs and
  // broken links. Without them a stray of that kind would not be listed, and a comparison would
  // pass over it.
  for (const QString &name : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
    struct stat st {};
    // The entry can vanish between the listing and this call, and the mark shows it instead of
    // dropping it. Since lstat does not follow links, a link is marked "<other>" rather than read
    // as the file it points to.
    if (::lstat(QFile::encodeName(file(name)).constData(), &st) != 0) out[name] = "<gone>";
    else if (S_ISDIR(st.st_mode)) out[name] = "<folder>";
    else if (!S_ISREG(st.st_mode)) out[name] = "<other>";
    else out[name] = readBytes(file(name)).value_or("<unreadable>");
  }
  return out;
}

// The rows stand on both sides of the rule's edges: 64 characters pass and 65 do not, an
// underscore passes inside a name but not at its start, and one point between letters passes while
// two in a row do not.
void DocumentStoreTest::nameRule_data() {
  QTest::addColumn<QString>("name");
  QTest::addColumn<bool>("valid");
  QTest::newRow("table document") << "jobs.json" << true;
  QTest::newRow("hyphen") << "sync-state.json" << true;
  QTest::newRow("underscore inside") << "a_b" << true;
  QTest::newRow("one letter") << "a" << true;
  QTest::newRow("leading digit") << "0jobs" << true;
  QTest::newRow("64 characters") << QString(64, QLatin1Char('a')) << true;
  QTest::newRow("65 characters") << QString(65, QLatin1Char('a')) << false;
  QTest::newRow("upper case") << "Jobs.json" << false;
  QTest::newRow("leading point") << ".jobs" << false;
  QTest::newRow("leading underscore") << "_counters" << false;
  QTest::newRow("leading hyphen") << "-jobs" << false;
  QTest::newRow("two points") << "a..b" << false;
  QTest::newRow("parent folder") << ".." << false;
  QTest::newRow("slash") << "a/b" << false;
  QTest::newRow("space") << "a b" << false;
  QTest::newRow("empty") << "" << false;
  // Worth a row of its own because "$" in a regular expression also matches just before a line
  // feed at the end, so a pattern closed only with "$" would let this name through.
  QTest::newRow("trailing line feed") << "jobs\n" << false;
  // The literal is split because a hex escape takes in every hex digit that follows: written in
  // one piece, the "b" of "bs" would become part of the escape before it.
  QTest::newRow("non-ASCII letter") << QString::fromUtf8("j\xc3\xb6" "bs") << false;
}

void DocumentStoreTest::nameRule() {
  QFETCH(QString, name);
  QFETCH(bool, valid);
  QCOMPARE(DocumentStore::isValidName(name), valid);
  if (valid) return;
  // A refused name is neither read, kept nor written, and the refusal tells why.
  DocumentStore store(QStringLiteral("quellmark"), folder());
  // Puts a readable document where a store without the name rule would look for it. The empty
  // results below then come from the refused name and not from a missing file.
  writeBytes(folder() + QLatin1Char('/') + name + QStringLiteral(".json"), "[]");
  QVERIFY(!runTask(store.readText(name)));
  QVERIFY(!runTask(store.readJson(name)));
  // Taken after the reads and before the three refused calls, with hidden files included, since a
  // name such as ".jobs" or the empty one gives a file that starts with a point.
  const auto before = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
  // Building this list runs the three calls one after the other, before the first result is looked
  // at. The listing compared after the loop therefore covers them all together.
  for (const auto &failure : {waitForFailure(store.writeText(name, "{}")), waitForFailure(store.readDocument(name)),
                              waitForFailure(store.keepUnreadable(name))}) {
    QVERIFY(failure);
    QVERIFY2(failure->contains(QLatin1String("name")), qPrintable(*failure));
  }
  QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), before);
}

void DocumentStoreTest::productIdFollowsTheNameRule() {
  // The constructor throws, so no store comes to exist with an id that breaks the rule. The type
  // is std::invalid_argument and not DocumentError, so code that catches only DocumentError does
  // not take it for a failed read or write.
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DocumentStore(QStringLiteral("Quellmark"), folder()));
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DocumentStore(QStringLiteral("../x"), folder()));
}

void DocumentStoreTest::firstReadCreatesTheFolder() {
  const QString nested = m_dir->path() + QStringLiteral("/support/quellmark");
  DocumentStore store(QStringLiteral("quellmark"), nested);
  // Constructing the store creates nothing on disk. The read that follows makes the folder and its
  // missing parent "support" too, although it finds no document.
  QVERIFY(!QDir(nested).exists());
  QVERIFY(!runTask(store.readJson(QStringLiteral("settings.json"))));
  QVERIFY(QDir(nested).exists());

  // A folder that cannot be made: reads give none or fail, writes fail.
  const QString blocked = m_dir->path() + QStringLiteral("/file");
  // A regular file stands where a parent folder is needed, so making the folder fails whatever the
  // user's rights are. The comparison at the end shows that the store did not remove the file to
  // make room.
  QVERIFY(writeBytes(blocked, "not a folder"));
  DocumentStore nowhere(QStringLiteral("quellmark"), blocked + QStringLiteral("/quellmark"));
  QVERIFY(!runTask(nowhere.readText(QStringLiteral("settings.json"))));
  QVERIFY(waitForFailure(nowhere.readDocument(QStringLiteral("settings.json"))));
  QVERIFY(waitForFailure(nowhere.writeText(QStringLiteral("settings.json"), "{}")));
  QCOMPARE(readBytes(blocked), QByteArray("not a folder"));
}

void DocumentStoreTest::fileNameDoublesTheExtension() {
  {
    // The content goes to the temporary file first: cut the write short before the rename to see it.
    DocumentStore store(QStringLiteral("quellmark"), folder());
    // A crash here models a program that ends at this point: the temporary file is complete and
    // stays behind, and the document has not appeared.
    store.injectFault = [](Step step, std::size_t) { return step == Step::Rename ? Fault::Crash : Fault::None; };
    QVERIFY(waitForFailure(store.writeText(QStringLiteral("counters.json"), R"({"jobs":1})")));
    QCOMPARE(readBytes(file(QStringLiteral("counters.json.json.tmp"))), QByteArray(R"({"jobs":1})"));
    QVERIFY(!QFile::exists(file(counters)));
  }
  // A second store on the same folder, with the temporary file of the cut-short write still there.
  // Its write has to succeed all the same, replace those bytes and leave no temporary file.
  DocumentStore store(QStringLiteral("quellmark"), folder());
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("counters.json"), R"({"jobs":2})")), std::nullopt);
  QCOMPARE(readBytes(file(counters)), QByteArray(R"({"jobs":2})"));
  QVERIFY(!QFile::exists(file(QStringLiteral("counters.json.json.tmp"))));
  QCOMPARE(runTask(store.readText(QStringLiteral("counters.json"))), std::optional<std::string>(R"({"jobs":2})"));
}

void DocumentStoreTest::readSizeLimit_data() {
  QTest::addColumn<qint64>("size");
  QTest::addColumn<bool>("read");
  // 8388608 is 8 * 1024 * 1024, and the limit includes it. The test fills a string with size - 4
  // characters, because the brackets and quotes take four bytes: 8388604 here.
  QTest::newRow("exactly the limit") << qint64(8388608) << true;
  QTest::newRow("one byte more") << qint64(8388609) << false;
}

void DocumentStoreTest::readSizeLimit() {
  QFETCH(qint64, size);
  QFETCH(bool, read);
  // A JSON text of the given size: a string filling the rest.
  QByteArray bytes = "[\"" + QByteArray(size - 4, 'x') + "\"]";
  QVERIFY(writeBytes(file(jobs), bytes));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  const auto text = runTask(store.readText(QStringLiteral("jobs.json")));
  // A document over the limit comes back as none from readText and readJson; neither call throws.
  QCOMPARE(text.has_value(), read);
  if (read) QCOMPARE(qint64(text->size()), size);
  QCOMPARE(runTask(store.readJson(QStringLiteral("jobs.json"))).has_value(), read);
  QCOMPARE(QFileInfo(file(jobs)).size(), size); // left alone
}

void DocumentStoreTest::documentIsWrittenFromItsRanges_data() {
  // Ranges of a text of about 2.6 MB, as begin, end, begin, end ...
  QTest::addColumn<QList<int>>("ranges");
  QTest::addColumn<bool>("alongside"); // a second document in the change
  QTest::addColumn<QString>("message");
  const int size = 2600000;
  QTest::newRow("all of it") << QList<int>{0, size} << false << QString();
  // The gaps lie around 1048576 and 2097152. The first, 1048570 to 1048580, swallows its mark; the
  // second starts at 2097160, so the range before it runs 8 bytes across the other mark. What is
  // written is 1048570 + 1048580 + 502800 = 2599950 bytes.
  QTest::newRow("across the megabyte marks") << QList<int>{0, 1048570, 1048580, 2097160, 2097200, size} << true << QString();
  // 200 ranges of 6000 bytes, one at every 13000. The last runs from 2587000 to 2593000, still
  // inside the text, and together they make 1200000 bytes.
  QTest::newRow("more pieces than one call takes") << [] {
    QList<int> many;
    for (int k = 0; k < 200; ++k) many << k * 13000 << k * 13000 + 6000;
    return many;
  }() << true << QString();
  // Empty ranges add nothing and are accepted, also where one touches the end of the range before
  // it, as at 2000000. The result is 1999990 + 500000 = 2499990 bytes.
  QTest::newRow("empty ones among them") << QList<int>{0, 0, 5, 5, 10, 2000000, 2000000, 2000000, 2100000, size} << false << QString();
  // The second range starts at 50, before the first ends at 100, and the whole change is refused
  // for it. The document alongside does not alter the message, which names the one at fault.
  QTest::newRow("overlapping") << QList<int>{0, 100, 50, 200} << true << QStringLiteral("Invalid argument (ranges) for \"jobs.json\"");
  // One position past the end is enough for a refusal; the range is not shortened to fit the text.
  QTest::newRow("past the end") << QList<int>{0, size + 1} << false << QStringLiteral("Invalid argument (ranges) for \"jobs.json\"");
}

void DocumentStoreTest::documentIsWrittenFromItsRanges() {
  QFETCH(QList<int>, ranges);
  QFETCH(bool, alongside);
  QFETCH(QString, message);
  std::string text;
  // Counting numbers make the text differ along its length, so a range taken from the wrong place
  // shows in the comparison, which a run of one repeated character would hide. The loop overshoots
  // a little and resize cuts the text to the exact length.
  for (int i = 0; text.size() < 2600000; ++i) text += std::to_string(i) + ',';
  text.resize(2600000);
  DocumentText document{QStringLiteral("jobs.json"), text};
  std::string expected;
  for (qsizetype i = 0; i + 1 < ranges.size(); i += 2) {
    document.ranges.emplace_back(std::size_t(ranges[i]), std::size_t(ranges[i + 1]));
    // Puts together the expected bytes independently of the store. A range that runs past the end
    // is left out; that row expects a refusal and returns before the text is used.
    if (ranges[i + 1] >= ranges[i] && ranges[i + 1] <= int(text.size())) expected += text.substr(std::size_t(ranges[i]), std::size_t(ranges[i + 1] - ranges[i]));
  }
  QVERIFY(writeFiles({{jobs, "[1]"}}));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  std::vector<DocumentText> documents{document};
  // The second document changes the path through the store: one document is put in place by a
  // rename alone, two go through the journal.
  if (alongside) documents.push_back({QStringLiteral("counters.json"), "{}"});
  const std::optional<QString> failure = waitForFailure(store.writeDocuments(documents));
  if (!message.isEmpty()) {
    QCOMPARE(failure, std::optional<QString>(message));
    // A refusal must leave the earlier document as it was, not an empty or partly written one.
    QCOMPARE(readBytes(file(jobs)), QByteArray("[1]"));
    return;
  }
  QCOMPARE(failure, std::nullopt);
  QCOMPARE(readBytes(file(jobs)), QByteArray::fromStdString(expected));
  // What comes back is the document as written, closed up.
  QCOMPARE(store.takeWritten(QStringLiteral("jobs.json")), expected);
}

void DocumentStoreTest::writeSizeLimit() {
  DocumentStore store(QStringLiteral("quellmark"), folder());
  const std::string atLimit = "[\"" + std::string(8388608 - 4, 'x') + "\"]";
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), atLimit)), std::nullopt);
  QCOMPARE(QFileInfo(file(jobs)).size(), qint64(8388608));

  // Puts a small, known document in place, so the check after the refused write can tell that the
  // old bytes stayed.
  QVERIFY(waitForFailure(store.writeText(QStringLiteral("jobs.json"), "[]")) == std::nullopt);
  const std::string tooLarge = "[\"" + std::string(8388609 - 4, 'x') + "\"]";
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), tooLarge)), QStringLiteral("document too large"));
  QCOMPARE(readBytes(file(jobs)), QByteArray("[]"));
  QVERIFY(!QFile::exists(file(QStringLiteral("jobs.json.json.tmp"))));

  // The limit counts encoded bytes: 4 bytes per character here.
  std::string wide = "[\"";
  // 2097152 characters of 4 bytes are 8388608 bytes, and the brackets and quotes bring the text to
  // 8388612. Counted in characters it would be only about a quarter of the limit and would pass.
  for (int i = 0; i < 8388608 / 4; ++i) wide += "\xf0\x9f\x98\x80";
  wide += "\"]";
  QVERIFY(wide.size() > 8388608);
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), wide)), QStringLiteral("document too large"));
}

void DocumentStoreTest::changeIsCheckedWholeBeforeWriting_data() {
  QTest::addColumn<QString>("secondName");
  QTest::addColumn<qint64>("secondSize");
  QTest::addColumn<QString>("message");
  // In these rows the first document of the change is fine and the second is not, so a store that
  // checked documents one by one while writing would already have started on the first.
  QTest::newRow("one document too large") << "counters.json" << qint64(8388609) << "document too large";
  QTest::newRow("one name breaks the rule") << "Counters" << qint64(2) << "Invalid argument (name): \"Counters\"";
  QTest::newRow("one name twice") << "jobs.json" << qint64(2) << "Invalid argument (name): \"jobs.json\" is listed twice in one change";
}

void DocumentStoreTest::changeIsCheckedWholeBeforeWriting() {
  QFETCH(QString, secondName);
  QFETCH(qint64, secondSize);
  QFETCH(QString, message);
  const Files before = {{jobs, "[1]"}, {counters, "{}"}};
  QVERIFY(writeFiles(before));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  std::vector<DocumentText> documents = {{QStringLiteral("jobs.json"), "[2]"},
                                         {secondName, std::string(std::size_t(secondSize), ' ')}};
  int steps = 0;
  // The hook injects nothing and only counts. A count of 0 shows that the refusal came before the
  // first step, which the unchanged folder alone would not prove, since a store could also write
  // and then undo.
  store.injectFault = [&](Step, std::size_t) {
    ++steps;
    return Fault::None;
  };
  QCOMPARE(waitForFailure(store.writeDocuments(documents)), message);
  QCOMPARE(steps, 0);
  QCOMPARE(describe(folderFiles()), describe(before));
}

void DocumentStoreTest::strictUtf8_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("read");
  QTest::newRow("ASCII") << QByteArray("[\"abc\"]") << true;
  // One character each of two, three and four bytes, and then U+10FFFF, the highest code point
  // there is, which must still be accepted.
  QTest::newRow("two to four byte forms") << QByteArray("[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\"]") << true;
  QTest::newRow("invalid byte") << QByteArray("[\"\xff\"]") << false;
  QTest::newRow("Latin-1 text") << QByteArray("[\"caf\xe9\"]") << false;
  QTest::newRow("lone continuation byte") << QByteArray("[\"\x80\"]") << false;
  // 0xC0 0xAF spells "/" (0x2F) in two bytes although it fits in one, and the next two rows do the
  // same in three and four. UTF-8 allows only the shortest form, so a lenient decoder would find a
  // slash that a search of the bytes misses.
  QTest::newRow("overlong slash") << QByteArray("[\"\xc0\xaf\"]") << false;
  QTest::newRow("overlong three bytes") << QByteArray("[\"\xe0\x80\xaf\"]") << false;
  QTest::newRow("overlong four bytes") << QByteArray("[\"\xf0\x80\x80\xaf\"]") << false;
  // 0xED 0xA0 0x80 would be U+D800, the first surrogate, and the next row's bytes U+DFFF, the last
  // one. Surrogates belong to UTF-16 and have no valid form in UTF-8.
  QTest::newRow("high surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << false;
  QTest::newRow("low surrogate") << QByteArray("[\"\xed\xbf\xbf\"]") << false;
  // These bytes would be U+110000, one past the highest code point, which the second row of the
  // table accepts.
  QTest::newRow("beyond U+10FFFF") << QByteArray("[\"\xf4\x90\x80\x80\"]") << false;
  // 0xE2 opens a three-byte character and only two bytes are there. This row ends the file in the
  // middle of it, while the next has a quote where the third byte belongs, so the check must
  // handle both the end of input and a wrong follower.
  QTest::newRow("cut short at the end") << QByteArray("[\"\"]\xe2\x82") << false;
  QTest::newRow("cut short before ASCII") << QByteArray("[\"\xe2\x82\"]") << false;
}

void DocumentStoreTest::strictUtf8() {
  QFETCH(QByteArray, bytes);
  QFETCH(bool, read);
  QVERIFY(writeBytes(file(jobs), bytes));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  const auto text = runTask(store.readText(QStringLiteral("jobs.json")));
  QCOMPARE(text.has_value(), read);
  // Valid text comes back byte for byte, with nothing normalised or replaced.
  if (read) QCOMPARE(QByteArray::fromStdString(*text), bytes);
  QCOMPARE(runTask(store.readJson(QStringLiteral("jobs.json"))).has_value(), read);
}

void DocumentStoreTest::unreadableJsonIsNone_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("open bracket alone") << QByteArray("[");
  QTest::newRow("empty file") << QByteArray("");
  QTest::newRow("not JSON") << QByteArray("jobs,date\n1,2");
  // The first value is complete and valid on its own, so the reader has to look at what follows it
  // and not stop at the first closing bracket.
  QTest::newRow("two values") << QByteArray("[] []");
  // The brackets are balanced, so only the depth of 200000 is unusual. A parser that calls itself
  // for each level without a bound could run out of stack here and end the program; the next row
  // does the same with 100000 nested objects.
  QTest::newRow("deep nesting") << QByteArray(200000, '[') + QByteArray(200000, ']');
  QTest::newRow("deep objects") << QByteArray("{\"a\":").repeated(100000) + "1" + QByteArray(100000, '}');
}

void DocumentStoreTest::unreadableJsonIsNone() {
  QFETCH(QByteArray, bytes);
  QVERIFY(writeBytes(file(jobs), bytes));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  QVERIFY(!runTask(store.readJson(QStringLiteral("jobs.json"))));
}

void DocumentStoreTest::unreadableDocumentIsKeptAside_data() {
  // Tells the test how to make the entry: a plain file, a FIFO, a folder holding one file with
  // these bytes, or a file without read permission. It also decides whether the entry is expected
  // to be copied or moved.
  QTest::addColumn<QString>("kind");
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<QString>("reason");
  const QString notJson = QStringLiteral("it is not valid JSON");
  QTest::newRow("one stray byte") << "file" << QByteArray(R"([{"id":"a"}]x)") << notJson;
  QTest::newRow("truncated JSON") << "file" << QByteArray(R"([{"id":"a"},{"id")") << notJson;
  QTest::newRow("not UTF-8") << "file" << QByteArray("[\"caf\xe9\"]") << "it is not valid UTF-8";
  QTest::newRow("not JSON") << "file" << QByteArray("jobs,date\n1,2\n") << notJson;
  QTest::newRow("over 8 MiB") << "file" << "[\"" + QByteArray(8388609 - 4, 'x') + "\"]" << "it is larger than 8 MiB";
  QTest::newRow("nested too deeply") << "file" << QByteArray(200000, '[') + QByteArray(200000, ']') << notJson;
  QTest::newRow("empty") << "file" << QByteArray() << "it is empty";
  QTest::newRow("FIFO") << "fifo" << QByteArray() << "it is not a regular file";
  QTest::newRow("folder") << "folder" << QByteArray("inside") << "it is not a regular file";
  QTest::newRow("no read permission") << "no read permission" << QByteArray("[]")
                                      << "it could not be read: Permission denied";
}

void DocumentStoreTest::unreadableDocumentIsKeptAside() {
  QFETCH(QString, kind);
  QFETCH(QByteArray, bytes);
  QFETCH(QString, reason);
  const QString path = file(jobs);
  QVERIFY(QDir().mkpath(folder()));
  if (kind == QLatin1String("fifo")) {
    // A FIFO also guards against hanging: a reader that opened it in the ordinary blocking way
    // would wait for a writer that never comes.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0644), 0);
  } else if (kind == QLatin1String("folder")) {
    QVERIFY(writeBytes(path + QStringLiteral("/inner.txt"), bytes));
  } else {
    QVERIFY(writeBytes(path, bytes));
    if (kind == QLatin1String("no read permission")) {
      if (::geteuid() == 0) QSKIP("root reads every file, so a file it may not read cannot be made");
      // Leaves the owner only the right to write, so opening the file for reading fails with
      // "Permission denied", the system text that the expected reason ends in.
      QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
    }
  }

  DocumentStore store(QStringLiteral("quellmark"), folder());
  const DocumentRead read = runTask(store.readDocument(QStringLiteral("jobs.json")));
  QCOMPARE(read.status, DocumentRead::Status::Unreadable);
  QCOMPARE(read.reason, reason);
  QVERIFY(!read.json);
  // The size is checked only for plain files; for the other kinds the test makes no demand on it.
  if (kind == QLatin1String("file")) QCOMPARE(read.bytes, qint64(bytes.size()));
  QVERIFY(!runTask(store.readJson(QStringLiteral("jobs.json"))));

  const QString kept = runTask(store.keepUnreadable(QStringLiteral("jobs.json")));
  // The document's file name, then the time to the second without colons. No "-2" may follow,
  // because the folder held no kept file before this call.
  static const QRegularExpression keptName(QStringLiteral("^jobs\\.json\\.json\\.unreadable-\\d{4}-\\d\\d-\\d\\dT\\d{6}$"));
  QVERIFY2(keptName.match(kept).hasMatch(), qPrintable(kept));
  if (kind == QLatin1String("file")) {
    // Copied: both hold the bytes, and keeping again finds the copy instead of making another.
    QCOMPARE(readBytes(file(kept)), bytes);
    QCOMPARE(readBytes(path), bytes);
    QCOMPARE(runTask(store.keepUnreadable(QStringLiteral("jobs.json"))), kept);
    // Exactly two entries after keeping twice: the document and its single copy. Two calls in
    // different seconds would have left a third entry if the store did not look for an existing
    // copy first.
    QCOMPARE(folderFiles().keys(), QStringList({jobs, kept}));
    return;
  }
  // Moved aside: the document is missing now, and the kept entry is what it was.
  QCOMPARE(folderFiles().keys(), QStringList({kept}));
  QCOMPARE(runTask(store.readDocument(QStringLiteral("jobs.json"))).status, DocumentRead::Status::Missing);
  if (kind == QLatin1String("fifo")) QVERIFY(isFifo(file(kept)));
  if (kind == QLatin1String("folder")) QCOMPARE(readBytes(file(kept) + QStringLiteral("/inner.txt")), bytes);
  if (kind == QLatin1String("no read permission")) {
    // The kept file still has the permissions it had as a document, so reading is allowed again
    // before its bytes can be compared.
    QVERIFY(QFile::setPermissions(file(kept), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    QCOMPARE(readBytes(file(kept)), bytes);
  }
}

void DocumentStoreTest::missingDocumentIsNotKept() {
  DocumentStore store(QStringLiteral("quellmark"), folder());
  const DocumentRead read = runTask(store.readDocument(QStringLiteral("jobs.json")));
  QCOMPARE(read.status, DocumentRead::Status::Missing);
  QCOMPARE(read.bytes, qint64(0));
  QCOMPARE(waitForFailure(store.keepUnreadable(QStringLiteral("jobs.json"))),
           QStringLiteral("Could not keep jobs.json.json: it does not exist."));
  // Neither the read nor the refused keep leaves an entry behind, such as an empty kept file.
  QCOMPARE(folderFiles(), Files());
}

void DocumentStoreTest::keptFileNeverReplacesAnother() {
  // Every name the next seconds could give is taken, once plain and once with "-2", by other bytes.
  Files before = {{jobs, "["}};
  const QDateTime now = QDateTime::currentDateTime();
  // The kept name carries the second in which it is made, which can be later than now. Taking the
  // names of this second and the two after it leaves the call time to run and still meet a taken
  // name.
  for (int second = 0; second < 3; ++second) {
    const QString taken = jobs + QStringLiteral(".unreadable-") + now.addSecs(second).toString(QStringLiteral("yyyy-MM-dd'T'HHmmss"));
    // The bytes must differ from the document's own "[", because a kept file with the same bytes
    // would be found and reused instead of a new one being made.
    before[taken] = "other " + QByteArray::number(second);
    before[taken + QStringLiteral("-2")] = "other -2";
  }
  QVERIFY(writeFiles(before));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  const QString kept = runTask(store.keepUnreadable(QStringLiteral("jobs.json")));
  // The plain name and the one with "-2" are taken, so the first free one ends in "-3". The
  // comparison below also shows that the taken files kept their own bytes.
  QVERIFY2(kept.endsWith(QLatin1String("-3")), qPrintable(kept));
  Files after = before;
  after[kept] = "[";
  QCOMPARE(describe(folderFiles()), describe(after));
}

void DocumentStoreTest::faultBeforeEachStep_data() {
  QTest::addColumn<int>("documents");
  QTest::addColumn<int>("step");
  QTest::addColumn<Fault>("fault");
  // One row for each step, each size of change and each kind of fault: (4 + 15) * 2 = 38 rows. A
  // new entry in stepsOf adds its rows by itself.
  for (const Fault fault : {Fault::Fail, Fault::Crash})
    for (const int documents : {1, 3}) {
      const auto &steps = stepsOf(documents);
      for (std::size_t i = 0; i < steps.size(); ++i) {
        const QString name = QStringLiteral("%1, %2 documents, step %3: %4 %5")
                                 .arg(fault == Fault::Fail ? QStringLiteral("fail") : QStringLiteral("crash"))
                                 .arg(documents)
                                 .arg(i)
                                 .arg(QLatin1String(stepName(steps[i].step)))
                                 .arg(steps[i].document);
        QTest::newRow(qPrintable(name)) << documents << int(i) << fault;
      }
    }
}

void DocumentStoreTest::faultBeforeEachStep() {
  QFETCH(int, documents);
  QFETCH(int, step);
  QFETCH(Fault, fault);
  // The new texts differ in length from the old ones, so a half-finished rename would show.
  const Files before = {{jobs, R"([{"id":"old"}])"}, {counters, R"({"jobs":1})"}, {settings, R"({"business":"Old"})"},
                        {QStringLiteral("notes.txt"), "mine"}};
  const Files newTexts = documents == 1 ? Files{{jobs, R"([{"id":"new"},{"id":"two"}])"}}
                                        : Files{{jobs, R"([{"id":"new"},{"id":"two"}])"},
                                                {counters, R"({"jobs":22})"},
                                                {settings, R"({"business":"New name"})"}};
  Files after = before;
  // The new texts are laid over the old folder, so notes.txt, which is not a document of the
  // store, has to survive unchanged in both outcomes.
  for (auto it = newTexts.begin(); it != newTexts.end(); ++it) after[it.key()] = it.value();
  QVERIFY(writeFiles(before));

  // The fault comes before its step, so a fault at the commit step itself still leaves the old
  // state. With three documents a fault at 7 gives the old texts and one at 8 the new ones; with
  // one document the border lies between 2 and 3.
  const bool landed = std::size_t(step) > commitStep(documents);
  std::vector<Call> seen;
  {
    DocumentStore store(QStringLiteral("quellmark"), folder());
    // Records the call first and then answers, so the index of the current call is the size minus
    // one. The fault is returned at exactly one index.
    store.injectFault = [&](Step s, std::size_t document) {
      seen.push_back({s, document});
      return int(seen.size()) - 1 == step ? fault : Fault::None;
    };
    const auto error = errorOf(store.writeDocuments(change(newTexts)));
    // The write must report an error even when the change has landed; landed() is what tells the
    // caller which of the two happened. Undoing a failed change does not go through the hook, or
    // the count below would be higher than step + 1.
    QVERIFY(error);
    // The steps came in their order and none ran after the fault.
    QCOMPARE(int(seen.size()), step + 1);
    for (std::size_t i = 0; i < seen.size(); ++i) {
      QCOMPARE(seen[i].step, stepsOf(documents)[i].step);
      QCOMPARE(seen[i].document, stepsOf(documents)[i].document);
    }
    if (fault == Fault::Fail) {
      const QString message = QString::fromUtf8(error->what());
      QCOMPARE(error->landed(), landed);
      // The two openings tell the user different things: "Could not save" means that the old
      // documents stand, "Could not finish saving" that the new ones are recorded and will be put
      // in place later.
      QVERIFY2(message.startsWith(landed ? QLatin1String("Could not finish saving ") : QLatin1String("Could not save ")),
               qPrintable(message));
      QVERIFY2(message.endsWith(QLatin1String(": Input/output error.")), qPrintable(message));
      QVERIFY2(message.contains(QLatin1String(".json.json")), qPrintable(message));
      // Nothing changed and nothing is left behind.
      if (!landed) QCOMPARE(describe(folderFiles()), describe(before));
    } else {
      // Cut short: the store takes no further write.
      QVERIFY(waitForFailure(store.writeText(QStringLiteral("jobs.json"), "[]")));
    }
  }
  // The next start sees the whole old or the whole new change, and no stray file.
  DocumentStore next(QStringLiteral("quellmark"), folder());
  // After a landed change this carries out the remaining renames from the journal; before that
  // point it clears the temporary files away. For a Fail that did not land there is nothing left
  // to do, and the folder must simply stay as it is.
  next.recover();
  QCOMPARE(describe(folderFiles()), describe(landed ? after : before));
}

// The files of a change are written at the same time: one that the system refuses (here a folder
// stands where its temporary file goes) still undoes the whole change, whichever file it is.
void DocumentStoreTest::oneFileThatCannotBeWrittenUndoesTheChange_data() {
  QTest::addColumn<QString>("blocked");
  // The documents are taken in key order, so counters comes first and settings last.
  QTest::newRow("first document") << QStringLiteral("counters.json.json.tmp");
  QTest::newRow("last document") << QStringLiteral("settings.json.json.tmp");
  QTest::newRow("the journal") << QStringLiteral("torquell.journal.tmp");
}

void DocumentStoreTest::oneFileThatCannotBeWrittenUndoesTheChange() {
  QFETCH(QString, blocked);
  const Files before = {{jobs, "[1]"}, {counters, "{}"}};
  QVERIFY(writeFiles(before));
  // A folder cannot be opened for writing by any user, so the refusal comes from the file system
  // itself and the fault hook is not needed.
  QVERIFY(QDir(folder()).mkdir(blocked));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  // settings.json.json does not exist beforehand, so undoing the change must also leave no trace
  // of a new document.
  const Files after = {{counters, "{\"jobs\":2}"}, {jobs, "[2]"}, {QStringLiteral("settings.json.json"), "{}"}};
  const auto error = errorOf(store.writeDocuments(change(after)));
  QVERIFY(error);
  QVERIFY2(QString::fromUtf8(error->what()).startsWith(QLatin1String("Could not save ")), error->what());
  QVERIFY(!error->landed());
  Files blockedBefore = before;
  blockedBefore[blocked] = "<folder>";
  QCOMPARE(describe(folderFiles()), describe(blockedBefore));
  // Nothing is in the way of the next change once the folder is gone.
  QVERIFY(QDir(file(blocked)).removeRecursively());
  // The same store object goes on working after a change that was undone, unlike after a crash
  // fault, when it refuses further writes.
  QCOMPARE(errorOf(store.writeDocuments(change(after))).has_value(), false);
  QCOMPARE(describe(folderFiles()), describe(after));
}

void DocumentStoreTest::writeFinishesAnEarlierChangeFirst() {
  const Files before = {{jobs, "[0]"}, {counters, "{\"a\":0}"}, {settings, "{}"}};
  const Files newTexts = {{jobs, "[1,1]"}, {counters, "{\"a\":11}"}, {settings, "{\"b\":1}"}};
  QVERIFY(writeFiles(before));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  // The first rename comes after the journal is committed, so the change counts as landed although
  // no document has been replaced yet. The journal and the three temporary files stay for a later
  // attempt.
  store.injectFault = [](Step step, std::size_t) { return step == Step::Rename ? Fault::Fail : Fault::None; };
  const auto landed = errorOf(store.writeDocuments(change(newTexts)));
  QVERIFY(landed && landed->landed());
  // From here on nothing is injected, so the next failure comes from the folder that stands in the
  // way.
  store.injectFault = nullptr;

  // While the change cannot be finished (a folder stands where a document goes), nothing else is
  // written, and recovery at a start says so too.
  QVERIFY(QFile::remove(file(counters)));
  // Writing a file below the document's name turns that name into a folder with content, which a
  // file cannot be renamed onto. counters is first in key order, so finishing stops before jobs
  // and settings are touched.
  QVERIFY(writeBytes(file(counters) + QStringLiteral("/inside"), "x"));
  const Files blocked = folderFiles();
  // The document being written is notes, yet the message names counters: the earlier change has to
  // be finished first, and its failure stops the new write.
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("notes"), "[]")),
           QStringLiteral("Could not finish saving counters.json.json: Is a directory."));
  QVERIFY_THROWS_EXCEPTION(DocumentError, DocumentStore(QStringLiteral("quellmark"), folder()).recover());
  QCOMPARE(describe(folderFiles()), describe(blocked));
  // The journal must survive the failed attempts. Without it the next start would take the
  // temporary files for strays and remove them, and the landed change would be lost.
  QVERIFY(blocked.contains(journal));

  // Once it can, the next write finishes it before writing its own document.
  QVERIFY(QDir(file(counters)).removeRecursively());
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("notes"), "[]")), std::nullopt);
  Files after = newTexts;
  after[QStringLiteral("notes.json")] = "[]";
  QCOMPARE(describe(folderFiles()), describe(after));
}

void DocumentStoreTest::recoverSettlesTheFolder_data() {
  QTest::addColumn<Files>("before");
  QTest::addColumn<Files>("after");
  // Files that are not the store's own are never touched, whatever the journal says.
  const Files base = {{jobs, "[0]"},
                      {counters, "{}"},
                      {QStringLiteral("notes.txt"), "mine"},
                      {QStringLiteral("jobs.json.json.unreadable-2024-01-01T000000"), "kept"},
                      {QStringLiteral("torquell.lock"), ""}};
  // Lays the extra files over the base, an extra one winning over a base file of the same name, so
  // a row states only what differs.
  auto with = [&](const Files &extra) {
    Files out = base;
    for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
    return out;
  };
  // The journal holds the size of the temporary file, so that a cut-off one can be told from a
  // whole one: "[1,2]" has 5 bytes, and {"a":1} in the second journal has 7.
  const QByteArray jobsJournal = R"({"documents":[{"temporary":"jobs.json.json.tmp","file":"jobs.json.json","bytes":5}]})";
  const QByteArray twoJournal = R"({"documents":[{"temporary":"jobs.json.json.tmp","file":"jobs.json.json","bytes":5},)"
                                R"({"temporary":"counters.json.json.tmp","file":"counters.json.json","bytes":7}]})";

  QTest::newRow("nothing to do") << base << base;
  // With no journal the change never landed, so the temporary files go and the documents keep
  // their old texts. That holds for an unfinished journal under its temporary name as well.
  QTest::newRow("stray temporary files")
      << with({{QStringLiteral("jobs.json.json.tmp"), "[1"}, {QStringLiteral("settings.json.json.tmp"), "{}"},
               {QStringLiteral("torquell.journal.tmp"), "{\"documents\":"}})
      << base;
  // These end in ".tmp" but are not names the store gives: one has a capital letter and the others
  // lack the document extension. The clean-up has to leave them, since they may be the user's own
  // files.
  QTest::newRow("temporary files of names the store never makes")
      << with({{QStringLiteral("Jobs.json.tmp"), "a"}, {QStringLiteral("notes.txt.tmp"), "b"}, {QStringLiteral("x.tmp"), "c"}})
      << with({{QStringLiteral("Jobs.json.tmp"), "a"}, {QStringLiteral("notes.txt.tmp"), "b"}, {QStringLiteral("x.tmp"), "c"}});
  QTest::newRow("complete journal") << with({{QStringLiteral("jobs.json.json.tmp"), "[1,2]"}, {journal, jobsJournal}})
                                    << with({{jobs, "[1,2]"}});
  // The state after a stop between two renames: the temporary file of jobs is gone and the
  // document already has the recorded 5 bytes. Recovery must take that entry as done and go on to
  // counters, not call the journal damaged.
  QTest::newRow("complete journal, first document already renamed")
      << with({{jobs, "[1,2]"}, {QStringLiteral("counters.json.json.tmp"), "{\"a\":1}"}, {journal, twoJournal}})
      << with({{jobs, "[1,2]"}, {counters, "{\"a\":1}"}});
  // The journal names only jobs, so the temporary file of settings does not belong to the change
  // and is removed while jobs is put in place.
  QTest::newRow("complete journal beside an older stray")
      << with({{QStringLiteral("jobs.json.json.tmp"), "[1,2]"}, {QStringLiteral("settings.json.json.tmp"), "{"},
               {journal, jobsJournal}})
      << with({{jobs, "[1,2]"}});
}

void DocumentStoreTest::recoverSettlesTheFolder() {
  QFETCH(Files, before);
  QFETCH(Files, after);
  QVERIFY(writeFiles(before));
  QVERIFY(QDir().mkpath(file(QStringLiteral("old.json.json.tmp")))); // a folder is never removed
  after[QStringLiteral("old.json.json.tmp")] = "<folder>";
  DocumentStore store(QStringLiteral("quellmark"), folder());
  try {
    store.recover();
  } catch (const DocumentError &e) {
    QFAIL(e.what());
  }
  QCOMPARE(describe(folderFiles()), describe(after));
  // Looks one level above the data folder, where a rename that left the folder would have put the
  // document.
  QVERIFY(!QFile::exists(m_dir->path() + QStringLiteral("/jobs.json.json")));
}

// The names files are kept aside under, with the time in them made comparable.
Files keptNamesNormalised(const Files &files) {
  // Also matches the number added when a name is already taken, so a clash within one second does
  // not change the result. Two files that differ only in the time would fall onto one key.
  static const QRegularExpression stamp(QStringLiteral("\\.damaged-\\d{4}-\\d\\d-\\d\\dT\\d{6}(-\\d+)?$"));
  Files out;
  for (auto it = files.begin(); it != files.end(); ++it) {
    QString name = it.key();
    name.replace(stamp, QStringLiteral(".damaged-STAMP"));
    out[name] = it.value();
  }
  return out;
}

void DocumentStoreTest::damagedJournalIsKeptAside_data() {
  QTest::addColumn<Files>("before");
  QTest::addColumn<Files>("after");
  const Files base = {{jobs, "[0]"}, {counters, "{}"}, {QStringLiteral("notes.txt"), "mine"}};
  auto with = [&](const Files &extra) {
    Files out = base;
    for (auto it = extra.begin(); it != extra.end(); ++it) out[it.key()] = it.value();
    return out;
  };
  const QByteArray jobsJournal = R"({"documents":[{"temporary":"jobs.json.json.tmp","file":"jobs.json.json","bytes":5}]})";
  const QString keptJournal = QStringLiteral("torquell.journal.damaged-STAMP");
  const QString keptJobs = QStringLiteral("jobs.json.json.tmp.damaged-STAMP");
  // "[1,2,3]" has 7 bytes where the journal says 5, so the temporary file is not the one that was
  // recorded. It is renamed as well as the journal; left under its own name it would be removed as
  // a stray at the next start.
  QTest::newRow("temporary file of another size")
      << with({{QStringLiteral("jobs.json.json.tmp"), "[1,2,3]"}, {journal, jobsJournal}})
      << with({{keptJobs, "[1,2,3]"}, {keptJournal, jobsJournal}});
  QTest::newRow("not JSON") << with({{QStringLiteral("jobs.json.json.tmp"), "[1,2]"}, {journal, jobsJournal.left(30)}})
                            << with({{keptJobs, "[1,2]"}, {keptJournal, jobsJournal.left(30)}});
  QTest::newRow("empty") << with({{QStringLiteral("jobs.json.json.tmp"), "[1,2]"}, {journal, ""}})
                         << with({{keptJobs, "[1,2]"}, {keptJournal, ""}});
  // The size of 4 is right and only the name is wrong. notes.txt.tmp is no name of the store, so
  // it stays where it is although the journal lists it, and only the journal is put aside.
  QTest::newRow("naming a file that is not a document")
      << with({{QStringLiteral("notes.txt.tmp"), "ours"},
               {journal, R"({"documents":[{"temporary":"notes.txt.tmp","file":"notes.txt","bytes":4}]})"}})
      << with({{QStringLiteral("notes.txt.tmp"), "ours"},
               {keptJournal, R"({"documents":[{"temporary":"notes.txt.tmp","file":"notes.txt","bytes":4}]})"}});
  // Both names are valid and the size of 5 matches, so only the pairing gives the damage away.
  // Following it would put the text of counters into jobs.
  QTest::newRow("pairing a temporary file with another document")
      << with({{QStringLiteral("counters.json.json.tmp"), "[1,2]"},
               {journal, R"({"documents":[{"temporary":"counters.json.json.tmp","file":"jobs.json.json","bytes":5}]})"}})
      << with({{QStringLiteral("counters.json.json.tmp.damaged-STAMP"), "[1,2]"},
               {keptJournal, R"({"documents":[{"temporary":"counters.json.json.tmp","file":"jobs.json.json","bytes":5}]})"}});
  // Joined to the data folder, "../jobs.json.json" would name a file one level up. The entry is
  // refused for its name, and the temporary file is kept under a name that the clean-up does not
  // touch.
  QTest::newRow("reaching outside the folder")
      << with({{QStringLiteral("jobs.json.json.tmp"), "[1,2]"},
               {journal, R"({"documents":[{"temporary":"jobs.json.json.tmp","file":"../jobs.json.json","bytes":5}]})"}})
      << with({{keptJobs, "[1,2]"},
               {keptJournal, R"({"documents":[{"temporary":"jobs.json.json.tmp","file":"../jobs.json.json","bytes":5}]})"}});
}

// A journal this store would never write may still be the only record of a change that landed:
// it and the temporary files are kept under names that say so, the documents are left as they
// are, and the store says so instead of opening as if nothing happened. The next start opens.
void DocumentStoreTest::damagedJournalIsKeptAside() {
  QFETCH(Files, before);
  QFETCH(Files, after);
  QVERIFY(writeFiles(before));
  const auto error = [&]() -> std::optional<DocumentError> {
    try {
      DocumentStore(QStringLiteral("quellmark"), folder()).recover();
    } catch (const DocumentError &e) {
      return e;
    }
    return std::nullopt;
  }();
  QVERIFY(error);
  QVERIFY2(QString::fromUtf8(error->what()).contains(QRegularExpression(QStringLiteral(
               "^The file that finishes a save that was cut short is damaged, so it was kept as torquell\\.journal\\.damaged-[0-9T-]+ with the files it names, for someone to check\\.$"))),
           error->what());
  QCOMPARE(describe(keptNamesNormalised(folderFiles())), describe(after));
  // The journal no longer has the name that recovery looks for, so the second start has nothing to
  // finish. It must not throw, and it must not clear away the kept files.
  DocumentStore next(QStringLiteral("quellmark"), folder());
  next.recover();
  QCOMPARE(describe(keptNamesNormalised(folderFiles())), describe(after));
}

void DocumentStoreTest::unreadableJournalIsLeftAlone_data() {
  QTest::addColumn<Step>("step");
  QTest::addColumn<int>("entry");
  QTest::newRow("reading the journal") << Step::ReadJournal << 0;
  // The entry is the position in the journal, in key order. The test below stops the change after
  // one rename, so the first temporary file is already gone and the second is still there, and the
  // rows cover both states.
  QTest::newRow("checking the first temporary file") << Step::CheckTemporary << 0;
  QTest::newRow("checking the second temporary file") << Step::CheckTemporary << 1;
}

// A journal that cannot be read now may be whole: nothing is removed or renamed, and it is finished
// once it can be read.
void DocumentStoreTest::unreadableJournalIsLeftAlone() {
  QFETCH(Step, step);
  QFETCH(int, entry);
  const Files before = {{jobs, "[0]"}, {counters, "{\"a\":0}"}, {settings, "{}"}};
  const Files newTexts = {{jobs, "[1,1]"}, {counters, "{\"a\":11}"}, {settings, "{\"b\":1}"}};
  QVERIFY(writeFiles(before));
  {
    DocumentStore store(QStringLiteral("quellmark"), folder());
    // A crash before the second rename: counters has its new text, jobs and settings still wait in
    // their temporary files, and the journal is in place.
    store.injectFault = [](Step s, std::size_t i) { return s == Step::Rename && i == 1 ? Fault::Crash : Fault::None; };
    QVERIFY(errorOf(store.writeDocuments(change(newTexts))));
  }
  const Files cutShort = folderFiles();
  QVERIFY(cutShort.contains(journal));

  DocumentStore store(QStringLiteral("quellmark"), folder());
  store.injectFault = [step, entry](Step s, std::size_t i) { return s == step && int(i) == entry ? Fault::Fail : Fault::None; };
  try {
    store.recover();
    // Passing this line would mean that recovery ignored the read error and perhaps cleared
    // temporary files that a whole journal still needs.
    QFAIL("recovery went on without reading the journal");
  } catch (const DocumentError &e) {
    QCOMPARE(QString::fromUtf8(e.what()),
             QStringLiteral("Could not read torquell.journal, which finishes a save that was cut short (Input/output error); nothing in the data folder was changed."));
  }
  QCOMPARE(describe(folderFiles()), describe(cutShort));

  // A new store without the fault finds the same folder and finishes the change, so the earlier
  // refusal has cost nothing.
  DocumentStore later(QStringLiteral("quellmark"), folder());
  later.recover();
  QCOMPARE(describe(folderFiles()), describe(newTexts));
}

void DocumentStoreTest::readSeesACutShortChangeWhole_data() {
  // The index of the step before which the writing program is cut off, counted as in stepsOf(3).
  QTest::addColumn<int>("at");
  const auto &steps = stepsOf(3);
  for (std::size_t i = 0; i < steps.size(); ++i)
    QTest::addRow("%s %zu", stepName(steps[i].step), steps[i].document) << int(i);
}

// A program killed at any step of a change: another that only reads sees the whole old or the whole
// new change, and leaves the folder as it found it for the next writer to finish.
void DocumentStoreTest::readSeesACutShortChangeWhole() {
  QFETCH(int, at);
  const Files before = {{jobs, "[0]"}, {counters, "{\"a\":0}"}, {settings, "{}"}};
  const Files newTexts = {{jobs, "[1,1]"}, {counters, "{\"a\":11}"}, {settings, "{\"b\":1}"}};
  QVERIFY(writeFiles(before));
  {
    DocumentStore store(QStringLiteral("quellmark"), folder());
    int call = 0;
    // Counts the calls across the whole change and crashes at the chosen one; the count goes up
    // after the comparison, so the first call is 0.
    store.injectFault = [&call, at](Step, std::size_t) { return call++ == at ? Fault::Crash : Fault::None; };
    QVERIFY(errorOf(store.writeDocuments(change(newTexts))));
  }
  const Files cutShort = folderFiles();
  DocumentStore reader(QStringLiteral("quellmark"), folder());
  // A read-only store may not finish the change on disk. It has to work out the new state from the
  // journal and the temporary files while it reads.
  reader.setReadOnly(QStringLiteral("Only reading."));
  const auto reads = runTask(reader.readDocuments({QStringLiteral("jobs.json"), QStringLiteral("counters.json"), QStringLiteral("settings.json")}));
  // The same border as for writing: cut off at step 7 or earlier the reader must see the old
  // texts, from step 8 on the new ones, even though no document has been renamed at step 8.
  const Files &expected = std::size_t(at) > commitStep(3) ? newTexts : before;
  const QStringList order = {jobs, counters, settings};
  for (int i = 0; i < order.size(); ++i) {
    QCOMPARE(reads[std::size_t(i)].status, DocumentRead::Status::Ok);
    // The parsed value is written out again before it is compared, so the texts of this test must
    // already be in the form that jsonText gives, without spaces.
    QCOMPARE(QByteArray::fromStdString(jsonText(*reads[std::size_t(i)].json)), expected[order[i]]);
  }
  QCOMPARE(describe(folderFiles()), describe(cutShort));
}

// Another program writes changes of three documents as fast as it can; every read here sees the
// three from one and the same change.
void DocumentStoreTest::readNeverMixesAnotherProgramsChanges() {
  QVERIFY(QDir().mkpath(folder()));
  QProcess writer;
  // FOLDER_WRITER is a macro that holds the path of the helper program as a string literal. The
  // second argument matches the "[300]" that the loop below takes as the value of the last change.
  writer.start(QStringLiteral(FOLDER_WRITER), {folder(), QStringLiteral("300")});
  QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
  DocumentStore reader(QStringLiteral("quellmark"), folder());
  reader.setReadOnly(QStringLiteral("Only reading."));
  const std::vector<QString> names = {QStringLiteral("jobs.json"), QStringLiteral("counters.json"), QStringLiteral("settings.json")};
  int reads = 0;
  int between = 0; // reads that saw a change other than the first and the last
  // The second condition makes sure of at least one read even if the writer has ended before the
  // loop starts.
  while (writer.state() != QProcess::NotRunning || reads == 0) {
    const auto found = runTask(reader.readDocuments(names));
    ++reads;
    QStringList values;
    for (const DocumentRead &read : found)
      values << (read.status == DocumentRead::Status::Ok ? QString::fromStdString(jsonText(*read.json)) : QStringLiteral("missing"));
    // Each change gives the three documents the same value, so one that differs from the first
    // means a read that mixed two changes. Three times "missing", before the first change lands,
    // counts as one state too.
    QVERIFY2(values.count(values.first()) == values.size(), qPrintable(values.join(QStringLiteral(" | "))));
    if (values.first() != QLatin1String("missing") && values.first() != QLatin1String("[300]")) ++between;
    // Waits up to a millisecond and lets QProcess take note of the writer's end, which state()
    // would otherwise report only after events had been processed.
    writer.waitForFinished(1);
  }
  QCOMPARE(writer.exitStatus(), QProcess::NormalExit);
  QCOMPARE(writer.exitCode(), 0);
  // Reads that saw only the empty folder or the final state would pass the check above without
  // proving anything, so at least one must fall between the first and the last change.
  QVERIFY2(between > 0, "no read overlapped the writer");
}

void DocumentStoreTest::readOnlyStoreRefusesEveryWrite() {
  // Something for each refused call to act on: a broken document that could be kept aside, and a
  // stray temporary file that recovery would otherwise remove.
  const Files before = {{jobs, "["}, {QStringLiteral("counters.json.json.tmp"), "{"}};
  QVERIFY(writeFiles(before));
  const QString sentence = QStringLiteral("The data folder is read-only.");
  DocumentStore store(QStringLiteral("quellmark"), folder());
  store.setReadOnly(sentence);
  QVERIFY(store.isReadOnly());
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), "[]")), sentence);
  QCOMPARE(waitForFailure(store.writeDocuments({{QStringLiteral("jobs.json"), "[]"}, {QStringLiteral("counters.json"), "{}"}})),
           sentence);
  QCOMPARE(waitForFailure(store.keepUnreadable(QStringLiteral("jobs.json"))), sentence);
  // On a read-only store recovery returns quietly instead of throwing, so a start on such a folder
  // can go on, and the stray temporary file stays.
  store.recover();
  QCOMPARE(describe(folderFiles()), describe(before));
  // Reading still works, and readText gives the text as it is: "[" is valid UTF-8 although it is
  // not valid JSON.
  QCOMPARE(runTask(store.readText(QStringLiteral("jobs.json"))), std::optional<std::string>("["));

  // An empty sentence lifts the restriction, and the same object can write again.
  store.setReadOnly({});
  QVERIFY(!store.isReadOnly());
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), "[]")), std::nullopt);
  QCOMPARE(readBytes(file(jobs)), QByteArray("[]"));
}

void DocumentStoreTest::lockResults_data() {
  QTest::addColumn<QString>("setup");
  QTest::addColumn<DataFolderLock::Result>("result");
  QTest::addColumn<QString>("sentence");
  using R = DataFolderLock::Result;
  QTest::newRow("second lock in this process")
      << "held here" << R::HeldByOther << "Another Torquell program is using the data folder %1; close it and try again.";
  QTest::newRow("folder to be made") << "none" << R::Locked << "";
  QTest::newRow("empty leftover lock file") << "empty lock file" << R::Locked << "";
  // The file has content from a program that no longer runs. Neither its presence nor what it says
  // holds the folder, so the lock is granted.
  QTest::newRow("lock file left by an older program") << "old lock file" << R::Locked << "";
  QTest::newRow("file given as folder") << "file" << R::NotAFolder << "%1 is a file, not a folder; choose a folder for the data.";
  QTest::newRow("folder under a file") << "under a file" << R::CannotCreate
                                       << "The data folder %1 could not be created (Not a directory).";
}

void DocumentStoreTest::lockResults() {
  QFETCH(QString, setup);
  QFETCH(DataFolderLock::Result, result);
  QFETCH(QString, sentence);
  QString path = folder();
  std::unique_ptr<DataFolderLock> first;
  if (setup == QLatin1String("held here")) {
    // Kept in a variable of the test function, because the lock must stay held while the second
    // one is tried and is released only further down.
    first = std::make_unique<DataFolderLock>(path);
    QCOMPARE(first->tryLock(), DataFolderLock::Result::Locked);
  } else if (setup == QLatin1String("empty lock file")) {
    QVERIFY(writeBytes(file(QStringLiteral("torquell.lock")), ""));
  } else if (setup == QLatin1String("old lock file")) {
    QVERIFY(writeBytes(file(QStringLiteral("torquell.lock")), "4242\ntorquell\nworkshop-pc\n"));
  } else if (setup == QLatin1String("file")) {
    QVERIFY(writeBytes(path, "records"));
  } else if (setup == QLatin1String("under a file")) {
    QVERIFY(writeBytes(path, "records"));
    path += QStringLiteral("/inner");
  }

  DataFolderLock lock(path);
  QCOMPARE(lock.tryLock(), result);
  // The rows that lock the folder expect no sentence, and they are kept away from arg, which warns
  // when there is no placeholder to fill.
  const QString expected = sentence.isEmpty() ? QString() : sentence.arg(QDir::toNativeSeparators(path));
  QCOMPARE(lock.sentence(result), expected);
  // The sentence goes through the catalogue.
  installTranslate([](const QString &text, const TranslateValues &values) { return QStringLiteral("<") + fillPlaceholders(text, values); });
  const QString translated = lock.sentence(result);
  // The installed function outlives this row, so one that adds no mark is put in its place.
  // Without this the sentences of later rows and tests would start with "<".
  installTranslate([](const QString &text, const TranslateValues &values) { return fillPlaceholders(text, values); });
  if (!expected.isEmpty()) QCOMPARE(translated, QStringLiteral("<") + expected);
  if (setup == QLatin1String("file")) QCOMPARE(readBytes(path), QByteArray("records"));

  if (result == DataFolderLock::Result::Locked) {
    QVERIFY(QFileInfo(path).isDir());
    // A second lock object in the same process is refused as well. The record locks of fcntl
    // belong to the process and would let it through, so the lock has to be tied to the object
    // that holds it.
    QCOMPARE(DataFolderLock(path).tryLock(), DataFolderLock::Result::HeldByOther);
  }
  if (first) {
    // Released with its holder.
    first.reset();
    // The object that was refused before can simply try again and gets the folder.
    QCOMPARE(lock.tryLock(), DataFolderLock::Result::Locked);
  }
}

void DocumentStoreTest::readOnlyFolderIsLockedForReadingOnly() {
  QVERIFY(QDir().mkpath(folder()));
  const QByteArray path = QFile::encodeName(folder());
  // QTemporaryDir makes its folder for the owner alone. The child that gives up root must be able
  // to pass through it, or the result would be about the parent folder and not the read-only one.
  QCOMPARE(::chmod(QFile::encodeName(m_dir->path()).constData(), 0755), 0);
  QCOMPARE(::chmod(path.constData(), 0555), 0);
  DataFolderLock::Result result;
  if (::geteuid() != 0) {
    DataFolderLock lock(folder());
    result = lock.tryLock();
  } else {
    // Root may write into any folder, so the lock is tried by a child that gives root up first.
    Child child;
    child.pid = ::fork();
    QVERIFY(child.pid >= 0);
    if (child.pid == 0) {
      // The group goes first, because after setuid the process no longer has the right to change
      // it. Exit code 100 reports that giving up root failed and must stay different from the
      // values of Result.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
      // The child ends with _exit, which runs no destructors and no exit handlers. A normal return
      // would go on with the test run in a second process and delete the temporary folder that the
      // parent still uses.
      DataFolderLock lock(folder());
      ::_exit(int(lock.tryLock()));
    }
    int status = 0;
    QCOMPARE(::waitpid(child.pid, &status, 0), child.pid);
    // The child has been waited for, so the destructor must not signal its number again.
    child.pid = -1;
    QVERIFY(WIFEXITED(status));
    if (WEXITSTATUS(status) == 100) QSKIP("this system does not let root become another user, and root writes any folder");
    result = DataFolderLock::Result(WEXITSTATUS(status));
  }
  ::chmod(path.constData(), 0755);
  QCOMPARE(result, DataFolderLock::Result::ReadOnly);
  // The result comes without a lock file being left behind, as nothing can be created in a folder
  // with mode 0555.
  QVERIFY(!QFile::exists(file(QStringLiteral("torquell.lock"))));
  QCOMPARE(DataFolderLock(folder()).sentence(result),
           QStringLiteral("The data folder %1 is read-only, so Torquell opens it for reading only and changes cannot be saved.")
               .arg(QDir::toNativeSeparators(folder())));
}

void DocumentStoreTest::killedHolderReleasesTheLock() {
  QVERIFY(QDir().mkpath(folder()));
  // The pipe tells the parent when the child has tried the lock. Without it the parent could try
  // first and get the folder itself.
  int pipe[2];
  QCOMPARE(::pipe(pipe), 0);
  Child child;
  child.pid = ::fork();
  QVERIFY(child.pid >= 0);
  if (child.pid == 0) {
    ::close(pipe[0]);
    DataFolderLock lock(folder());
    const char result = char(lock.tryLock());
    if (::write(pipe[1], &result, 1) != 1) ::_exit(1);
    // Holds the lock until the signal comes. The loop is needed because pause returns after a
    // handled signal, and the child must not fall through into the parent's part of the test.
    for (;;) ::pause();
  }
  ::close(pipe[1]);
  char result = -1;
  // Blocks until the child has written its result. The parent has closed its own writing end, so a
  // child that dies early gives 0 bytes and a failed comparison instead of an endless wait.
  QCOMPARE(::read(pipe[0], &result, 1), ssize_t(1));
  ::close(pipe[0]);
  QCOMPARE(DataFolderLock::Result(result), DataFolderLock::Result::Locked);

  DataFolderLock lock(folder());
  QCOMPARE(lock.tryLock(), DataFolderLock::Result::HeldByOther);
  QCOMPARE(::kill(child.pid, SIGKILL), 0);
  // Waiting makes sure that the child is really gone and the system has closed its files. Right
  // after kill the process may still exist and hold the lock.
  QCOMPARE(::waitpid(child.pid, nullptr, 0), child.pid);
  child.pid = -1;
  // SIGKILL leaves the child no chance to clean up, so the lock can only have been released by the
  // system when the process ended.
  QCOMPARE(lock.tryLock(), DataFolderLock::Result::Locked);
}

// Runs the tests with a QCoreApplication, so no display is needed. The class with Q_OBJECT is
// declared in a source file and not in a header, so the output of moc has to be included after it.
QTEST_GUILESS_MAIN(DocumentStoreTest)
#include "document_store_test.moc"
