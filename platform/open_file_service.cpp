/*
 * Reads a chosen file whole under a size limit and turns each failure into a UserError. Both entry
 * points share two steps: readWhole does the disk work and records a Problem, and bytesOrRefusal
 * turns that outcome into bytes or a translated exception. readChosenFile runs the first step on a
 * worker thread and the second after its await, while readChosenFileNow runs both in place.
 */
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
ReadOutcome readWhole(const ChosenFile &chosen, qint64 maxBytes) {
  // An unknown size of -1 passes here, so the limit is tested again on the size on disk and on the
  // bytes read.
  if (chosen.size > maxBytes) return {{}, Problem::TooLarge, {}};
  const QFileInfo info(chosen.path);
  if (!info.exists()) return {{}, Problem::Missing, {}};
  if (!info.isFile()) return {{}, Problem::NotAFile, {}};
  if (info.size() > maxBytes) return {{}, Problem::TooLarge, {}};
  QFile file(chosen.path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, Problem::Unreadable, file.errorString()};
  // One byte beyond the limit is enough to notice growth: with a limit of 10, a file grown to 12
  // bytes yields 11 and is refused.
  QByteArray bytes = file.read(maxBytes + 1);
  if (file.error() != QFileDevice::NoError) return {{}, Problem::Unreadable, file.errorString()};
  if (bytes.size() > maxBytes) return {{}, Problem::TooLarge, {}};
  return {std::move(bytes), Problem::None, {}};
}

QByteArray bytesOrRefusal(ReadOutcome read, const QString &path, qint64 maxBytes) {
  const std::pair<QString, QString> file{QStringLiteral("file"), path};
  switch (read.problem) {
  case Problem::None: return std::move(read.bytes);
  case Problem::TooLarge: throw UserError(fileTooLargeSentence(maxBytes));
  case Problem::Missing: throw UserError(translate(QStringLiteral("There is no file {file}."), {file}));
  case Problem::NotAFile: throw UserError(translate(QStringLiteral("{file} is not a file."), {file}));
  case Problem::Unreadable:
    throw UserError(translate(QStringLiteral("Could not read {file}: {reason}."), {file, {QStringLiteral("reason"), read.reason}}));
  }
  return {};
}

} // namespace

QString fileTooLargeSentence(qint64 maxBytes) {
  return translate(QStringLiteral("The file is larger than {n} MB."), {{QStringLiteral("n"), QString::number(maxBytes / (1024 * 1024))}});
}

QByteArray readChosenFileNow(const ChosenFile &file, qint64 maxBytes) {
  return bytesOrRefusal(readWhole(file, maxBytes), file.path, maxBytes);
}

QCoro::Task<QByteArray> readChosenFile(ChosenFile file, qint64 maxBytes) {
  // The lambda holds its own copies, so the worker does not depend on this coroutine's frame.
  QFuture<ReadOutcome> reading = QtConcurrent::run([file, maxBytes] { return readWhole(file, maxBytes); });
  ReadOutcome read = co_await reading;
  co_return bytesOrRefusal(std::move(read), file.path, maxBytes);
}
