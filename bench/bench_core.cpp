// Records core benchmark over a generated data folder (bench_generate):
//   - start-up load (RecordStore::load) against reading and parsing the same files with plain
//     nlohmann::json;
//   - saving one edited job card (saveRecord) against writing and flushing the same bytes alone
//     (temporary file, fsync, rename, fsync of the folder), with no serialising;
//   - a delete with children and the "Receive payment" action, each one change, against writing
//     and flushing each of the documents they change, one after another;
//   - a list search over all job cards (listRecords) for a registration and for a text found nowhere,
//     and the first one after a job card was saved.
//
//   bench_core <folder> [load|save|change|search ...]     (BENCH_REPEAT=n sets the repetitions)

#include "bench_common.h"
#include "bench_files.h"

#include "action_prompts.h"
#include "list_rows.h"
#include "record_store.h"
#include "run_task.h"
#include "workshop.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

using bench::readWhole;
using bench::Row;
using bench::writeDurably;
using bench::Samples;

namespace {

const char *const documentNames[] = {"settings.json", "counters.json", "jobs.json", "vehicles.json",
                                     "mechanics.json", "parts.json", "payments.json"};

// The jobs document as the store writes it: each record an object with "id" first, then its values.
Json jobsArray(const RecordData &data) {
  Json array = Json::array();
  for (const auto &r : data.allRecords("jobs")) {
    Json o = Json::object();
    o["id"] = r.id;
    for (auto it = r.values.begin(); it != r.values.end(); ++it) o[it.key()] = it.value();
    array.push_back(std::move(o));
  }
  return array;
}

std::unique_ptr<RecordStore> openStore(const QString &folder) {
  const ProductDefinition &product = workshopDefinition();
  return std::make_unique<RecordStore>(product,
                                       std::make_unique<DocumentStore>(QString::fromStdString(product.id), folder));
}

// A registration with a few job cards, so the search finds a handful of rows.
QString registrationWithVisits(const RecordData &data, std::size_t wanted) {
  std::map<std::string, std::size_t> visits;
  for (const auto &j : data.allRecords("jobs"))
    if (const Json *v = valueOf(j, "vehicle"); v && v->is_string()) ++visits[v->get<std::string>()];
  for (const auto &v : data.allRecords("vehicles")) {
    auto it = visits.find(v.id);
    if (it != visits.end() && it->second == wanted) return textValue(v, "reg");
  }
  return textValue(data.allRecords("vehicles").front(), "reg");
}

} // namespace

int main(int argc, char **argv) {
  QCoreApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_core <folder> [load|save|change|search ...]\n");
    return 2;
  }
  const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const std::string folderPath = folder.toStdString();
  std::set<std::string> parts;
  for (int i = 2; i < argc; ++i) parts.insert(argv[i]);
  auto wanted = [&](const char *p) { return parts.empty() || parts.count(p) > 0; };
  const int reps = bench::repetitionsFromEnv(11);
  std::vector<Row> rows;

  std::printf("bench_core: %s, %d repetitions\n", qPrintable(folder), reps);

  // Start-up load against a bare parse of the same files. Results are dropped outside the timing
  // on both sides.
  Samples parse, load;
  if (wanted("load")) {
    std::size_t bytes = 0;
    for (const char *name : documentNames) bytes += QFileInfo(folder + "/" + name + ".json").size();
    std::printf("  documents: %.2f MB in total\n", double(bytes) / 1e6);
    auto bareParse = [&] {
      std::vector<nlohmann::json> values;
      parse.time([&] {
        for (const char *name : documentNames) {
          const std::string text = readWhole(folderPath + "/" + name + ".json");
          values.push_back(nlohmann::json::parse(text));
        }
      });
    };
    auto storeLoad = [&] {
      auto store = openStore(folder);
      load.time([&] { runTask(store->load()); });
      if (store->data().allRecords("jobs").empty()) throw std::runtime_error("the folder holds no job cards");
    };
    // One untimed round warms the file cache and the allocator for both.
    {
      Samples p = parse, l = load;
      bareParse();
      storeLoad();
      parse = p;
      load = l;
    }
    for (int i = 0; i < reps; ++i) {
      if (i % 2) {
        bareParse();
        storeLoad();
      } else {
        storeLoad();
        bareParse();
      }
    }
    rows.push_back({"Start-up load (RecordStore::load)", load, "read + nlohmann::json::parse", &parse, 1.5, 0});
  }

  // Saving one edited job card against serialising and writing the same document.
  Samples save, serialiseWrite, serialiseOnly;
  if (wanted("save")) {
    auto store = openStore(folder);
    runTask(store->load());
    const auto &jobs = store->data().allRecords("jobs");
    const std::string jobId = jobs[jobs.size() / 2].id;
    const std::string baselineFolder = folderPath + "/baseline";
    QDir().mkpath(QString::fromStdString(baselineFolder));
    Json array = jobsArray(store->data());
    std::size_t documentBytes = 0;
    int edits = 0;
    auto storeSave = [&] {
      Record job = *store->data().findRecord("jobs", jobId);
      job.values["work"] = (edits++ % 2) ? "Front brake pads replaced, discs skimmed"
                                         : "Front brake pads replaced, discs skimmed and bled";
      save.time([&] { runTask(store->saveRecord(job)); });
    };
    // The bytes the store writes, made once: the baseline is the write and the flushes alone.
    std::string bytes;
    auto bareWrite = [&] {
      bytes = readWhole(folderPath + "/jobs.json.json");
      documentBytes = bytes.size();
      serialiseWrite.time([&] { writeDurably(baselineFolder, "jobs.json.json", bytes); });
    };
    storeSave();
    bareWrite();
    save = {};
    serialiseWrite = {};
    for (int i = 0; i < reps; ++i) {
      if (i % 2) {
        bareWrite();
        storeSave();
      } else {
        storeSave();
        bareWrite();
      }
    }
    for (int i = 0; i < reps; ++i) serialiseOnly.time([&] { (void)jsonText(array); });
    // The baseline must write the very document the store wrote.
    const std::string written = readWhole(folderPath + "/jobs.json.json");
    const bool same = written == jsonText(jobsArray(store->data()));
    std::printf("  jobs document: %.2f MB; baseline text identical to the store's file: %s\n",
                double(documentBytes) / 1e6, same ? "yes" : "NO");
    QDir(QString::fromStdString(baselineFolder)).removeRecursively();
    rows.push_back({"Save one job card (saveRecord)", save, "same bytes: temp write, fsync, rename, fsync folder",
                    &serialiseWrite, 1.5, 0});
    rows.push_back({"  of which: jsonText of the jobs array alone", serialiseOnly, "", nullptr, 0, 0});
  }

  // Changes that span documents, each written as one change (temporary files, journal, renames),
  // against writing the documents they change one by one with the plain sequence.
  Samples removal, removalAlone, action, actionAlone;
  if (wanted("change")) {
    auto store = openStore(folder);
    runTask(store->load());
    const RecordData &data = store->data();
    const std::string baselineFolder = folderPath + "/baseline";
    QDir().mkpath(QString::fromStdString(baselineFolder));
    auto writeAlone = [&](Samples &samples, const std::vector<std::string> &files) {
      std::vector<std::string> texts;
      for (const auto &f : files) texts.push_back(readWhole(folderPath + "/" + f));
      samples.time([&] {
        for (std::size_t i = 0; i < files.size(); ++i) writeDurably(baselineFolder, files[i], texts[i]);
      });
    };

    // A vehicle with job cards that have parts and payments; put back after each delete.
    std::map<std::string, int> childCount;
    for (const auto &p : data.allRecords("parts")) ++childCount[textValue(p, "job").toStdString()];
    for (const auto &p : data.allRecords("payments")) ++childCount[textValue(p, "job").toStdString()];
    std::string vehicleId;
    for (const auto &j : data.allRecords("jobs"))
      if (childCount[j.id] >= 2) {
        vehicleId = textValue(j, "vehicle").toStdString();
        break;
      }
    std::size_t removed = 0;
    for (int i = 0; i < reps; ++i) {
      const Record vehicle = *data.findRecord("vehicles", vehicleId);
      RecordBatch putBack;
      for (const auto &[table, id] : store->planDeletion(vehicle).records) putBack.put.push_back(*data.findRecord(table, id));
      removed = putBack.put.size();
      removal.time([&] { runTask(store->deleteRecord(vehicle)); });
      // The delete also keeps what went in Recently deleted, in the same change: its document is
      // one of those the baseline writes.
      writeAlone(removalAlone, {"vehicles.json.json", "jobs.json.json", "parts.json.json", "payments.json.json", "trash.json.json"});
      RecordStore::ChangeOptions asStored;
      asStored.local = false;
      runTask(store->applyChange(std::move(putBack), asStored));
    }

    // The first delete after loading also makes the index of references, which later changes keep.
    Samples firstPlan;
    for (int i = 0; i < reps; ++i) {
      auto fresh = openStore(folder);
      runTask(fresh->load());
      const Record vehicle = *fresh->data().findRecord("vehicles", vehicleId);
      firstPlan.time([&] { (void)fresh->planDeletion(vehicle); });
    }

    // "Receive payment" on a job card that owes something.
    struct Answer : ActionPrompts {
      QCoro::Task<std::optional<Json>> openForm(QString, std::vector<FieldDefinition>, Json initial, QString) override {
        co_return initial;
      }
      QCoro::Task<bool> confirm(QString, QString, QString) override { co_return true; }
    } answer;
    const RecordAction *receive = nullptr;
    for (const auto &a : store->product().tableByKey("jobs").actions)
      if (a.label == QLatin1String("Receive payment")) receive = &a;
    for (int i = 0; i < reps; ++i) {
      const Record *owing = nullptr;
      for (const auto &j : data.allRecords("jobs"))
        if (receive->isVisible(j, data)) {
          owing = &j;
          break;
        }
      ActionContext context{store.get(), *owing, &answer};
      action.time([&] { runTask(receive->run(std::move(context))); });
      writeAlone(actionAlone, {"payments.json.json"});
    }
    QDir(QString::fromStdString(baselineFolder)).removeRecursively();
    rows.push_back({"Delete a vehicle with " + std::to_string(removed - 1) + " records below it (one change, 4 tables and Recently deleted)",
                    removal, "the same 5 documents written one by one", &removalAlone, 1.0, 0});
    rows.push_back({"  first plan of a delete after loading (makes the index of references)", firstPlan, "", nullptr, 0, 0});
    rows.push_back({"Receive payment (one change)", action, "the payments document written alone", &actionAlone, 1.0, 0});
  }

  if (wanted("search")) {
    auto store = openStore(folder);
    runTask(store->load());
    const RecordData &data = store->data();
    const TableDefinition &jobsTable = store->product().tableByKey("jobs");
    const QString reg = registrationWithVisits(data, 3);
    const QString none = QStringLiteral("QXZ-0000");
    Samples few, nothing, all, afterChange;
    std::size_t fewCount = 0, noneCount = 0;
    for (int i = 0; i < reps; ++i) {
      few.time([&] { fewCount = listRecords(data, jobsTable, reg, {}).size(); });
      nothing.time([&] { noneCount = listRecords(data, jobsTable, none, {}).size(); });
      all.time([&] { (void)listRecords(data, jobsTable, {}, {}); });
    }
    // The first search after a job card was saved (not timed) codes the changed table afresh.
    const std::string jobId = data.allRecords("jobs")[data.allRecords("jobs").size() / 2].id;
    for (int i = 0; i < reps; ++i) {
      Record job = *data.findRecord("jobs", jobId);
      job.values["work"] = (i % 2) ? "Front brake pads replaced" : "Front brake pads replaced, discs skimmed";
      runTask(store->saveRecord(std::move(job)));
      afterChange.time([&] { (void)listRecords(data, jobsTable, none, {}); });
    }
    std::printf("  search \"%s\": %zu of %zu job cards; \"%s\": %zu\n", qPrintable(reg), fewCount,
                data.allRecords("jobs").size(), qPrintable(none), noneCount);
    rows.push_back({"List search, a registration (" + std::to_string(fewCount) + " rows)", few, "", nullptr, 0, 15});
    rows.push_back({"List search, no match", nothing, "", nullptr, 0, 15});
    rows.push_back({"List search, no match, right after a job card was saved", afterChange, "", nullptr, 0, 0});
    rows.push_back({"List without search (for reference)", all, "", nullptr, 0, 0});
  }

  bench::printTable(rows, reps);
  return 0;
}
