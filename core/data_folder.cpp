#include "data_folder.h"

#include "translate.h"
#include "user_error.h"

#include <QElapsedTimer>
#include <QThread>

OpenedDataFolder openDataFolder(const ProductDefinition &product, const QString &folder, DataFolderOptions options) {
  OpenedDataFolder opened;
  const QString productId = QString::fromStdString(product.id);
  opened.folder = folder.isEmpty() ? DocumentStore::defaultFolder(productId) : folder;
  auto documents = std::make_unique<DocumentStore>(productId, opened.folder);
  QString readOnly;
  if (options.use == FolderUse::Read) {
    // Only the command line reads without writing, and it speaks English.
    documents->setReadOnly(QStringLiteral("This command only reads the data."));
  } else {
    opened.lock = std::make_unique<DataFolderLock>(opened.folder);
    DataFolderLock::Result result = opened.lock->tryLock();
    if (options.use == FolderUse::Write) {
      // Two commands of one script in a row: the second waits for the first instead of failing.
      QElapsedTimer waited;
      waited.start();
      while (result == DataFolderLock::Result::HeldByOther && waited.elapsed() < qint64(options.waitSeconds * 1000)) {
        QThread::msleep(50);
        result = opened.lock->tryLock();
      }
    }
    // The desktop program still opens a read-only folder: the records are there to look at and print.
    const bool readable = options.use == FolderUse::Desktop && result == DataFolderLock::Result::ReadOnly;
    if (result != DataFolderLock::Result::Locked && !readable) throw UserError(opened.lock->sentence(result));
    if (readable) {
      readOnly = opened.lock->sentence(result);
      documents->setReadOnly(readOnly);
    }
  }
  opened.store = std::make_unique<RecordStore>(product, std::move(documents));
  if (!readOnly.isEmpty()) opened.store->addNotice(readOnly);
  if (options.sync) opened.store->setSyncEngine(options.sync(*opened.store, opened.folder));
  return opened;
}
