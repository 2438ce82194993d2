#pragma once
// Records as list rows: one row per record, keyed by table and id, following the store change by
// change with row inserts, removes and moves, so views keep their selection and place. The texts of
// a row are made when a view first asks for them, so only the rows shown cost anything.

#include "record_data.h"
#include "schema.h"

#include <QAbstractListModel>
#include <QColor>

#include <functional>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

class RecordStore;

// Which records, in which order: the list screen's search, a record's children, an alert's rows.
using RecordRowSource = std::function<std::vector<const Record *>(const RecordData &)>;

struct RecordRowKey {
  std::string tableKey;
  std::string id;
  bool operator==(const RecordRowKey &) const = default;
};

struct RecordRowKeyHash {
  std::size_t operator()(const RecordRowKey &key) const {
    return std::hash<std::string>()(key.id) * 31 + std::hash<std::string>()(key.tableKey);
  }
};

class RecordListModel : public QAbstractListModel {
  Q_OBJECT
public:
  enum Role {
    TitleRole = Qt::UserRole + 1, // also Qt::DisplayRole and Qt::AccessibleTextRole
    SubtitleRole,                 // the list values joined with " · ", each isolated; empty for none
    BadgeLabelRole,               // translated; empty when the record has no badge
    BadgeColourRole,              // QColor; invalid when no badge
    IconRole,                     // the table's icon name
    RecordIdRole,
    TableKeyRole,
  };

  RecordListModel(RecordStore &store, RecordRowSource rows, QObject *parent = nullptr);

  // The source's answer changed for another reason than a store change (a new search or filter).
  void refresh();
  // Every row's texts may have changed (the language did) while the rows stayed.
  void retranslate();

  int rowCount(const QModelIndex &parent = {}) const override;
  QVariant data(const QModelIndex &index, int role) const override;

  const RecordRowKey &key(int row) const { return slot(row).key; }
  // The row showing this record, or an invalid index.
  QModelIndex indexOf(const RecordRowKey &key) const;

private:
  struct Texts {
    QString title;
    QString subtitle;
    QString badgeLabel;
    QColor badgeColour;
    QString icon;
    QString description;
  };
  struct Row {
    RecordRowKey key;
    std::optional<Texts> texts; // made when first asked
  };

  void storeChanged(const StoreChange &change);
  // The source's rows, with no texts yet.
  void fill();
  std::vector<RecordRowKey> wantedRows(std::unordered_set<RecordRowKey, RecordRowKeyHash> &seen) const;
  // Brings the rows to the source's answer with row removes, inserts and moves, in time linear in
  // the rows however scattered the changes are (a search typed into a long list removes thousands
  // of runs of rows).
  void update(bool textsChanged);
  void removeUnwanted(const std::unordered_set<RecordRowKey, RecordRowKeyHash> &wanted);
  void placeWanted(const std::vector<RecordRowKey> &wanted);
  // The first row behind the gap moves in front of it.
  void passGap();
  void replaceFrom(const std::vector<RecordRowKey> &wanted, std::size_t first);
  const Texts *texts(int row) const;

  // Rows live in m_slots around a gap [m_gapStart, m_gapEnd) that an update moves through them, so
  // each removal or insertion touches only its own rows; outside an update the gap is empty.
  Row &slot(int row) const {
    const std::size_t r = std::size_t(row);
    return m_slots[r < m_gapStart ? r : r + (m_gapEnd - m_gapStart)];
  }

  RecordStore &m_store;
  RecordRowSource m_rows;
  mutable std::vector<Row> m_slots;
  std::size_t m_gapStart = 0;
  std::size_t m_gapEnd = 0;
};
