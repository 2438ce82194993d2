#pragma once
// The sections of the navigation, made from the product definition in the current language.

#include <QString>

#include <functional>
#include <string>
#include <vector>

class QWidget;
class RecordStore;
class ShellContext;

using OpenSection = std::function<void(int index)>;

struct NavigationSection {
  // Tells a section apart across rebuilds ("dashboard", "table:<key>", "reports", "settings"), so
  // a relabelled section keeps its page.
  std::string key;
  QString label; // translated
  QString icon;
  std::function<QWidget *(QWidget *parent)> buildPage;
};

// Dashboard, one section per table in the product's order, Reports when the product has reports,
// Settings.
std::vector<NavigationSection> navigationSections(ShellContext &context, OpenSection openSection);
