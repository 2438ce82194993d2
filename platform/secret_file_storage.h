#pragma once
// Secure storage where no system keychain can be reached (a server without a desktop session): one
// JSON file inside the data folder that only its owner may read or write.

#include "secure_storage.h"

class SecretFileStorage : public SecureStorage {
public:
  explicit SecretFileStorage(QString path);

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<bool> write(QString key, QString value) override;
  QCoro::Task<bool> remove(QString key) override;

  QString path() const { return m_path; }

private:
  bool save(const QJsonObject &entries) const;
  QString m_path;
};
