#pragma once
// Secure storage in the system's own secret store through qtkeychain, under the service name
// "Torquell".

#include "secure_storage.h"

class KeychainStorage : public SecureStorage {
public:
  // keyPrefix sets apart the entries of one data folder from another's; empty for the user's own.
  explicit KeychainStorage(QString keyPrefix = {});

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<bool> write(QString key, QString value) override;
  QCoro::Task<bool> remove(QString key) override;

private:
  QString m_prefix;
};
