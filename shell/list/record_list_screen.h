#pragma once
// A table's section: search, filter, "New", the "More" menu, and the list of its records.

#include <QString>
#include <QWidget>

class EmptyState;
class QAction;
class QComboBox;
class QLineEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;
class RecordListModel;
class RecordListView;
class ShellContext;
struct FieldDefinition;
struct StoreChange;
struct TableDefinition;

class RecordListScreen : public QWidget {
  Q_OBJECT
public:
  RecordListScreen(ShellContext &context, const TableDefinition &table, QWidget *parent = nullptr);

  const TableDefinition &table() const { return m_table; }
  QString search() const { return m_search; }
  QString filter() const { return m_filter; } // the untranslated option; empty for all
  // Shows only the records with this option of the filter field; empty or not an option: all.
  void setFilter(const QString &option);

  QLineEdit *searchBox() const { return m_searchBox; }
  QComboBox *filterBox() const { return m_filterBox; } // null when the table has no choice field
  QPushButton *newButton() const { return m_newButton; }
  QToolButton *moreButton() const { return m_moreButton; }
  QAction *importAction() const { return m_importAction; }
  QAction *exportAction() const { return m_exportAction; }
  RecordListView *listView() const { return m_list; }
  RecordListModel *model() const { return m_model; }
  EmptyState *emptyState() const { return m_empty; }
  bool showsEmptyState() const;

protected:
  void changeEvent(QEvent *event) override;

private:
  void storeChanged(const StoreChange &change);
  void retranslate();
  void paintIcons();
  void showRowsOrEmptyState();
  void createRecord();
  void exportCsv();

  ShellContext &m_context;
  const TableDefinition &m_table;
  const FieldDefinition *m_filterField;
  QString m_search;
  QString m_filter;

  // Pointers without an initializer hold no usable value until the constructor sets them, so
  // nothing may read them before that.
  QLineEdit *m_searchBox;
  QAction *m_searchIcon;
  QComboBox *m_filterBox = nullptr;
  QPushButton *m_newButton;
  QToolButton *m_moreButton;
  QAction *m_importAction;
  QAction *m_exportAction;
  RecordListModel *m_model;
  RecordListView *m_list;
  EmptyState *m_empty;
  QStackedLayout *m_content;
};

// Returns the base type, for callers that need only a widget. Unlike the constructor, it has no
// default for parent.
QWidget *makeRecordListScreen(ShellContext &context, const TableDefinition &table, QWidget *parent);
