/*
 * Records the offer even when cancel turns the answer false.
 */
#include "fake_save_file_service.h"

QCoro::Task<bool> FakeSaveFileService::saveFile(QString suggestedName, QByteArray bytes) {
  offers.push_back({std::move(suggestedName), std::move(bytes)});
  co_return !cancel;
}
