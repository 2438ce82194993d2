#include "navigation_section.h"

#include "record_store.h"
#include "section_pages.h"
#include "translate.h"

std::vector<NavigationSection> navigationSections(RecordStore &store, OpenSection openSection) {
  const ProductDefinition &product = store.product();
  std::vector<NavigationSection> sections;
  RecordStore *s = &store;
  sections.push_back({"dashboard", translate(QStringLiteral("Dashboard")), QStringLiteral("dashboard"),
                      [s, openSection](QWidget *parent) { return dashboardPage(*s, openSection, parent); }});
  for (const TableDefinition &table : product.tables) {
    const TableDefinition *t = &table; // the product outlives every page
    sections.push_back({"table:" + table.key, translate(table.pluralLabel), table.icon,
                        [s, t](QWidget *parent) { return recordListPage(*s, *t, parent); }});
  }
  if (!product.reports.empty())
    sections.push_back({"reports", translate(QStringLiteral("Reports")), QStringLiteral("chart"),
                        [s](QWidget *parent) { return reportsPage(*s, parent); }});
  sections.push_back({"settings", translate(QStringLiteral("Settings")), QStringLiteral("settings"),
                      [s](QWidget *parent) { return settingsPage(*s, parent); }});
  return sections;
}
