/*
 * Keeps the job and finishes at once without printing anything.
 */
#include "fake_print_service.h"

QCoro::Task<void> FakePrintService::print(PrintJob job) {
  jobs.push_back(std::move(job));
  co_return;
}
