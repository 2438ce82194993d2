#pragma once
// One record with everything its table says about it: badge, values, computed values, actions,
// print buttons and the lists of its child records; edit and delete in its top bar. It keeps only
// the table key and the id, and looks the record up at every rebuild.

#include "record_data.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <string>

class PageTopBar;
class QScrollArea;
class QToolButton;
class ShellContext;
struct FieldDefinition;
struct TableDefinition;

class RecordDetailScreen : public QWidget {
  Q_OBJECT
public:
  RecordDetailScreen(ShellContext &context, std::string tableKey, std::string id, QWidget *parent = nullptr);

  const std::string &recordId() const { return m_id; }
  PageTopBar *topBar() const { return m_topBar; }

protected:
  void changeEvent(QEvent *event) override;

private:
  void rebuild();
  QWidget *buildBody(const Record &record);
  void edit();
  void remove();
  void runAction(std::size_t index, int choice);
  void print(std::size_t index);
  void addChild(const TableDefinition *childTable);
  // The records of `child` whose `field` names this record; objectName is prefix + table key.
  QWidget *childList(const TableDefinition &child, const FieldDefinition &field, const QString &prefix, QWidget *parent);
  QCoro::Task<void> removeRecord(Record record);

  ShellContext &m_context;
  const TableDefinition &m_table;
  std::string m_id;
  PageTopBar *m_topBar;
  QToolButton *m_edit;
  QToolButton *m_delete;
  QScrollArea *m_scroll;
  bool m_busy = false; // an action, print or delete is under way
};

// Pushes the detail page of the record over the current page.
void openRecordDetail(ShellContext &context, const std::string &tableKey, const std::string &id);
