#include "record_detail_screen.h"

#include "shell_context.h"

// Placeholder until the detail screen is written.
void openRecordDetail(ShellContext &, const std::string &, const std::string &) {}
