/*
 * Keeps secrets in a map. A failed read looks just like a missing entry, and failed writes or
 * removals leave the map unchanged.
 */
#include "fake_secure_storage.h"

QCoro::Task<std::optional<QString>> FakeSecureStorage::read(QString key) {
  std::optional<QString> value;
  if (!failReads) {
    const auto it = entries.find(key);
    if (it != entries.end()) value = it->second;
  }
  co_return value;
}

QCoro::Task<bool> FakeSecureStorage::write(QString key, QString value) {
  ++writeCount;
  if (failWrites) co_return false;
  entries[key] = value;
  co_return true;
}

QCoro::Task<bool> FakeSecureStorage::remove(QString key) {
  if (failWrites) co_return false;
  // Removing an absent key succeeds too.
  entries.erase(key);
  co_return true;
}
