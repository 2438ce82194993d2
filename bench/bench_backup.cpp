// Backup and restore over a generated data folder (bench_generate), each against the plain work
// of writing the same bytes: the backup's JSON, already parsed, written out with jsonText and the
// durable write (temporary file, fsync, rename, fsync of the folder). A restore must also read
// what it writes, so it is measured against reading and parsing the file as well.
//   - backup: the backup file's bytes made from the loaded data and written durably;
//   - restore: the chosen file read, checked and applied as one change, which first keeps the
//     current data as an automatic backup and then rewrites every document.
//
//   bench_backup <folder>     (BENCH_REPEAT=n sets the repetitions)

#include "bench_common.h"
#include "bench_files.h"

#include "backup_file.h"
#include "open_file_service.h"
#include "record_store.h"
#include "run_task.h"
#include "workshop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using bench::Row;
using bench::Samples;

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_backup <folder>\n");
    return 2;
  }
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const int reps = bench::repetitionsFromEnv(7);
  std::printf("bench_backup: %s, %d repetitions\n", qPrintable(folder), reps);

  const ProductDefinition &product = workshopDefinition();
  RecordStore store(product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), folder));
  runTask(store.load());

  // Written beside the data, so both sides are measured on the same file system.
  const QString outFolder = QDir(folder).filePath(QStringLiteral("../bench-backup-out"));
  QDir().mkpath(outFolder);
  const std::string out = QDir(outFolder).absolutePath().toStdString();
  const QByteArray first = backupBytes(store.data());
  const Json parsed = Json::parse(first.constBegin(), first.constEnd());
  std::printf("  backup of %.1f MB\n", double(first.size()) / 1e6);
  const std::string backupPath = out + "/backup.json";
  bench::writeDurably(out, "backup.json", std::string_view(first.constData(), std::size_t(first.size())));

  Samples baseline, backup, restore, reading, plainRestore;
  for (int i = 0; i < reps; ++i) {
    baseline.time([&] { bench::writeDurably(out, "baseline.json", jsonText(parsed)); });
    backup.time([&] {
      const QByteArray bytes = backupBytes(store.data());
      bench::writeDurably(out, "backup.json", std::string_view(bytes.constData(), std::size_t(bytes.size())));
    });
    reading.time([&] { (void)readBackup(product, first); });
    plainRestore.time([&] {
      const std::string text = bench::readWhole(backupPath);
      const Json read = Json::parse(text);
      bench::writeDurably(out, "baseline.json", jsonText(read));
    });
    restore.time([&] {
      const QByteArray bytes = readChosenFileNow(ChosenFile{QString::fromStdString(backupPath), -1}, maxBackupBytes(product));
      runTask(restoreBackup(store, bytes));
    });
  }
  if (backupBytes(store.data()) != first) {
    std::fprintf(stderr, "the restored data differs from the backup\n");
    return 1;
  }
  QDir(outFolder).removeRecursively();

  std::vector<Row> rows;
  rows.push_back({"Save a backup of all data", backup, "jsonText and durable write of the same JSON", &baseline, 1.5, 0});
  // A restore must read and parse what it writes, so its target is against that whole work; the
  // ratio to the write alone is shown for reference.
  rows.push_back({"Restore it (automatic backup of the data replaced, then every document)", restore,
                  "jsonText and durable write of the same JSON", &baseline, 0, 0});
  rows.push_back({"Restore it, against reading it too", restore,
                  "read, nlohmann::json::parse, jsonText and durable write of the same JSON", &plainRestore, 1.2, 0});
  rows.push_back({"  of which: reading and checking the file into a change (readBackup)", reading, "", nullptr, 0, 0});
  bench::printTable(rows, reps);
  return 0;
}
