#pragma once
// The first section: a welcome block while the product holds no records, the product's tiles
// with key figures, its chart if it has one, and one list per alert of the records that need
// attention. A tile, and an alert's "and N more", opens what the product says its figure counts,
// over the dashboard. Everything is made again from the store at each change, so the page keeps
// no figures of its own.

#include "navigation_section.h"

#include <QWidget>

class BarChart;
class QScrollArea;
class QVBoxLayout;
class ShellContext;
class TileGrid;
struct DashboardTarget;

class DashboardScreen : public QWidget {
  Q_OBJECT
public:
  // openSection: switches the shell to the section with that index.
  DashboardScreen(ShellContext &context, OpenSection openSection, QWidget *parent = nullptr);

  // Alerts list at most this many records; a line counts the rest.
  static constexpr int alertRowLimit = 8;

  TileGrid *tileGrid() const;
  BarChart *chart() const; // none when the product has no chart
  QScrollArea *scrollArea() const { return m_scroll; }

protected:
  void changeEvent(QEvent *event) override;

private:
  void rebuild();
  QWidget *buildWelcome(QWidget *parent);
  void addChart(QVBoxLayout *layout, QWidget *parent);
  void addAlert(QVBoxLayout *layout, QWidget *parent, std::size_t index);
  // title: English, the page's title when it lists exactly the target's records.
  void open(const DashboardTarget &target, const QString &title);

  ShellContext &m_context;
  OpenSection m_openSection;
  QScrollArea *m_scroll;
  bool m_rebuilding = false;
};
