#pragma once
// Lists opened over a section from elsewhere (a dashboard figure): a table's list with its filter
// set, or exactly the records behind a figure. Both have a back button and follow the store.

#include "record_list_model.h"

#include <QString>
#include <QWidget>

class PageTopBar;
class QLabel;
class QStackedLayout;
class RecordListScreen;
class RecordListView;
class ShellContext;
struct TableDefinition;

class RecordListPage : public QWidget {
  Q_OBJECT
public:
  // filter: an option of the table's filter field; empty or unknown: all.
  RecordListPage(ShellContext &context, const TableDefinition &table, const QString &filter, QWidget *parent = nullptr);
  PageTopBar *topBar() const { return m_topBar; }
  RecordListScreen *list() const { return m_list; }

protected:
  void changeEvent(QEvent *event) override;

private:
  const TableDefinition &m_table;
  PageTopBar *m_topBar;
  RecordListScreen *m_list;
};

class RecordRowsPage : public QWidget {
  Q_OBJECT
public:
  // title and emptyText: English, translated when shown.
  RecordRowsPage(ShellContext &context, QString title, RecordRowSource rows, QString emptyText, QWidget *parent = nullptr);
  PageTopBar *topBar() const { return m_topBar; }
  RecordListView *rows() const { return m_rows; }
  QLabel *emptyText() const { return m_empty; } // shown when no record is left

protected:
  void changeEvent(QEvent *event) override;

private:
  void retranslate();
  void showRowsOrEmptyText();

  QString m_title;
  QString m_emptyText;
  PageTopBar *m_topBar;
  RecordListView *m_rows;
  QLabel *m_empty;
  QStackedLayout *m_content;
};

void openRecordListPage(ShellContext &context, const TableDefinition &table, const QString &filter);
void openRecordRowsPage(ShellContext &context, QString title, RecordRowSource rows, QString emptyText);
