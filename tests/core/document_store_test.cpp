// The document files: names, the doubled extension, the size limit, strict UTF-8, and writes that
// leave either the whole old or the whole new content whatever step fails.

#include "test_support.h"

#include <QDateTime>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using fixture::readBytes;
using fixture::waitForFailure;
using fixture::writeBytes;
using Step = DocumentStore::WriteStep;

Q_DECLARE_METATYPE(DocumentStore::WriteStep)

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
  void strictUtf8_data();
  void strictUtf8();
  void failedStepKeepsTheOldDocument_data();
  void failedStepKeepsTheOldDocument();
  void staleTemporaryFileIsIgnored();
  void unreadableJsonIsNone_data();
  void unreadableJsonIsNone();
  void secondLockOnAFolderFails();

private:
  std::unique_ptr<QTemporaryDir> m_dir;
  QString folder() const { return m_dir->path() + QStringLiteral("/quellmark"); }
  QString file(const QString &name) const { return folder() + QLatin1Char('/') + name; }
};

void DocumentStoreTest::init() { m_dir = std::make_unique<QTemporaryDir>(); }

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
  QTest::newRow("trailing line feed") << "jobs\n" << false;
  QTest::newRow("non-ASCII letter") << QString::fromUtf8("j\xc3\xb6" "bs") << false;
}

void DocumentStoreTest::nameRule() {
  QFETCH(QString, name);
  QFETCH(bool, valid);
  QCOMPARE(DocumentStore::isValidName(name), valid);
  if (valid) return;
  // A refused name is neither read nor written, and the write tells why.
  DocumentStore store(QStringLiteral("quellmark"), folder());
  writeBytes(folder() + QLatin1Char('/') + name + QStringLiteral(".json"), "[]");
  QVERIFY(!QCoro::waitFor(store.readText(name)));
  QVERIFY(!QCoro::waitFor(store.readJson(name)));
  const auto before = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
  const auto failure = waitForFailure(store.writeText(name, "{}"));
  QVERIFY(failure);
  QVERIFY2(failure->contains(QLatin1String("name")), qPrintable(*failure));
  QCOMPARE(QDir(folder()).entryList(QDir::Files | QDir::Hidden), before);
}

void DocumentStoreTest::productIdFollowsTheNameRule() {
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DocumentStore(QStringLiteral("Quellmark"), folder()));
  QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DocumentStore(QStringLiteral("../x"), folder()));
}

void DocumentStoreTest::firstReadCreatesTheFolder() {
  const QString nested = m_dir->path() + QStringLiteral("/support/quellmark");
  DocumentStore store(QStringLiteral("quellmark"), nested);
  QVERIFY(!QDir(nested).exists());
  QVERIFY(!QCoro::waitFor(store.readJson(QStringLiteral("settings.json"))));
  QVERIFY(QDir(nested).exists());

  // A folder that cannot be made: reads give none, writes fail.
  const QString blocked = m_dir->path() + QStringLiteral("/file");
  QVERIFY(writeBytes(blocked, "not a folder"));
  DocumentStore nowhere(QStringLiteral("quellmark"), blocked + QStringLiteral("/quellmark"));
  QVERIFY(!QCoro::waitFor(nowhere.readText(QStringLiteral("settings.json"))));
  QVERIFY(waitForFailure(nowhere.writeText(QStringLiteral("settings.json"), "{}")));
}

void DocumentStoreTest::fileNameDoublesTheExtension() {
  DocumentStore store(QStringLiteral("quellmark"), folder());
  // The content goes to the temporary file first: stop before the rename to see it there.
  store.failBefore = [](Step step) { return step == Step::Rename; };
  QVERIFY(waitForFailure(store.writeText(QStringLiteral("counters.json"), R"({"jobs":1})")));
  QCOMPARE(readBytes(file(QStringLiteral("counters.json.json.tmp"))), QByteArray(R"({"jobs":1})"));
  QVERIFY(!QFile::exists(file(QStringLiteral("counters.json.json"))));

  store.failBefore = nullptr;
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("counters.json"), R"({"jobs":2})")), std::nullopt);
  QCOMPARE(readBytes(file(QStringLiteral("counters.json.json"))), QByteArray(R"({"jobs":2})"));
  QVERIFY(!QFile::exists(file(QStringLiteral("counters.json.json.tmp"))));
  QCOMPARE(QCoro::waitFor(store.readText(QStringLiteral("counters.json"))), std::optional<std::string>(R"({"jobs":2})"));
}

void DocumentStoreTest::readSizeLimit_data() {
  QTest::addColumn<qint64>("size");
  QTest::addColumn<bool>("read");
  QTest::newRow("exactly the limit") << qint64(8388608) << true;
  QTest::newRow("one byte more") << qint64(8388609) << false;
}

void DocumentStoreTest::readSizeLimit() {
  QFETCH(qint64, size);
  QFETCH(bool, read);
  // A JSON text of the given size: a string filling the rest.
  QByteArray bytes = "[\"" + QByteArray(size - 4, 'x') + "\"]";
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")), bytes));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  const auto text = QCoro::waitFor(store.readText(QStringLiteral("jobs.json")));
  QCOMPARE(text.has_value(), read);
  if (read) QCOMPARE(qint64(text->size()), size);
  QCOMPARE(QCoro::waitFor(store.readJson(QStringLiteral("jobs.json"))).has_value(), read);
  QCOMPARE(QFileInfo(file(QStringLiteral("jobs.json.json"))).size(), size); // left alone
}

void DocumentStoreTest::writeSizeLimit() {
  DocumentStore store(QStringLiteral("quellmark"), folder());
  const std::string atLimit = "[\"" + std::string(8388608 - 4, 'x') + "\"]";
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), atLimit)), std::nullopt);
  QCOMPARE(QFileInfo(file(QStringLiteral("jobs.json.json"))).size(), qint64(8388608));

  QVERIFY(waitForFailure(store.writeText(QStringLiteral("jobs.json"), "[]")) == std::nullopt);
  const std::string tooLarge = "[\"" + std::string(8388609 - 4, 'x') + "\"]";
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), tooLarge)), QStringLiteral("document too large"));
  QCOMPARE(readBytes(file(QStringLiteral("jobs.json.json"))), QByteArray("[]"));
  QVERIFY(!QFile::exists(file(QStringLiteral("jobs.json.json.tmp"))));

  // The limit counts encoded bytes: 4 bytes per character here.
  std::string wide = "[\"";
  for (int i = 0; i < 8388608 / 4; ++i) wide += "\xf0\x9f\x98\x80";
  wide += "\"]";
  QVERIFY(wide.size() > 8388608);
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), wide)), QStringLiteral("document too large"));
}

void DocumentStoreTest::strictUtf8_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::addColumn<bool>("read");
  QTest::newRow("ASCII") << QByteArray("[\"abc\"]") << true;
  QTest::newRow("two to four byte forms") << QByteArray("[\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\"]") << true;
  QTest::newRow("invalid byte") << QByteArray("[\"\xff\"]") << false;
  QTest::newRow("Latin-1 text") << QByteArray("[\"caf\xe9\"]") << false;
  QTest::newRow("lone continuation byte") << QByteArray("[\"\x80\"]") << false;
  QTest::newRow("overlong slash") << QByteArray("[\"\xc0\xaf\"]") << false;
  QTest::newRow("overlong three bytes") << QByteArray("[\"\xe0\x80\xaf\"]") << false;
  QTest::newRow("overlong four bytes") << QByteArray("[\"\xf0\x80\x80\xaf\"]") << false;
  QTest::newRow("high surrogate") << QByteArray("[\"\xed\xa0\x80\"]") << false;
  QTest::newRow("low surrogate") << QByteArray("[\"\xed\xbf\xbf\"]") << false;
  QTest::newRow("beyond U+10FFFF") << QByteArray("[\"\xf4\x90\x80\x80\"]") << false;
  QTest::newRow("cut short at the end") << QByteArray("[\"\"]\xe2\x82") << false;
  QTest::newRow("cut short before ASCII") << QByteArray("[\"\xe2\x82\"]") << false;
}

void DocumentStoreTest::strictUtf8() {
  QFETCH(QByteArray, bytes);
  QFETCH(bool, read);
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")), bytes));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  const auto text = QCoro::waitFor(store.readText(QStringLiteral("jobs.json")));
  QCOMPARE(text.has_value(), read);
  if (read) QCOMPARE(QByteArray::fromStdString(*text), bytes);
  QCOMPARE(QCoro::waitFor(store.readJson(QStringLiteral("jobs.json"))).has_value(), read);
}

void DocumentStoreTest::failedStepKeepsTheOldDocument_data() {
  QTest::addColumn<Step>("failing");
  QTest::newRow("write") << Step::Write;
  QTest::newRow("flush") << Step::Flush;
  QTest::newRow("rename") << Step::Rename;
}

void DocumentStoreTest::failedStepKeepsTheOldDocument() {
  QFETCH(Step, failing);
  DocumentStore store(QStringLiteral("quellmark"), folder());
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), R"([{"id":"old"}])")), std::nullopt);

  std::vector<Step> steps;
  store.failBefore = [&](Step step) {
    steps.push_back(step);
    return step == failing;
  };
  const auto failure = waitForFailure(store.writeText(QStringLiteral("jobs.json"), R"([{"id":"new"}])"));
  QVERIFY(failure);
  QVERIFY2(failure->contains(QLatin1String("jobs.json.json")), qPrintable(*failure));
  QCOMPARE(steps.back(), failing);
  QCOMPARE(QCoro::waitFor(store.readText(QStringLiteral("jobs.json"))), std::optional<std::string>(R"([{"id":"old"}])"));

  // The next write replaces whatever temporary file the failure left.
  store.failBefore = nullptr;
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), R"([{"id":"next"}])")), std::nullopt);
  QCOMPARE(QCoro::waitFor(store.readText(QStringLiteral("jobs.json"))), std::optional<std::string>(R"([{"id":"next"}])"));
}

void DocumentStoreTest::staleTemporaryFileIsIgnored() {
  // A crash between writing the temporary file and the rename leaves it behind.
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")), R"([{"id":"a"}])"));
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json.tmp")), R"([{"id":"half)"));
  QVERIFY(writeBytes(file(QStringLiteral("settings.json.json.tmp")), R"({"business":"x"})"));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  QCOMPARE(QCoro::waitFor(store.readJson(QStringLiteral("jobs.json"))), std::optional<Json>(fixture::json(R"([{"id":"a"}])")));
  QVERIFY(!QCoro::waitFor(store.readJson(QStringLiteral("settings.json"))));
  QCOMPARE(waitForFailure(store.writeText(QStringLiteral("jobs.json"), "[]")), std::nullopt);
  QCOMPARE(readBytes(file(QStringLiteral("jobs.json.json"))), QByteArray("[]"));
}

void DocumentStoreTest::unreadableJsonIsNone_data() {
  QTest::addColumn<QByteArray>("bytes");
  QTest::newRow("open bracket alone") << QByteArray("[");
  QTest::newRow("empty file") << QByteArray("");
  QTest::newRow("not JSON") << QByteArray("jobs,date\n1,2");
  QTest::newRow("two values") << QByteArray("[] []");
  QTest::newRow("deep nesting") << QByteArray(200000, '[') + QByteArray(200000, ']');
  QTest::newRow("deep objects") << QByteArray().fill('x', 0).append(QByteArray("{\"a\":").repeated(100000)) + "1" +
                                        QByteArray(100000, '}');
}

void DocumentStoreTest::unreadableJsonIsNone() {
  QFETCH(QByteArray, bytes);
  QVERIFY(writeBytes(file(QStringLiteral("jobs.json.json")), bytes));
  DocumentStore store(QStringLiteral("quellmark"), folder());
  QVERIFY(!QCoro::waitFor(store.readJson(QStringLiteral("jobs.json"))));
}

void DocumentStoreTest::secondLockOnAFolderFails() {
  {
    DataFolderLock first(folder());
    QVERIFY(first.tryLock());
    DataFolderLock second(folder());
    QVERIFY(!second.tryLock());
    // The holder keeps the folder for its whole run, however long ago it took it.
    const QStringList lockFiles = QDir(folder()).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(lockFiles.size(), 1);
    QFile lockFile(file(lockFiles.first()));
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    QVERIFY(lockFile.setFileTime(QDateTime::currentDateTimeUtc().addDays(-1), QFileDevice::FileModificationTime));
    lockFile.close();
    DataFolderLock third(folder());
    QVERIFY(!third.tryLock());
  }
  // Released with its holder.
  DataFolderLock again(folder());
  QVERIFY(again.tryLock());
}

QTEST_GUILESS_MAIN(DocumentStoreTest)
#include "document_store_test.moc"
