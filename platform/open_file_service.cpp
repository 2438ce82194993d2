#include "open_file_service.h"

#include "translate.h"
#include "user_error.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

OpenFileService::~OpenFileService() = default;

namespace {

enum class Problem { None, TooLarge, Missing, NotAFile, Unreadable };

struct ReadOutcome {
  QByteArray bytes;
  Problem problem = Problem::None;
  QString reason;
};

// No texts are translated here: it may run on a worker thread, and the catalogue belongs to the
// thread that changes the language.
ReadOutcome readWhole(const ChosenFile &chosen) {
  if (chosen.size > maxOpenedFileBytes) return {{}, Problem::TooLarge, {}};
  const QFileInfo info(chosen.path);
  if (!info.exists()) return {{}, Problem::Missing, {}};
  if (!info.isFile()) return {{}, Problem::NotAFile, {}};
  if (info.size() > maxOpenedFileBytes) return {{}, Problem::TooLarge, {}};
  QFile file(chosen.path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, Problem::Unreadable, file.errorString()};
  QByteArray bytes = file.read(maxOpenedFileBytes + 1);
  if (file.error() != QFileDevice::NoError) return {{}, Problem::Unreadable, file.errorString()};
  if (bytes.size() > maxOpenedFileBytes) return {{}, Problem::TooLarge, {}};
  return {std::move(bytes), Problem::None, {}};
}

QByteArray bytesOrRefusal(ReadOutcome read, const QString &path) {
  const std::pair<QString, QString> file{QStringLiteral("file"), path};
  switch (read.problem) {
  case Problem::None: return std::move(read.bytes);
  case Problem::TooLarge: throw UserError(translate(QStringLiteral("The file is larger than 15 MB.")));
  case Problem::Missing: throw UserError(translate(QStringLiteral("There is no file {file}."), {file}));
  case Problem::NotAFile: throw UserError(translate(QStringLiteral("{file} is not a file."), {file}));
  case Problem::Unreadable:
    throw UserError(translate(QStringLiteral("Could not read {file}: {reason}."), {file, {QStringLiteral("reason"), read.reason}}));
  }
  return {};
}

} // namespace

QByteArray readChosenFileNow(const ChosenFile &file) { return bytesOrRefusal(readWhole(file), file.path); }

QCoro::Task<QByteArray> readChosenFile(ChosenFile file) {
  QFuture<ReadOutcome> reading = QtConcurrent::run([file] { return readWhole(file); });
  ReadOutcome read = co_await reading;
  co_return bytesOrRefusal(std::move(read), file.path);
}
