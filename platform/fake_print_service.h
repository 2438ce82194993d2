#pragma once
// Stands in for the system's print preview in tests: keeps every job it is given.

#include "print_service.h"

#include <vector>

class FakePrintService : public PrintService {
public:
  QCoro::Task<void> print(PrintJob job) override;

  std::vector<PrintJob> jobs;
};
