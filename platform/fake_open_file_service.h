#pragma once
// Stands in for the open dialog in tests: answers every request with the file it was given.

#include "open_file_service.h"

#include <vector>

class FakeOpenFileService : public OpenFileService {
public:
  struct Request {
    QString title;
    QStringList extensions;
  };

  QCoro::Task<std::optional<ChosenFile>> chooseFile(QString title, QStringList extensions) override;

  std::vector<Request> requests;
  std::optional<ChosenFile> answer; // none: as if the user cancelled
};
