#pragma once
// The JSON documents of one product, one file each in the data folder. A change that touches
// several documents lands whole or not at all; a document that cannot be read is never replaced
// before its bytes are kept aside.

#include "json.h"
#include "translate.h"

#include <QString>
#include <QThreadPool>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// Raised on the I/O thread, so the sentence stays English with its values until message() is
// called where it is shown.
class DocumentError : public std::runtime_error {
public:
  // landed: the change passed its commit point and stands (it is finished at the next start at the
  // latest); only something after that point failed, such as flushing the folder.
  explicit DocumentError(Sentence sentence, bool landed = false)
      : std::runtime_error(sentence.english().toStdString()), m_sentence(std::move(sentence)), m_landed(landed) {}
  explicit DocumentError(const QString &text, TranslateValues values = {}, bool landed = false)
      : DocumentError(Sentence{text, std::move(values)}, landed) {}
  bool landed() const { return m_landed; }
  QString message() const { return m_sentence.shown(); }
  const Sentence &sentence() const { return m_sentence; }

private:
  Sentence m_sentence;
  bool m_landed;
};

// A document as read from its file.
struct DocumentRead {
  enum class Status { Ok, Missing, Unreadable };
  Status status = Status::Missing;
  std::optional<Json> json; // with Ok
  // With Ok, for a document read as a record list: each element's "id", taken out of it.
  std::vector<Json> ids;
  QString reason;           // with Unreadable: why, as a phrase ("it is not valid JSON")
  qint64 bytes = 0;         // size of the file as found
};

// Hands the pages of freed memory back to the system. glibc keeps large freed blocks once one has
// been freed (its threshold for returning memory at once grows with it), and blocks freed in
// another thread's heap are reused only by that thread: the texts and arrays of a large load,
// read and parsed on other threads, would otherwise stay part of the program's memory.
void releaseFreedMemory();

// One document's new content within a change.
struct DocumentText {
  QString name; // document name, such as "jobs.json"
  std::string text;
  // When given, the document is these [begin, end) ranges of text, one after another, and text is
  // closed up to them once they are written: a document edited in place is written from where its
  // pieces lie, and the moving is done while the files are being flushed.
  std::vector<std::pair<std::size_t, std::size_t>> ranges = {};

  std::size_t bytes() const;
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

  // A document allowed past maxBytes: one that grows with every record rather than holding
  // records itself (the sync state keeps a digest per record).
  void allowLarger(const QString &name, qint64 bytes);
  qint64 limitOf(const QString &name) const;

  // Creates the folder on first use; empty when it cannot be made.
  QString documentFolder();
  QString filePath(const QString &name) const; // name rule not checked

  // Reads the documents as they all were at one moment, also while another program changes them:
  // a change lands in a read whole or not at all, and one whose writer died after its commit point
  // is read as finished (without touching the folder). Tells a missing document from one that
  // exists but cannot be read (not a regular file, too large, not UTF-8, not JSON, empty). Throws
  // DocumentError for a name that breaks the rule, a data folder that cannot be made or read, or
  // one that kept changing for seconds. The names marked in `recordLists` are table documents,
  // parsed with parseRecordList.
  QCoro::Task<std::vector<DocumentRead>> readDocuments(std::vector<QString> names, std::vector<bool> recordLists = {});
  QCoro::Task<DocumentRead> readDocument(QString name);
  // Empty for a document that is missing or cannot be read.
  QCoro::Task<std::optional<std::string>> readText(QString name);
  QCoro::Task<std::optional<Json>> readJson(QString name);

  // Keeps the current bytes of a document beside it as "<file>.unreadable-<yyyy-MM-ddTHHmmss>"
  // (local time; "-2", "-3" ... when taken), never overwriting another file; a kept file with the
  // same bytes already there is reused. A document that is not a regular file, or that this user
  // may not read, is moved aside instead of copied, so the document itself is then missing.
  // Returns the kept file's name (without the folder). Throws DocumentError, also when the
  // document is missing.
  QCoro::Task<QString> keepUnreadable(QString name);

  // Writes the documents as one change: every new text goes to its temporary file and is flushed,
  // the change is recorded in the journal, each temporary file is renamed over its document, the
  // folder is flushed and the journal removed. Throws DocumentError; unless it says landed(),
  // nothing changed on disk and no temporary file is left.
  QCoro::Task<void> writeDocuments(std::vector<DocumentText> documents);
  QCoro::Task<void> writeText(QString name, std::string text); // one document as one change
  // The text of the document as the last write wrote it, handed back once; empty when that write
  // did not wholly succeed or did not write the document. A caller that keeps it can extend it, or
  // fill it again, instead of making a large document in fresh memory.
  std::string takeWritten(const QString &name);
  // Lets go of every text the last write kept and no one took.
  void forgetWritten();

  // Finishes a change cut short after its journal was written, or removes the stray temporary
  // files of one cut short before. Run once when the folder is opened for writing (a read-only
  // store leaves the folder alone). Throws DocumentError when the folder cannot be brought to a
  // whole state: the journal cannot be read (nothing is touched), or says what this store never
  // writes (it is kept aside with the temporary files as "<name>.damaged-<date and time>"). Every
  // write also first finishes a change left unfinished.
  void recover();

  // Every write is refused with this sentence (a read-only data folder); empty lifts it.
  void setReadOnly(const QString &sentence);
  bool isReadOnly() const { return !m_readOnly.isEmpty(); }

  // Tests inject faults: called before each step of a write with the step and the position of
  // the document it concerns (0 for the steps of the whole change). Fail makes the step fail as
  // the system would; Crash stops the write there and then, leaving the files as a killed process
  // leaves them (the store is not used again afterwards). Recovery's reads of a journal (the
  // journal, then each temporary file it names) only fail. Called on the I/O thread.
  enum class WriteStep { WriteTemp, FlushTemp, WriteJournal, CommitJournal, Rename, FlushFolder, RemoveJournal,
                         ReadJournal, CheckTemporary };
  enum class Fault { None, Fail, Crash };
  std::function<Fault(WriteStep, std::size_t document)> injectFault;

private:
  QString m_productId;
  QString m_folder;
  QString m_readOnly;
  std::map<QString, std::string> m_written; // by the last write, until taken
  std::map<QString, qint64> m_limits;
  bool m_folderReady = false;
  bool m_crashed = false; // a write was cut short by an injected crash
  QThreadPool m_io; // one thread: writes never overlap and keep their order
};

// Only one process writes a data folder at a time. The lock is one the kernel releases when the
// process dies, so a killed program never blocks the next one.
class DataFolderLock {
public:
  enum class Result { Locked, HeldByOther, ReadOnly, NotAFolder, CannotCreate, Failed };

  explicit DataFolderLock(const QString &folder);
  ~DataFolderLock();
  DataFolderLock(const DataFolderLock &) = delete;
  DataFolderLock &operator=(const DataFolderLock &) = delete;

  Result tryLock();
  // One sentence for the user per cause, naming the folder (and the system's reason where it helps).
  QString sentence(Result result) const;

private:
  struct Impl;
  Impl *d;
};
