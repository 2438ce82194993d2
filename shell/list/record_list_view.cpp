#include "record_list_view.h"

#include "record_detail_screen.h"
#include "record_row_delegate.h"
#include "shell_context.h"

#include <QKeyEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

namespace {
// A height that changes moves the rows below it, which may bring more rows into view; a few rounds
// settle any real list.
constexpr int measureRounds = 8;
} // namespace

RecordListView::RecordListView(QWidget *parent) : QListView(parent), m_delegate(new RecordRowDelegate(this)) {
  setItemDelegate(m_delegate);
  setFrameShape(QFrame::NoFrame);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  verticalScrollBar()->setSingleStep(24);
  setUniformItemSizes(false);
  setMouseTracking(true);
  viewport()->setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  // One click opens a row, as a tap does; the page it opens covers the list, so a double click
  // does not open it twice.
  connect(this, &QAbstractItemView::clicked, this, &RecordListView::activate);
}

void RecordListView::setModel(QAbstractItemModel *model) {
  if (m_model) disconnect(m_model, nullptr, this, nullptr);
  m_model = qobject_cast<RecordListModel *>(model);
  // Before the view's own connections: it forgets its layout as rows are about to go, and the
  // place is read from that layout.
  if (m_model) {
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this, &RecordListView::keepPlace);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &RecordListView::keepPlace);
    connect(m_model, &QAbstractItemModel::rowsAboutToBeMoved, this, &RecordListView::keepPlace);
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_keyBeforeReset = currentKey(); });
  }
  QListView::setModel(model);
  if (!m_model) return;
  connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
    if (m_keyBeforeReset) selectKey(*m_keyBeforeReset);
    m_keyBeforeReset.reset();
  });
}

void RecordListView::setFitsContents(bool fits) {
  m_fitsContents = fits;
  setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  setSizePolicy(QSizePolicy::Preferred, fits ? QSizePolicy::Fixed : QSizePolicy::Expanding);
  scheduleDelayedItemsLayout();
  updateGeometry();
}

std::optional<RecordRowKey> RecordListView::currentKey() const {
  const QModelIndex current = currentIndex();
  if (!m_model || !current.isValid()) return std::nullopt;
  return m_model->key(current.row());
}

bool RecordListView::selectKey(const RecordRowKey &key) {
  const QModelIndex index = m_model ? m_model->indexOf(key) : QModelIndex();
  if (!index.isValid()) return false;
  setCurrentIndex(index);
  scrollTo(index);
  return true;
}

QSize RecordListView::sizeHint() const {
  if (!m_fitsContents) return QListView::sizeHint();
  return {QListView::sizeHint().width(), contentsSize().height() + 2 * frameWidth()};
}

void RecordListView::doItemsLayout() {
  if (m_inLayout) {
    QListView::doItemsLayout();
    return;
  }
  const QScopedValueRollback<bool> busy(m_inLayout, true);
  // A list scrolled to its end stays there, so the last row is seen whole once measured.
  QScrollBar *bar = verticalScrollBar();
  const bool atEnd = !m_fitsContents && bar->value() > 0 && bar->value() == bar->maximum();
  QListView::doItemsLayout();
  for (int round = 0;; ++round) {
    if (atEnd) bar->setValue(bar->maximum());
    else restorePlace();
    if (round == measureRounds || !measureShown()) break;
    QListView::doItemsLayout();
  }
  m_anchor = QPersistentModelIndex();
  if (m_fitsContents) fitHeight();
}

bool RecordListView::measureShown() {
  if (!m_model || m_model->rowCount() == 0) return false;
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  int row = 0;
  if (!m_fitsContents) {
    const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
    if (!top.isValid()) return false;
    row = top.row();
  }
  const int bottom = viewport()->height();
  bool changed = false;
  for (const int rows = m_model->rowCount(); row < rows; ++row) {
    const QModelIndex index = m_model->index(row);
    if (!m_fitsContents && visualRect(index).top() >= bottom) break;
    changed |= m_delegate->measure(option, index);
  }
  return changed;
}

void RecordListView::keepPlace() {
  // At the top the list stays at the top, so a new first record is seen.
  if (m_fitsContents || m_anchor.isValid() || verticalScrollBar()->value() == 0) return;
  const QModelIndex top = indexAt(QPoint(viewport()->width() / 2, 0));
  if (!top.isValid()) return;
  m_anchor = top;
  m_anchorOffset = visualRect(top).top();
}

void RecordListView::restorePlace() {
  if (!m_anchor.isValid()) return;
  const int moved = visualRect(m_anchor).top() - m_anchorOffset;
  if (moved != 0) verticalScrollBar()->setValue(verticalScrollBar()->value() + moved);
}

void RecordListView::fitHeight() {
  const int height = contentsSize().height() + 2 * frameWidth();
  if (height == minimumHeight() && height == maximumHeight()) return;
  setFixedHeight(height);
}

void RecordListView::activate(const QModelIndex &index) {
  if (m_model && index.isValid()) emit recordActivated(m_model->key(index.row()));
}

void RecordListView::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
  case Qt::Key_Space:
    if (currentIndex().isValid()) {
      activate(currentIndex());
      event->accept();
      return;
    }
    break;
  default: break;
  }
  QListView::keyPressEvent(event);
}

void RecordListView::resizeEvent(QResizeEvent *event) {
  QListView::resizeEvent(event);
  // Texts wrap differently at another width.
  if (event->size().width() != event->oldSize().width()) scheduleDelayedItemsLayout();
}

void RecordListView::showEvent(QShowEvent *event) {
  QListView::showEvent(event);
  // Changes that came while hidden were not laid out.
  scheduleDelayedItemsLayout();
  executeDelayedItemsLayout();
}

void RecordListView::changeEvent(QEvent *event) {
  QListView::changeEvent(event);
  if (event->type() == QEvent::FontChange) {
    m_delegate->invalidate();
    scheduleDelayedItemsLayout();
  } else if (event->type() == QEvent::LayoutDirectionChange) {
    viewport()->update();
  }
}

void RecordListView::scrollContentsBy(int dx, int dy) {
  QListView::scrollContentsBy(dx, dy);
  // Rows scrolled into view are measured before they are drawn.
  if (!m_inLayout && dy != 0 && measureShown()) doItemsLayout();
}

void RecordListView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) {
  QListView::dataChanged(topLeft, bottomRight, roles);
  m_delegate->invalidate();
  scheduleDelayedItemsLayout();
  if (isVisible()) executeDelayedItemsLayout();
}

RecordListView *makeRecordRows(ShellContext &context, RecordRowSource rows, QWidget *parent) {
  auto *view = new RecordListView(parent);
  view->setModel(new RecordListModel(context.store(), std::move(rows), view));
  ShellContext *shell = &context;
  QObject::connect(view, &RecordListView::recordActivated, view,
                   [shell](const RecordRowKey &key) { openRecordDetail(*shell, key.tableKey, key.id); });
  return view;
}
