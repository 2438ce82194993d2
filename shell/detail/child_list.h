#pragma once
// The records of a child table that belong to one record, as rows that open their own detail.

#include "record_data.h"

class QWidget;
class ShellContext;
struct TableDefinition;

QWidget *makeChildList(ShellContext &context, const TableDefinition &childTable, const Record &parent, QWidget *parentWidget);
