#pragma once
// What a record list shows: which records, in which order, and the text of each row. The list
// screen and the command line share it.

#include "record_data.h"
#include "schema.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The first choice field of the table, or none.
const FieldDefinition *filterField(const TableDefinition &table);

// Stored order (reversed when newest first), filtered by the filter field's exact value and by a
// lower-cased substring search over the title and every field's display text; a reference also
// matches on the title and fields of the record it names (a job card is found by its vehicle's
// owner, phone or model). Computed values are not searched.
std::vector<const Record *> listRecords(const RecordData &data, const TableDefinition &table,
                                        const QString &search, const QString &filter);

// Display texts of the list fields, then "Label: value" of the list computed columns; empty
// entries dropped.
QStringList rowSubtitle(const RecordData &data, const TableDefinition &table, const Record &record);

std::optional<StatusBadge> recordBadge(const RecordData &data, const TableDefinition &table,
                                       const Record &record);

// Child tables of a table and the children of a record in one of them, in the detail screen order.
std::vector<const TableDefinition *> childTables(const ProductDefinition &product,
                                                 const TableDefinition &table);
std::vector<const Record *> childRecords(const RecordData &data, const TableDefinition &childTable,
                                         const Record &parent);

// Tables whose records name a record of this table through a reference that is not their parent
// field (a job card names its mechanic), with that field: a record's page lists them too.
std::vector<std::pair<const TableDefinition *, const FieldDefinition *>> referringTables(const ProductDefinition &product,
                                                                                         const TableDefinition &table);
// The records of `table` whose `field` names `record`, in the order its list shows them.
std::vector<const Record *> referringRecords(const RecordData &data, const TableDefinition &table,
                                             const FieldDefinition &field, const Record &record);
