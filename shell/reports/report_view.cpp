/*
 * Builds a report from the store's current records and shows it as a table, or a short text when
 * it has no rows. The work goes through rebuild, which runs at construction, after data or
 * language changes in the store and on Qt's LanguageChange event: it gives the new result to the
 * model, picks the widget to show, sizes the columns and renews the texts. Printing and export
 * take the result held by the model instead of building again, so they match the table on screen.
 * Colours follow a separate path through restyle.
 */
#include "report_view.h"

#include "csv_export.h"
#include "icons.h"
#include "page_top_bar.h"
#include "print_job.h"
#include "record_store.h"
#include "report_printing.h"
#include "report_table_model.h"
#include "shell_context.h"
#include "task_runner.h"
#include "theme.h"
#include "translate.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int headingHeight = 42;
constexpr int rowHeight = 40;
constexpr int cellPadding = 12;

// The file is taken by value, so the coroutine keeps its name and bytes while it waits for the
// saving to finish. The service is a reference and has to outlive that wait.
QCoro::Task<void> offerFile(CsvFile file, SaveFileService &files) {
  const bool saved = co_await files.saveFile(file.fileName, file.bytes);
  Q_UNUSED(saved); // silent either way
}

} // namespace

ReportView::ReportView(ShellContext &context, const ReportDefinition &report, QWidget *parent)
    : QWidget(parent), m_context(context), m_report(report), m_topBar(new PageTopBar(this)),
      m_print(new QToolButton(this)), m_export(new QToolButton(this)), m_description(new QLabel(this)),
      m_body(new QStackedWidget(this)), m_table(new QTableView(m_body)), m_empty(new QLabel(m_body)),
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

  m_table->setObjectName(QStringLiteral("reportTable"));
  m_table->setModel(m_model);
  m_table->setSelectionMode(QAbstractItemView::NoSelection);
  m_table->setSortingEnabled(false);
  m_table->setWordWrap(false);
  m_table->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_table->verticalHeader()->hide();
  // A fixed row height lets thousands of rows scroll without measuring each one.
  m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  m_table->verticalHeader()->setDefaultSectionSize(rowHeight);
  m_table->horizontalHeader()->setFixedHeight(headingHeight);
  m_table->horizontalHeader()->setSectionsClickable(false);
  m_table->horizontalHeader()->setHighlightSections(false);
  // The last column takes the width left over, so a narrow report still fills the table.
  m_table->horizontalHeader()->setStretchLastSection(true);
  // Column widths come from the first rows only, so a long report opens at once.
  m_table->horizontalHeader()->setResizeContentsPrecision(200);

  m_empty->setObjectName(QStringLiteral("reportEmpty"));
  m_empty->setTextFormat(Qt::PlainText);
  m_empty->setContentsMargins(8, 8, 8, 8);
  m_empty->setAlignment(Qt::AlignLeading | Qt::AlignTop);
  m_body->addWidget(m_table);
  m_body->addWidget(m_empty);

  auto *content = new QVBoxLayout;
  content->setContentsMargins(16, 16, 16, 16);
  content->setSpacing(12);
  content->addWidget(m_description);
  content->addWidget(m_body, 1);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_topBar);
  layout->addLayout(content, 1);

  connect(m_topBar, &PageTopBar::backRequested, this, [this] { m_context.closePage(this); });
  connect(m_print, &QToolButton::clicked, this, &ReportView::print);
  connect(m_export, &QToolButton::clicked, this, &ReportView::exportCsv);
  connect(&context.store(), &RecordStore::changed, this, [this](const StoreChange &change) {
    // Cell texts are translated too, so a language change builds the report again.
    if (change.touchesData() || change.language) rebuild();
  });
  // The constructor sets neither icons nor texts itself; these two calls supply them, along with
  // the first result.
  restyle();
  rebuild();
}

const ReportResult &ReportView::result() const { return m_model->result(); }

void ReportView::rebuild() {
  // Read again at each build and not kept, so the report and its money format come from the same
  // current records.
  const RecordData &data = m_context.store().data();
  m_model->setResult(m_report.build(data), moneyFormatOf(data));
  // The model reports no rows for a result without data even if that result has totals, so the
  // empty text wins over a lone totals row.
  const bool empty = m_model->rowCount() == 0;
  // The cast gives both branches a common type, since pointers to QLabel and QTableView do not
  // convert to each other.
  m_body->setCurrentWidget(empty ? static_cast<QWidget *>(m_empty) : m_table);
  if (!empty) {
    // Sizing to the contents first also discards the padding of the build before. Without it the
    // loop below would widen the columns by another 24 each time; with it a column measured at 100
    // is always set to 124.
    m_table->resizeColumnsToContents();
    // Room between a column's widest text and the next column.
    for (int column = 0; column < m_model->columnCount(); ++column)
      m_table->setColumnWidth(column, m_table->columnWidth(column) + 2 * cellPadding);
  }
  retranslate();
}

void ReportView::retranslate() {
  m_topBar->setTitle(translate(m_report.title));
  m_description->setText(translate(m_report.description));
  m_empty->setText(translate(QStringLiteral("Nothing to show yet.")));
  m_print->setToolTip(translate(QStringLiteral("Print or save PDF")));
  m_export->setToolTip(translate(QStringLiteral("Export CSV")));
  // The buttons have no text, so a screen reader needs these names. They are copied from the tool
  // tips, which must be translated first.
  m_print->setAccessibleName(m_print->toolTip());
  m_export->setAccessibleName(m_export->toolTip());
  m_table->setAccessibleName(translate(m_report.title));
  // Headings are translated as the model is asked for them.
  m_model->headerDataChanged(Qt::Horizontal, 0, qMax(0, m_model->columnCount() - 1));
}

// The colours are worked out from the palette and then fixed in icons, a label palette and a style
// sheet, none of which follow a later palette by themselves. Hence the call on each PaletteChange.
void ReportView::restyle() {
  m_print->setIcon(tintedIcon(QStringLiteral("printer"), palette()));
  m_export->setIcon(tintedIcon(QStringLiteral("download"), palette()));
  QPalette muted = m_empty->palette();
  muted.setColor(QPalette::WindowText, Theme::mutedText(palette()));
  m_empty->setPalette(muted);
  m_table->setStyleSheet(QStringLiteral("QTableView { gridline-color: %1; }").arg(Theme::divider(palette()).name()));
}

void ReportView::print() {
  const RecordData &data = m_context.store().data();
  const PrintDocument document = reportPrintDocument(m_report, result(), moneyFormatOf(data));
  // The letterhead is read before the task first waits, so the data need not outlive this call.
  startDetached(printDocument(data, document, m_context.printService()));
}

void ReportView::exportCsv() {
  // The CSV is complete before the task starts, so a rebuild while the task waits does not alter
  // the file being saved.
  startDetached(offerFile(reportCsv(m_report, result()), m_context.saveFileService()));
}

void ReportView::changeEvent(QEvent *event) {
  // Besides the texts, the cells and column widths depend on the language, so retranslate alone
  // would not be enough.
  if (event->type() == QEvent::LanguageChange) rebuild();
  if (event->type() == QEvent::PaletteChange) restyle();
  QWidget::changeEvent(event);
}

ReportView *openReport(ShellContext &context, const ReportDefinition &report) {
  // Made without a parent and then handed to the context, which is also asked to close the page
  // when the user goes back.
  auto *view = new ReportView(context, report);
  context.pushPage(view);
  return view;
}
