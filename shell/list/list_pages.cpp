/*
 * Builds two kinds of page, each a top bar over content that fills the rest, and hands them to the
 * shell. Back goes through the shell's leavePage, so a page never closes itself. Texts are kept
 * untranslated and translated again on a language change, whether the store reports it or Qt sends
 * the event. The rows page also watches its model to switch between the rows and the empty text.
 */
#include "list_pages.h"

#include "labels.h"
#include "page_top_bar.h"
#include "record_list_screen.h"
#include "record_list_view.h"
#include "record_store.h"
#include "schema.h"
#include "shell_context.h"
#include "theme.h"
#include "translate.h"

#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace {

// The page lies over a section, so it paints its own background to keep that from showing through.
// Callers add their content below the bar with stretch 1, which leaves the bar at its own height.
QVBoxLayout *pageLayout(QWidget *page, PageTopBar *topBar) {
  page->setAutoFillBackground(true);
  page->setBackgroundRole(QPalette::Window);
  auto *layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(topBar);
  return layout;
}

} // namespace

// The page keeps a reference to the table and a pointer to the context, so both must outlive it.
RecordListPage::RecordListPage(ShellContext &context, const TableDefinition &table, const QString &filter, QWidget *parent)
    : QWidget(parent), m_table(table), m_topBar(new PageTopBar(this)), m_list(new RecordListScreen(context, table, this)) {
  setObjectName(QStringLiteral("recordListPage"));
  pageLayout(this, m_topBar)->addWidget(m_list, 1);
  m_topBar->setTitle(translate(table.pluralLabel));
  m_list->setFilter(filter);
  ShellContext *shell = &context;
  connect(m_topBar, &PageTopBar::backRequested, this, [this, shell] { shell->leavePage(this); });
  // Passing this as the receiver ends the connection with the page, which can close long before
  // the store goes.
  connect(&context.store(), &RecordStore::changed, this, [this](const StoreChange &change) {
    if (change.language) m_topBar->setTitle(translate(m_table.pluralLabel));
  });
}

void RecordListPage::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) m_topBar->setTitle(translate(m_table.pluralLabel));
  QWidget::changeEvent(event);
}

// The empty label starts without text; retranslate fills it, the title and the list's accessible
// name at the end of the constructor.
RecordRowsPage::RecordRowsPage(ShellContext &context, QString title, RecordRowSource rows, QString emptyText, QWidget *parent)
    : QWidget(parent), m_title(std::move(title)), m_emptyText(std::move(emptyText)), m_topBar(new PageTopBar(this)),
      m_rows(makeRecordRows(context, std::move(rows), this)), m_empty(makeMutedLabel(QString(), this)) {
  setObjectName(QStringLiteral("recordRowsPage"));
  m_rows->setObjectName(QStringLiteral("rows"));
  m_empty->setObjectName(QStringLiteral("rowsEmpty"));
  m_empty->setContentsMargins(8, 8, 8, 8);
  // AlignLeading follows the layout direction: left, or right in a right-to-left language.
  m_empty->setAlignment(Qt::AlignLeading | Qt::AlignTop);

  auto *content = new QWidget(this);
  m_content = new QStackedLayout(content);
  m_content->addWidget(m_rows);
  m_content->addWidget(m_empty);
  pageLayout(this, m_topBar)->addWidget(content, 1);

  ShellContext *shell = &context;
  connect(m_topBar, &PageTopBar::backRequested, this, [this, shell] { shell->leavePage(this); });
  QAbstractItemModel *model = m_rows->model();
  // Insertions, removals and resets can change whether there are rows, so each repeats the choice;
  // a mere change of a row's data cannot.
  connect(model, &QAbstractItemModel::rowsInserted, this, &RecordRowsPage::showRowsOrEmptyText);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &RecordRowsPage::showRowsOrEmptyText);
  connect(model, &QAbstractItemModel::modelReset, this, &RecordRowsPage::showRowsOrEmptyText);
  connect(&context.store(), &RecordStore::changed, this, [this](const StoreChange &change) {
    if (change.language) retranslate();
  });
  retranslate();
  // The model may already hold rows from before the connections were made, so the first choice is
  // made by hand.
  showRowsOrEmptyText();
}

void RecordRowsPage::retranslate() {
  m_topBar->setTitle(translate(m_title));
  m_rows->setAccessibleName(translate(m_title));
  m_empty->setText(translate(m_emptyText));
}

void RecordRowsPage::showRowsOrEmptyText() {
  // The cast gives both branches the common type QWidget *, which the conditional operator cannot
  // find by itself from two different widget classes.
  m_content->setCurrentWidget(m_rows->model()->rowCount() > 0 ? static_cast<QWidget *>(m_rows) : m_empty);
}

void RecordRowsPage::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

// The page is created without a parent because pushPage takes it.
void openRecordListPage(ShellContext &context, const TableDefinition &table, const QString &filter) {
  context.pushPage(new RecordListPage(context, table, filter));
}

void openRecordRowsPage(ShellContext &context, QString title, RecordRowSource rows, QString emptyText) {
  context.pushPage(new RecordRowsPage(context, std::move(title), std::move(rows), std::move(emptyText)));
}
