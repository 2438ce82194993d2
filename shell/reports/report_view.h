#pragma once
// One report computed from the current records and shown as a table, with printing and CSV export
// in its top bar. It is built again whenever the records change; printing and exporting use the
// latest build.

#include "report_result.h"

#include <QWidget>

class PageTopBar;
class QLabel;
class QFrame;
class QStyledItemDelegate;
class QTableView;
class QToolButton;
class ReportTableModel;
class ShellContext;
struct ReportDefinition;
struct TableDefinition;

class ReportView : public QWidget {
  Q_OBJECT
public:
  // The report belongs to the store's product, which outlives every page.
  ReportView(ShellContext &context, const ReportDefinition &report, QWidget *parent = nullptr);

  PageTopBar *topBar() const { return m_topBar; }
  QToolButton *printButton() const { return m_print; }
  QToolButton *exportButton() const { return m_export; }
  QTableView *table() const { return m_table; }
  // The empty text when the report has no rows; hidden otherwise.
  QLabel *emptyText() const { return m_empty; }
  const ReportResult &result() const;

  void print();
  void exportCsv();
  // A row's record action (a cell of an action column): run, or its choices offered as a menu.
  void useRowAction(int row, int column);

protected:
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void rebuild();
  void retranslate();
  void restyle();
  // Which row offers which action of the rows' table, with the actions' labels.
  std::vector<std::vector<bool>> offeredRowActions(const ReportResult &built, QStringList *labels) const;

  ShellContext &m_context;
  const ReportDefinition &m_report;
  PageTopBar *m_topBar;
  QToolButton *m_print;
  QToolButton *m_export;
  QLabel *m_description;
  QFrame *m_card;
  QTableView *m_table;
  QLabel *m_empty;
  ReportTableModel *m_model;
  const TableDefinition *m_rowTable = nullptr;
  QStyledItemDelegate *m_actionCells = nullptr; // draws the row actions' cells
};

// Pushes the report's page over the current page.
ReportView *openReport(ShellContext &context, const ReportDefinition &report);
