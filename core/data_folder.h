#pragma once
// Opening a data folder, the same way for the desktop program and the command line: who may write
// it, what a reader sees, and the store with its sync engine.

#include "document_store.h"
#include "record_store.h"

#include <functional>
#include <memory>

enum class FolderUse {
  // Holds the folder while the program runs; a folder held by another program is refused at once,
  // and a read-only one opens to read, saying so.
  Desktop,
  // Holds the folder for one command, waiting for another program to let it go.
  Write,
  // Neither locks nor changes the folder; another program's changes are still seen whole.
  Read,
};

struct DataFolderOptions {
  FolderUse use = FolderUse::Desktop;
  double waitSeconds = 0; // with Write
  // Installed in every store, so sync is there whatever program opens the folder.
  std::function<std::unique_ptr<SyncEngine>(RecordStore &, const QString &folder)> sync;
};

struct OpenedDataFolder {
  QString folder;
  std::unique_ptr<DataFolderLock> lock; // declared before the store, so the store goes first
  std::unique_ptr<RecordStore> store;   // not loaded yet
};

// folder: empty for the platform's folder for the product. Throws UserError with one sentence when
// the folder cannot be used this way.
OpenedDataFolder openDataFolder(const ProductDefinition &product, const QString &folder, DataFolderOptions options);
