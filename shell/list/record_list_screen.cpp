/*
 * Builds the screen of one table: a toolbar above a stack that holds the record list and an empty
 * state. Typing in the search box or picking a filter option stores the value in m_search or
 * m_filter and refreshes the model, whose row source reads both back through listRecords. Rows
 * that come or go, and changes of the store, lead to showRowsOrEmptyState, which picks the page of
 * the stack. The constructor leaves the widgets without texts and most icons; retranslate and
 * paintIcons fill them in at its end and again when the language or palette changes.
 */
#include "record_list_screen.h"

#include "buttons.h"
#include "csv_export.h"
#include "empty_state.h"
#include "flow_layout.h"
#include "form_screen.h"
#include "icons.h"
#include "import_view.h"
#include "list_rows.h"
#include "record_list_model.h"
#include "record_list_view.h"
#include "record_detail_screen.h"
#include "record_store.h"
#include "shell_context.h"
#include "task_runner.h"
#include "theme.h"
#include "translate.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int searchWidth = 280;
constexpr int filterMinimumWidth = 200;
} // namespace

RecordListScreen::RecordListScreen(ShellContext &context, const TableDefinition &table, QWidget *parent)
    : QWidget(parent), m_context(context), m_table(table), m_filterField(filterField(table)),
      m_searchBox(new QLineEdit(this)), m_newButton(makeButton(ButtonKind::Filled, QString(), QStringLiteral("plus"), this)),
      m_moreButton(new QToolButton(this)) {
  setObjectName(QStringLiteral("recordList"));

  auto *toolbar = new QWidget(this);
  auto *flow = new FlowLayout(toolbar, 10, 10);
  flow->setContentsMargins(24, 16, 24, 12);
  flow->setCentredLines(true);

  m_searchBox->setObjectName(QStringLiteral("search"));
  m_searchBox->setFixedWidth(searchWidth);
  m_searchBox->setClearButtonEnabled(true);
  m_searchIcon = m_searchBox->addAction(QIcon(), QLineEdit::LeadingPosition);
  flow->addWidget(m_searchBox);
  // This uses m_model, which is made further down, so the constructor must not change the search
  // text before then.
  connect(m_searchBox, &QLineEdit::textChanged, this, [this](const QString &text) {
    m_search = text;
    m_model->refresh();
  });

  // Without a filter field m_filterBox stays null and m_filter empty, so later code has to test
  // the box before using it.
  if (m_filterField) {
    m_filterBox = new QComboBox(toolbar);
    m_filterBox->setObjectName(QStringLiteral("filter"));
    m_filterBox->setMinimumWidth(filterMinimumWidth);
    m_filterBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Entry 0 stands for all records and carries empty data; the options follow from entry 1 with
    // their untranslated value as data. The visible texts come from retranslate.
    m_filterBox->addItem(QString(), QString());
    for (const QString &option : m_filterField->options) m_filterBox->addItem(QString(), option);
    flow->addWidget(m_filterBox);
    // Connected after the entries are added: the first one added becomes current and emits this
    // signal, and m_model does not exist yet.
    connect(m_filterBox, &QComboBox::currentIndexChanged, this, [this](int index) {
      m_filter = m_filterBox->itemData(index).toString();
      m_model->refresh();
    });
  }

  m_newButton->setObjectName(QStringLiteral("newRecord"));
  flow->addWidget(m_newButton);
  connect(m_newButton, &QPushButton::clicked, this, &RecordListScreen::createRecord);

  m_moreButton->setObjectName(QStringLiteral("more"));
  m_moreButton->setAutoRaise(true);
  m_moreButton->setIconSize(QSize(20, 20));
  m_moreButton->setPopupMode(QToolButton::InstantPopup);
  // The dots already say there is a menu.
  m_moreButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  // A tool button takes focus only by Tab unless told otherwise; this lets a click focus it too.
  m_moreButton->setFocusPolicy(Qt::StrongFocus);
  auto *menu = new QMenu(m_moreButton);
  m_importAction = menu->addAction(QString());
  // m_context and m_table are references, so these pointers lead to the objects behind them, not
  // into the screen. Both objects must outlive the import.
  connect(m_importAction, &QAction::triggered, this, [this] { startDetached(importIntoTable(&m_context, &m_table)); });
  m_exportAction = menu->addAction(QString());
  connect(m_exportAction, &QAction::triggered, this, &RecordListScreen::exportCsv);
  m_moreButton->setMenu(menu);
  flow->addWidget(m_moreButton);

  const TableDefinition *shown = &m_table;
  // The source looks up m_search and m_filter each time it is called, so a changed value only
  // needs a refresh(), not a new source.
  m_model = new RecordListModel(
      context.store(),
      [this, shown](const RecordData &data) { return listRecords(data, *shown, m_search, m_filter); }, this);
  m_list = new RecordListView(this);
  m_list->setObjectName(QStringLiteral("records"));
  m_list->setModel(m_model);
  ShellContext *shell = &m_context;
  connect(m_list, &RecordListView::recordActivated, this,
          [shell](const RecordRowKey &key) { openRecordDetail(*shell, key.tableKey, key.id); });
  m_empty = new EmptyState(this);
  m_empty->setObjectName(QStringLiteral("emptyState"));
  m_empty->setIcon(m_table.icon);

  auto *content = new QWidget(this);
  m_content = new QStackedLayout(content);
  m_content->addWidget(m_list);
  m_content->addWidget(m_empty);

  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(toolbar);
  layout->addWidget(content, 1);

  // Each call places its second widget after its first, so the chain is built front to back.
  // Without a filter box it goes from the search straight to the New button.
  setTabOrder(m_searchBox, m_filterBox ? static_cast<QWidget *>(m_filterBox) : m_newButton);
  if (m_filterBox) setTabOrder(m_filterBox, m_newButton);
  setTabOrder(m_newButton, m_moreButton);
  setTabOrder(m_moreButton, m_list);

  auto *find = new QShortcut(QKeySequence::Find, this);
  connect(find, &QShortcut::activated, this, [this] {
    m_searchBox->setFocus(Qt::ShortcutFocusReason);
    // With the old search selected, typing replaces it.
    m_searchBox->selectAll();
  });
  auto *create = new QShortcut(QKeySequence::New, this);
  connect(create, &QShortcut::activated, this, &RecordListScreen::createRecord);

  // Row moves need no connection, as they cannot change whether there are rows.
  connect(m_model, &QAbstractItemModel::rowsInserted, this, &RecordListScreen::showRowsOrEmptyState);
  connect(m_model, &QAbstractItemModel::rowsRemoved, this, &RecordListScreen::showRowsOrEmptyState);
  connect(m_model, &QAbstractItemModel::modelReset, this, &RecordListScreen::showRowsOrEmptyState);
  // After the model's own connection, so the rows are already up to date here.
  connect(&context.store(), &RecordStore::changed, this, &RecordListScreen::storeChanged);

  paintIcons();
  // Has to come after the model, list and stack are made, because it ends in showRowsOrEmptyState,
  // which uses all three.
  retranslate();
}

bool RecordListScreen::showsEmptyState() const { return m_content->currentWidget() == m_empty; }

// Works through the box, so its signal updates m_filter and refreshes the model; choosing the
// entry already current does nothing. An unknown option gives -1 from findData, which becomes 0,
// the entry for all.
void RecordListScreen::setFilter(const QString &option) {
  if (!m_filterBox) return;
  const int index = option.isEmpty() ? 0 : m_filterBox->findData(option);
  m_filterBox->setCurrentIndex(std::max(index, 0));
}

void RecordListScreen::storeChanged(const StoreChange &change) {
  // retranslate ends by choosing the page itself, so this branch needs no second call.
  if (change.language) retranslate();
  // The table may have become empty (or stopped being) while no row came or went.
  else if (change.touchesData()) showRowsOrEmptyState();
}

void RecordListScreen::changeEvent(QEvent *event) {
  switch (event->type()) {
  case QEvent::LanguageChange:
    retranslate();
    m_model->retranslate();
    break;
  // The icons are tinted with palette colours when made, so they must be made again.
  case QEvent::PaletteChange: paintIcons(); break;
  default: break;
  }
  QWidget::changeEvent(event);
}

void RecordListScreen::retranslate() {
  const QString plural = labelInSentence(m_table.pluralLabel);
  const QString singular = labelInSentence(m_table.singularLabel);
  m_searchBox->setPlaceholderText(translate(QStringLiteral("Search {what}"), {{QStringLiteral("what"), plural}}));
  m_searchBox->setAccessibleName(m_searchBox->placeholderText());
  if (m_filterBox) {
    m_filterBox->setItemText(0, translate(QStringLiteral("All")));
    // Translates from the item data, not from the text on show, so a second language change still
    // starts from the untranslated option.
    for (int i = 1; i < m_filterBox->count(); ++i) m_filterBox->setItemText(i, translate(m_filterBox->itemData(i).toString()));
    m_filterBox->setAccessibleName(translate(m_filterField->label));
  }
  relabelButton(m_newButton, translate(QStringLiteral("New {what}"), {{QStringLiteral("what"), singular}}));
  m_moreButton->setToolTip(translate(QStringLiteral("More")));
  m_moreButton->setAccessibleName(m_moreButton->toolTip());
  m_importAction->setText(translate(QStringLiteral("Import from CSV or Excel")));
  m_exportAction->setText(translate(QStringLiteral("Export CSV")));
  m_list->setAccessibleName(translate(m_table.pluralLabel));
  // The empty state's texts are translated when they are set, so they have to be set again here.
  showRowsOrEmptyState();
}

void RecordListScreen::paintIcons() {
  const QPalette p = palette();
  m_searchIcon->setIcon(tintedIcon(QStringLiteral("search"), Theme::mutedText(p), Theme::mutedText(p)));
  m_moreButton->setIcon(tintedIcon(QStringLiteral("more"), p));
  m_importAction->setIcon(tintedIcon(QStringLiteral("upload"), p));
  m_exportAction->setIcon(tintedIcon(QStringLiteral("download"), p));
}

// Chooses between three outcomes. With rows, the list shows. With none, the whole table decides
// the text: 12 records of which the search finds none give "No matches", while a table with no
// records gives "No {what} yet", even with a search typed in.
void RecordListScreen::showRowsOrEmptyState() {
  if (m_model->rowCount() > 0) {
    m_content->setCurrentWidget(m_list);
    return;
  }
  if (m_context.store().data().allRecords(m_table.key).empty())
    m_empty->setTexts(translate(QStringLiteral("No {what} yet"), {{QStringLiteral("what"), labelInSentence(m_table.pluralLabel)}}),
                      translate(QStringLiteral("Add your first one with the New button.")));
  else
    m_empty->setTexts(translate(QStringLiteral("No matches")), translate(QStringLiteral("Try another search.")));
  m_content->setCurrentWidget(m_empty);
}

void RecordListScreen::createRecord() {
  Record fresh = m_context.store().newRecord(m_table);
  // The lambda captures nothing and takes the record as a parameter on purpose: parameters are
  // kept in the coroutine's own frame, while captures would go with the temporary lambda at the
  // end of this statement, with the editor perhaps still open. The context is passed by reference
  // and must outlive the task.
  startDetached([](ShellContext &context, Record record) -> QCoro::Task<void> {
    co_await openRecordEditor(context, std::move(record));
  }(m_context, std::move(fresh)));
}

// Neither m_search nor m_filter is handed over, so what the list is narrowed to does not reach the
// export.
void RecordListScreen::exportCsv() {
  // The export says nothing afterwards; the save service reports a failed write itself.
  startDetached(exportTable(m_context.store().data(), m_table, m_context.saveFileService()));
}

QWidget *makeRecordListScreen(ShellContext &context, const TableDefinition &table, QWidget *parent) {
  return new RecordListScreen(context, table, parent);
}
