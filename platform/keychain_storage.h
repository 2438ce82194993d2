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

#include <functional>
#include <memory>

// The secrets of one data folder (the sync keys, the account key, the device identifier), so two
// data folders on one machine are two devices: the system keychain under a name made from the
// folder, or, where no keychain answers, a file inside the folder that only its owner may read.
// `tell` hears once, when that file is first written, where the secrets went.
// TORQUELL_SECRETS=file chooses the file without asking the keychain.
std::shared_ptr<SecureStorage> folderSecureStorage(QString folder, std::function<void(const QString &)> tell);
