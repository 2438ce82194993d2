#pragma once
// Where the navigation gets each section's page: the dashboard, reports and settings screens (the
// record lists come from their own screen).

#include "navigation_section.h"

#include <QWidget>

QWidget *dashboardPage(ShellContext &context, OpenSection openSection, QWidget *parent);
QWidget *reportsPage(ShellContext &context, QWidget *parent);
QWidget *settingsPage(ShellContext &context, QWidget *parent);
