/*
 * Turns a delete into trash entries, prunes them by age, count and size, and converts the trash
 * document to and from JSON text. entriesFor has to run while the removed records are still in the
 * data, since it copies them and follows their parent fields there. Each entry carries its own
 * JSON in its text member: kept adds up those sizes and the function text only joins the strings,
 * so an entry changed later must have that member made again. read is the way back from a parsed
 * document and rebuilds it for each entry.
 */
#include "trash.h"

#include "schema.h"
#include "values.h"

#include <algorithm>
#include <map>
#include <set>

namespace Trash {
namespace {

std::string entryText(const TrashEntry &e) {
  std::string out = "{\"entry\":";
  appendJsonString(out, e.id);
  out += ",\"table\":";
  appendJsonString(out, e.table);
  out += ",\"title\":";
  appendJsonString(out, e.title);
  out += ",\"deleted\":" + std::to_string(e.deletedMicros);
  out += e.how == TrashEntry::How::Sync ? ",\"how\":\"sync\"" : ",\"how\":\"here\"";
  out += ",\"records\":[";
  // Each record repeats its table, because the records below the head can come from other tables.
  for (std::size_t i = 0; i < e.records.size(); ++i) {
    if (i) out.push_back(',');
    out += "{\"table\":";
    appendJsonString(out, e.records[i].tableKey);
    out += ",\"record\":" + recordText(e.records[i]) + "}";
  }
  out += "]}";
  return out;
}

// The pointer leads into the object and lasts only as long as it does; null stands for both a
// missing member and one that is not text.
const std::string *textField(const Json &object, const char *name) {
  auto it = object.find(name);
  return it != object.end() && it->is_string() ? &it->get_ref<const std::string &>() : nullptr;
}

} // namespace

std::vector<TrashEntry> entriesFor(const RecordData &data, const std::vector<std::pair<std::string, std::string>> &removed,
                                   TrashEntry::How how, qint64 nowMicros, const std::function<std::string()> &newId) {
  const ProductDefinition *product = data.product;
  std::set<std::pair<std::string, std::string>> going(removed.begin(), removed.end());
  // Each removed record's top: itself, or the top of its parent when the parent goes too.
  std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>> topOf;
  // Climbs from a record to the highest removed one above it. If a job and its part both go, the
  // part's top is the job; if only the part goes, it is its own top. topOf is filled on the way
  // back, so it cannot stop parents that name each other in a circle: the depth limit does.
  std::function<std::pair<std::string, std::string>(const std::pair<std::string, std::string> &, int)> top =
      [&](const std::pair<std::string, std::string> &key, int depth) -> std::pair<std::string, std::string> {
    if (auto known = topOf.find(key); known != topOf.end()) return known->second;
    std::pair<std::string, std::string> result = key;
    const TableDefinition *table = product ? product->findTable(key.first) : nullptr;
    const Record *record = data.findRecord(key.first, key.second);
    if (table && record && table->parentField && depth < 64) {
      if (const FieldDefinition *parent = fieldByKey(*table, *table->parentField)) {
        const Json *v = valueOf(*record, parent->key);
        if (v && v->is_string()) {
          const std::pair<std::string, std::string> up{parent->refTable, v->get<std::string>()};
          if (going.count(up)) result = top(up, depth + 1);
        }
      }
    }
    topOf[key] = result;
    return result;
  };
  std::vector<TrashEntry> entries;
  std::map<std::pair<std::string, std::string>, std::size_t> entryOf;
  for (const auto &key : removed) {
    if (!data.findRecord(key.first, key.second)) continue;
    const auto t = top(key, 0);
    if (!entryOf.count(t)) {
      // The head is copied in when its entry is made, even if a child came earlier in the list, so
      // it is always the first record.
      const Record *head = data.findRecord(t.first, t.second);
      if (!head) continue;
      TrashEntry e;
      e.id = newId();
      e.table = t.first;
      // Taken now because a title may come from a referenced record, which can still be looked up
      // at this point.
      e.title = recordTitle(data, head).toStdString();
      e.deletedMicros = nowMicros;
      e.how = how;
      e.records.push_back(*head);
      entryOf[t] = entries.size();
      entries.push_back(std::move(e));
    }
    if (key != t) entries[entryOf[t]].records.push_back(*data.findRecord(key.first, key.second));
  }
  // Only now does every entry hold all its records, so the text cannot be made earlier.
  for (TrashEntry &e : entries) e.text = entryText(e);
  return entries;
}

bool isRecent(const TrashEntry &entry, qint64 nowMicros) {
  // Widening keepDays first keeps the product, 2,592,000,000,000 microseconds for 30 days, out of
  // int range trouble. An entry exactly that old still counts as recent.
  return entry.deletedMicros >= nowMicros - qint64(keepDays) * 24 * 3600 * 1000000;
}

Entries kept(Entries entries, qint64 nowMicros, std::size_t maxBytes) {
  // Entries of one delete share a time; the stable sort leaves them in the order given.
  std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) { return a->deletedMicros > b->deletedMicros; });
  Entries out;
  // Two bytes for the brackets, then one per entry for its comma. Entries of 100 and 50 bytes
  // count as 154 while the joined text has 153, so the limit is never exceeded.
  std::size_t bytes = 2;
  for (auto &e : entries) {
    // Stopping is right here because of the sort: whatever follows is at least as old.
    if (!isRecent(*e, nowMicros) || out.size() >= maxEntries) break;
    // An entry too large for what is left is passed over, so one huge delete does not push out
    // every smaller one before it.
    if (bytes + e->text.size() + 1 > maxBytes) continue;
    bytes += e->text.size() + 1;
    out.push_back(std::move(e));
  }
  return out;
}

std::string text(const Entries &entries) {
  std::size_t bytes = 2;
  for (const auto &e : entries) bytes += e->text.size() + 1;
  std::string out;
  out.reserve(bytes);
  out.push_back('[');
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out.push_back(',');
    out += entries[i]->text;
  }
  out.push_back(']');
  return out;
}

// Appends to the list and stops at the first malformed item, so after false the list may already
// hold the entries before it.
bool read(const Json &document, std::vector<TrashEntry> *entries) {
  if (!document.is_array()) return false;
  for (const Json &item : document) {
    if (!item.is_object()) return false;
    TrashEntry e;
    const std::string *id = textField(item, "entry"), *table = textField(item, "table"), *title = textField(item, "title"),
                      *how = textField(item, "how");
    const auto deleted = item.find("deleted");
    const auto records = item.find("records");
    if (!id || !table || !title || !how || deleted == item.end() || !deleted->is_number_integer() ||
        records == item.end() || !records->is_array() || records->empty())
      return false;
    e.id = *id;
    e.table = *table;
    e.title = *title;
    e.deletedMicros = deleted->get<qint64>();
    // Any word other than "sync" reads as a delete made here.
    e.how = *how == "sync" ? TrashEntry::How::Sync : TrashEntry::How::Here;
    for (const Json &r : *records) {
      if (!r.is_object()) return false;
      const std::string *rt = textField(r, "table");
      const auto body = r.find("record");
      if (!rt || body == r.end() || !body->is_object()) return false;
      const std::string *rid = textField(*body, "id");
      if (!rid || rid->empty()) return false;
      Record record{*rt, *rid, *body};
      // The id lives in the record's own member, so it is taken out of the values.
      record.values.erase("id");
      e.records.push_back(std::move(record));
    }
    // Made again from what was read, so members of the entry that are not known here are dropped
    // at the next write.
    e.text = entryText(e);
    entries->push_back(std::move(e));
  }
  return true;
}

} // namespace Trash
