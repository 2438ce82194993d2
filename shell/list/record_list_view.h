#pragma once
// A list of record rows over a RecordListModel, drawn by RecordRowDelegate. Enter, Space or a
// double click opens a row. Through changes of the records it keeps the selected row (by record)
// and the rows in view; only the rows in view are measured and drawn.
//
// A detail screen's child list: makeRecordRows over childRecords (the model, this view, and
// recordActivated opening the child's detail), then setFitsContents(true) inside the page's own
// scroll area.

#include "record_list_model.h"

#include <QListView>
#include <QPersistentModelIndex>

#include <optional>

class RecordRowDelegate;
class ShellContext;

class RecordListView : public QListView {
  Q_OBJECT
public:
  explicit RecordListView(QWidget *parent = nullptr);

  // model: a RecordListModel.
  void setModel(QAbstractItemModel *model) override;
  RecordListModel *recordModel() const { return m_model; }

  // As tall as all its rows and without a scroll bar of its own, for lists inside a scrolling page.
  void setFitsContents(bool fits);
  bool fitsContents() const { return m_fitsContents; }

  std::optional<RecordRowKey> currentKey() const;
  // Makes the record's row current and selected, scrolled into view; false when it is not listed.
  bool selectKey(const RecordRowKey &key);

  QSize sizeHint() const override;
  void doItemsLayout() override;

signals:
  void recordActivated(const RecordRowKey &key);

protected:
  void keyPressEvent(QKeyEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;
  void scrollContentsBy(int dx, int dy) override;
  void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles = {}) override;

private:
  void activate(const QModelIndex &index);
  // Measures the rows in view (all rows when fitting its contents); true when a height changed.
  bool measureShown();
  void keepPlace();
  void restorePlace();
  void fitHeight();

  RecordListModel *m_model = nullptr;
  RecordRowDelegate *m_delegate;
  bool m_fitsContents = false;
  bool m_inLayout = false;
  // The row at the top of the view before rows came or went, and how far down it stood.
  QPersistentModelIndex m_anchor;
  int m_anchorOffset = 0;
  std::optional<RecordRowKey> m_keyBeforeReset;
};

// A model over the rows, this view showing them, and the detail screen opened for a row.
RecordListView *makeRecordRows(ShellContext &context, RecordRowSource rows, QWidget *parent);
