#include "keychain_storage.h"

#include <qt6keychain/keychain.h>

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
  job->setAutoDelete(false);
  job->setKey(key);
  return job;
}

// Started from the event loop, once the caller listens: without a usable backend a job finishes
// inside start() already.
QCoro::Task<QKeychain::Error> run(QKeychain::Job *job) {
  QTimer::singleShot(0, job, &QKeychain::Job::start);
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
  co_return error == QKeychain::NoError || error == QKeychain::EntryNotFound;
}
