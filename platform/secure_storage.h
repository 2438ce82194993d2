#pragma once
// The platform's per-user secret store (Credential Manager, Keychain, Secret Service): short texts
// by key. Nothing the program keeps there may be written anywhere else.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class SecureStorage {
public:
  virtual ~SecureStorage();
  // None when the entry is absent or the store could not be read.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  // False when the store refused or could not be reached.
  virtual QCoro::Task<bool> write(QString key, QString value) = 0;
  // True when the entry is gone, including when there was none.
  virtual QCoro::Task<bool> remove(QString key) = 0;
};
