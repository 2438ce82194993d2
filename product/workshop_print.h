#pragma once
// The job card's printed documents, "Invoice" and "Job card". Printed texts stay in English.

#include "schema.h"

#include <vector>

PrintDocument invoiceDocument(const Record &job, const RecordData &data);
PrintDocument jobCardDocument(const Record &job, const RecordData &data);

std::vector<PrintTemplate> jobPrintTemplates();
