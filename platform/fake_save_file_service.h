#pragma once
// Stands in for the save dialog in tests: keeps every offer and answers as told.

#include "save_file_service.h"

#include <vector>

class FakeSaveFileService : public SaveFileService {
public:
  struct Offer {
    QString suggestedName;
    QByteArray bytes;
  };

  QCoro::Task<bool> saveFile(QString suggestedName, QByteArray bytes) override;

  std::vector<Offer> offers;
  bool cancel = false; // answer every offer as if the user had cancelled
};
