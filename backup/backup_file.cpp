#include "backup_file.h"

#include "files.h"
#include "json.h"
#include "open_file_service.h"
#include "record_store.h"
#include "translate.h"
#include "user_error.h"

#include <QDateTime>
#include <QDir>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <utility>

namespace {

UserError counterError(const QString &sentence, const std::string &name) {
  return UserError(sentence, {{QStringLiteral("name"), QString::fromStdString(name)}});
}

// A counter's whole part, as the store keeps counters.
qint64 counterValue(const std::string &name, const Json &value) {
  if (!value.is_number())
    throw counterError(UI_TEXT("The counter \"{name}\" in the backup file is not a number."), name);
  const std::optional<qint64> counter = counterFromJson(value);
  if (!counter) throw counterError(UI_TEXT("The counter \"{name}\" in the backup file is too large."), name);
  return *counter;
}

struct Written {
  std::string name;     // the kept file, without the folder
  std::string error;    // the system's reason when it could not be written
  bool reused = false;  // an earlier copy held these very bytes; nothing new was written
};

// The automatic backups of the folder, oldest first.
std::vector<std::string> automaticBackups(const std::vector<std::string> &names, const QString &productId) {
  const QRegularExpression pattern(QStringLiteral("^%1-backup-(\\d{4}-\\d{2}-\\d{2}T\\d{6})(?:-(\\d+))?\\.json$")
                                       .arg(QRegularExpression::escape(productId)));
  struct Found {
    QString stamp;
    int n;
    std::string name;
  };
  std::vector<Found> found;
  for (const auto &name : names) {
    const auto match = pattern.match(QString::fromStdString(name));
    if (!match.hasMatch()) continue;
    found.push_back({match.captured(1), match.captured(2).isEmpty() ? 1 : match.captured(2).toInt(), name});
  }
  std::sort(found.begin(), found.end(), [](const Found &a, const Found &b) {
    return a.stamp != b.stamp ? a.stamp < b.stamp : a.n < b.n;
  });
  std::vector<std::string> out;
  for (auto &f : found) out.push_back(std::move(f.name));
  return out;
}

// What a restore cut short left behind: its temporary copy (one process writes at a time, so any
// is stale), and a copy of the same data as the newest one, which would crowd out an older copy.
// Returns the newest copy when it holds these bytes already.
std::optional<std::string> tidyBackups(const std::string &folder, const QString &productId, const std::string &bytes) {
  std::vector<std::string> names;
  if (files::listFolder(folder, names)) return std::nullopt;
  const std::string prefix = productId.toStdString() + "-backup-";
  for (const auto &name : names)
    if (name.starts_with(prefix) && name.ends_with(".json.tmp")) files::removeFile(folder + "/" + name);
  const std::vector<std::string> kept = automaticBackups(names, productId);
  if (kept.empty()) return std::nullopt;
  const files::Read newest = files::readFile(folder + "/" + kept.back(), bytes.size());
  if (newest.status == files::Read::Status::Ok && newest.bytes == bytes) return kept.back();
  return std::nullopt;
}

// Writes the bytes to a new file of the folder, durably, never over another file: a name already
// taken in the same second gets "-2", "-3" ...
Written writeNewFile(const std::string &folder, const std::string &stem, const std::string &bytes, const QString &productId) {
  Written out;
  if (int e = files::makeFolders(folder)) return {{}, files::reason(e)};
  if (std::optional<std::string> same = tidyBackups(folder, productId, bytes)) {
    out.name = *same;
    out.reused = true;
    return out;
  }
  const std::string temporary = folder + "/" + stem + ".json.tmp";
  if (int e = files::writeFile(temporary, bytes, files::Create::Replace, true)) return {{}, files::reason(e)};
  for (int n = 1; n < 1000; ++n) {
    const std::string name = stem + (n > 1 ? "-" + std::to_string(n) : std::string()) + ".json";
    const int e = files::renameNew(temporary, folder + "/" + name);
    if (e == EEXIST) continue;
    if (e) break;
    if (int f = files::flushFolder(folder)) {
      files::removeFile(folder + "/" + name);
      return {{}, files::reason(f)};
    }
    out.name = name;
    return out;
  }
  files::removeFile(temporary);
  return {{}, files::reason(EEXIST)};
}

// Removes all but the newest automatic backups; the one just written always stays. A file that
// cannot be removed is simply kept.
void pruneAutomatic(const std::string &folder, const QString &productId, const std::string &keep) {
  std::vector<std::string> names;
  if (files::listFolder(folder, names)) return;
  const std::vector<std::string> found = automaticBackups(names, productId);
  std::size_t excess = found.size() > std::size_t(keptAutomaticBackups) ? found.size() - keptAutomaticBackups : 0;
  for (std::size_t i = 0; i < found.size() && excess > 0; ++i) {
    if (found[i] == keep) continue;
    files::removeFile(folder + "/" + found[i]);
    --excess;
  }
  files::flushFolder(folder);
}

} // namespace

std::string backupFormat(const ProductDefinition &product) { return "kelvaro-" + product.id + "-backup"; }

QString backupFileName(const ProductDefinition &product, QDate date) {
  return QString::fromStdString(product.id) + QStringLiteral("-backup-") + date.toString(QStringLiteral("yyyy-MM-dd")) +
         QStringLiteral(".json");
}

QByteArray backupBytes(const RecordData &data) {
  const ProductDefinition &product = *data.product;
  std::string out;
  out += "{\"format\":";
  appendJsonString(out, backupFormat(product));
  out += ",\"version\":1,\"settings\":";
  appendJsonText(out, data.settings);
  out += ",\"counters\":{";
  bool first = true;
  for (const auto &[name, value] : data.counters) {
    if (!std::exchange(first, false)) out += ',';
    appendJsonString(out, name);
    out += ':';
    out += std::to_string(value);
  }
  out += "},\"tables\":{";
  for (std::size_t t = 0; t < product.tables.size(); ++t) {
    if (t) out += ',';
    appendJsonString(out, product.tables[t].key);
    out += ":[";
    if (auto it = data.tables.find(product.tables[t].key); it != data.tables.end())
      for (std::size_t i = 0; i < it->second.size(); ++i) {
        if (i) out += ',';
        out += it->second.storedText(i);
      }
    out += ']';
  }
  out += "}}";
  return QByteArray::fromStdString(out);
}

qint64 maxBackupBytes(const ProductDefinition &product) {
  return qint64(product.tables.size() + 2) * DocumentStore::maxBytes + 1024 * 1024;
}

RecordBatch readBackup(const ProductDefinition &product, const QByteArray &bytes) {
  if (bytes.size() > maxBackupBytes(product)) throw UserError(fileTooLargeSentence(maxBackupBytes(product)));
  // An editor that adds the mark has changed the file; it is not quietly taken as the backup.
  if (bytes.startsWith("\xEF\xBB\xBF"))
    throw UserError(translate(QStringLiteral("The backup file starts with a byte order mark, which a backup file never has.")));
  const std::string_view text(bytes.constData(), std::size_t(bytes.size()));
  if (auto at = invalidUtf8At(text))
    throw UserError(translate(QStringLiteral("The backup file is not valid UTF-8 (at byte {n})."),
                              {{QStringLiteral("n"), QString::number(*at + 1)}}));
  if (auto at = nestingTooDeepAt(text))
    throw UserError(translate(QStringLiteral("The backup file nests its values too deeply (at byte {n})."),
                              {{QStringLiteral("n"), QString::number(*at + 1)}}));
  Json root;
  try {
    root = parseJsonExact(text);
  } catch (const Json::parse_error &e) {
    throw UserError(translate(QStringLiteral("The backup file is not valid JSON (at byte {n})."),
                              {{QStringLiteral("n"), QString::number(e.byte)}}));
  } catch (const Json::exception &) {
    throw UserError(translate(QStringLiteral("The backup file holds a number too large to read.")));
  }

  const auto format = root.is_object() ? root.find("format") : root.end();
  if (!root.is_object() || format == root.end() || !format->is_string() ||
      format->get_ref<const std::string &>() != backupFormat(product))
    throw UserError(translate(QStringLiteral("This is not a {name} backup file."), {{QStringLiteral("name"), translate(product.name)}}));

  RecordBatch batch;
  Counters counters;
  if (auto c = root.find("counters"); c != root.end() && c->is_object()) {
    if (c->size() > counterLimit(product))
      throw UserError(UI_TEXT("The backup file holds {n} record counters, more than the {max} a backup can hold."),
                      {{QStringLiteral("n"), QString::number(c->size())}, {QStringLiteral("max"), QString::number(counterLimit(product))}});
    for (auto it = c->begin(); it != c->end(); ++it) counters.emplace_hint(counters.end(), it.key(), counterValue(it.key(), it.value()));
  }
  batch.replaceCounters = std::move(counters);

  auto settings = root.find("settings");
  batch.settings = settings != root.end() && settings->is_object() ? std::move(*settings) : Json::object();

  // The store's own reading of table documents: an entry without an id gets a new one, a repeated
  // id keeps the first place and the last content, an entry that is not an object is left out.
  const auto tables = root.find("tables");
  std::vector<std::optional<Json>> documents;
  for (const auto &table : product.tables) {
    std::optional<Json> document;
    if (tables != root.end() && tables->is_object())
      if (auto member = tables->find(table.key); member != tables->end() && member->is_array())
        document = std::move(*member);
    documents.push_back(std::move(document));
  }
  RecordData data = buildRecordData(product, std::nullopt, std::nullopt, std::move(documents));
  for (const auto &table : product.tables) batch.replaceTables[table.key] = data.tableRecords(table.key).takeRecords();
  return batch;
}

namespace {

UserError notKept(const std::string &folder, const std::string &reason) {
  return UserError(translate(QStringLiteral("The current data could not be kept in {folder}, so nothing was restored: {reason}."),
                             {{QStringLiteral("folder"), QDir::toNativeSeparators(QString::fromStdString(folder))},
                              {QStringLiteral("reason"), QString::fromStdString(reason)}}));
}

// Writes the current data as a new automatic backup off the UI thread; keptName receives its name,
// reused whether an earlier copy of the same data serves instead.
QCoro::Task<void> keepCurrent(std::string folder, std::string stem, std::string bytes, QString productId,
                              std::shared_ptr<std::string> keptName, std::shared_ptr<bool> reused) {
  QFuture<Written> writing = QtConcurrent::run(
      [folder, stem, productId, bytes = std::move(bytes)] { return writeNewFile(folder, stem, bytes, productId); });
  const Written kept = co_await writing;
  if (!kept.error.empty()) throw notKept(folder, kept.error);
  *keptName = kept.name;
  *reused = kept.reused;
}

std::string automaticStem(const ProductDefinition &product) {
  return product.id + "-backup-" + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd'T'HHmmss")).toStdString();
}

} // namespace

namespace {
QCoro::Task<QString> keepAsAutomatic(std::string folder, std::string stem, std::string bytes, QString productId) {
  auto keptName = std::make_shared<std::string>();
  auto reused = std::make_shared<bool>(false);
  QCoro::Task<void> keeping = keepCurrent(folder, std::move(stem), std::move(bytes), productId, keptName, reused);
  co_await std::move(keeping);
  pruneAutomatic(folder, productId, *keptName);
  QString path = QDir::toNativeSeparators(QString::fromStdString(folder + "/" + *keptName));
  co_return path;
}
} // namespace

// Not a coroutine: the data is read here, before anything waits.
QCoro::Task<QString> keepAutomaticBackup(const RecordData &current, QString dataFolder) {
  const ProductDefinition &product = *current.product;
  return keepAsAutomatic(QDir(QDir(dataFolder).absolutePath()).filePath(QStringLiteral("backups")).toStdString(),
                         automaticStem(product), backupBytes(current).toStdString(), QString::fromStdString(product.id));
}

QCoro::Task<QString> restoreBackup(RecordStore &store, QByteArray bytes) {
  const ProductDefinition &product = store.product();
  RecordBatch batch = readBackup(product, bytes);
  bytes.clear();
  if (store.documents().isReadOnly())
    throw UserError(translate(QStringLiteral("The data folder is open for reading only, so this change was not saved.")));
  const QString dataFolder = store.documents().documentFolder();
  if (dataFolder.isEmpty()) throw UserError(translate(QStringLiteral("Could not create the data folder.")));

  // The data about to be replaced is kept first, so a restore chosen by mistake can be undone (the
  // message names it by its full path). It
  // is copied in the change's own turn: a change that lands meanwhile is in the copy too.
  const std::string folder = QDir(QDir(dataFolder).absolutePath()).filePath(QStringLiteral("backups")).toStdString();
  const std::string stem = automaticStem(product);
  auto keptName = std::make_shared<std::string>();
  auto reused = std::make_shared<bool>(false);
  const QString productId = QString::fromStdString(product.id);
  RecordStore::ChangeOptions options;
  options.local = false;
  options.beforeWrite = [folder, stem, productId, keptName, reused](const RecordData &current) {
    return keepCurrent(folder, stem, backupBytes(current).toStdString(), productId, keptName, reused);
  };
  std::exception_ptr failure;
  bool landed = true;
  try {
    co_await store.applyChange(std::move(batch), options);
  } catch (const DocumentError &e) {
    failure = std::current_exception();
    landed = e.landed();
  } catch (...) {
    failure = std::current_exception();
    landed = false;
  }
  const std::string keptPath = keptName->empty() ? std::string() : folder + "/" + *keptName;
  // Nothing was replaced, so the copy of the unchanged data would only crowd out older ones; a
  // copy made by an earlier restore stays.
  if (!landed && !keptPath.empty() && !*reused) files::removeFile(keptPath);
  else if (landed) pruneAutomatic(folder, QString::fromStdString(product.id), *keptName);
  if (failure) std::rethrow_exception(failure);
  co_return translate(QStringLiteral("Backup restored. The data it replaced is kept in {file}."),
                      {{QStringLiteral("file"), QDir::toNativeSeparators(QString::fromStdString(keptPath))}});
}
