// Opening a data folder: who may write it, what a reader is given, and the sync engine every
// program installs.

#include "data_folder.h"
#include "translate.h"
#include "user_error.h"
#include "workshop.h"

#include <QTemporaryDir>
#include <QTest>

// Opens a data folder once per table row and checks who is let in, whether writes are allowed and
// when the lock is given up. A row sets the use, whether another lock object already holds the
// folder, and the refusal and read-only sentences expected. The test passes a counting sync
// factory to openDataFolder(), looks at the opened store, and then probes the lock with
// short-lived lock objects. On a refusal it checks the message and the count instead.
Q_DECLARE_METATYPE(FolderUse)

namespace {

// Gives the factory something that is not null to return. Its tasks finish at once and it reports
// sync as off, so no row depends on real syncing.
class NoSync : public SyncEngine {
public:
  QCoro::Task<void> loadState() override { co_return; }
  bool isOn() const override { return false; }
  QCoro::Task<int> runSync() override { co_return 0; }
  QCoro::Task<void> turnOn(QString, bool) override { co_return; }
  QCoro::Task<void> turnOff() override { co_return; }
  std::optional<QDateTime> lastSynced() const override { return std::nullopt; }
  std::optional<QString> lastError() const override { return std::nullopt; }
};

} // namespace

class DataFolderTest : public QObject {
  Q_OBJECT
private slots:
  void uses_data() {
    QTest::addColumn<FolderUse>("use");
    QTest::addColumn<bool>("heldElsewhere");
    QTest::addColumn<QString>("refusal");     // empty: opens
    QTest::addColumn<QString>("readOnly");    // the sentence a write is refused with; empty: writable
    const QString inUse = QStringLiteral("Another Torquell program is using the data folder %1; close it and try again.");
    const QString reading = QStringLiteral("This command only reads the data.");
    QTest::newRow("desktop") << FolderUse::Desktop << false << QString() << QString();
    QTest::newRow("desktop, held elsewhere") << FolderUse::Desktop << true << inUse << QString();
    QTest::newRow("write") << FolderUse::Write << false << QString() << QString();
    QTest::newRow("write, held elsewhere, no wait") << FolderUse::Write << true << inUse << QString();
    QTest::newRow("read") << FolderUse::Read << false << QString() << reading;
    // A held folder does not refuse a reader, so both read rows expect the same outcome.
    QTest::newRow("read, held elsewhere") << FolderUse::Read << true << QString() << reading;
  }

  void uses() {
    QFETCH(FolderUse, use);
    QFETCH(bool, heldElsewhere);
    QFETCH(QString, refusal);
    QFETCH(QString, readOnly);
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("data"));
    // Declared at function level, so when locked it stays held through the whole try block. In the
    // other rows it is built but not locked.
    DataFolderLock other(folder);
    if (heldElsewhere) QCOMPARE(other.tryLock(), DataFolderLock::Result::Locked);

    int engines = 0;
    DataFolderOptions options;
    options.use = use;
    options.sync = [&engines, folder](RecordStore &, const QString &opened) -> std::unique_ptr<SyncEngine> {
      ++engines;
      // A path other than the requested one yields null, which the syncEngine() check below would
      // catch.
      return opened == folder ? std::make_unique<NoSync>() : nullptr;
    };
    try {
      OpenedDataFolder opened = openDataFolder(workshopDefinition(), folder, options);
      QVERIFY2(refusal.isEmpty(), "opened a folder it should have refused");
      QCOMPARE(opened.folder, folder);
      QCOMPARE(bool(opened.lock), use != FolderUse::Read);
      QCOMPARE(opened.store->documents().isReadOnly(), !readOnly.isEmpty());
      QVERIFY(opened.store->syncEngine());
      // Once the writer has gone, the folder is free for the next.
      if (use != FolderUse::Read) {
        QCOMPARE(DataFolderLock(folder).tryLock(), DataFolderLock::Result::HeldByOther);
        // Overwriting the result with an empty one drops the store and the lock it held.
        opened = {};
        QCOMPARE(DataFolderLock(folder).tryLock(), DataFolderLock::Result::Locked);
      }
    } catch (const UserError &e) {
      QCOMPARE(e.message(), refusal.arg(folder));
      // A refusal has to come before the sync factory is called.
      QCOMPARE(engines, 0);
    }
    if (refusal.isEmpty()) QCOMPARE(engines, 1);
  }
};

QTEST_GUILESS_MAIN(DataFolderTest)
#include "data_folder_test.moc"
