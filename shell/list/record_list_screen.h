#pragma once
// A table's section: search, filter, "New", the "More" menu, and the list of its records.

#include <QWidget>

class ShellContext;
struct TableDefinition;

QWidget *makeRecordListScreen(ShellContext &context, const TableDefinition &table, QWidget *parent);
