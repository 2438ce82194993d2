/*
 * Shows one report as a page with a top bar, a description and a card around a table, or a short
 * sentence when there are no rows. Each rebuild runs the report's definition on the store's
 * current data, works out which record actions every row offers and hands both to the model; a
 * change of data or language starts it again. Clicks and keys on action cells meet in
 * useRowAction, which finds the record afresh before running anything. Printing and exporting use
 * the result the model holds, so they match what is on screen.
 */
#include "report_view.h"

#include "csv_export.h"
#include "icons.h"
#include "page_top_bar.h"
#include "print_job.h"
#include "record_action_runner.h"
#include "record_store.h"
#include "report_printing.h"
#include "report_table_model.h"
#include "shell_context.h"
#include "task_runner.h"
#include "theme.h"
#include "theme_style.h"
#include "translate.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int headingHeight = 42;
constexpr int dataRowHeight = 40;
constexpr int cardRadius = 12;

// A row's record action drawn as a button in its cell; the table takes the clicks and keys.
class ActionCellDelegate : public QStyledItemDelegate {
public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const QString text = index.data().toString();
    // An empty text means the action is not offered for this row, so the cell stays blank.
    if (text.isEmpty()) return;
    QStyleOptionButton button;
    // This copies the rectangle, direction and state of the whole table, so the cell's own values
    // have to be set after it. The state is replaced rather than added to; otherwise the table's
    // focus would show on every button.
    button.initFrom(option.widget);
    button.rect = option.rect.adjusted(4, 4, -4, -4);
    button.text = text;
    button.direction = option.direction;
    button.state = QStyle::State_Enabled | QStyle::State_Raised;
    if (option.state & QStyle::State_HasFocus) button.state |= QStyle::State_HasFocus;
    if (option.state & QStyle::State_MouseOver) button.state |= QStyle::State_MouseOver;
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_PushButton, &button, painter, widget);
  }
  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    // Of the 32 added, 8 go to the gap that paint leaves around the button, and 24 remain for the
    // button's own edges beside the text.
    return size + QSize(32, 0);
  }
};

// The file is taken by value so the coroutine owns it while it waits for the user. The service is
// only a reference and must outlive the task.
QCoro::Task<void> offerFile(CsvFile file, SaveFileService &files) {
  const bool saved = co_await files.saveFile(file.fileName, file.bytes);
  Q_UNUSED(saved); // silent either way
}

// As large as its rows and columns, so the card around it ends with the last row and column; the
// page's layout bounds it, and beyond that it scrolls.
class FittedTable : public QTableView {
public:
  using QTableView::QTableView;

  QSize sizeHint() const override {
    const int width = horizontalHeader()->length() + 2 * frameWidth();
    // A page too narrow for every column scrolls sideways; the bar then takes its own room
    // rather than hiding the last row.
    const int bar = m_sideways ? horizontalScrollBar()->sizeHint().height() : 0;
    // The rows' heights come from the vertical header's length although that header is hidden: 10
    // rows make 42 + 400 = 442 without a frame or scroll bar.
    const int height = horizontalHeader()->height() + verticalHeader()->length() + bar + 2 * frameWidth();
    return {width, height};
  }
  QSize minimumSizeHint() const override {
    // A long report can shrink to its heading and three rows, 42 + 120 = 162, and scrolls from
    // there; one with a single row asks for just its 82.
    return {qMin(sizeHint().width(), 160), qMin(sizeHint().height(), headingHeight + 3 * dataRowHeight)};
  }

protected:
  void resizeEvent(QResizeEvent *event) override {
    QTableView::resizeEvent(event);
    // The layout is asked again only when the answer flips. The test uses widths alone, which the
    // bar's extra height does not change, so the resize that follows does not flip it back.
    if (const bool sideways = horizontalHeader()->length() > width() - 2 * frameWidth(); sideways != m_sideways) {
      m_sideways = sideways;
      updateGeometry();
    }
    // Clipped to the card's rounded corners, inside its border.
    QPainterPath shape;
    // The card's border is 1 wide, so the curve inside it has a radius of 11 rather than 12.
    shape.addRoundedRect(QRectF(rect()), cardRadius - 1, cardRadius - 1);
    setMask(QRegion(shape.toFillPolygon().toPolygon()));
  }

private:
  bool m_sideways = false;
};

// Room between a cell's text and the column's edges, a divider under every row but the last, and
// the totals row set apart by a tint and a firmer line above it.
class ReportCells : public QStyledItemDelegate {
public:
  ReportCells(const ReportTableModel *model, QObject *parent) : QStyledItemDelegate(parent), m_model(model) {}

  void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    const QPalette &palette = option.palette;
    const bool totals = m_model->isTotalsRow(index.row());
    // Tint and lines use the full cell rectangle, so they run across the columns without gaps;
    // only the text is inset further down. The line is drawn after the tint, which would otherwise
    // cover it.
    if (totals) {
      painter->fillRect(option.rect, Theme::selectionFill(palette));
      painter->fillRect(QRect(option.rect.topLeft(), QSize(option.rect.width(), 1)), Theme::mutedText(palette));
    } else if (index.row() + 1 < m_model->rowCount()) {
      painter->fillRect(QRect(option.rect.left(), option.rect.bottom(), option.rect.width(), 1), Theme::divider(palette));
    }
    QStyleOptionViewItem padded(option);
    const int inset = padding(option.widget);
    padded.rect = option.rect.adjusted(inset, 0, -inset, 0);
    QStyledItemDelegate::paint(painter, padded, index);
  }

  QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override {
    // The inset is added on both sides, as in paint; without it, columns sized to their contents
    // would cut their texts.
    return QStyledItemDelegate::sizeHint(option, index) + QSize(2 * padding(option.widget), 0);
  }

private:
  // The item's own text margin counted in, so cells line up with their headings.
  static int padding(const QWidget *widget) {
    const QStyle *style = widget ? widget->style() : QApplication::style();
    // The style already puts its focus margin plus 1 beside the text. If cellPadding were 16 and
    // that margin 2, the inset would be 13, and the text would start at 13 + 3 = 16.
    return ThemeStyle::cellPadding - style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) - 1;
  }

  const ReportTableModel *m_model;
};

} // namespace

ReportView::ReportView(ShellContext &context, const ReportDefinition &report, QWidget *parent)
    : QWidget(parent), m_context(context), m_report(report), m_topBar(new PageTopBar(this)),
      m_print(new QToolButton(this)), m_export(new QToolButton(this)), m_description(new QLabel(this)),
      m_card(new QFrame(this)), m_table(new FittedTable(m_card)), m_empty(new QLabel(this)),
      m_model(new ReportTableModel(this)) {
  setObjectName(QStringLiteral("reportView"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  m_print->setObjectName(QStringLiteral("printReport"));
  m_export->setObjectName(QStringLiteral("exportReport"));
  for (QToolButton *button : {m_print, m_export}) {
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    m_topBar->addTrailing(button);
  }
  m_description->setObjectName(QStringLiteral("reportDescription"));
  m_description->setWordWrap(true);
  m_description->setTextFormat(Qt::PlainText);

  m_card->setObjectName(QStringLiteral("reportCard"));
  // Maximum lets the card shrink but not grow beyond its size hint, which follows the one
  // FittedTable computes.
  m_card->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  auto *cardLayout = new QVBoxLayout(m_card);
  cardLayout->setContentsMargins(1, 1, 1, 1);
  cardLayout->addWidget(m_table);

  m_table->setObjectName(QStringLiteral("reportTable"));
  m_table->setModel(m_model);
  m_table->setItemDelegate(new ReportCells(m_model, m_table));
  m_table->setFrameShape(QFrame::NoFrame);
  m_table->setShowGrid(false);
  m_table->setSelectionMode(QAbstractItemView::NoSelection);
  // The table takes focus by Tab but not by a click.
  m_table->setFocusPolicy(Qt::TabFocus);
  m_table->setSortingEnabled(false);
  m_table->setWordWrap(false);
  m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_table->verticalHeader()->hide();
  // A fixed row height lets thousands of rows scroll without measuring each one.
  m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_table->verticalHeader()->setDefaultSectionSize(dataRowHeight);
  m_table->horizontalHeader()->setFixedHeight(headingHeight);
  m_table->horizontalHeader()->setSectionsClickable(false);
  m_table->horizontalHeader()->setHighlightSections(false);
  // Columns as wide as their contents; what the page has beyond them stays empty.
  m_table->horizontalHeader()->setStretchLastSection(false);
  // Column widths come from the first rows only, so a long report opens at once.
  m_table->horizontalHeader()->setResizeContentsPrecision(200);

  m_empty->setObjectName(QStringLiteral("reportEmpty"));
  m_empty->setTextFormat(Qt::PlainText);
  m_empty->setContentsMargins(8, 8, 8, 8);
  m_empty->setAlignment(Qt::AlignLeading | Qt::AlignTop);

  auto *content = new QVBoxLayout;
  content->setContentsMargins(16, 16, 16, 16);
  content->setSpacing(12);
  content->addWidget(m_description);
  content->addWidget(m_card, 0, Qt::AlignLeading | Qt::AlignTop);
  content->addWidget(m_empty);
  // Takes the height left over, so a short report stays at the top.
  content->addStretch(1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_topBar);
  layout->addLayout(content, 1);

  connect(m_topBar, &PageTopBar::backRequested, this, [this] { m_context.closePage(this); });
  connect(m_print, &QToolButton::clicked, this, &ReportView::print);
  connect(m_export, &QToolButton::clicked, this, &ReportView::exportCsv);
  if (!report.rowTable.empty()) m_rowTable = context.store().product().findTable(report.rowTable);
  // The delegate exists exactly when there are actions, and rebuild sets it only on action
  // columns, so it is not null there.
  if (m_rowTable && !m_rowTable->actions.empty()) {
    m_actionCells = new ActionCellDelegate(this);
    // Lets the cell under the pointer be followed without a button held, for the hover look of the
    // action buttons.
    m_table->setMouseTracking(true);
    m_table->installEventFilter(this);
    connect(m_table, &QTableView::clicked, this, [this](const QModelIndex &index) { useRowAction(index.row(), index.column()); });
  }
  connect(&context.store(), &RecordStore::changed, this, [this](const StoreChange &change) {
    // Cell texts are translated too, so a language change builds the report again.
    if (change.touchesData() || change.language) rebuild();
  });
  restyle();
  // Ends in retranslate, which gives the labels and buttons their first texts.
  rebuild();
}

const ReportResult &ReportView::result() const { return m_model->result(); }

void ReportView::rebuild() {
  const RecordData &data = m_context.store().data();
  ReportResult built = m_report.build(data);
  QStringList actions;
  // Must come before the result is moved into the model, since it reads the rows and their ids.
  std::vector<std::vector<bool>> offered = offeredRowActions(built, &actions);
  m_model->setResult(std::move(built), moneyFormatOf(data), actions, std::move(offered));
  // Action columns start right after the report's own: with 4 headings the first is column 4.
  const int first = int(m_model->result().headings.size());
  for (int i = 0; i < actions.size(); ++i) m_table->setItemDelegateForColumn(first + i, m_actionCells);
  // Asks the model rather than the result, so a report with totals but no rows counts as empty as
  // well.
  const bool empty = m_model->rowCount() == 0;
  m_card->setVisible(!empty);
  m_empty->setVisible(empty);
  if (!empty) {
    m_table->resizeColumnsToContents();
    // The table's size hint depends on the column widths just set, and the layout has to be told
    // to ask for it again.
    m_table->updateGeometry();
  }
  retranslate();
}

std::vector<std::vector<bool>> ReportView::offeredRowActions(const ReportResult &built, QStringList *labels) const {
  std::vector<std::vector<bool>> offered;
  // No labels are added either, so the model gets no action columns.
  if (!m_rowTable || m_rowTable->actions.empty()) return offered;
  const RecordData &data = m_context.store().data();
  // Labels and flags follow the order of the table's actions; useRowAction relies on it when it
  // turns a column back into an action.
  for (const RecordAction &action : m_rowTable->actions) *labels << action.label;
  offered.reserve(built.rows.size());
  for (std::size_t row = 0; row < built.rows.size(); ++row) {
    // A row without an id, or whose record is not found, still gets its list of flags, all false,
    // so that offered[row] keeps matching the report's row.
    const Record *record = row < built.rowIds.size() ? data.findRecord(m_rowTable->key, built.rowIds[row]) : nullptr;
    std::vector<bool> flags;
    for (const RecordAction &action : m_rowTable->actions)
      flags.push_back(record && action.isVisible && action.isVisible(*record, data));
    offered.push_back(std::move(flags));
  }
  return offered;
}

void ReportView::useRowAction(int row, int column) {
  const int index = m_model->actionColumn(column);
  // Also ends here for clicks on the report's own columns, whose action index is -1. An offered
  // action means a record was found through this row's id, so the access to rowIds below stays in
  // range.
  if (!m_rowTable || index < 0 || !m_model->isOffered(row, index)) return;
  const ReportResult &built = m_model->result();
  const Record *record = m_context.store().data().findRecord(m_rowTable->key, built.rowIds[std::size_t(row)]);
  if (!record) return;
  const RecordAction &action = m_rowTable->actions[std::size_t(index)];
  // The id is kept instead of the record, because a menu may stay open while the store changes.
  // The record is looked up again when the choice is made, and nothing runs if it is gone.
  auto run = [this, &action, id = record->id](int choice) {
    if (const Record *now = m_context.store().data().findRecord(m_rowTable->key, id))
      startDetached(runRecordAction(m_context, action, *now, choice, this));
  };
  if (action.choices.isEmpty()) {
    // Stands for no choice, as the action has none to pick from.
    run(-1);
    return;
  }
  // visualRect is in the viewport's coordinates, so the menu is placed relative to the viewport
  // and not the table.
  popUnder(choicesMenu(action, this, run), m_table->viewport(), m_table->visualRect(m_model->index(row, column)));
}

bool ReportView::eventFilter(QObject *watched, QEvent *event) {
  // Enter or Space on an action's cell presses it, as on a button.
  if (watched == m_table && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    const QModelIndex current = m_table->currentIndex();
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space) && current.isValid() &&
        m_model->actionColumn(current.column()) >= 0) {
      // The key is consumed even if this row does not offer the action, so the table does not act
      // on it as well.
      useRowAction(current.row(), current.column());
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void ReportView::retranslate() {
  m_topBar->setTitle(translate(m_report.title));
  m_description->setText(translate(m_report.description));
  m_empty->setText(translate(QStringLiteral("Nothing to show yet.")));
  m_print->setToolTip(translate(QStringLiteral("Print or save PDF")));
  m_export->setToolTip(translate(QStringLiteral("Export CSV")));
  // Reads back the tooltip, so the tooltips have to be translated first.
  m_print->setAccessibleName(m_print->toolTip());
  m_export->setAccessibleName(m_export->toolTip());
  m_table->setAccessibleName(translate(m_report.title));
  // Headings are translated as the model is asked for them.
  m_model->headerDataChanged(Qt::Horizontal, 0, qMax(0, m_model->columnCount() - 1));
}

void ReportView::restyle() {
  m_print->setIcon(tintedIcon(QStringLiteral("printer"), palette()));
  m_export->setIcon(tintedIcon(QStringLiteral("download"), palette()));
  // Starts from the label's own palette, so only the text colour changes.
  QPalette muted = m_empty->palette();
  muted.setColor(QPalette::WindowText, Theme::mutedText(palette()));
  m_empty->setPalette(muted);
  // The selector names the card because the table inside is a QFrame too and would otherwise get a
  // border of its own.
  m_card->setStyleSheet(QStringLiteral("QFrame#reportCard { background: %1; border: 1px solid %2; border-radius: %3px; }")
                            .arg(palette().color(QPalette::Base).name(), Theme::divider(palette()).name())
                            .arg(cardRadius));
}

void ReportView::print() {
  const RecordData &data = m_context.store().data();
  const PrintDocument document = reportPrintDocument(m_report, result(), moneyFormatOf(data));
  // The letterhead is read before the task first waits, so the data need not outlive this call.
  startDetached(printDocument(data, document, m_context.printService()));
}

void ReportView::exportCsv() {
  // The file is made from the result before the task starts, so a later rebuild cannot change what
  // is saved. Action columns are left out, as they belong to the model and not to the result.
  startDetached(offerFile(reportCsv(m_report, result()), m_context.saveFileService()));
}

void ReportView::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) rebuild();
  // restyle sets the palette and style of child widgets only, so it does not bring this event back
  // to the page.
  if (event->type() == QEvent::PaletteChange) restyle();
  QWidget::changeEvent(event);
}

ReportView *openReport(ShellContext &context, const ReportDefinition &report) {
  auto *view = new ReportView(context, report);
  // The context that receives the page here is the one asked to close it when back is pressed in
  // the top bar.
  context.pushPage(view);
  return view;
}
