#pragma once
// One record with everything its table says about it: badge, values, computed values, actions,
// print buttons and the lists of its child records; edit and delete in its top bar.

#include <string>

class ShellContext;

// Pushes the detail page of the record over the current page.
void openRecordDetail(ShellContext &context, const std::string &tableKey, const std::string &id);
