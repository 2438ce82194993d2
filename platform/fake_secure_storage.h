#pragma once
// Stands in for the system's secret store in tests: entries in memory, failures on demand.

#include "secure_storage.h"

#include <map>

class FakeSecureStorage : public SecureStorage {
public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<bool> write(QString key, QString value) override;
  QCoro::Task<bool> remove(QString key) override;

  std::map<QString, QString> entries;
  bool failReads = false;  // as a locked or missing store answers
  bool failWrites = false; // writes and removals
  int writeCount = 0;      // attempted writes, failed ones included
};
