#pragma once
// One built report as table rows for a QTableView: cell texts made when a row is first shown, the
// totals row last and bold, numeric columns right-aligned. Rows cannot be selected.

#include "report_result.h"
#include "values.h"

#include <QAbstractTableModel>
#include <QFont>

#include <set>

class ReportTableModel : public QAbstractTableModel {
  Q_OBJECT
public:
  explicit ReportTableModel(QObject *parent = nullptr);

  // A report without rows shows no totals either. Columns after the report's own, one per record
  // action: a row's cell shows the action's label where the action is offered for that row's
  // record (offered[row][action]), else nothing.
  void setResult(ReportResult result, MoneyFormat money, QStringList actions = {}, std::vector<std::vector<bool>> offered = {});
  const ReportResult &result() const { return m_result; }
  int actionColumn(int column) const; // the action's index, or -1 for a column of the report
  bool isOffered(int row, int action) const;
  bool isTotalsRow(int row) const;

  int rowCount(const QModelIndex &parent = {}) const override;
  int columnCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
  const std::vector<Cell> &rowCells(int row) const;

  ReportResult m_result;
  MoneyFormat m_money;
  std::set<int> m_numeric;
  QStringList m_actions;
  std::vector<std::vector<bool>> m_offered;
};
