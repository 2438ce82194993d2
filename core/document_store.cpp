#include "document_store.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool validUtf8(const std::string &s) {
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const auto *end = p + s.size();
  while (p < end) {
    // Fast path over ASCII, eight bytes at a time.
    while (end - p >= 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      if (word & 0x8080808080808080ull) break;
      p += 8;
    }
    if (p >= end) break;
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    int len;
    std::uint32_t cp;
    if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
    else return false;
    if (end - p < len) return false;
    for (int i = 1; i < len; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
      return false;
    p += len;
  }
  return true;
}

std::optional<std::string> readFile(const QString &path) {
  const QByteArray native = QFile::encodeName(path);
  const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > DocumentStore::maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += std::size_t(n);
  }
  // A file that grew while being read may not pass the limit.
  char extra;
  const bool grew = ::read(fd, &extra, 1) > 0;
  ::close(fd);
  if (got != data.size() || grew) return std::nullopt;
  if (!validUtf8(data)) return std::nullopt;
  return data;
}

// Temporary file, flushed to the disk, renamed over the document, then the folder flushed so the
// rename itself survives a power cut. Returns the reason on failure.
QString writeFile(const QString &folder, const QString &path, const std::string &text,
                  const std::function<bool(DocumentStore::WriteStep)> &failBefore) {
  using Step = DocumentStore::WriteStep;
  const QByteArray target = QFile::encodeName(path);
  const QByteArray tmp = target + ".tmp";
  const QString name = QFileInfo(path).fileName();
  auto failure = [&](int err) {
    return QStringLiteral("Could not save %1: %2.").arg(name, QString::fromLocal8Bit(std::strerror(err)));
  };
  if (failBefore && failBefore(Step::Write)) return failure(EIO);
  const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failure(errno);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return failure(err);
    }
    done += std::size_t(n);
  }
  if (failBefore && failBefore(Step::Flush)) {
    ::close(fd);
    return failure(EIO);
  }
  if (::fsync(fd) != 0) {
    const int err = errno;
    ::close(fd);
    return failure(err);
  }
  if (::close(fd) != 0) return failure(errno);
  if (failBefore && failBefore(Step::Rename)) return failure(EIO);
  if (::rename(tmp.constData(), target.constData()) != 0) return failure(errno);
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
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
  if (!m_folderReady && !m_folder.isEmpty()) m_folderReady = QDir().mkpath(m_folder);
  return m_folderReady ? m_folder : QString();
}

QString DocumentStore::filePath(const QString &name) const {
  return m_folder + QLatin1Char('/') + name + QStringLiteral(".json");
}

QCoro::Task<std::optional<std::string>> DocumentStore::readText(QString name) {
  if (!isValidName(name) || documentFolder().isEmpty()) co_return std::nullopt;
  const QString path = filePath(name);
  // The future is named: g++ 12 destroys a lambda written inside a co_await expression twice.
  QFuture<std::optional<std::string>> read = QtConcurrent::run(&m_io, [path] { return readFile(path); });
  std::optional<std::string> text = co_await read;
  co_return text;
}

QCoro::Task<std::optional<Json>> DocumentStore::readJson(QString name) {
  if (!isValidName(name) || documentFolder().isEmpty()) co_return std::nullopt;
  const QString path = filePath(name);
  // Parsing a large document off the UI thread keeps the loading page alive. The tree comes back
  // behind a shared pointer: awaiting a future hands out a copy of its result, and copying a large
  // document's tree on the UI thread cost nearly as much as parsing it.
  using Parsed = std::shared_ptr<std::optional<Json>>;
  QFuture<Parsed> parsed = QtConcurrent::run(&m_io, [path]() -> Parsed {
    auto text = readFile(path);
    if (!text || text->empty()) return std::make_shared<std::optional<Json>>();
    return std::make_shared<std::optional<Json>>(parseJson(*text));
  });
  Parsed shared = co_await parsed;
  std::optional<Json> value = std::move(*shared);
  co_return value;
}

QCoro::Task<void> DocumentStore::writeText(QString name, std::string text) {
  if (qint64(text.size()) > maxBytes) throw DocumentError("document too large");
  if (!isValidName(name))
    throw DocumentError("Invalid argument (name): \"" + name.toStdString() + "\"");
  const QString folder = documentFolder();
  if (folder.isEmpty())
    throw DocumentError(QStringLiteral("Could not create the data folder %1.").arg(m_folder).toStdString());
  const QString path = filePath(name);
  auto fail = failBefore;
  QFuture<QString> written = QtConcurrent::run(
      &m_io, [folder, path, text = std::move(text), fail] { return writeFile(folder, path, text, fail); });
  const QString error = co_await written;
  if (!error.isEmpty()) throw DocumentError(error.toStdString());
}

struct DataFolderLock::Impl {
  QString folder;
  std::unique_ptr<QLockFile> lock;
};

DataFolderLock::DataFolderLock(const QString &folder) : d(new Impl{folder, nullptr}) {}

DataFolderLock::~DataFolderLock() { delete d; }

bool DataFolderLock::tryLock() {
  if (!QDir().mkpath(d->folder)) return false;
  d->lock = std::make_unique<QLockFile>(d->folder + QStringLiteral("/torquell.lock"));
  return d->lock->tryLock(0);
}
