/*
 * Lists what the store reports as recently deleted and puts an entry back on request. The rows are
 * never patched: rebuild() throws them away and writes them anew from the store after a change to
 * the trash, a reload, a language change or "Show all". The page is expected to call chainAfter()
 * once, which builds the rows and links their buttons into the Tab order. While an entry is being
 * put back, m_working keeps the buttons disabled, including those of rows built in the meantime.
 */
#include "trash_section.h"

#include "buttons.h"
#include "labels.h"
#include "record_store.h"
#include "shell_context.h"
#include "task_runner.h"
#include "theme.h"
#include "translate.h"
#include "values.h"

#include <QDateTime>
#include <QEvent>
#include <QFontInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <map>

namespace {

// Enough to find what was just deleted; the rest on request.
constexpr int shownAtFirst = 10;

// "Vehicle, with 2 job cards and 1 payment · Deleted here on 03 Jan 2027 22:16".
QString details(const RecordStore &store, const TrashEntry &e) {
  // Counting starts at index 1 because the first record is the deleted one itself and the others
  // went with it. A vehicle followed by two job cards and a payment gives 2 and 1 here.
  std::map<std::string, int> below;
  for (std::size_t i = 1; i < e.records.size(); ++i) ++below[e.records[i].tableKey];
  const TableDefinition *table = store.product().findTable(e.table);
  // A table the product does not define is shown by its raw key, so the entry can still be listed.
  QString what = table ? translate(table->singularLabel) : QString::fromStdString(e.table);
  if (!below.empty())
    what = translate(QStringLiteral("{what}, with {records}"),
                     {{QStringLiteral("what"), what}, {QStringLiteral("records"), describeRecordCounts(store.product(), below)}});
  // The store keeps microseconds and Qt takes milliseconds: 1,500,000 becomes 1,500, which is 1.5
  // seconds after the epoch. The result is then shown in local time.
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(e.deletedMicros / 1000).toLocalTime();
  const QString how = e.how == TrashEntry::How::Sync ? translate(QStringLiteral("Deleted on another device"))
                                                     : translate(QStringLiteral("Deleted here"));
  return translate(QStringLiteral("{records} · {how} on {date}"),
                   {{QStringLiteral("records"), what},
                    {QStringLiteral("how"), how},
                    {QStringLiteral("date"), isolated(displayDate(when.date()) + QLatin1Char(' ') + QLocale().toString(when.time(), QLocale::ShortFormat))}});
}

QString isBack(const QString &title) {
  return translate(QStringLiteral("{name} is back."), {{QStringLiteral("name"), title}});
}

} // namespace

TrashSection::TrashSection(ShellContext &context, QWidget *parent) : QWidget(parent), m_context(context) {
  setObjectName(QStringLiteral("trashSection"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  m_heading = makeSectionHeading(this);
  m_intro = makeMutedLabel(QString(), this);
  m_empty = makeMutedLabel(QString(), this);
  m_rows = new QWidget(this);
  m_rowsLayout = new QVBoxLayout(m_rows);
  m_rowsLayout->setContentsMargins(0, 0, 0, 0);
  m_rowsLayout->setSpacing(10);
  m_showAll = makeButton(ButtonKind::Text, QString(), QString(), this);
  m_showAll->setObjectName(QStringLiteral("showAllDeleted"));
  layout->addWidget(m_heading);
  layout->addWidget(m_intro);
  layout->addSpacing(8);
  layout->addWidget(m_empty);
  layout->addWidget(m_rows);
  layout->addWidget(m_showAll, 0, Qt::AlignLeading);
  connect(m_showAll, &QPushButton::clicked, this, [this] {
    m_expanded = true;
    rebuild();
    // Focus goes to the first row that was hidden before. With 12 entries, indexes 0 to 9 were
    // already shown and index 10 gets the focus.
    if (!m_putBack.isEmpty() && m_putBack.size() > shownAtFirst) m_putBack[shownAtFirst]->setFocus(Qt::TabFocusReason);
  });
  connect(&context.store(), &RecordStore::changed, this, [this](const StoreChange &change) {
    // Other store changes leave the rows alone, which also keeps the focus and avoids needless
    // rebuilding.
    if (change.trash || change.reloaded) rebuild();
  });
  retranslate();
}

// Remembers the widget that the first "Put back" button follows, since each later rebuild has to
// link its new buttons from there again.
void TrashSection::chainAfter(QWidget *previous) {
  m_before = previous;
  m_chained = true;
  rebuild();
}

void TrashSection::changeEvent(QEvent *event) {
  if (event->type() == QEvent::LanguageChange) retranslate();
  QWidget::changeEvent(event);
}

void TrashSection::retranslate() {
  m_heading->setText(translate(QStringLiteral("Recently deleted")));
  m_intro->setText(translate(QStringLiteral("What was deleted in the last 30 days, on this device or another. Putting a record back brings back everything that went with it.")));
  m_empty->setText(translate(QStringLiteral("Nothing was deleted in the last 30 days.")));
  // The rows are written in the language too; the first build waits for the tab chain.
  if (m_chained) rebuild();
}

// Replaces the rows with the store's present entries and sets up the Tab order, the empty note and
// "Show all" to match.
void TrashSection::rebuild() {
  const RecordStore &store = m_context.store();
  const std::vector<TrashEntry> entries = store.recentlyDeleted();
  // Has to be read before the old rows go, since the focused button may be in one of them.
  const bool hadFocus = m_rows->isAncestorOf(focusWidget());
  while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
    // Deleted later because a row's button may still be handling the click that led here. The
    // layout item belongs to the caller after takeAt() and does not own the widget, so the two are
    // freed separately.
    if (QWidget *w = item->widget()) w->deleteLater();
    delete item;
  }
  m_putBack.clear();
  // With 14 entries this is 10 at first and 14 once expanded; m_expanded is never reset, so later
  // rebuilds show the full list too.
  const std::size_t shown = m_expanded ? entries.size() : std::min<std::size_t>(entries.size(), shownAtFirst);
  QWidget *previous = m_before;
  for (std::size_t i = 0; i < shown; ++i) {
    const TrashEntry &e = entries[i];
    auto *row = new QWidget(m_rows);
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = makeWrappedLabel(row);
    title->setText(QString::fromStdString(e.title));
    title->setFont(Theme::sizedFont(font(), QFontInfo(font()).pixelSize(), QFont::Bold));
    auto *line = makeMutedLabel(details(store, e), row);
    texts->addWidget(title);
    texts->addWidget(line);
    h->addLayout(texts, 1);
    auto *button = makeButton(ButtonKind::Outlined, translate(QStringLiteral("Put back")), QStringLiteral("restore"), row);
    button->setObjectName(QStringLiteral("putBack"));
    // The buttons all read "Put back"; the description tells a screen reader which record each one
    // belongs to.
    button->setAccessibleDescription(title->text() + QStringLiteral(", ") + line->text());
    // A rebuild can happen while a record is being put back, and its new buttons must not be
    // clickable before that ends.
    button->setEnabled(!m_working);
    // The id and title are copied into the handler, because the entries are local to this rebuild.
    connect(button, &QPushButton::clicked, this, [this, id = e.id, name = title->text()] { putBack(id, name); });
    h->addWidget(button, 0, Qt::AlignVCenter);
    m_rowsLayout->addWidget(row);
    m_putBack << button;
    // Links each button to the one before it, starting at the widget given to chainAfter().
    // Without one, the first button is left where Qt puts it.
    if (previous) QWidget::setTabOrder(previous, button);
    previous = button;
  }
  m_empty->setVisible(entries.empty());
  m_rows->setVisible(shown > 0);
  m_showAll->setVisible(shown < entries.size());
  relabelButton(m_showAll, translate(QStringLiteral("Show all {n}"), {{QStringLiteral("n"), QString::number(entries.size())}}));
  if (previous && m_showAll->isVisible()) QWidget::setTabOrder(previous, m_showAll);
  // The button that had the focus is gone, so the keyboard stays in the list by moving to its
  // first row.
  if (hadFocus && !m_putBack.isEmpty()) m_putBack.first()->setFocus(Qt::OtherFocusReason);
}

void TrashSection::putBack(const std::string &entryId, const QString &title) {
  if (m_working) return;
  startDetached(runPutBack(QPointer<TrashSection>(this), entryId, title));
}

// Keeps the context and window before waiting, because the section can be destroyed meanwhile. The
// user still gets the message then, as long as the window exists.
QCoro::Task<void> TrashSection::runPutBack(QPointer<TrashSection> self, std::string entryId, QString title) {
  ShellContext &context = self->m_context;
  QPointer<QWidget> window = context.window();
  self->m_working = true;
  for (QPushButton *b : self->m_putBack) b->setEnabled(false);
  QString sentence;
  try {
    const RecordStore::PutBack back = co_await context.store().putBack(entryId);
    sentence = isBack(title);
    // The store's remarks on what it put back follow the main sentence, each after a space.
    for (const QString &note : back.notes) sentence += QLatin1Char(' ') + note;
  } catch (...) {
    sentence = failureSentence(std::current_exception());
  }
  if (self) {
    self->m_working = false;
    // These may be other buttons than the ones disabled above: a rebuild during the wait replaces
    // the list with new, disabled ones.
    for (QPushButton *b : self->m_putBack) b->setEnabled(true);
  }
  if (window) context.showMessage(sentence);
}
