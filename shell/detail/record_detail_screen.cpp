/*
 * Shows one record as a page: badge, values, buttons, then the lists of records that belong to it
 * or name it. The screen holds the record's id, not the record, and looks it up again at each
 * rebuild and click, so a deletion elsewhere is met as a null pointer. Data and language changes
 * lead to rebuild, which replaces the scrolled body and keeps the top bar. Editing, deleting,
 * actions and printing run as detached coroutines on copies, since the stored record or the page
 * may go while they wait. While the store deletes the record, m_busy holds off further work.
 */
#include "record_detail_screen.h"

#include "buttons.h"
#include "badge_chip.h"
#include "delete_refusal.h"
#include "empty_state.h"
#include "flow_layout.h"
#include "form_screen.h"
#include "icons.h"
#include "list_rows.h"
#include "page_scroll.h"
#include "page_top_bar.h"
#include "print_job.h"
#include "record_action_runner.h"
#include "record_list_view.h"
#include "record_store.h"
#include "shell_context.h"
#include "task_runner.h"
#include "theme.h"
#include "theme_style.h"
#include "translate.h"
#include "user_error.h"
#include "value_cell.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString dash = QStringLiteral("\u2014");

// A rounded area holding cells; the tinted one sets the computed values apart.
QFrame *card(QWidget *parent, bool tinted, const QString &name = QString()) {
  // The object name also goes into the style sheet's selector below, so a name passed in must be a
  // plain identifier, without the colon used in other names here.
  auto *frame = new QFrame(parent);
  frame->setObjectName(!name.isEmpty() ? name : tinted ? QStringLiteral("computedCard") : QStringLiteral("valuesCard"));
  const QPalette p = parent->palette();
  const QColor base = p.color(QPalette::Base);
  const QColor accent = p.color(QPalette::Highlight);
  // Mixes 92% of the base with 8% of the accent: a channel of 255 in the base and 0 in the accent
  // becomes about 235.
  const QColor fill = tinted ? QColor::fromRgbF(base.redF() * 0.92 + accent.redF() * 0.08,
                                                base.greenF() * 0.92 + accent.greenF() * 0.08,
                                                base.blueF() * 0.92 + accent.blueF() * 0.08)
                             : base;
  // Selecting by name keeps the border and background off the widgets inside; a rule for QFrame
  // alone would also match labels, which are frames too.
  frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; border-radius: 12px; }")
                           .arg(frame->objectName(), fill.name(), Theme::divider(p).name()));
  return frame;
}

struct DeleteQuestion {
  QString title, message, button;
};

// Kept out of the coroutine: g++ 12 cannot put QStringLiteral's array into a coroutine frame.
DeleteQuestion deleteQuestion(const RecordStore &store, const TableDefinition &table, const Record &record,
                              const DeletionPlan &plan) {
  const QString what = labelInSentence(table.singularLabel);
  const QString name = ::recordTitle(store.data(), &record);
  DeleteQuestion q;
  q.title = translate(QStringLiteral("Delete this {what}?"), {{QStringLiteral("what"), what}});
  // The records that go with this one are counted in the question only when the plan holds some
  // besides the record itself.
  q.message = plan.alsoRemoved() == 0
                  ? translate(QStringLiteral("{name} will be removed from this device."), {{QStringLiteral("name"), name}})
                  : translate(QStringLiteral("{name} will be removed from this device, with {records}."),
                              {{QStringLiteral("name"), name},
                               {QStringLiteral("records"), describeRecordCounts(store.product(), plan.countByTable)}});
  q.message += QLatin1Char('\n') + translate(QStringLiteral("You can put it back from Settings for 30 days."));
  q.button = QStringLiteral("Delete");
  return q;
}

} // namespace

RecordDetailScreen::RecordDetailScreen(ShellContext &context, std::string tableKey, std::string id, QWidget *parent)
    : QWidget(parent), m_context(context), m_table(context.store().product().tableByKey(tableKey)), m_id(std::move(id)),
      m_topBar(new PageTopBar(this)), m_edit(new QToolButton(this)), m_delete(new QToolButton(this)),
      m_scroll(new QScrollArea(this)) {
  setObjectName(QStringLiteral("recordDetail"));
  // A plain child widget lets what lies behind it show through, so the page fills its own
  // background.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);
  for (QToolButton *button : {m_edit, m_delete}) {
    button->setAutoRaise(true);
    button->setIconSize(QSize(20, 20));
    m_topBar->addTrailing(button);
  }
  m_edit->setObjectName(QStringLiteral("editRecord"));
  m_delete->setObjectName(QStringLiteral("deleteRecord"));
  preparePageScroll(m_scroll);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(m_topBar);
  layout->addWidget(m_scroll, 1);
  connect(m_topBar, &PageTopBar::backRequested, this, [this] { m_context.closePage(this); });
  connect(m_edit, &QToolButton::clicked, this, &RecordDetailScreen::edit);
  connect(m_delete, &QToolButton::clicked, this, &RecordDetailScreen::remove);
  // With this as the receiver, the connection ends when the screen is destroyed.
  connect(&context.store(), &RecordStore::changed, this, [this](const StoreChange &change) {
    if (change.touchesData() || change.language) rebuild();
  });
  // Comes last because rebuild uses the top bar, both buttons and the scroll area, and gives the
  // buttons their icons and tooltips.
  rebuild();
}

// Safe to call at any time after construction, also when the record is gone: the page then shows a
// "Deleted" notice and hides the edit and delete buttons.
void RecordDetailScreen::rebuild() {
  const RecordData &data = m_context.store().data();
  const Record *record = data.findRecord(m_table.key, m_id);
  m_edit->setToolTip(translate(QStringLiteral("Edit")));
  m_delete->setToolTip(translate(QStringLiteral("Delete")));
  m_edit->setAccessibleName(m_edit->toolTip());
  m_delete->setAccessibleName(m_delete->toolTip());
  m_edit->setIcon(tintedIcon(QStringLiteral("pencil"), palette()));
  m_delete->setIcon(tintedIcon(QStringLiteral("trash"), palette()));
  m_edit->setVisible(record != nullptr);
  m_delete->setVisible(record != nullptr);

  // The rebuilt body keeps the reader's place and the control they were on.
  const int scrolled = m_scroll->verticalScrollBar()->value();
  // The focused control is remembered by object name, since the widget itself goes with the old
  // body. A control outside the scroll area survives the rebuild and needs no restoring.
  const QWidget *focus = focusWidget();
  const QString focusName = focus && m_scroll->isAncestorOf(focus) ? focus->objectName() : QString();

  QWidget *body;
  if (record) {
    m_topBar->setTitle(translate(m_table.singularLabel) + QStringLiteral(" \u00b7 ") +
                       ::recordTitle(data, record));
    body = buildBody(*record);
  } else {
    m_topBar->setTitle(QString());
    auto *deleted = new EmptyState;
    deleted->setObjectName(QStringLiteral("deletedText"));
    deleted->setIcon(m_table.icon);
    deleted->setTexts(translate(QStringLiteral("Deleted")));
    body = deleted;
  }
  // Later, not now: the old body may hold the button whose click led here.
  if (QWidget *old = m_scroll->takeWidget()) {
    // takeWidget hands the old body back to the caller, so it must be deleted here. It is hidden
    // first because it lives on until the event loop runs again.
    old->hide();
    old->deleteLater();
  }
  m_scroll->setWidget(body);
  // The scroll bar clamps the value to its range, so a body that became shorter does not scroll
  // past its end.
  m_scroll->verticalScrollBar()->setValue(scrolled);
  if (!focusName.isEmpty())
    if (auto *again = body->findChild<QWidget *>(focusName)) again->setFocus(Qt::OtherFocusReason);
}

// Returns a body without a parent; rebuild hands it to the scroll area, which takes ownership.
// Reads the store once, so what it shows is fixed until the next rebuild, apart from the record
// lists, which ask for their rows themselves.
QWidget *RecordDetailScreen::buildBody(const Record &record) {
  const RecordData &data = m_context.store().data();
  const MoneyFormat money = moneyFormatOf(data);
  auto *body = new QWidget;
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  if (const auto badge = recordBadge(data, m_table, record)) {
    auto *chip = new BadgeChipWidget(body);
    chip->setObjectName(QStringLiteral("badge"));
    chip->setBadge(translate(badge->label), badge->colour);
    column->addWidget(chip, 0, Qt::AlignLeading);
  }

  QFrame *values = card(body, false);
  auto *cells = new FlowLayout(values, 16, 16);
  cells->setContentsMargins(16, 16, 16, 16);
  auto cell = [&](QWidget *card, FlowLayout *flow, const QString &label, QString value, std::optional<QColor> colour) {
    flow->addWidget(new ValueCell(label, value.isEmpty() ? dash : value, colour, card));
  };
  if (m_table.numberPrefix) cell(values, cells, translate(QStringLiteral("Number")), displayText(data, record, "number"), {});
  // Ordinary fields keep their cell when empty and show a dash, so the card's set of cells stays
  // the same from record to record.
  for (const auto &field : m_table.fields) cell(values, cells, translate(field.label), displayText(data, record, field.key), {});
  // Recorded fields, by contrast, are left out while they have no text.
  for (const auto &field : m_table.recordedFields)
    if (const QString text = displayText(data, record, field.key); !text.isEmpty())
      cell(values, cells, translate(field.label), text, {});
  column->addWidget(values);

  if (!m_table.computedColumns.empty()) {
    QFrame *computed = card(body, true);
    auto *computedCells = new FlowLayout(computed, 16, 16);
    computedCells->setContentsMargins(16, 16, 16, 16);
    for (const auto &c : m_table.computedColumns) {
      // A column without a compute function gives empty text, which the cell shows as a dash.
      const QString text = c.compute ? computedText(c.compute(record, data), c.isMoney, money) : QString();
      std::optional<QColor> colour;
      // The colour is not asked for when there is no text, so a dash keeps the normal colour.
      if (c.colour && !text.isEmpty()) colour = c.colour(record, data);
      cell(computed, computedCells, translate(c.label), text, colour);
    }
    column->addWidget(computed);
  }

  auto *buttonRow = new QWidget(body);
  auto *buttons = new FlowLayout(buttonRow, 10, 10);
  buttons->setCentredLines(true);
  // The click handlers capture the index and not the action; runAction looks the action up when it
  // is needed.
  for (std::size_t i = 0; i < m_table.actions.size(); ++i) {
    const RecordAction &action = m_table.actions[i];
    // An action that has no isVisible function is not shown at all.
    if (!action.isVisible || !action.isVisible(record, data)) continue;
    QPushButton *button = makeButton(ButtonKind::Tonal, translate(action.label), action.icon, buttonRow);
    // The name uses the untranslated label, so rebuild can find the button again and return the
    // focus to it even after the language has changed.
    button->setObjectName(QStringLiteral("action:") + action.label);
    // This is the state when the body was built; runAction tests m_busy again at the click.
    button->setEnabled(!m_busy);
    // A choice of -1 means that the action offers none; otherwise the index comes from the menu.
    if (action.choices.isEmpty())
      connect(button, &QPushButton::clicked, this, [this, i] { runAction(i, -1); });
    else
      connect(button, &QPushButton::clicked, this, [this, i, button] {
        // The menu is made afresh at each click and is a child of the button, so it goes too if a
        // rebuild deletes the button.
        popUnder(choicesMenu(m_table.actions[i], button, [this, i](int choice) { runAction(i, choice); }), button);
      });
    buttons->addWidget(button);
  }
  for (std::size_t i = 0; i < m_table.printTemplates.size(); ++i) {
    const PrintTemplate &printTemplate = m_table.printTemplates[i];
    QPushButton *button = makeButton(ButtonKind::Outlined, translate(printTemplate.label), QStringLiteral("printer"), buttonRow);
    button->setObjectName(QStringLiteral("print:") + printTemplate.label);
    button->setEnabled(!m_busy);
    connect(button, &QPushButton::clicked, this, [this, i] { print(i); });
    buttons->addWidget(button);
  }
  // A row without buttons stays out of the column, which would otherwise leave spacing around
  // nothing.
  if (buttons->count() > 0) column->addWidget(buttonRow);

  for (const TableDefinition *child : childTables(m_context.store().product(), m_table)) {
    column->addSpacing(4);
    auto *heading = new QHBoxLayout;
    auto *title = new QLabel(translate(child->pluralLabel), body);
    title->setFont(Theme::sizedFont(font(), 16, QFont::Bold));
    // As tall as the button beside it, or the place of one, so every list starts the same way below.
    title->setMinimumHeight(ThemeStyle::controlHeight);
    heading->addWidget(title, 1);
    // When one of the table's actions already adds to this child table, the plain "Add" button is
    // left out, so there are not two ways to do it side by side.
    const bool addedByAnAction = std::any_of(m_table.actions.begin(), m_table.actions.end(),
                                             [child](const RecordAction &a) { return a.addsTo == child->key; });
    if (!addedByAnAction) {
      QPushButton *add = makeButton(ButtonKind::Text,
                                    translate(QStringLiteral("Add {what}"),
                                              {{QStringLiteral("what"), labelInSentence(child->singularLabel)}}),
                                    QStringLiteral("plus"), body);
      add->setObjectName(QStringLiteral("add:") + QString::fromStdString(child->key));
      connect(add, &QPushButton::clicked, this, [this, child] { addChild(child); });
      heading->addWidget(add);
    }
    column->addLayout(heading);
    // Both dereferences rely on childTables returning only tables whose parentField is set and
    // names an existing field. The prefix keeps this list's name apart from that of a "referring:"
    // list of the same table.
    column->addWidget(childList(*child, *fieldByKey(*child, *child->parentField), QStringLiteral("children:"), body));
  }
  // Records that name this one without belonging to it: a mechanic's job cards.
  for (const auto &[table, field] : referringTables(m_context.store().product(), m_table)) {
    column->addSpacing(4);
    auto *title = new QLabel(translate(table->pluralLabel), body);
    title->setFont(Theme::sizedFont(font(), 16, QFont::Bold));
    title->setMinimumHeight(ThemeStyle::controlHeight);
    column->addWidget(title);
    column->addWidget(childList(*table, *field, QStringLiteral("referring:"), body));
  }
  column->addStretch(1);
  return body;
}

// Serves both kinds of list, as a child table and a table that merely refers to the record differ
// only in the field that names it. Returns a muted "None yet." label when no record matches, else
// a card around the rows.
QWidget *RecordDetailScreen::childList(const TableDefinition &child, const FieldDefinition &field, const QString &prefix,
                                       QWidget *parent) {
  const RecordData &data = m_context.store().data();
  const Record *record = data.findRecord(m_table.key, m_id);
  if (!record || referringRecords(data, child, field, *record).empty()) {
    auto *none = new QLabel(translate(QStringLiteral("None yet.")), parent);
    none->setObjectName(QStringLiteral("noneYet:") + QString::fromStdString(child.key));
    QPalette muted = none->palette();
    muted.setColor(QPalette::WindowText, Theme::mutedText(none->palette()));
    none->setPalette(muted);
    return none;
  }
  // The parent may be gone by the time the list asks again.
  RecordListView *list = makeRecordRows(
      m_context,
      [tableKey = m_table.key, id = m_id, table = &child, field = &field](const RecordData &current) {
        // The table key and id are captured by value, but the table and field by address, so the
        // product's definitions must outlive the list. If the record is gone the list becomes
        // empty.
        const Record *named = current.findRecord(tableKey, id);
        return named ? referringRecords(current, *table, *field, *named) : std::vector<const Record *>{};
      },
      parent);
  list->setObjectName(prefix + QString::fromStdString(child.key));
  list->setAccessibleName(translate(child.pluralLabel));
  list->setFitsContents(true);
  // In a rounded card like the values above; the margins keep the rows off its corners.
  QFrame *frame = card(parent, false, QStringLiteral("childCard"));
  auto *frameLayout = new QVBoxLayout(frame);
  frameLayout->setContentsMargins(0, 4, 0, 4);
  frameLayout->addWidget(list);
  return frame;
}

void RecordDetailScreen::edit() {
  const Record *record = m_context.store().data().findRecord(m_table.key, m_id);
  if (!record) return;
  // The editor works on a copy: the stored record changes only when it saves.
  startDetached([](ShellContext &context, Record copy) -> QCoro::Task<void> {
    // Context and record are parameters and not captures: a coroutine keeps its parameters in its
    // own frame, while captures would die with the temporary lambda as soon as it first waits.
    co_await openRecordEditor(context, std::move(copy));
  }(m_context, *record));
}

// Opens the editor on a new record that already names this one in its parent field, so the user
// need not choose the parent.
void RecordDetailScreen::addChild(const TableDefinition *childTable) {
  Json preset = Json::object();
  if (childTable->parentField) preset[*childTable->parentField] = m_id;
  Record child = m_context.store().newRecord(*childTable, preset);
  startDetached([](ShellContext &context, Record fresh) -> QCoro::Task<void> {
    co_await openRecordEditor(context, std::move(fresh));
  }(m_context, std::move(child)));
}

// The record is passed by value, so the coroutine does not depend on a pointer into the store
// while it waits.
void RecordDetailScreen::remove() {
  const Record *record = m_context.store().data().findRecord(m_table.key, m_id);
  if (!record || m_busy) return;
  startDetached(removeRecord(*record));
}

// Plans the deletion, asks, deletes, then closes the page. A refusal can come from the plan,
// before any question, or from the delete itself; both are told by tellDeleteRefusal.
QCoro::Task<void> RecordDetailScreen::removeRecord(Record record) {
  // The page can be closed during any wait, so self is tested before members are used again. The
  // local references to context and store stay usable without the screen.
  QPointer<RecordDetailScreen> self = this;
  ShellContext &context = m_context;
  RecordStore &store = context.store();
  DeletionPlan plan;
  std::exception_ptr refused;
  try {
    plan = store.planDeletion(record);
  } catch (const UserError &) {
    // co_await is not allowed inside a catch block, so the exception is kept and told after it.
    // Errors other than UserError are not caught here and leave the coroutine.
    refused = std::current_exception();
  }
  if (refused) {
    co_await tellDeleteRefusal(context, refused);
    co_return;
  }
  const DeleteQuestion question = deleteQuestion(store, m_table, record, plan);
  FormPrompts prompts(context);
  const bool confirmed = co_await prompts.confirm(question.title, question.message, question.button);
  // Nothing has been changed so far, so a refused question or a closed page can simply end here.
  if (!confirmed || !self) co_return;
  // From here until the delete ends, remove, runAction and print return at once.
  m_busy = true;
  std::exception_ptr failure;
  try {
    co_await store.deleteRecord(record);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // Reset before the refusal is told, so the page can be used again when the record stays.
  m_busy = false;
  if (failure) {
    co_await tellDeleteRefusal(context, failure);
    co_return;
  }
  context.closePage(this);
}

void RecordDetailScreen::runAction(std::size_t index, int choice) {
  const Record *record = m_context.store().data().findRecord(m_table.key, m_id);
  if (!record || m_busy) return;
  // The record is copied, and this becomes a QPointer, so a failure is not reported once the page
  // has gone.
  startDetached(runRecordAction(m_context, m_table.actions[index], *record, choice, this));
}

void RecordDetailScreen::print(std::size_t index) {
  const RecordData &data = m_context.store().data();
  const Record *record = data.findRecord(m_table.key, m_id);
  if (!record || m_busy) return;
  // The document is built before the coroutine starts, from the record as it is at the click. The
  // store's data is passed on by reference and must outlive the printing.
  PrintDocument document = m_table.printTemplates[index].build(*record, data);
  startDetached([](const RecordData &stored, PrintDocument printed, PrintService &service) -> QCoro::Task<void> {
    co_await printDocument(stored, printed, service);
  }(data, std::move(document), m_context.printService()));
}

void RecordDetailScreen::changeEvent(QEvent *event) {
  // Catches a language change that reaches the widget as an event; the store's changed signal is
  // the other way to a rebuild.
  if (event->type() == QEvent::LanguageChange) rebuild();
  // The icons are coloured from the palette when made, so a new palette needs new icons.
  if (event->type() == QEvent::PaletteChange) {
    m_edit->setIcon(tintedIcon(QStringLiteral("pencil"), palette()));
    m_delete->setIcon(tintedIcon(QStringLiteral("trash"), palette()));
  }
  QWidget::changeEvent(event);
}

// An id that is no longer in the store is accepted: the page opens with the "Deleted" notice.
void openRecordDetail(ShellContext &context, const std::string &tableKey, const std::string &id) {
  context.pushPage(new RecordDetailScreen(context, tableKey, id));
}
