/*
 * Finds which records refer to a given record without scanning whole tables. Building lists each
 * record's id under the string its reference field holds; follow then adds the entries of later
 * changes, and naming checks the listed candidates against the current data. Old entries are left
 * in place, so a list may hold too many ids, but a change not passed to follow would leave its new
 * references out of the answers.
 */
#include "reference_index.h"

#include "schema.h"
#include "values.h"

#include <algorithm>

ReferenceIndex::ReferenceIndex(const RecordData &data) : m_data(&data), m_revision(data.revision()) {
  for (const auto &table : data.product->tables)
    for (const auto &f : table.fields)
      if (f.type == FieldType::Ref) m_fields.push_back(Field{table.key, f.key, {}});
  for (Field &field : m_fields) {
    std::size_t hint = 0;
    for (const Record &r : data.allRecords(field.table)) {
      const Json *v = valueOf(r, field.key, hint);
      if (!v || !v->is_string()) continue;
      field.byTarget[v->get_ref<const std::string &>()].push_back(r.id);
      ++m_entries;
    }
  }
}

void ReferenceIndex::add(Field &field, const Record &record) {
  const Json *v = valueOf(record, field.key);
  if (!v || !v->is_string()) return;
  std::vector<std::string> &ids = field.byTarget[v->get_ref<const std::string &>()];
  // A record edited again in place is listed once; any other repeat is harmless (answers are
  // checked and made unique), and looking through a long list on every change would not be.
  if (!ids.empty() && ids.back() == record.id) return;
  ids.push_back(record.id);
  ++m_entries;
}

bool ReferenceIndex::follow(const RecordData &data, const StoreChange &change) {
  // False means the index must not be used further: a return from inside the loop can leave some
  // tables' entries added while m_revision stays as it was.
  if (change.reloaded || m_data != &data) return false;
  for (const auto &[key, table] : change.tables) {
    if (table.replaced) return false;
    for (Field &field : m_fields) {
      if (field.table != key) continue;
      for (const auto *ids : {&table.added, &table.changed})
        for (const std::string &id : *ids)
          if (const Record *r = data.findRecord(key, id)) add(field, *r);
      // The old entries of these stay until the index is made again.
      m_stale += table.changed.size() + table.removed.size();
    }
  }
  m_revision = data.revision();
  // Small indexes tolerate 1023 stale entries, larger ones just under a quarter: with 10,000
  // entries this turns false at 2,500.
  return m_stale < 1024 || m_stale < m_entries / 4;
}

std::vector<std::size_t> ReferenceIndex::naming(const RecordData &data, const std::string &tableKey,
                                                const FieldDefinition &field, const std::string &id) const {
  std::vector<std::size_t> out;
  for (const Field &f : m_fields) {
    if (f.table != tableKey || f.key != field.key) continue;
    const auto found = f.byTarget.find(id);
    if (found == f.byTarget.end()) break;
    const auto stored = data.tables.find(tableKey);
    if (stored == data.tables.end()) break;
    for (const std::string &candidate : found->second) {
      const std::optional<std::size_t> at = stored->second.position(candidate);
      if (!at) continue;
      // A record changed from X to Y is still listed under X, so its present value decides.
      const Json *v = valueOf(stored->second.records()[*at], field.key);
      if (v && v->is_string() && v->get_ref<const std::string &>() == id) out.push_back(*at);
    }
    break;
  }
  // Puts the positions in table order and drops repeats, as a record moved away and back can be
  // listed twice.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}
