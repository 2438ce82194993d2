#pragma once
// The backup file: every setting, counter and record of the product in one JSON document, and
// restoring one, which replaces all data after keeping the data it replaces.

#include "record_data.h"
#include "schema.h"

#include <QByteArray>
#include <QDate>
#include <QString>

#include <qcoro/qcorotask.h>

class RecordStore;

// The largest backup the product can write (every table and the settings and counters at the
// document limit, with room for the names between them), so any backup it made can be restored.
qint64 maxBackupBytes(const ProductDefinition &product);
// Automatic backups kept in the data folder's "backups" folder.
constexpr int keptAutomaticBackups = 10;

// "kelvaro-<product id>-backup"
std::string backupFormat(const ProductDefinition &product);
// "<product id>-backup-<yyyy-MM-dd>.json"
QString backupFileName(const ProductDefinition &product, QDate date);

// The backup file's bytes: compact, members in a fixed order, tables in the product's order, each
// record in its stored text.
QByteArray backupBytes(const RecordData &data);

// The change that replaces every table, the settings and the counters with the backup's content.
// Throws UserError with one sentence for a file that is not a readable backup of this product.
RecordBatch readBackup(const ProductDefinition &product, const QByteArray &bytes);

// Keeps the current data as a new file in the "backups" folder, then replaces all data with the
// backup's as one change and keeps only the newest automatic backups. Returns the sentence to
// show. A refusal or a failed write changes nothing.
QCoro::Task<QString> restoreBackup(RecordStore &store, QByteArray bytes);

// Keeps the data as a new automatic backup in the "backups" folder of the data folder (an earlier
// copy of the very same data is reused; the newest ten are kept) and returns its full path, for a
// change about to replace records the user has not kept anywhere else. Throws UserError when the
// copy cannot be written.
QCoro::Task<QString> keepAutomaticBackup(const RecordData &current, QString dataFolder);
