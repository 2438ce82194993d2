#pragma once
// The JSON documents of one product, one file each in the data folder, replaced atomically.

#include "json.h"

#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

class DocumentError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class DocumentStore {
public:
  static constexpr qint64 maxBytes = 8 * 1024 * 1024;

  // folder: the data folder itself; empty means the platform's folder for this product.
  // Throws std::invalid_argument when the product id breaks the name rule.
  explicit DocumentStore(const QString &productId, const QString &folder = {});
  ~DocumentStore();

  static bool isValidName(const QString &name);
  // The per-user support folder the platform names for this application, then the product id.
  static QString defaultFolder(const QString &productId);

  // Creates the folder on first use; empty when it cannot be made.
  QString documentFolder();
  QString filePath(const QString &name) const; // name rule not checked

  QCoro::Task<std::optional<std::string>> readText(QString name);
  QCoro::Task<std::optional<Json>> readJson(QString name);
  // Throws DocumentError with the reason; the old document stays unless the rename succeeded.
  QCoro::Task<void> writeText(QString name, std::string text);

  // Tests make a step fail: called with "write", "flush" and "rename" before each step; returning
  // true fails that step.
  enum class WriteStep { Write, Flush, Rename };
  std::function<bool(WriteStep)> failBefore;

private:
  QString m_productId;
  QString m_folder;
  bool m_folderReady = false;
  QThreadPool m_io; // one thread: writes of a document never overlap and keep their order
};

// Only one process writes a data folder at a time.
class DataFolderLock {
public:
  explicit DataFolderLock(const QString &folder);
  ~DataFolderLock();
  // False when another running program holds the folder.
  bool tryLock();

private:
  struct Impl;
  Impl *d;
};
