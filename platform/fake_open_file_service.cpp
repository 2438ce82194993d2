/*
 * Records the request, then returns the same preset answer each time.
 */
#include "fake_open_file_service.h"

QCoro::Task<std::optional<ChosenFile>> FakeOpenFileService::chooseFile(QString title, QStringList extensions) {
  requests.push_back({std::move(title), std::move(extensions)});
  co_return answer;
}
