/*
 * Runs qtkeychain jobs as awaitable calls, and builds on them a store for one data folder that
 * uses either the keychain or a file. The choice between the two waits until the first read, write
 * or removal, and later calls reuse it. Each operation owns its job in its own coroutine frame, so
 * the result can still be read after the job has finished.
 */
#include "keychain_storage.h"

#include "secret_file_storage.h"
#include "translate.h"

#include <qt6keychain/keychain.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

const QString serviceName = QStringLiteral("Torquell");

// Jobs are deleted later: qtkeychain still reaches the job after it has said it finished.
struct DeleteLater {
  void operator()(QObject *object) const { object->deleteLater(); }
};
template <typename JobType> using JobPtr = std::unique_ptr<JobType, DeleteLater>;

template <typename JobType> JobPtr<JobType> makeJob(const QString &key) {
  JobPtr<JobType> job(new JobType(serviceName));
  // JobPtr owns the job. With auto-delete left on, qtkeychain would also delete it once finished,
  // while the callers still read its result.
  job->setAutoDelete(false);
  job->setKey(key);
  return job;
}

// Started from the event loop, once the caller listens: without a usable backend a job finishes
// inside start() already.
QCoro::Task<QKeychain::Error> run(QKeychain::Job *job) {
  QTimer::singleShot(0, job, &QKeychain::Job::start);
  // The job must outlive this wait; the callers see to that by holding its JobPtr until they have
  // the error code.
  QKeychain::Job *finished = co_await qCoro(job, &QKeychain::Job::finished);
  const QKeychain::Error error = finished->error();
  co_return error;
}

} // namespace

KeychainStorage::KeychainStorage(QString keyPrefix) : m_prefix(std::move(keyPrefix)) {}

QCoro::Task<std::optional<QString>> KeychainStorage::read(QString key) {
  JobPtr<QKeychain::ReadPasswordJob> job = makeJob<QKeychain::ReadPasswordJob>(m_prefix + key);
  QKeychain::Job *running = job.get();
  const QKeychain::Error error = co_await run(running);
  std::optional<QString> value;
  // Every error gives no value, so a caller cannot tell a missing entry from a keychain that
  // failed.
  if (error == QKeychain::NoError) value = job->textData();
  co_return value;
}

QCoro::Task<bool> KeychainStorage::write(QString key, QString value) {
  JobPtr<QKeychain::WritePasswordJob> job = makeJob<QKeychain::WritePasswordJob>(m_prefix + key);
  job->setTextData(value);
  QKeychain::Job *running = job.get();
  const QKeychain::Error error = co_await run(running);
  co_return error == QKeychain::NoError;
}

QCoro::Task<bool> KeychainStorage::remove(QString key) {
  JobPtr<QKeychain::DeletePasswordJob> job = makeJob<QKeychain::DeletePasswordJob>(m_prefix + key);
  QKeychain::Job *running = job.get();
  const QKeychain::Error error = co_await run(running);
  // An entry that was not there counts as removed, so a removal can be repeated.
  co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

namespace {

// Reachable unless the keychain itself failed: a missing entry is an answer.
QCoro::Task<bool> keychainAnswers() {
  // Probes by reading rather than writing, so the check leaves no entry behind.
  JobPtr<QKeychain::ReadPasswordJob> job = makeJob<QKeychain::ReadPasswordJob>(QStringLiteral("reachable"));
  QKeychain::Job *running = job.get();
  const QKeychain::Error error = co_await run(running);
  co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}

// Forwards each call to the store that chosen() returns. Once that has answered, a null m_file
// means the keychain is in use.
class FolderSecureStorage : public SecureStorage {
public:
  FolderSecureStorage(QString folder, std::function<void(const QString &)> tell)
      : m_folder(std::move(folder)), m_tell(std::move(tell)) {}

  QCoro::Task<std::optional<QString>> read(QString key) override {
    SecureStorage *store = co_await chosen();
    std::optional<QString> value = co_await store->read(std::move(key));
    co_return value;
  }
  QCoro::Task<bool> write(QString key, QString value) override {
    SecureStorage *store = co_await chosen();
    // Looked up before the write, since a successful write leaves the file in place. A file kept
    // from an earlier run makes this false, so the notice is not given again.
    const bool first = m_file && !QFileInfo::exists(m_file->path());
    const bool written = co_await store->write(std::move(key), std::move(value));
    if (written && first && m_tell)
      m_tell(translate(QStringLiteral("No system keychain could be reached, so the sync secrets are kept in {file}, readable only by you."),
                       {{QStringLiteral("file"), QDir::toNativeSeparators(m_file->path())}}));
    co_return written;
  }
  QCoro::Task<bool> remove(QString key) override {
    SecureStorage *store = co_await chosen();
    const bool removed = co_await store->remove(std::move(key));
    co_return removed;
  }

private:
  QCoro::Task<SecureStorage *> chosen() {
    if (!m_keychain && !m_file) {
      const QString absolute = QFileInfo(m_folder).absoluteFilePath();
      // Only the exact value "file" skips the probe; with any other value, or none, the keychain
      // is asked.
      const bool fileOnly = qEnvironmentVariable("TORQUELL_SECRETS") == QLatin1String("file");
      bool keychain = false;
      if (!fileOnly) keychain = co_await keychainAnswers();
      if (keychain) {
        // Hashing the cleaned absolute path gives "data" and "./data/" the same prefix when the
        // working directory is the same. A folder that is moved or renamed gets a new prefix, and
        // its earlier keychain entries are no longer found under it. The 16 hex digits kept are
        // the first 64 bits of the hash.
        const QByteArray hash = QCryptographicHash::hash(QDir::cleanPath(absolute).toUtf8(), QCryptographicHash::Sha256);
        m_keychain = std::make_unique<KeychainStorage>(QStringLiteral("folder-%1/").arg(QString::fromLatin1(hash.toHex().left(16))));
      } else {
        m_file = std::make_unique<SecretFileStorage>(QDir(absolute).filePath(QStringLiteral("secrets.json")));
      }
    }
    if (m_keychain) co_return m_keychain.get();
    co_return m_file.get();
  }

  QString m_folder;
  std::function<void(const QString &)> m_tell;
  std::unique_ptr<KeychainStorage> m_keychain;
  std::unique_ptr<SecretFileStorage> m_file;
};

} // namespace

// Asks the keychain nothing yet; that happens on first use. An empty tell is allowed and just
// means no notice.
std::shared_ptr<SecureStorage> folderSecureStorage(QString folder, std::function<void(const QString &)> tell) {
  return std::make_shared<FolderSecureStorage>(std::move(folder), std::move(tell));
}
