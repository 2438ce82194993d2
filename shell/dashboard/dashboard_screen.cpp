/*
 * Builds the dashboard from the product's definition and the store's records: a welcome block
 * while every table is empty, then the tiles, the chart and the alerts. rebuild() makes a whole
 * new body and swaps it into a scroll area that stays for the screen's lifetime, after data,
 * language or palette changes. Widgets inside the body therefore live only until the next rebuild
 * and are looked up afresh when asked for. Clicks on tiles and on an alert's "more" button go
 * through open(), which picks a report, a page of chosen rows or a table's list.
 */
#include "dashboard_screen.h"

#include "bar_chart.h"
#include "buttons.h"
#include "flow_layout.h"
#include "icons.h"
#include "labels.h"
#include "list_pages.h"
#include "page_scroll.h"
#include "record_list_view.h"
#include "record_store.h"
#include "report_view.h"
#include "shell_context.h"
#include "task_runner.h"
#include "theme.h"
#include "tile_grid.h"
#include "translate.h"

#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int pageMargin = 20;

// Stops at the first table with a record. A product without tables counts as empty too, so it gets
// the welcome block.
bool holdsNoRecords(const RecordStore &store) {
  for (const TableDefinition &table : store.product().tables)
    if (!store.data().allRecords(table.key).empty()) return false;
  return true;
}


// The button comes as a QPointer because writing the sample can trigger a rebuild that deletes it
// while this coroutine is suspended. Both parameters are taken by value, so they stay in the
// coroutine's frame after the click handler has returned.
QCoro::Task<void> loadSampleInto(RecordStore *store, QPointer<QPushButton> button) {
  // Disabled while the sample is written, so a second click cannot add it twice.
  if (button) button->setEnabled(false);
  // Holds a failure until the button is enabled again, so both outcomes restore it; the exception
  // then goes on to whoever runs the task.
  std::exception_ptr failure;
  try {
    co_await store->loadSampleData();
  } catch (...) {
    failure = std::current_exception();
  }
  // Null when a rebuild has replaced the welcome block in the meantime.
  if (button) button->setEnabled(true);
  if (failure) std::rethrow_exception(failure);
}

} // namespace

DashboardScreen::DashboardScreen(ShellContext &context, OpenSection openSection, QWidget *parent)
    : QWidget(parent), m_context(context), m_openSection(std::move(openSection)), m_scroll(new QScrollArea(this)) {
  setObjectName(QStringLiteral("dashboard"));
  preparePageScroll(m_scroll);
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_scroll);
  // Changes that touch neither data nor language leave the page as it is. With this screen as
  // context, the connection ends when the screen is destroyed.
  connect(&context.store(), &RecordStore::changed, this, [this](const StoreChange &change) {
    if (change.touchesData() || change.language) rebuild();
  });
  rebuild();
}

// Null when the product defines no tiles. The pointer must not be kept across a rebuild, which
// deletes the grid.
TileGrid *DashboardScreen::tileGrid() const {
  return m_scroll->widget() ? m_scroll->widget()->findChild<TileGrid *>() : nullptr;
}

BarChart *DashboardScreen::chart() const {
  return m_scroll->widget() ? m_scroll->widget()->findChild<BarChart *>() : nullptr;
}

void DashboardScreen::changeEvent(QEvent *event) {
  // The cards take their colours from the palette when made.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) rebuild();
  QWidget::changeEvent(event);
}

void DashboardScreen::rebuild() {
  // Building and swapping widgets can send events that lead back here through changeEvent(); such
  // a nested call returns at once instead of replacing the body halfway.
  if (m_rebuilding) return;
  m_rebuilding = true;
  const RecordStore &store = m_context.store();
  // Read before the swap, since the old body's scroll range goes with it.
  const int scrolled = m_scroll->verticalScrollBar()->value();

  // Made without a parent: setWidget() takes ownership at the end, and until then the scroll area
  // keeps the previous body.
  auto *body = new QWidget;
  body->setObjectName(QStringLiteral("dashboardBody"));
  auto *layout = new QVBoxLayout(body);
  layout->setContentsMargins(pageMargin, pageMargin, pageMargin, pageMargin);
  layout->setSpacing(0);
  if (holdsNoRecords(store)) {
    layout->addWidget(buildWelcome(body));
    layout->addSpacing(24);
  }
  const ProductDefinition &product = store.product();
  if (!product.dashboardTiles.empty()) {
    auto *grid = new TileGrid(body);
    grid->setObjectName(QStringLiteral("dashboardTiles"));
    const MoneyFormat money = store.moneyFormat();
    // By reference, because the click handlers keep the tile's address; a copy made by the loop
    // would be gone by the time of a click.
    for (const DashboardTile &tile : product.dashboardTiles) {
      auto *card = new DashboardTileCard(translate(tile.label), tile.value(store.data(), money), tile.colour,
                                         tile.opens.has_value(), grid);
      // The product outlives every page, so its tiles can be held by address.
      if (tile.opens) connect(card, &QAbstractButton::clicked, this, [this, t = &tile] { open(*t->opens, t->label); });
      grid->addTile(card);
    }
    layout->addWidget(grid);
  }
  if (product.dashboardChart) addChart(layout, body);
  for (std::size_t i = 0; i < product.dashboardAlerts.size(); ++i) addAlert(layout, body, i);
  // Takes up the spare height, so a short page stays at the top.
  layout->addStretch(1);

  m_scroll->setWidget(body); // deletes the previous body
  // The scroll bar clamps the value to its range, so a page that became shorter ends up at its new
  // bottom.
  m_scroll->verticalScrollBar()->setValue(scrolled);
  m_rebuilding = false;
}

QWidget *DashboardScreen::buildWelcome(QWidget *parent) {
  const ProductDefinition &product = m_context.store().product();
  auto *block = new QWidget(parent);
  block->setObjectName(QStringLiteral("welcome"));
  auto *layout = new QVBoxLayout(block);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  auto *icon = new QLabel(block);
  icon->setPixmap(iconPixmap(product.icon, Theme::mutedText(palette()), 64, devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  layout->addWidget(icon);
  // The product's name is a name, not a text to translate.
  auto *title = new QLabel(translate(QStringLiteral("Welcome to {name}"), {{QStringLiteral("name"), product.name}}), block);
  title->setObjectName(QStringLiteral("welcomeTitle"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(Theme::sizedFont(font(), 22, QFont::Bold));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  layout->addWidget(title);
  QLabel *tagline = makeMutedLabel(translate(product.tagline), block);
  tagline->setObjectName(QStringLiteral("welcomeTagline"));
  tagline->setAlignment(Qt::AlignCenter);
  layout->addWidget(tagline);
  layout->addSpacing(12);

  auto *buttons = new QWidget(block);
  auto *flow = new FlowLayout(buttons, 12, 12);
  flow->setCentredLines(true);
  flow->setContentsMargins(0, 0, 0, 0);
  QPushButton *start = makeButton(ButtonKind::Filled, translate(QStringLiteral("Start with my own records")),
                                  QStringLiteral("plus"), buttons);
  start->setObjectName(QStringLiteral("startOwnRecords"));
  const QString sparkle = QStringLiteral("sparkle");
  QPushButton *sample = makeButton(ButtonKind::Outlined, translate(QStringLiteral("Try with sample data")),
                                   hasIcon(sparkle) ? sparkle : QString(), buttons);
  sample->setObjectName(QStringLiteral("trySampleData"));
  flow->addWidget(start);
  flow->addWidget(sample);
  auto *centred = new QHBoxLayout;
  centred->addStretch(1);
  centred->addWidget(buttons);
  centred->addStretch(1);
  layout->addLayout(centred);

  // Leaves the dashboard only; the block stays while every table is empty.
  connect(start, &QPushButton::clicked, this, [this] { m_openSection(1); });
  // The raw pointer is used only during the button's own click, when it still exists; from there
  // on the QPointer follows it.
  connect(sample, &QPushButton::clicked, this, [this, sample] {
    startDetached(loadSampleInto(&m_context.store(), QPointer<QPushButton>(sample)));
  });
  return block;
}

void DashboardScreen::addChart(QVBoxLayout *layout, QWidget *parent) {
  const RecordStore &store = m_context.store();
  // Dereferenced without a check: call this only when the product has a chart, as rebuild() does.
  const DashboardChart &chart = *store.product().dashboardChart;
  if (!store.product().dashboardTiles.empty()) layout->addSpacing(20);
  auto *title = new QLabel(translate(chart.title), parent);
  title->setObjectName(QStringLiteral("dashboardChart:title"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(Theme::sizedFont(font(), 16, QFont::Bold));
  layout->addWidget(title);
  layout->addSpacing(8);
  QStringList series;
  for (const QString &label : chart.seriesLabels) series << translate(label);
  // An empty label stays empty instead of being translated, so the chart describes the newest
  // period by its dates.
  const QString latest = chart.latestPeriodLabel.isEmpty() ? QString() : translate(chart.latestPeriodLabel);
  // The figures are computed once, for today's date at this moment; they follow the store only
  // through the next rebuild.
  auto *view = new BarChart(title->text(), series, latest, chart.build(store.data(), today()), store.moneyFormat(), parent);
  view->setObjectName(QStringLiteral("dashboardChart"));
  layout->addWidget(view);
}

// The index names the widgets, as in "alert:0:title" and "alert:0:rows" for the first alert, and
// lets the "more" button find its alert again.
void DashboardScreen::addAlert(QVBoxLayout *layout, QWidget *parent, std::size_t index) {
  const DashboardAlert &alert = m_context.store().product().dashboardAlerts[index];
  const QString name = QStringLiteral("alert:") + QString::number(index);
  layout->addSpacing(20);
  auto *title = new QLabel(translate(alert.title), parent);
  title->setObjectName(name + QStringLiteral(":title"));
  title->setTextFormat(Qt::PlainText);
  title->setFont(Theme::sizedFont(font(), 16, QFont::Bold));
  layout->addWidget(title);
  layout->addSpacing(8);

  // Read here only to choose between the empty text and the card and to count the rows left over;
  // the list runs the query itself.
  const std::vector<const Record *> records = alert.rows(m_context.store().data());
  if (records.empty()) {
    QLabel *empty = makeMutedLabel(translate(alert.emptyText), parent);
    empty->setObjectName(name + QStringLiteral(":empty"));
    empty->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(empty);
    return;
  }
  auto *card = new QFrame(parent);
  card->setObjectName(QStringLiteral("alertCard"));
  const QPalette p = palette();
  // The selector names the card, because a bare QFrame rule would also draw this border around
  // labels and other frames inside it.
  card->setStyleSheet(QStringLiteral("QFrame#alertCard { background: %1; border: 1px solid %2; border-radius: 12px; }")
                          .arg(p.color(QPalette::Base).name(), Theme::divider(p).name()));
  auto *cardLayout = new QVBoxLayout(card);
  cardLayout->setContentsMargins(0, 4, 0, 4);
  cardLayout->setSpacing(0);
  // The alert's own rows, cut to the limit: the list follows the store between rebuilds too.
  RecordRowSource firstRows = [rows = alert.rows](const RecordData &data) {
    std::vector<const Record *> out = rows(data);
    if (out.size() > std::size_t(alertRowLimit)) out.resize(alertRowLimit);
    return out;
  };
  RecordListView *list = makeRecordRows(m_context, std::move(firstRows), card);
  list->setObjectName(name + QStringLiteral(":rows"));
  list->setAccessibleName(title->text());
  list->setFitsContents(true);
  list->setFrameShape(QFrame::NoFrame);
  cardLayout->addWidget(list);
  // With a limit of 5, say, 8 matching rows would show 5 and "and 3 more", while exactly 5 would
  // show no button. The test also keeps the unsigned subtraction below from wrapping.
  if (records.size() > std::size_t(alertRowLimit)) {
    QPushButton *more = makeButton(ButtonKind::Text,
                                   translate(QStringLiteral("and {n} more"),
                                             {{QStringLiteral("n"), QString::number(records.size() - alertRowLimit)}}),
                                   QString(), card);
    more->setObjectName(name + QStringLiteral(":more"));
    connect(more, &QPushButton::clicked, this, [this, index] {
      const DashboardAlert &shown = m_context.store().product().dashboardAlerts[index];
      // An alert without a target of its own opens its full row source, not the shortened one used
      // in the card.
      open(shown.opens ? *shown.opens : DashboardTarget::exactly(shown.rows, shown.emptyText), shown.title);
    });
    auto *moreRow = new QHBoxLayout;
    moreRow->setContentsMargins(8, 4, 8, 4);
    moreRow->addWidget(more, 0, Qt::AlignLeading);
    moreRow->addStretch(1);
    cardLayout->addLayout(moreRow);
  }
  layout->addWidget(card);
}

// A report wins over chosen rows, and those over a table; the title is used only for the page of
// chosen rows.
void DashboardScreen::open(const DashboardTarget &target, const QString &title) {
  const ProductDefinition &product = m_context.store().product();
  if (!target.report.isEmpty()) {
    const auto report = std::find_if(product.reports.begin(), product.reports.end(),
                                     [&](const ReportDefinition &r) { return r.title == target.report; });
    // A report title the product lacks opens nothing; it does not fall through to the other
    // targets.
    if (report != product.reports.end()) openReport(m_context, *report);
  } else if (target.records) {
    openRecordRowsPage(m_context, title, target.records, target.emptyText);
  } else if (const TableDefinition *table = product.findTable(target.table)) {
    openRecordListPage(m_context, *table, target.filter);
  }
}
