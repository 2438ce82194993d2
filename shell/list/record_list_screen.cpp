#include "record_list_screen.h"

#include "record_store.h"
#include "section_pages.h"
#include "shell_context.h"

// Placeholder until the list screen is written.
QWidget *makeRecordListScreen(ShellContext &context, const TableDefinition &table, QWidget *parent) {
  return new SectionHeadingPage(context.store(), table.pluralLabel, parent);
}
