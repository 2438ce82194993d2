/*
 * Creates the dashboard, reports and settings pages, each as a new widget under the given parent;
 * the dashboard also receives the section-opening callback.
 */
#include "section_pages.h"

#include "dashboard_screen.h"
#include "reports_list.h"
#include "settings_screen.h"

QWidget *dashboardPage(ShellContext &context, OpenSection openSection, QWidget *parent) {
  return new DashboardScreen(context, std::move(openSection), parent);
}

QWidget *reportsPage(ShellContext &context, QWidget *parent) {
  return new ReportsList(context, parent);
}

QWidget *settingsPage(ShellContext &context, QWidget *parent) {
  return new SettingsScreen(context, parent);
}
