// The whole import of 20,000 job cards from a CSV file, as "Import from CSV or Excel" does it:
// the file read into a sheet, the columns matched, every cell converted (vehicles and mechanics
// found by their titles), the rows numbered and written as one change, until the document is on
// disk. Each repetition starts from a fresh data folder holding only the 1,000 vehicles and 12
// mechanics the rows name, so every run adds the same records.
//
//   bench_import_jobs     (BENCH_REPEAT=n sets the repetitions)

#include "bench_common.h"

#include "import_file.h"
#include "record_store.h"
#include "run_task.h"
#include "table_import.h"
#include "workshop.h"

#include <QCoreApplication>
#include <QTemporaryDir>

using bench::Row;
using bench::Samples;

namespace {

constexpr int jobCount = 20000;
constexpr int vehicleCount = 1000;
constexpr int mechanicCount = 12;

QByteArray jobsCsv() {
  QByteArray csv = "Vehicle,Received on,Odometer,Customer complaint,Mechanic,Labour charges,Status,Promised delivery\r\n";
  for (int i = 0; i < jobCount; ++i) {
    const QDate day = QDate(2023, 1, 1).addDays(i % 1400);
    csv += "REG-" + QByteArray::number(i % vehicleCount) + ',' + day.toString(QStringLiteral("dd/MM/yyyy")).toLatin1() +
           ',' + QByteArray::number(20000 + i * 7) + ",\"Noise from the front, left side\",Mechanic " +
           QByteArray::number(i % mechanicCount) + ",\"1,500\",Handed over," +
           day.addDays(2).toString(QStringLiteral("yyyy-MM-dd")).toLatin1() + "\r\n";
  }
  return csv;
}

std::unique_ptr<RecordStore> garage(const QString &folder) {
  const ProductDefinition &product = workshopDefinition();
  auto store = std::make_unique<RecordStore>(product, std::make_unique<DocumentStore>(QString::fromStdString(product.id), folder));
  runTask(store->load());
  RecordBatch batch;
  for (int i = 0; i < vehicleCount; ++i)
    batch.put.push_back(Record{"vehicles", "v" + std::to_string(i),
                               Json{{"reg", "REG-" + std::to_string(i)}, {"owner", "Owner " + std::to_string(i)}}});
  for (int i = 0; i < mechanicCount; ++i)
    batch.put.push_back(Record{"mechanics", "m" + std::to_string(i), Json{{"name", "Mechanic " + std::to_string(i)}}});
  RecordStore::ChangeOptions asStored;
  asStored.local = false;
  runTask(store->applyChange(std::move(batch), asStored));
  return store;
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  const int reps = bench::repetitionsFromEnv(7);
  const QByteArray csv = jobsCsv();
  std::printf("bench_import_jobs: %d job cards, %.1f MB of CSV, %d repetitions\n", jobCount, double(csv.size()) / 1e6, reps);
  const TableDefinition &jobs = workshopDefinition().tableByKey("jobs");

  Samples whole;
  std::size_t added = 0;
  for (int i = 0; i < reps; ++i) {
    QTemporaryDir dir;
    auto store = garage(dir.path());
    whole.time([&] {
      const ImportSheet sheet = readImportFile(QStringLiteral("jobs.csv"), csv);
      ConvertedRows rows = convertRows(jobs, sheet, importLookups(store->data(), jobs));
      added = std::size_t(runTask(addImportedRows(*store, jobs, std::move(rows.values), rows.unconverted)));
    });
    if (added != std::size_t(jobCount) || store->data().allRecords("jobs").size() != std::size_t(jobCount)) {
      std::fprintf(stderr, "only %zu of %d job cards were imported\n", added, jobCount);
      return 1;
    }
  }
  bench::printTable({Row{"Import 20,000 job cards from CSV until written", whole, "", nullptr, 0, 0}}, reps);
  return 0;
}
