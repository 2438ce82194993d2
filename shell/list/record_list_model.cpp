/*
 * Keeps the list rows equal to what a row source returns, and caches the texts each row shows. A
 * store reload resets the model; other changes go through update, which first removes rows no
 * longer wanted and then walks the wanted order, inserting and moving. Both passes work around a
 * gap in m_slots, and row numbers skip that gap, so views may read the model from any signal in
 * between. Such a handler must not start another update.
 */
#include "record_list_model.h"

#include "list_rows.h"
#include "record_store.h"
#include "translate.h"
#include "values.h"

#include <algorithm>
#include <unordered_set>

namespace {

using KeySet = std::unordered_set<RecordRowKey, RecordRowKeyHash>;

// Beyond this many moves in one update the rest of the list is replaced instead: a whole table
// reordered at once (a replaced table) would otherwise cost a search per row.
constexpr int moveLimit = 64;

} // namespace

RecordListModel::RecordListModel(RecordStore &store, RecordRowSource rows, QObject *parent)
    : QAbstractListModel(parent), m_store(store), m_rows(std::move(rows)) {
  // Filled before connecting, so the source is already called during construction and must be
  // ready by then.
  fill();
  connect(&store, &RecordStore::changed, this, &RecordListModel::storeChanged);
}

// Rows that stay keep their cached texts, since only the selection of records changed.
void RecordListModel::refresh() { update(false); }

void RecordListModel::retranslate() { update(true); }

std::vector<RecordRowKey> RecordListModel::wantedRows(KeySet &seen) const {
  std::vector<RecordRowKey> wanted;
  for (const Record *r : m_rows(m_store.data())) {
    RecordRowKey key{r->tableKey, r->id};
    // A record the source returns twice is kept at its first place only; the counting in
    // placeWanted relies on unique keys.
    if (seen.insert(key).second) wanted.push_back(std::move(key));
  }
  return wanted;
}

void RecordListModel::fill() {
  KeySet seen;
  m_slots.clear();
  for (RecordRowKey &key : wantedRows(seen)) m_slots.push_back(Row{std::move(key), std::nullopt});
  m_gapStart = m_gapEnd = m_slots.size();
}

void RecordListModel::storeChanged(const StoreChange &change) {
  if (change.reloaded) {
    beginResetModel();
    fill();
    endResetModel();
    return;
  }
  // References and computed columns read other tables, so any change of data may change any row.
  if (change.touchesData() || change.language) update(true);
}

void RecordListModel::update(bool textsChanged) {
  KeySet wantedSet;
  const std::vector<RecordRowKey> wanted = wantedRows(wantedSet);
  // Dropped before any row signal, so a view that reads during the update gets new texts.
  if (textsChanged)
    for (Row &row : m_slots) row.texts.reset();
  removeUnwanted(wantedSet);
  placeWanted(wanted);
  if (textsChanged && rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

void RecordListModel::removeUnwanted(const KeySet &wanted) {
  // The gap starts at the end and moves to the front: rows kept pass behind it, runs of rows that
  // go are left in it.
  m_gapStart = m_gapEnd = m_slots.size();
  while (m_gapStart > 0) {
    if (wanted.count(m_slots[m_gapStart - 1].key)) {
      --m_gapStart;
      --m_gapEnd;
      if (m_gapStart != m_gapEnd) m_slots[m_gapEnd] = std::move(m_slots[m_gapStart]);
      continue;
    }
    // Neighbouring unwanted rows are gathered into one removal. They stand before the gap, so slot
    // numbers are row numbers here.
    std::size_t first = m_gapStart - 1;
    while (first > 0 && !wanted.count(m_slots[first - 1].key)) --first;
    beginRemoveRows({}, int(first), int(m_gapStart) - 1);
    m_gapStart = first;
    endRemoveRows();
  }
}

void RecordListModel::placeWanted(const std::vector<RecordRowKey> &wanted) {
  // Every row left stands behind the gap and is wanted; the gap must hold the rows that come.
  const std::size_t kept = m_slots.size() - m_gapEnd;
  // Cannot go below zero: the rows kept are unique and all wanted.
  const std::size_t coming = wanted.size() - kept;
  // The gap is widened once, up front, so that later insertions shift nothing.
  if (m_gapEnd - m_gapStart < coming) {
    const std::size_t more = coming - (m_gapEnd - m_gapStart);
    m_slots.insert(m_slots.begin() + std::ptrdiff_t(m_gapEnd), more, Row{});
    m_gapEnd += more;
  }
  KeySet present;
  for (std::size_t i = m_gapEnd; i < m_slots.size(); ++i) present.insert(m_slots[i].key);

  int moves = 0;
  // Rows before the gap are final and number exactly i. With A C left and C X A wanted, C moves
  // from row 1 to row 0, X is inserted at row 1, and A is already in place.
  for (std::size_t i = 0; i < wanted.size(); ++i) {
    // Row i is the first one behind the gap when it is already in its place.
    if (m_gapEnd < m_slots.size() && m_slots[m_gapEnd].key == wanted[i]) {
      passGap();
      continue;
    }
    // New rows that follow each other are announced as one insertion.
    if (!present.count(wanted[i])) {
      std::size_t last = i;
      while (last + 1 < wanted.size() && !present.count(wanted[last + 1])) ++last;
      beginInsertRows({}, int(i), int(last));
      for (std::size_t k = i; k <= last; ++k) m_slots[m_gapStart++] = Row{wanted[k], std::nullopt};
      endInsertRows();
      i = last;
      continue;
    }
    // The 65th move replaces everything from row i on; views lose selection there, while earlier
    // rows keep theirs.
    if (++moves > moveLimit) {
      replaceFrom(wanted, i);
      return;
    }
    const auto behind = m_slots.begin() + std::ptrdiff_t(m_gapEnd);
    const auto found = std::find_if(behind + 1, m_slots.end(), [&](const Row &r) { return r.key == wanted[i]; });
    // The k-th row behind the gap has row number i + k. The rotation puts it first and keeps the
    // order of those it passes.
    beginMoveRows({}, int(i + std::size_t(found - behind)), int(i + std::size_t(found - behind)), {}, int(i));
    std::rotate(behind, found, found + 1);
    passGap();
    endMoveRows();
  }
  // Every kept row has passed the gap by now, so only unused slots are cut off.
  m_slots.resize(m_gapStart);
  m_gapEnd = m_gapStart;
}

void RecordListModel::passGap() {
  if (m_gapStart != m_gapEnd) m_slots[m_gapStart] = std::move(m_slots[m_gapEnd]);
  ++m_gapStart;
  ++m_gapEnd;
}

void RecordListModel::replaceFrom(const std::vector<RecordRowKey> &wanted, std::size_t first) {
  // The row to be moved is still behind the gap, so this range is not empty, and neither is the
  // one inserted below.
  beginRemoveRows({}, int(first), rowCount() - 1);
  m_slots.resize(m_gapStart);
  m_gapEnd = m_gapStart;
  endRemoveRows();
  beginInsertRows({}, int(first), int(wanted.size()) - 1);
  for (std::size_t k = first; k < wanted.size(); ++k) m_slots.push_back(Row{wanted[k], std::nullopt});
  m_gapStart = m_gapEnd = m_slots.size();
  endInsertRows();
}

int RecordListModel::rowCount(const QModelIndex &parent) const {
  return parent.isValid() ? 0 : int(m_slots.size() - (m_gapEnd - m_gapStart));
}

QModelIndex RecordListModel::indexOf(const RecordRowKey &key) const {
  // A linear search; there is no map from key to row.
  for (int row = 0, rows = rowCount(); row < rows; ++row)
    if (slot(row).key == key) return index(row);
  return {};
}

// The pointer refers into m_slots and holds only until the rows or their texts next change.
const RecordListModel::Texts *RecordListModel::texts(int row) const {
  std::optional<Texts> &cached = slot(row).texts;
  if (cached) return &*cached;
  const RecordData &data = m_store.data();
  const RecordRowKey &key = slot(row).key;
  const Record *record = data.findRecord(key.tableKey, key.id);
  const TableDefinition *table = m_store.product().findTable(key.tableKey);
  // Only between a change and this model's update; nothing to remember then.
  if (!record || !table) return nullptr;
  Texts t;
  t.title = recordTitle(data, record);
  const QStringList values = rowSubtitle(data, *table, *record);
  t.subtitle = joinIsolated(values, QStringLiteral(" \u00b7 "));
  QStringList described;
  if (const auto badge = recordBadge(data, *table, *record)) {
    t.badgeLabel = translate(badge->label);
    t.badgeColour = badge->colour;
    described << t.badgeLabel;
  }
  described << values;
  t.description = described.join(QStringLiteral(", "));
  t.icon = table->icon;
  cached = std::move(t);
  return &*cached;
}

QVariant RecordListModel::data(const QModelIndex &index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) return {};
  const RecordRowKey &key = slot(index.row()).key;
  if (role == RecordIdRole) return QString::fromStdString(key.id);
  if (role == TableKeyRole) return QString::fromStdString(key.tableKey);
  // Roles not served here are turned away first, so a view asking for a font or size does not
  // cause texts to be built.
  switch (role) {
  case Qt::DisplayRole:
  case Qt::AccessibleTextRole:
  case TitleRole:
  case SubtitleRole:
  case BadgeLabelRole:
  case BadgeColourRole:
  case IconRole:
  case Qt::AccessibleDescriptionRole: break;
  default: return {};
  }
  const Texts *t = texts(index.row());
  if (!t) return {};
  switch (role) {
  case SubtitleRole: return t->subtitle;
  case BadgeLabelRole: return t->badgeLabel;
  case BadgeColourRole: return t->badgeColour;
  case IconRole: return t->icon;
  case Qt::AccessibleDescriptionRole: return t->description;
  default: return t->title;
  }
}
