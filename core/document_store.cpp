#include "document_store.h"

#include "files.h"
#include "translate.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentMap>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

using Step = DocumentStore::WriteStep;
using Fault = DocumentStore::Fault;
using FaultHook = std::function<Fault(Step, std::size_t)>;

const std::string journalName = "torquell.journal";
const std::string journalTemporary = "torquell.journal.tmp";
const std::string lockName = "torquell.lock";
// A journal names a few files; anything larger was not written by this program.
constexpr std::uint64_t maxJournalBytes = 1 << 20;

std::string utf8(const QString &text) { return text.toStdString(); }
QString text(const std::string &bytes) { return QString::fromStdString(bytes); }
std::string inFolder(const std::string &folder, const std::string &name) { return folder + '/' + name; }

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Only names this store makes are ever renamed or removed: "<document name>.json" and its ".tmp".
bool isDocumentFile(std::string_view file) {
  if (!endsWith(file, ".json")) return false;
  file.remove_suffix(5);
  return DocumentStore::isValidName(QString::fromUtf8(file.data(), qsizetype(file.size())));
}

bool isDocumentTemporary(std::string_view file) {
  if (!endsWith(file, ".tmp")) return false;
  file.remove_suffix(4);
  return isDocumentFile(file);
}

// "a", "a and b", "a, b and c".
QString nameList(const std::vector<std::string> &names) {
  QString out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += i + 1 == names.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
    out += text(names[i]);
  }
  return out;
}

// The system's reason stays in the system's words; the sentence around it is translated where shown.
Sentence because(const QString &shape, const QString &name, const QString &what, int error) {
  return {shape, {{name, what}, {QStringLiteral("reason"), text(files::reason(error))}}};
}
Sentence saveFailed(const QString &what, int error) {
  return because(UI_TEXT("Could not save {file}: {reason}."), QStringLiteral("file"), what, error);
}
Sentence finishFailed(const QString &what, int error) {
  return because(UI_TEXT("Could not finish saving {file}: {reason}."), QStringLiteral("file"), what, error);
}
Sentence folderFailed(const std::string &folder, int error) {
  return because(UI_TEXT("Could not use the data folder {folder}: {reason}."), QStringLiteral("folder"),
                 QDir::toNativeSeparators(text(folder)), error);
}
Sentence folderNotMade(const std::string &folder) {
  return {UI_TEXT("Could not create the data folder {folder}."), {{QStringLiteral("folder"), QDir::toNativeSeparators(text(folder))}}};
}

// The n-th name tried for a file kept aside: "<prefix><stamp>", then "-2", "-3" ... when taken.
std::string asideName(const std::string &prefix, const std::string &stamp, int n) {
  return prefix + stamp + (n > 1 ? "-" + std::to_string(n) : std::string());
}

// Local time, for the names of files kept aside.
std::string keptStamp() { return utf8(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss"))); }

// Programming errors, never shown to a user, so not translated.
QString invalidName(const QString &name) { return QStringLiteral("Invalid argument (name): \"") + name + QLatin1Char('"'); }

// A document as found on the I/O thread. The phrase is translated on the caller's thread, because
// an installed catalogue is not made to be called from two threads.
struct Loaded {
  DocumentRead read;
  std::string text; // with Ok
  QString phrase;   // with Unreadable: may hold {reason}
  QString systemReason;
};

void unreadable(Loaded &out, const QString &phrase) {
  out.read.status = DocumentRead::Status::Unreadable;
  out.phrase = phrase;
}

Loaded loadText(files::Read found, qint64 limit) {
  Loaded out;
  out.read.bytes = qint64(found.size);
  switch (found.status) {
  case files::Read::Status::Missing: out.read.status = DocumentRead::Status::Missing; return out;
  case files::Read::Status::NotAFile: unreadable(out, UI_TEXT("it is not a regular file")); return out;
  case files::Read::Status::TooLarge:
    unreadable(out, limit == DocumentStore::maxBytes ? UI_TEXT("it is larger than 8 MiB") : UI_TEXT("it is larger than this document may be"));
    return out;
  case files::Read::Status::Failed:
    unreadable(out, UI_TEXT("it could not be read: {reason}"));
    out.systemReason = text(files::reason(found.error));
    return out;
  case files::Read::Status::Ok: break;
  }
  if (invalidUtf8At(found.bytes)) {
    unreadable(out, UI_TEXT("it is not valid UTF-8"));
    return out;
  }
  out.read.status = DocumentRead::Status::Ok;
  out.text = std::move(found.bytes);
  return out;
}

Loaded loadJson(files::Read found, qint64 limit, bool records) {
  Loaded out = loadText(std::move(found), limit);
  if (out.read.status != DocumentRead::Status::Ok) return out;
  if (out.text.empty()) {
    unreadable(out, UI_TEXT("it is empty"));
    return out;
  }
  out.read.json = records ? parseRecordList(out.text, out.read.ids) : parseJson(out.text);
  if (!out.read.json) unreadable(out, UI_TEXT("it is not valid JSON"));
  // Freed here, not merely emptied: the result stays with the finished future until the event loop
  // next runs, after the whole load, and a large folder's texts are 18 MB of its peak memory.
  std::string().swap(out.text);
  return out;
}

struct JournalEntry {
  std::string temporary;
  std::string file;
  std::uint64_t bytes = 0;
};

std::string journalText(const std::vector<JournalEntry> &entries) {
  Json documents = Json::array();
  for (const auto &entry : entries)
    documents.push_back(Json{{"temporary", entry.temporary}, {"file", entry.file}, {"bytes", entry.bytes}});
  return jsonText(Json{{"documents", std::move(documents)}});
}

// What the journal in a folder says. Whole: it parses, names only document files with their
// temporary files, and each temporary file still there has the size written down (so it was
// flushed in full before the commit). Damaged: it is there but says something this store never
// writes. Unreadable: the system would not let it, or a file it names, be read; it may well be
// whole. NotOurs: something other than a file has the journal's name.
struct Journal {
  enum class State { None, Whole, Damaged, Unreadable, NotOurs };
  State state = State::None;
  std::vector<JournalEntry> entries; // with Whole
  int error = 0;                     // with Unreadable
};

Journal readJournal(const std::string &folder, const FaultHook &hook = {}) {
  Journal out;
  auto injected = [&hook](Step step, std::size_t document) { return hook && hook(step, document) != Fault::None; };
  files::Read found = files::readFile(inFolder(folder, journalName), maxJournalBytes);
  if (found.status != files::Read::Status::Missing && injected(Step::ReadJournal, 0)) {
    found.status = files::Read::Status::Failed;
    found.error = EIO;
  }
  auto damaged = [&out] {
    out.state = Journal::State::Damaged;
    out.entries.clear();
    return out;
  };
  switch (found.status) {
  case files::Read::Status::Missing: return out;
  case files::Read::Status::NotAFile: out.state = Journal::State::NotOurs; return out;
  case files::Read::Status::TooLarge: return damaged();
  case files::Read::Status::Failed:
    out.state = Journal::State::Unreadable;
    out.error = found.error;
    return out;
  case files::Read::Status::Ok: break;
  }
  const std::optional<Json> journal = parseJson(found.bytes);
  if (!journal || !journal->is_object()) return damaged();
  const auto documents = journal->find("documents");
  if (documents == journal->end() || !documents->is_array() || documents->empty()) return damaged();
  for (const Json &document : *documents) {
    if (!document.is_object()) return damaged();
    const auto temporary = document.find("temporary");
    const auto file = document.find("file");
    const auto bytes = document.find("bytes");
    if (temporary == document.end() || file == document.end() || bytes == document.end() ||
        !temporary->is_string() || !file->is_string() || !bytes->is_number_unsigned())
      return damaged();
    JournalEntry entry{temporary->get<std::string>(), file->get<std::string>(), bytes->get<std::uint64_t>()};
    if (!isDocumentFile(entry.file) || entry.temporary != entry.file + ".tmp") return damaged();
    files::Info info;
    int error = files::info(inFolder(folder, entry.temporary), info);
    if (injected(Step::CheckTemporary, out.entries.size())) error = EIO;
    if (error) {
      out.state = Journal::State::Unreadable;
      out.error = error;
      out.entries.clear();
      return out;
    }
    if (info.kind != files::Kind::Missing && (info.kind != files::Kind::File || info.size != entry.bytes))
      return damaged();
    out.entries.push_back(std::move(entry));
  }
  out.state = Journal::State::Whole;
  return out;
}

// Moves the journal and every temporary document file aside as "<name>.damaged-<stamp>": they may
// be the only record of a change that landed, so they are kept for a person to look at, under
// names this store never touches again. Returns the journal's new name.
std::string keepJournalAside(const std::string &folder, const std::vector<std::string> &names,
                             const std::string &stamp, int &error) {
  std::string kept;
  for (const auto &name : names) {
    if (name != journalName && !isDocumentTemporary(name)) continue;
    for (int n = 1; n <= 1000; ++n) {
      const std::string target = asideName(name + ".damaged-", stamp, n);
      error = files::renameNew(inFolder(folder, name), inFolder(folder, target));
      if (error == EEXIST) continue;
      if (error) return kept;
      if (name == journalName) kept = target;
      break;
    }
  }
  error = files::flushFolder(folder);
  return kept;
}

// Brings the folder to a whole state: a committed change is finished, anything left by one that
// never reached its commit point is removed. A journal that cannot be read, or that cannot be
// trusted, is never taken for a stray file: the folder is left as it is (or the journal is kept
// aside) and the failure returned. Returns the failure, empty when the folder is whole.
Sentence recoverFolder(const std::string &folder, const std::string &stamp, const FaultHook &hook) {
  std::vector<std::string> names;
  if (const int error = files::listFolder(folder, names)) return folderFailed(folder, error);
  bool removed = false;
  if (std::find(names.begin(), names.end(), journalName) != names.end()) {
    const Journal journal = readJournal(folder, hook);
    if (journal.state == Journal::State::Unreadable)
      return because(UI_TEXT("Could not read {file}, which finishes a save that was cut short ({reason}); nothing in the data folder was changed."),
                     QStringLiteral("file"), text(journalName), journal.error);
    if (journal.state == Journal::State::Damaged) {
      int error = 0;
      const std::string kept = keepJournalAside(folder, names, stamp, error);
      if (error || kept.empty())
        return because(UI_TEXT("Could not set aside the damaged file {file}, which finishes a save that was cut short: {reason}."),
                       QStringLiteral("file"), text(journalName), error ? error : EIO);
      return {UI_TEXT("The file that finishes a save that was cut short is damaged, so it was kept as {kept} with the files it names, for someone to check."),
              {{QStringLiteral("kept"), text(kept)}}};
    }
    if (journal.state == Journal::State::Whole) {
      std::vector<std::string> changed;
      for (const auto &entry : journal.entries) changed.push_back(entry.file);
      for (const auto &entry : journal.entries) {
        const std::string temporary = inFolder(folder, entry.temporary);
        files::Info info;
        if (const int error = files::info(temporary, info)) return finishFailed(text(entry.file), error);
        if (info.kind != files::Kind::File) continue; // renamed before the change was cut short
        if (const int error = files::renameOver(temporary, inFolder(folder, entry.file)))
          return finishFailed(text(entry.file), error);
      }
      // The renames must be on the disk before the journal that repeats them is gone.
      if (const int error = files::flushFolder(folder)) return finishFailed(nameList(changed), error);
      const int error = files::removeFile(inFolder(folder, journalName));
      if (error && error != ENOENT) return finishFailed(nameList(changed), error);
      removed = true;
    }
  }
  for (const auto &name : names) {
    if (!isDocumentTemporary(name) && name != journalTemporary) continue;
    const std::string path = inFolder(folder, name);
    files::Info info;
    if (files::info(path, info) != 0 || info.kind != files::Kind::File) continue; // not one this store made
    const int error = files::removeFile(path);
    if (error && error != ENOENT)
      return because(UI_TEXT("Could not remove the leftover file {file}: {reason}."), QStringLiteral("file"), text(name), error);
    removed = true;
  }
  if (removed)
    if (const int error = files::flushFolder(folder)) return folderFailed(folder, error);
  return {};
}

// The documents' files as they were at one moment, with a writer (in this or another process)
// changing them meanwhile, or one that died after its commit point: a committed journal's
// temporary files stand in for the documents they replace, and a read that overlapped a change
// is read again. Every change renames new files over the names and a journal lives from before
// its first rename to after its last, so if the journal and every file read are still the same
// files once all are read, no change overlapped the reading.
struct Wanted {
  std::string file;
  qint64 limit = 0;
  bool records = false; // a record list: ids taken out of the records as parsed
};
struct Snapshot {
  std::vector<files::Read> reads;
  Sentence error;
};

Snapshot readSnapshot(const std::string &folder, const std::vector<Wanted> &wanted) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  const std::string journalPath = inFolder(folder, journalName);
  Snapshot out;
  for (int attempt = 0;; ++attempt) {
    if (attempt > 0) {
      if (Clock::now() > deadline) {
        out.reads.clear();
        out.error = {UI_TEXT("The data folder {folder} kept changing while it was read; try again."),
                     {{QStringLiteral("folder"), QDir::toNativeSeparators(text(folder))}}};
        return out;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(2 << std::min(attempt, 5), 50)));
    }
    files::Info before;
    if (const int error = files::info(journalPath, before)) {
      out.error = folderFailed(folder, error);
      return out;
    }
    Journal journal;
    if (before.kind != files::Kind::Missing) journal = readJournal(folder);
    std::vector<std::string> paths;
    std::vector<bool> temporary;
    out.reads.clear();
    for (const Wanted &w : wanted) {
      std::string path = inFolder(folder, w.file);
      bool inJournal = false;
      if (journal.state == Journal::State::Whole)
        for (const JournalEntry &entry : journal.entries)
          if (entry.file == w.file) {
            files::Info info;
            if (files::info(inFolder(folder, entry.temporary), info) == 0 && info.kind == files::Kind::File) {
              path = inFolder(folder, entry.temporary);
              inJournal = true;
            }
          }
      out.reads.push_back(files::readFile(path, std::uint64_t(w.limit)));
      paths.push_back(std::move(path));
      temporary.push_back(inJournal);
    }
    files::Info after;
    if (files::info(journalPath, after) != 0 || after.kind != before.kind || after.version != before.version) continue;
    bool same = true;
    for (std::size_t i = 0; same && i < paths.size(); ++i) {
      const files::Read &read = out.reads[i];
      if (read.status == files::Read::Status::Failed) continue; // told as it is; reading again would not help
      files::Info now;
      // A temporary file gone before it was read was renamed over its document meanwhile.
      if (temporary[i] && read.status == files::Read::Status::Missing) same = false;
      else if (files::info(paths[i], now) != 0) same = false;
      else if (read.status == files::Read::Status::Missing) same = now.kind == files::Kind::Missing;
      else same = now.kind != files::Kind::Missing && now.version == read.version && now.size == read.size;
    }
    if (same) return out;
  }
}

struct Planned {
  std::string file; // file name, such as "jobs.json.json"
  std::string path;
  std::string temporary;
  std::string text;
  std::vector<std::pair<std::size_t, std::size_t>> ranges; // as in DocumentText
  std::size_t bytes = 0;

  std::vector<std::string_view> pieces() const {
    if (ranges.empty()) return {text};
    std::vector<std::string_view> out;
    for (const auto &[begin, end] : ranges) out.push_back(std::string_view(text).substr(begin, end - begin));
    return out;
  }
  // Once written: the text becomes the document, each range moved down in turn.
  void closeUp() {
    if (ranges.empty()) return;
    std::size_t to = 0;
    for (const auto &[begin, end] : ranges) {
      std::memmove(text.data() + to, text.data() + begin, end - begin);
      to += end - begin;
    }
    text.resize(to);
    ranges.clear();
  }
};

struct Outcome {
  Sentence error; // empty when the change landed and finished
  bool landed = false;
  bool crashed = false;
};

// The whole change, on the I/O thread. Up to the commit point (the journal's rename, or the one
// rename of a single document) any failure removes this change's temporary files; after it the
// change stands and whatever is left is finished by the next write or the next start.
Outcome writeChange(const std::string &folder, std::vector<Planned> &documents, const FaultHook &hook,
                    const std::string &stamp) {
  Outcome out;
  files::Info journal;
  if (const int error = files::info(inFolder(folder, journalName), journal)) {
    out.error = folderFailed(folder, error);
    return out;
  }
  if (journal.kind != files::Kind::Missing) {
    out.error = recoverFolder(folder, stamp, hook);
    if (!out.error.isEmpty()) return out;
  }

  std::vector<std::string> names;
  for (const auto &document : documents) names.push_back(document.file);
  const QString all = nameList(names);
  const bool single = documents.size() == 1;
  const std::string journalPath = inFolder(folder, journalName);
  const std::string journalTemporaryPath = inFolder(folder, journalTemporary);

  constexpr int crash = -1;
  auto run = [&](Step step, std::size_t document, auto &&call) -> int {
    const Fault fault = hook ? hook(step, document) : Fault::None;
    if (fault == Fault::Crash) return crash;
    if (fault == Fault::Fail) return EIO;
    return call();
  };
  auto crashed = [&](const QString &what) {
    out.crashed = true;
    out.error = {UI_TEXT("Could not save {file}: the write was cut short."), {{QStringLiteral("file"), what}}};
    return out;
  };
  auto undo = [&](const QString &what, int error) {
    for (const auto &document : documents) files::removeFile(document.temporary);
    if (!single) files::removeFile(journalTemporaryPath);
    out.error = saveFailed(what, error);
    return out;
  };
  auto unfinished = [&](const QString &what, int error) {
    out.landed = true;
    out.error = finishFailed(what, error);
    return out;
  };

  std::vector<JournalEntry> entries;
  for (const auto &document : documents)
    entries.push_back({document.file + ".tmp", document.file, std::uint64_t(document.bytes)});
  const std::string journalBytes = single ? std::string() : journalText(entries);

  // The temporary files, and the journal's, are written one after another (parallel writers only
  // contend for the system's page cache) and each is flushed on a thread of its own as soon as it
  // is written: the flushes overlap each other and the later writes, so a change of several
  // documents waits for about one flush rather than one per file. The hook is still asked in the
  // order the steps would run one by one, and no step from the first fault on is taken.
  struct Work {
    const std::string *path;
    std::vector<std::string_view> pieces;
    bool write = false;
    bool flush = false;
    int error = 0;
  };
  std::vector<Work> work;
  for (const auto &document : documents) work.push_back({&document.temporary, document.pieces()});
  if (!single) work.push_back({&journalTemporaryPath, {journalBytes}});
  Fault fault = Fault::None;
  Step faultStep = Step::WriteTemp;
  std::size_t faultAt = 0;
  auto ask = [&](Step step, std::size_t i) {
    if (fault == Fault::None && hook) fault = hook(step, i);
    if (fault == Fault::None) return true;
    faultStep = step;
    faultAt = i;
    return false;
  };
  for (std::size_t i = 0; i < documents.size() && (work[i].write = ask(Step::WriteTemp, i)); ++i)
    work[i].flush = ask(Step::FlushTemp, i);
  if (!single) work.back().write = work.back().flush = ask(Step::WriteJournal, 0);
  auto flush = [](Work &w) {
    if (w.flush && !w.error) w.error = files::flushFile(*w.path);
  };
  if (single) {
    Work &w = work.front();
    if (w.write) w.error = files::writeFile(*w.path, w.pieces, files::Create::Replace, w.flush);
    documents.front().closeUp();
  } else {
    std::vector<std::thread> threads;
    for (Work &w : work) {
      if (!w.write) break;
      w.error = files::writeFile(*w.path, w.pieces, files::Create::Replace, false);
      if (w.error) break; // the change is undone: the files after it need not be written
      if (!w.flush) continue;
      try {
        threads.emplace_back(flush, std::ref(w));
      } catch (const std::system_error &) {
        flush(w); // no thread to be had: this one is flushed in turn
      }
    }
    // The bytes are with the system now: the texts edited in place are closed up while it flushes.
    for (Planned &document : documents) document.closeUp();
    for (auto &thread : threads) thread.join();
  }
  auto stopped = [&](Step step, std::size_t i, const QString &what) -> std::optional<Outcome> {
    if (fault != Fault::None && faultStep == step && faultAt == i) return fault == Fault::Crash ? crashed(what) : undo(what, EIO);
    return std::nullopt;
  };
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const QString what = text(documents[i].file);
    if (auto out = stopped(Step::WriteTemp, i, what)) return *out;
    if (work[i].error) return undo(what, work[i].error);
    if (auto out = stopped(Step::FlushTemp, i, what)) return *out;
  }

  if (single) {
    // One rename is atomic by itself: it is the commit point.
    const Planned &document = documents.front();
    int error = run(Step::Rename, 0, [&] { return files::renameOver(document.temporary, document.path); });
    if (error == crash) return crashed(all);
    if (error) return undo(all, error);
    error = run(Step::FlushFolder, 0, [&] { return files::flushFolder(folder); });
    if (error == crash) return crashed(all);
    if (error) return unfinished(all, error);
    return out;
  }

  if (auto out = stopped(Step::WriteJournal, 0, all)) return *out;
  // The temporary files' names must be on the disk before the journal that counts on them.
  int error = work.back().error ? work.back().error : files::flushFolder(folder);
  if (error) return undo(all, error);
  error = run(Step::CommitJournal, 0, [&] { return files::renameOver(journalTemporaryPath, journalPath); });
  if (error == crash) return crashed(all);
  if (error) return undo(all, error);

  // Committed: the journal must be on the disk before any document is replaced.
  error = run(Step::FlushFolder, 0, [&] { return files::flushFolder(folder); });
  if (error == crash) return crashed(all);
  if (error) return unfinished(all, error);
  for (std::size_t i = 0; i < documents.size(); ++i) {
    const Planned &document = documents[i];
    error = run(Step::Rename, i, [&] { return files::renameOver(document.temporary, document.path); });
    if (error == crash) return crashed(all);
    if (error) return unfinished(text(document.file), error);
  }
  error = run(Step::FlushFolder, 0, [&] { return files::flushFolder(folder); });
  if (error == crash) return crashed(all);
  if (error) return unfinished(all, error);
  error = run(Step::RemoveJournal, 0, [&] { return files::removeFile(journalPath); });
  if (error == crash) return crashed(all);
  if (error) return unfinished(all, error);
  error = run(Step::FlushFolder, 0, [&] { return files::flushFolder(folder); });
  if (error == crash) return crashed(all);
  if (error) return unfinished(all, error);
  return out;
}

struct Kept {
  std::string name;
  Sentence error;
};

Kept keepAside(const std::string &folder, const std::string &file, const std::string &stamp) {
  Kept out;
  const std::string path = inFolder(folder, file);
  auto failed = [&](int error) {
    out.error = because(UI_TEXT("Could not keep {file}: {reason}."), QStringLiteral("file"), text(file), error);
    return out;
  };
  files::Info found;
  if (const int error = files::info(path, found)) return failed(error);
  if (found.kind == files::Kind::Missing) {
    out.error = {UI_TEXT("Could not keep {file}: it does not exist."), {{QStringLiteral("file"), text(file)}}};
    return out;
  }
  const std::string prefix = file + ".unreadable-";
  if (found.kind == files::Kind::File) {
    std::vector<std::string> names;
    if (const int error = files::listFolder(folder, names)) return failed(error);
    std::sort(names.begin(), names.end());
    for (const auto &name : names) {
      if (name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string other = inFolder(folder, name);
      files::Info info;
      if (files::info(other, info) == 0 && info.kind == files::Kind::File && info.size == found.size &&
          files::sameBytes(path, other)) {
        out.name = name;
        return out;
      }
    }
  }
  for (int n = 1; n <= 1000; ++n) {
    const std::string name = asideName(prefix, stamp, n);
    const std::string target = inFolder(folder, name);
    int error = found.kind == files::Kind::File ? files::copyFile(path, target) : EINVAL;
    // What cannot be copied (not a regular file, or one this user may not read) is moved aside:
    // that keeps it just as well, and opening a FIFO or device to copy it could hang.
    if (error == EINVAL || error == EACCES || error == EPERM) error = files::renameNew(path, target);
    if (error == EEXIST) continue;
    if (error) return failed(error);
    if ((error = files::flushFolder(folder))) return failed(error);
    out.name = name;
    return out;
  }
  return failed(EEXIST);
}

} // namespace

DocumentStore::DocumentStore(const QString &productId, const QString &folder)
    : m_productId(productId), m_folder(folder) {
  if (!isValidName(productId))
    throw std::invalid_argument("Invalid argument (name): \"" + productId.toStdString() + "\"");
  if (m_folder.isEmpty()) m_folder = defaultFolder(productId);
  m_io.setMaxThreadCount(1);
  m_io.setExpiryTimeout(-1);
}

DocumentStore::~DocumentStore() { m_io.waitForDone(); }

bool DocumentStore::isValidName(const QString &name) {
  // Anchored as a whole: a plain "$" would also accept a name ending in a line feed.
  static const QRegularExpression rule(QRegularExpression::anchoredPattern(QStringLiteral("[a-z0-9][a-z0-9._-]{0,63}")));
  return rule.match(name).hasMatch() && !name.contains(QLatin1String(".."));
}

QString DocumentStore::defaultFolder(const QString &productId) {
  const QString base = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (base.isEmpty()) return {};
  return base + QLatin1Char('/') + productId;
}

QString DocumentStore::documentFolder() {
  if (!m_folderReady && !m_folder.isEmpty()) m_folderReady = files::makeFolders(utf8(m_folder)) == 0;
  return m_folderReady ? m_folder : QString();
}

QString DocumentStore::filePath(const QString &name) const {
  return m_folder + QLatin1Char('/') + name + QStringLiteral(".json");
}

void DocumentStore::allowLarger(const QString &name, qint64 bytes) { m_limits[name] = bytes; }

qint64 DocumentStore::limitOf(const QString &name) const {
  auto it = m_limits.find(name);
  return it == m_limits.end() ? maxBytes : it->second;
}

namespace {
struct Found {
  Sentence error;
  std::vector<Loaded> documents;
};

// On the I/O thread, after any write already queued there. The result comes back behind a shared
// pointer: awaiting a future hands out a copy of its result.
QFuture<std::shared_ptr<Found>> readFound(QThreadPool *io, std::string folder, std::vector<Wanted> wanted, bool json) {
  return QtConcurrent::run(io, [folder = std::move(folder), wanted = std::move(wanted), json] {
    auto found = std::make_shared<Found>();
    Snapshot snapshot = readSnapshot(folder, wanted);
    found->error = std::move(snapshot.error);
    if (!found->error.isEmpty()) return found;
    found->documents.resize(wanted.size());
    auto load = [&](std::size_t i) {
      found->documents[i] = json ? loadJson(std::move(snapshot.reads[i]), wanted[i].limit, wanted[i].records)
                                 : loadText(std::move(snapshot.reads[i]), wanted[i].limit);
    };
    if (!json || wanted.size() == 1) {
      for (std::size_t i = 0; i < wanted.size(); ++i) load(i);
      return found;
    }
    // Parsing is most of a start over a large folder, and the documents parse side by side; the
    // largest go first so the cores end together. The snapshot has been taken whole already.
    std::vector<std::size_t> order(wanted.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return snapshot.reads[a].bytes.size() > snapshot.reads[b].bytes.size();
    });
    QtConcurrent::blockingMap(QThreadPool::globalInstance(), order, load);
    releaseFreedMemory();
    return found;
  });
}
} // namespace

void releaseFreedMemory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

QCoro::Task<std::vector<DocumentRead>> DocumentStore::readDocuments(std::vector<QString> names,
                                                                    std::vector<bool> recordLists) {
  for (const QString &name : names)
    if (!isValidName(name)) throw DocumentError(invalidName(name));
  if (documentFolder().isEmpty()) throw DocumentError(folderNotMade(utf8(m_folder)));
  std::vector<Wanted> wanted;
  for (std::size_t i = 0; i < names.size(); ++i)
    wanted.push_back({utf8(names[i]) + ".json", limitOf(names[i]), i < recordLists.size() && recordLists[i]});
  // The future is named: g++ 12 destroys a lambda written inside a co_await expression twice.
  QFuture<std::shared_ptr<Found>> parsing = readFound(&m_io, utf8(m_folder), std::move(wanted), true);
  std::shared_ptr<Found> parsed = co_await parsing;
  if (!parsed->error.isEmpty()) throw DocumentError(parsed->error);
  std::vector<DocumentRead> reads;
  for (Loaded &one : parsed->documents) {
    DocumentRead read = std::move(one.read);
    if (read.status == DocumentRead::Status::Unreadable)
      read.reason = translate(one.phrase, {{QStringLiteral("reason"), one.systemReason}});
    reads.push_back(std::move(read));
  }
  co_return reads;
}

QCoro::Task<std::optional<std::string>> DocumentStore::readText(QString name) {
  std::optional<std::string> text;
  if (!isValidName(name) || documentFolder().isEmpty()) co_return text;
  std::vector<Wanted> wanted{{utf8(name) + ".json", limitOf(name)}};
  QFuture<std::shared_ptr<Found>> loading = readFound(&m_io, utf8(m_folder), std::move(wanted), false);
  std::shared_ptr<Found> loaded = co_await loading;
  if (loaded->error.isEmpty() && loaded->documents.front().read.status == DocumentRead::Status::Ok)
    text = std::move(loaded->documents.front().text);
  co_return text;
}

QCoro::Task<DocumentRead> DocumentStore::readDocument(QString name) {
  std::vector<QString> names{std::move(name)};
  std::vector<DocumentRead> reads = co_await readDocuments(std::move(names));
  DocumentRead read = std::move(reads.front());
  co_return read;
}

QCoro::Task<std::optional<Json>> DocumentStore::readJson(QString name) {
  std::optional<Json> value;
  if (!isValidName(name) || documentFolder().isEmpty()) co_return value;
  DocumentRead read = co_await readDocument(std::move(name));
  value = std::move(read.json);
  co_return value;
}

QCoro::Task<QString> DocumentStore::keepUnreadable(QString name) {
  if (m_crashed) throw DocumentError(UI_TEXT("The document store stopped after a write was cut short."));
  if (!m_readOnly.isEmpty()) throw DocumentError(m_readOnly);
  if (!isValidName(name)) throw DocumentError(invalidName(name));
  const QString folder = documentFolder();
  if (folder.isEmpty())
    throw DocumentError(folderNotMade(utf8(m_folder)));
  const std::string dir = utf8(folder);
  const std::string file = utf8(name) + ".json";
  const std::string stamp = keptStamp();
  QFuture<Kept> keeping = QtConcurrent::run(&m_io, [dir, file, stamp] { return keepAside(dir, file, stamp); });
  const Kept kept = co_await keeping;
  if (!kept.error.isEmpty()) throw DocumentError(kept.error);
  QString keptName = text(kept.name);
  co_return keptName;
}

QCoro::Task<void> DocumentStore::writeDocuments(std::vector<DocumentText> documents) {
  if (m_crashed) throw DocumentError(UI_TEXT("The document store stopped after a write was cut short."));
  if (!m_readOnly.isEmpty()) throw DocumentError(m_readOnly);
  std::set<QString> seen;
  for (const auto &document : documents) {
    std::size_t end = 0;
    for (const auto &range : document.ranges) {
      if (range.first < end || range.second < range.first || range.second > document.text.size())
        throw DocumentError(QStringLiteral("Invalid argument (ranges) for \"") + document.name + QLatin1Char('"'));
      end = range.second;
    }
    if (qint64(document.bytes()) > limitOf(document.name)) throw DocumentError(QStringLiteral("document too large"));
    if (!isValidName(document.name)) throw DocumentError(invalidName(document.name));
    if (!seen.insert(document.name).second)
      throw DocumentError(invalidName(document.name) + QStringLiteral(" is listed twice in one change"));
  }
  if (documents.empty()) co_return;
  const QString folder = documentFolder();
  if (folder.isEmpty())
    throw DocumentError(folderNotMade(utf8(m_folder)));

  std::vector<Planned> plan;
  plan.reserve(documents.size());
  for (auto &document : documents) {
    Planned planned;
    planned.file = utf8(document.name) + ".json";
    planned.path = utf8(filePath(document.name));
    planned.temporary = planned.path + ".tmp";
    planned.bytes = document.bytes();
    planned.text = std::move(document.text);
    planned.ranges = std::move(document.ranges);
    plan.push_back(std::move(planned));
  }
  const std::string dir = utf8(folder);
  FaultHook hook = injectFault;
  const std::string stamp = keptStamp();
  // The texts come back once written (takeWritten).
  m_written.clear();
  auto spent = std::make_shared<std::vector<std::string>>();
  QFuture<Outcome> writing = QtConcurrent::run(&m_io, [dir, plan = std::move(plan), hook, stamp, spent]() mutable {
    Outcome outcome = writeChange(dir, plan, hook, stamp);
    for (Planned &planned : plan) spent->push_back(std::move(planned.text));
    return outcome;
  });
  const Outcome outcome = co_await writing;
  if (outcome.error.isEmpty())
    for (std::size_t i = 0; i < spent->size(); ++i) m_written[documents[i].name] = std::move((*spent)[i]);
  if (outcome.crashed) m_crashed = true;
  if (!outcome.error.isEmpty()) throw DocumentError(outcome.error, outcome.landed);
}

std::size_t DocumentText::bytes() const {
  if (ranges.empty()) return text.size();
  std::size_t out = 0;
  for (const auto &[begin, end] : ranges) out += end - begin;
  return out;
}

void DocumentStore::forgetWritten() { m_written.clear(); }

std::string DocumentStore::takeWritten(const QString &name) {
  auto it = m_written.find(name);
  if (it == m_written.end()) return {};
  std::string text = std::move(it->second);
  m_written.erase(it);
  return text;
}

QCoro::Task<void> DocumentStore::writeText(QString name, std::string text) {
  std::vector<DocumentText> documents;
  documents.push_back(DocumentText{std::move(name), std::move(text)});
  QCoro::Task<void> writing = writeDocuments(std::move(documents));
  co_await writing;
}

void DocumentStore::recover() {
  if (!m_readOnly.isEmpty()) return;
  if (m_crashed) throw DocumentError(UI_TEXT("The document store stopped after a write was cut short."));
  const QString folder = documentFolder();
  if (folder.isEmpty())
    throw DocumentError(folderNotMade(utf8(m_folder)));
  const std::string dir = utf8(folder);
  // On the I/O thread, after any write already queued there.
  const std::string stamp = keptStamp();
  FaultHook hook = injectFault;
  QFuture<Sentence> recovering = QtConcurrent::run(&m_io, [dir, stamp, hook] { return recoverFolder(dir, stamp, hook); });
  const Sentence error = recovering.result();
  if (!error.isEmpty()) throw DocumentError(error);
}

void DocumentStore::setReadOnly(const QString &sentence) { m_readOnly = sentence; }

struct DataFolderLock::Impl {
  QString folder;
  files::Lock lock;
  QString reason; // the system's, for CannotCreate and Failed
};

DataFolderLock::DataFolderLock(const QString &folder) : d(new Impl{folder, {}, {}}) {}

DataFolderLock::~DataFolderLock() { delete d; }

DataFolderLock::Result DataFolderLock::tryLock() {
  if (d->lock.held()) return Result::Locked;
  d->reason.clear();
  const std::string folder = utf8(d->folder);
  files::Info found;
  // A parent that is a file shows up when the folder is made.
  if (const int error = files::info(folder, found); error && error != ENOTDIR) {
    d->reason = text(files::reason(error));
    return Result::Failed;
  }
  if (found.kind == files::Kind::File || found.kind == files::Kind::Other) return Result::NotAFolder;
  if (found.kind == files::Kind::Missing) {
    if (const int error = files::makeFolders(folder)) {
      d->reason = text(files::reason(error));
      return Result::CannotCreate;
    }
  }
  switch (d->lock.tryLock(folder, lockName)) {
  case files::Lock::Status::Locked: return Result::Locked;
  case files::Lock::Status::Held: return Result::HeldByOther;
  case files::Lock::Status::ReadOnly: return Result::ReadOnly;
  case files::Lock::Status::Failed: break;
  }
  d->reason = text(files::reason(d->lock.error()));
  return Result::Failed;
}

QString DataFolderLock::sentence(Result result) const {
  const TranslateValues values = {{QStringLiteral("folder"), QDir::toNativeSeparators(d->folder)},
                                  {QStringLiteral("reason"), d->reason}};
  switch (result) {
  case Result::Locked: return {};
  case Result::HeldByOther:
    return translate(QStringLiteral("Another Torquell program is using the data folder {folder}; close it and try again."), values);
  case Result::ReadOnly:
    return translate(QStringLiteral("The data folder {folder} is read-only, so Torquell opens it for reading only and changes cannot be saved."),
                     values);
  case Result::NotAFolder:
    return translate(QStringLiteral("{folder} is a file, not a folder; choose a folder for the data."), values);
  case Result::CannotCreate:
    return translate(QStringLiteral("The data folder {folder} could not be created ({reason})."), values);
  case Result::Failed: break;
  }
  return translate(QStringLiteral("The data folder {folder} could not be locked ({reason})."), values);
}
