#pragma once
// Which records name a given record through each reference field, kept change by change, so a
// delete finds what goes with a record, and what still uses it, without reading every record of
// the tables that may refer to it.

#include "record_data.h"

#include <string>
#include <unordered_map>
#include <vector>

struct FieldDefinition;

class ReferenceIndex {
public:
  explicit ReferenceIndex(const RecordData &data);

  // Follows one change just applied to the data; false when it cannot (a table was replaced, or
  // enough entries went stale that making it again is cheaper), and it must be made again.
  bool follow(const RecordData &data, const StoreChange &change);
  // Whether it describes the data as it is now.
  bool describes(const RecordData &data) const { return m_data == &data && m_revision == data.revision(); }

  // Positions, in stored order, of the records of the table whose value under the reference field
  // is the text id.
  std::vector<std::size_t> naming(const RecordData &data, const std::string &tableKey, const FieldDefinition &field,
                                  const std::string &id) const;

private:
  struct Field {
    std::string table;
    std::string key;
    // Referenced id -> ids of records that named it when last put. A record changed or removed since
    // may still be listed, or listed twice: every answer is checked against the record as it is now.
    std::unordered_map<std::string, std::vector<std::string>> byTarget;
  };
  void add(Field &field, const Record &record);

  std::vector<Field> m_fields;
  const RecordData *m_data = nullptr;
  quint64 m_revision = 0;
  std::size_t m_entries = 0;
  std::size_t m_stale = 0;
};
