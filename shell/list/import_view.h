#pragma once
// "Import from CSV or Excel" of a record list: the open dialog, then reading, converting and
// writing with a progress dialog that can cancel until the write begins, and one sentence after.

#include <qcoro/qcorotask.h>

class ShellContext;
struct TableDefinition;

// Completes once the outcome (or the failure, or "nothing was changed" after Cancel) is said.
QCoro::Task<void> importIntoTable(ShellContext *context, const TableDefinition *table);
