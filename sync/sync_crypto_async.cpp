// The derivation on a worker thread, apart from the rest so builds without coroutine support (the
// fuzz harnesses) can take sync_crypto.cpp alone.

#include "sync_crypto.h"

#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace SyncCrypto {

QCoro::Task<SyncKeys> deriveKeysAsync(QString password, QByteArray salt) {
  // Checked here so the error reaches the caller as it is, not wrapped by QtConcurrent.
  requireSalt(salt);
  // The future is named: g++ 12 destroys a lambda written inside a co_await expression twice.
  QFuture<SyncKeys> deriving = QtConcurrent::run([password, salt] { return deriveKeys(password, salt); });
  SyncKeys keys = co_await deriving;
  co_return keys;
}

} // namespace SyncCrypto
