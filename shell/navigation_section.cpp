/*
 * Builds the list of sections for the navigation, each with a key, a label, an icon and a function
 * that makes its page when asked. No page is made here. The page functions keep a pointer to the
 * context, so the context must outlive the returned sections.
 */
#include "navigation_section.h"

#include "record_list_screen.h"
#include "record_store.h"
#include "shell_context.h"
#include "section_pages.h"
#include "translate.h"

std::vector<NavigationSection> navigationSections(ShellContext &context, OpenSection openSection) {
  const ProductDefinition &product = context.store().product();
  std::vector<NavigationSection> sections;
  ShellContext *c = &context;
  // openSection is copied into the function, so the dashboard can still be given it after this
  // call has returned.
  sections.push_back({"dashboard", translate(QStringLiteral("Dashboard")), QStringLiteral("dashboard"),
                      [c, openSection](QWidget *parent) { return dashboardPage(*c, openSection, parent); }});
  for (const TableDefinition &table : product.tables) {
    const TableDefinition *t = &table; // the product outlives every page
    // The prefix keeps a table whose key is "reports" apart from the fixed section of that name.
    sections.push_back({"table:" + table.key, translate(table.pluralLabel), table.icon,
                        [c, t](QWidget *parent) { return makeRecordListScreen(*c, *t, parent); }});
  }
  if (!product.reports.empty())
    sections.push_back({"reports", translate(QStringLiteral("Reports")), QStringLiteral("chart"),
                        [c](QWidget *parent) { return reportsPage(*c, parent); }});
  sections.push_back({"settings", translate(QStringLiteral("Settings")), QStringLiteral("settings"),
                      [c](QWidget *parent) { return settingsPage(*c, parent); }});
  return sections;
}
