#pragma once
// Recently deleted: what each delete removed, a record with everything that went with it, kept
// in the data folder's trash document so it can be put back. It lands in the same change as the
// delete; it is neither synced nor part of a backup.

#include "json.h"
#include "record_data.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct TrashEntry {
  enum class How { Here, Sync };
  std::string id;
  std::string table; // of the record deleted
  std::string title; // its title when it went
  qint64 deletedMicros = 0;
  How how = How::Here;
  std::vector<Record> records; // the record first, then what went with it
  std::string text;            // the entry as stored
};

namespace Trash {
// Held shared: a change lists the entries that stay without copying their records.
using Entries = std::vector<std::shared_ptr<const TrashEntry>>;

constexpr int keepDays = 30;
constexpr std::size_t maxEntries = 500;

// One entry per removed record that is not below another removed one, holding it and every removed
// record below it (through each table's parent field). Removed records not stored are skipped.
std::vector<TrashEntry> entriesFor(const RecordData &data, const std::vector<std::pair<std::string, std::string>> &removed,
                                   TrashEntry::How how, qint64 nowMicros, const std::function<std::string()> &newId);

// Deleted within the last 30 days.
bool isRecent(const TrashEntry &entry, qint64 nowMicros);

// Newest first, within 30 days of now, at most 500 entries and maxBytes of text in all: the oldest
// go first.
Entries kept(Entries entries, qint64 nowMicros, std::size_t maxBytes);

std::string text(const Entries &entries);
// The entries of a trash document; false when it is not one (it is then kept aside as unreadable).
bool read(const Json &document, std::vector<TrashEntry> *entries);
} // namespace Trash
