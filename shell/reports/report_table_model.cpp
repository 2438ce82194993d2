/*
 * Presents one built report to a table view, replacing everything at once in setResult. The
 * columns are the report's headings followed by one per record action, and the totals, if there
 * are any, form an extra row after the data rows. Texts are formatted and translated as the view
 * asks for them, so nothing is cached here.
 */
#include "report_table_model.h"

#include "report_printing.h"
#include "translate.h"
#include "values.h"

ReportTableModel::ReportTableModel(QObject *parent) : QAbstractTableModel(parent) {}

void ReportTableModel::setResult(ReportResult result, MoneyFormat money, QStringList actions,
                                 std::vector<std::vector<bool>> offered) {
  beginResetModel();
  m_result = std::move(result);
  m_money = std::move(money);
  // Derived from the stored result, so it must follow the move above.
  m_numeric = numericColumns(m_result);
  m_actions = std::move(actions);
  m_offered = std::move(offered);
  endResetModel();
}

int ReportTableModel::actionColumn(int column) const {
  // With 4 headings and 2 actions, column 5 is action 1, while column 3 gives -1.
  const int action = column - int(m_result.headings.size());
  return action >= 0 && action < m_actions.size() ? action : -1;
}

bool ReportTableModel::isOffered(int row, int action) const {
  // Rows or actions beyond the table count as not offered; this covers the totals row when offered
  // has one entry per data row.
  return row >= 0 && std::size_t(row) < m_offered.size() && action >= 0 && std::size_t(action) < m_offered[std::size_t(row)].size() &&
         m_offered[std::size_t(row)][std::size_t(action)];
}

bool ReportTableModel::isTotalsRow(int row) const {
  return m_result.totalsRow && row == int(m_result.rows.size());
}

int ReportTableModel::rowCount(const QModelIndex &parent) const {
  if (parent.isValid() || m_result.rows.empty()) return 0;
  // With 3 data rows and totals the count is 4, and the totals are row 3.
  return int(m_result.rows.size()) + (m_result.totalsRow ? 1 : 0);
}

int ReportTableModel::columnCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_result.headings.size() + m_actions.size());
}

const std::vector<Cell> &ReportTableModel::rowCells(int row) const {
  // Does not check the row: callers must pass one below rowCount().
  return isTotalsRow(row) ? *m_result.totalsRow : m_result.rows[std::size_t(row)];
}

QVariant ReportTableModel::data(const QModelIndex &index, int role) const {
  // Rejects indexes of other models and ones out of range, which lets rowCells go unchecked.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const int column = index.column();
  if (const int action = actionColumn(column); action >= 0) {
    if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
    return isOffered(index.row(), action) ? translate(m_actions[action]) : QString();
  }
  switch (role) {
  case Qt::DisplayRole:
  case Qt::AccessibleTextRole: {
    const std::vector<Cell> &cells = rowCells(index.row());
    // A row may hold fewer cells than there are headings; the rest show as empty.
    if (std::size_t(column) >= cells.size()) return QString();
    const QString text = reportCellText(cells[std::size_t(column)], m_result.moneyColumns.count(column) > 0, m_money);
    // Each cell in its own direction: in a right-to-left table "15 Dec 2026", "-10" and a phone
    // number would otherwise be reordered around the layout's direction. Screen readers get it plain.
    return role == Qt::DisplayRole ? isolated(text) : text;
  }
  case Qt::TextAlignmentRole:
    // Leading and trailing, so a right-to-left layout mirrors them.
    return QVariant::fromValue(Qt::AlignVCenter | (m_numeric.count(column) ? Qt::AlignTrailing : Qt::AlignLeading));
  case Qt::FontRole:
    if (isTotalsRow(index.row())) {
      QFont bold;
      bold.setBold(true);
      return bold;
    }
    return {};
  default:
    return {};
  }
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Action columns lie past the headings and get no header text.
  if (orientation != Qt::Horizontal || section < 0 || section >= m_result.headings.size()) return {};
  switch (role) {
  case Qt::DisplayRole:
    return translate(m_result.headings[section]);
  case Qt::TextAlignmentRole:
    return QVariant::fromValue(Qt::AlignVCenter | (m_numeric.count(section) ? Qt::AlignTrailing : Qt::AlignLeading));
  case Qt::FontRole: {
    QFont bold;
    bold.setBold(true);
    return bold;
  }
  default:
    return {};
  }
}

Qt::ItemFlags ReportTableModel::flags(const QModelIndex &index) const {
  // Enabled but not selectable: a cell can still become the current one, which keyboard use of the
  // actions relies on.
  return index.isValid() ? Qt::ItemIsEnabled : Qt::NoItemFlags;
}
