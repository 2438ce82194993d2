#include "record_store.h"

#include "clock.h"
#include "task_runner.h"
#include "translate.h"
#include "sync_error.h"
#include "user_error.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

bool WriteTurns::Turn::await_ready() noexcept {
  if (turns->m_busy) return false;
  turns->m_busy = true;
  return true;
}

void WriteTurns::Turn::await_suspend(std::coroutine_handle<> waiting) { turns->m_waiting.push_back(waiting); }

void WriteTurns::release() {
  if (m_waiting.empty()) {
    m_busy = false;
    return;
  }
  // The turn passes straight to the next change; it resumes from the event loop, not from inside
  // the change that just ended.
  // Through an object that dies with the turns: a change still waiting when its store is destroyed
  // is never resumed into it.
  const std::coroutine_handle<> next = m_waiting.front();
  m_waiting.pop_front();
  QTimer::singleShot(0, &m_alive, [next] { next.resume(); });
}

namespace {

// Gives the turn back however the change ends.
struct TurnHolder {
  WriteTurns &turns;
  ~TurnHolder() { turns.release(); }
};

const char *const settingsKey = "_settings";
const char *const countersKey = "_counters";
const char *const trashKey = "_trash";

QString tableLabel(const ProductDefinition &product, const std::string &key) {
  if (key == settingsKey) return translate(QStringLiteral("The settings"));
  if (key == countersKey) return translate(QStringLiteral("The record numbers"));
  if (key == trashKey) return translate(QStringLiteral("Recently deleted"));
  if (auto t = product.findTable(key)) return translate(t->pluralLabel);
  return QString::fromStdString(key);
}

std::string countersText(const Counters &counters) {
  Json object = Json::object();
  for (const auto &[k, v] : counters) object[k] = v;
  return jsonText(object);
}

} // namespace

QString documentNameOf(const std::string &documentKey) {
  if (documentKey == countersKey) return QStringLiteral("counters.json");
  if (documentKey == settingsKey) return QStringLiteral("settings.json");
  if (documentKey == trashKey) return QStringLiteral("trash.json");
  return QString::fromStdString(documentKey) + QStringLiteral(".json");
}

RecordStore::RecordStore(const ProductDefinition &product, std::unique_ptr<DocumentStore> documents,
                         QObject *parent)
    : QObject(parent), m_product(product), m_documents(std::move(documents)), m_data(&product) {
  m_periodic.setInterval(600 * 1000);
  connect(&m_periodic, &QTimer::timeout, this, [this] { startDetached(syncNow()); });
  m_changeTimer.setSingleShot(true);
  m_changeTimer.setInterval(8 * 1000);
  connect(&m_changeTimer, &QTimer::timeout, this, [this] { startDetached(syncNow()); });
}

RecordStore::~RecordStore() = default;

namespace {
// What load found wrong inside a table document that otherwise reads: entries that are not
// records, and ids met twice (the later entry wins, so the earlier one would be lost on the next
// save).
struct TableReading {
  int notRecords = 0;
  int repeatedIds = 0;
};
} // namespace

static RecordData buildData(const ProductDefinition &product, std::optional<Json> settings,
                            std::optional<Json> counters, std::vector<std::optional<Json>> tableDocuments,
                            std::vector<std::vector<Json>> tableIds, std::vector<TableReading> *readings) {
  RecordData data(&product);
  if (settings && settings->is_object()) data.settings = std::move(*settings);
  if (counters && counters->is_object()) {
    // A counter that is not a number cannot be used; numbering then goes on after the highest
    // stored number.
    for (auto it = counters->begin(); it != counters->end(); ++it)
      if (const auto v = counterFromJson(it.value())) data.counters.emplace_hint(data.counters.end(), it.key(), *v);
  }
  if (readings) readings->assign(product.tables.size(), TableReading{});
  for (std::size_t i = 0; i < product.tables.size(); ++i) {
    const auto &key = product.tables[i].key;
    RecordTable &table = data.tableRecords(key);
    if (i >= tableDocuments.size() || !tableDocuments[i] || !tableDocuments[i]->is_array()) continue;
    Json &array = *tableDocuments[i];
    // Ids already taken out while parsing, by element; else each is taken out of its record here.
    std::vector<Json> *ids = i < tableIds.size() && tableIds[i].size() == array.size() ? &tableIds[i] : nullptr;
    table.reserve(array.size());
    for (std::size_t e = 0; e < array.size(); ++e) {
      Json &element = array[e];
      if (!element.is_object()) {
        if (readings) ++(*readings)[i].notRecords;
        continue;
      }
      Record record;
      record.tableKey = key;
      Json id;
      if (ids) {
        id = std::move((*ids)[e]);
      } else if (auto idIt = element.find("id"); idIt != element.end()) {
        id = std::move(*idIt);
        element.erase(idIt);
      }
      // An entry without a usable id becomes a record of its own, not one shared "null" record.
      const bool hasId = !isEmptyValue(&id);
      if (hasId) record.id = jsonAsText(id);
      record.values = std::move(element);
      if (!hasId) record.id = data.newRecordId(key);
      else if (readings && table.find(record.id)) ++(*readings)[i].repeatedIds;
      table.put(std::move(record));
    }
  }
  return data;
}

RecordData buildRecordData(const ProductDefinition &product, std::optional<Json> settings,
                           std::optional<Json> counters, std::vector<std::optional<Json>> tableDocuments) {
  return buildData(product, std::move(settings), std::move(counters), std::move(tableDocuments), {}, nullptr);
}

QCoro::Task<void> RecordStore::load() {
  m_loadNotices.clear();
  m_unsafe.clear();
  m_unreadTables.clear();
  m_documentBytes.clear();
  // A change cut short by a crash is finished (or undone) before anything is read.
  if (!m_documents->isReadOnly()) {
    try {
      m_documents->recover();
    } catch (const DocumentError &e) {
      m_loadNotices << e.message();
      m_documents->setReadOnly(translate(
          QStringLiteral("The data folder could not be brought back to a whole state after an interrupted save, so changes are refused; close Torquell and check the folder.")));
    }
  }

  // Settings, counters, every table, and Recently deleted last.
  std::vector<std::string> keys = {settingsKey, countersKey};
  for (const auto &table : m_product.tables) keys.push_back(table.key);
  keys.push_back(trashKey);
  const std::size_t trashAt = keys.size() - 1;
  const auto isTable = [trashAt](std::size_t i) { return i >= 2 && i < trashAt; };
  std::vector<QString> names;
  std::vector<bool> recordLists;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    names.push_back(documentNameOf(keys[i]));
    recordLists.push_back(isTable(i));
  }
  // All at once: another program may be changing them, and records must not be read from before
  // a change beside others from after it.
  std::vector<DocumentRead> reads = co_await m_documents->readDocuments(std::move(names), std::move(recordLists));

  // Documents that exist but do not hold what they should: their bytes must be kept before a
  // save replaces them.
  std::vector<QString> problems(keys.size());
  std::vector<TrashEntry> trash;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    DocumentRead &read = reads[i];
    // Recently deleted makes room by itself, so it is no table to warn about.
    if (read.status == DocumentRead::Status::Ok && i != trashAt) m_documentBytes[keys[i]] = read.bytes;
    if (read.status == DocumentRead::Status::Unreadable) {
      problems[i] = read.reason;
    } else if (read.status == DocumentRead::Status::Ok && i == trashAt) {
      if (!Trash::read(*read.json, &trash)) {
        trash.clear();
        problems[i] = translate(QStringLiteral("it does not hold deleted records"));
      }
      read.json.reset();
    } else if (read.status == DocumentRead::Status::Ok) {
      const bool table = isTable(i);
      if (table ? !read.json->is_array() : !read.json->is_object()) {
        problems[i] = table ? translate(QStringLiteral("it does not hold a list of records"))
                            : translate(QStringLiteral("it does not hold a set of named values"));
        read.json.reset();
      }
    }
  }

  std::vector<std::optional<Json>> tables;
  std::vector<std::vector<Json>> tableIds;
  for (std::size_t i = 2; i < trashAt; ++i) {
    tables.push_back(std::move(reads[i].json));
    tableIds.push_back(std::move(reads[i].ids));
  }
  std::vector<TableReading> readings;
  RecordData data = buildData(m_product, std::move(reads[0].json), std::move(reads[1].json), std::move(tables),
                              std::move(tableIds), &readings);
  // The documents' arrays were made on the parsing threads and are gone now; their room there
  // would otherwise stay with the program, since nothing made later on this thread can reuse it.
  releaseFreedMemory();

  for (std::size_t i = 0; i < keys.size(); ++i) {
    const bool whole = !problems[i].isEmpty();
    const TableReading reading = isTable(i) ? readings[i - 2] : TableReading{};
    if (!whole && reading.notRecords == 0 && reading.repeatedIds == 0) continue;
    if (isTable(i)) m_unreadTables.insert(keys[i]);
    const QString file = QFileInfo(m_documents->filePath(documentNameOf(keys[i]))).fileName();
    const QString what = tableLabel(m_product, keys[i]);
    QString sentence;
    if (whole && i == 0)
      sentence = translate(QStringLiteral("The settings could not be read from {file} ({reason}), so the defaults apply"),
                           {{QStringLiteral("file"), file}, {QStringLiteral("reason"), problems[i]}});
    else if (whole && i == 1)
      sentence = translate(QStringLiteral("The record numbers could not be read from {file} ({reason}); numbering goes on after the highest number stored"),
                           {{QStringLiteral("file"), file}, {QStringLiteral("reason"), problems[i]}});
    else if (whole && i == trashAt)
      sentence = translate(QStringLiteral("Recently deleted records could not be read from {file} ({reason}), so that list starts empty"),
                           {{QStringLiteral("file"), file}, {QStringLiteral("reason"), problems[i]}});
    else if (whole)
      sentence = translate(QStringLiteral("{table} could not be read from {file} ({reason}), so the list starts empty"),
                           {{QStringLiteral("table"), what}, {QStringLiteral("file"), file}, {QStringLiteral("reason"), problems[i]}});
    else
      sentence = translate(QStringLiteral("{n} entries of {file} could not be read as {table} or repeat another entry's id"),
                           {{QStringLiteral("n"), QString::number(reading.notRecords + reading.repeatedIds)},
                            {QStringLiteral("file"), file},
                            {QStringLiteral("table"), inSentence(what)}});
    if (m_documents->isReadOnly()) {
      m_unsafe[keys[i]] = sentence;
      m_loadNotices << translate(QStringLiteral("{problem}; the file is left as it is."), {{QStringLiteral("problem"), sentence}});
      continue;
    }
    try {
      const QString name = documentNameOf(keys[i]);
      const QString kept = co_await m_documents->keepUnreadable(name);
      m_loadNotices << translate(QStringLiteral("{problem}; the file is kept as {kept}."),
                                 {{QStringLiteral("problem"), sentence}, {QStringLiteral("kept"), kept}});
    } catch (const DocumentError &e) {
      const QString refused = translate(QStringLiteral("{problem}; it could not be kept aside ({reason}), so changes to it are refused."),
                                        {{QStringLiteral("problem"), sentence}, {QStringLiteral("reason"), e.message()}});
      m_unsafe[keys[i]] = refused;
      m_loadNotices << refused;
    }
  }

  // Ids handed out this run continue after those given while loading.
  data.idSequence = std::max(data.idSequence, m_data.idSequence);
  m_data = std::move(data);
  m_trash.clear();
  for (TrashEntry &e : trash) m_trash.push_back(std::make_shared<const TrashEntry>(std::move(e)));
  m_references.reset();
  m_written.clear();
  m_loaded = true;
  StoreChange change;
  change.reloaded = true;
  announce(change);
}

QStringList RecordStore::notices() const {
  QStringList out = m_notices + m_loadNotices;
  for (const auto &[key, bytes] : m_documentBytes) {
    if (bytes * 5 <= DocumentStore::maxBytes * 4) continue;
    out << translate(QStringLiteral("{table} fill {percent}% of the 8 MiB one table can hold; once it is full, nothing more can be added to it."),
                     {{QStringLiteral("table"), tableLabel(m_product, key)},
                      {QStringLiteral("percent"), QString::number(bytes * 100 / DocumentStore::maxBytes)}});
  }
  return out;
}

qint64 RecordStore::documentBytes(const std::string &documentKey) const {
  auto it = m_documentBytes.find(documentKey);
  return it == m_documentBytes.end() ? 0 : it->second;
}

Json newRecordValues(const TableDefinition &table, const QDate &today) {
  Json values = Json::object();
  for (const auto &field : table.fields) {
    if (field.defaultValue && *field.defaultValue == QLatin1String("today"))
      values[field.key] = isoDate(today).toStdString();
    else if (field.defaultValue)
      values[field.key] = field.defaultValue->toStdString();
    else if (field.type == FieldType::Choice && !field.options.isEmpty())
      values[field.key] = field.options.first().toStdString();
  }
  return values;
}

Record RecordStore::newRecord(const TableDefinition &table, const Json &presetValues) {
  Record record{table.key, m_data.newRecordId(table.key), newRecordValues(table, Clock::today())};
  if (presetValues.is_object())
    for (auto it = presetValues.begin(); it != presetValues.end(); ++it) record.values[it.key()] = it.value();
  return record;
}

void RecordStore::checkRequired(const TableDefinition &table, const Record &record) const {
  for (const auto &field : table.fields) {
    if (!field.required) continue;
    const Json *v = valueOf(record, field.key);
    if (QString::fromStdString(v ? jsonAsText(*v) : std::string()).trimmed().isEmpty())
      throw UserError(translate(QStringLiteral("{field} is required."), {{QStringLiteral("field"), translate(field.label)}}));
  }
}

std::string RecordStore::numberFor(const Record &record) {
  auto &given = m_givenNumbers[record.tableKey];
  if (auto it = given.find(record.id); it != given.end()) return it->second;
  const std::string number = m_data.nextNumber(record.tableKey);
  given[record.id] = number;
  m_countersPending = true;
  return number;
}

void RecordStore::refuseUnsafe(const std::string &documentKey) const {
  auto it = m_unsafe.find(documentKey);
  if (it != m_unsafe.end()) throw UserError(it->second);
}

QCoro::Task<Record> RecordStore::saveRecord(Record record) {
  const std::string tableKey = record.tableKey;
  const std::string id = record.id;
  RecordBatch batch;
  batch.put.push_back(std::move(record));
  co_await applyChange(std::move(batch));
  const Record *stored = m_data.findRecord(tableKey, id);
  Record saved = stored ? *stored : Record{tableKey, id, Json::object()};
  co_return saved;
}

const ReferenceIndex &RecordStore::references() const {
  if (!m_references || !m_references->describes(m_data)) m_references = std::make_unique<ReferenceIndex>(m_data);
  return *m_references;
}

DeletionPlan RecordStore::planDeletion(const Record &record) const {
  DeletionPlan plan;
  const ReferenceIndex &index = references();
  // Ids by table, in the order found, and the same as a set.
  struct Going {
    std::vector<std::string> ids;
    std::unordered_set<std::string> set;
    bool insert(const std::string &id) { return set.insert(id).second && (ids.push_back(id), true); }
  };
  std::map<std::string, Going, std::less<>> going;
  plan.records.emplace_back(record.tableKey, record.id);
  going[record.tableKey].insert(record.id);
  // Everything below the record goes with it, level by level through each table's parent field.
  std::map<std::string, std::vector<std::string>, std::less<>> level{{record.tableKey, {record.id}}};
  while (!level.empty()) {
    std::map<std::string, std::vector<std::string>, std::less<>> next;
    for (const auto &t : m_product.tables) {
      if (!t.parentField) continue;
      const FieldDefinition *parent = fieldByKey(t, *t.parentField);
      if (!parent) continue;
      auto ids = level.find(parent->refTable);
      if (ids == level.end()) continue;
      std::vector<std::size_t> found;
      for (const std::string &id : ids->second) {
        const std::vector<std::size_t> named = index.naming(m_data, t.key, *parent, id);
        found.insert(found.end(), named.begin(), named.end());
      }
      // In stored order, as a reading of the whole table would find them.
      std::sort(found.begin(), found.end());
      const auto &records = m_data.allRecords(t.key);
      for (std::size_t at : found) {
        const Record &r = records[at];
        if (!going[t.key].insert(r.id)) continue;
        next[t.key].push_back(r.id);
        plan.records.emplace_back(t.key, r.id);
        ++plan.countByTable[t.key];
      }
    }
    level = std::move(next);
  }
  // Any other record that refers to one of them blocks the delete: it would point at nothing.
  int blocking = 0;
  const TableDefinition *firstTable = nullptr;
  const Record *firstRecord = nullptr;
  for (const auto &t : m_product.tables) {
    std::vector<std::pair<const FieldDefinition *, const Going *>> refs;
    for (const auto &f : t.fields) {
      // Whatever names a going record through its table's parent field was found above and goes too.
      if (f.type != FieldType::Ref || (t.parentField && *t.parentField == f.key)) continue;
      if (auto ids = going.find(f.refTable); ids != going.end()) refs.emplace_back(&f, &ids->second);
    }
    if (refs.empty()) continue;
    // Records that could not be read may refer to it too: better refuse than leave them pointing
    // at nothing once they are brought back.
    if (m_unreadTables.count(t.key))
      throw UserError(translate(QStringLiteral("{table} could not all be read when Torquell started, so it cannot tell whether this record is still used there; nothing was deleted."),
                                {{QStringLiteral("table"), translate(t.pluralLabel)}}));
    const auto own = going.find(t.key);
    std::vector<std::pair<std::size_t, std::size_t>> found; // position, field
    for (std::size_t i = 0; i < refs.size(); ++i)
      for (const std::string &id : refs[i].second->ids)
        for (std::size_t at : index.naming(m_data, t.key, *refs[i].first, id)) found.emplace_back(at, i);
    std::sort(found.begin(), found.end());
    const auto &records = m_data.allRecords(t.key);
    for (const auto &[at, field] : found) {
      const Record &r = records[at];
      if (own != going.end() && own->second.set.count(r.id)) continue;
      if (blocking++ == 0) {
        firstTable = &t;
        firstRecord = &r;
      }
    }
  }
  if (blocking > 0)
    throw RecordInUseError(
        translate(QStringLiteral("This record is used by {n} other records ({what} {name}). Delete or change those first."),
                  {{QStringLiteral("n"), QString::number(blocking)},
                   {QStringLiteral("what"), labelInSentence(firstTable->singularLabel)},
                   {QStringLiteral("name"), recordTitle(firstRecord)}}),
        firstTable->key, firstRecord->id);
  return plan;
}

QCoro::Task<DeletionPlan> RecordStore::deleteRecord(Record record) {
  // Planned in the change's turn: a change that lands while this one waits (a sync batch giving
  // the vehicle another job card) is part of what goes, or of what blocks.
  DeletionPlan plan;
  ChangeOptions options;
  options.prepare = [this, &plan, &record](const RecordData &, RecordBatch &batch, std::vector<DocumentText> &) {
    plan = planDeletion(record);
    batch.remove = plan.records;
  };
  options.keepRemoved = TrashEntry::How::Here;
  co_await applyChange(RecordBatch{}, std::move(options));
  co_return plan;
}

std::vector<TrashEntry> RecordStore::recentlyDeleted() const {
  std::vector<TrashEntry> out;
  for (const auto &e : Trash::kept(m_trash, Clock::nowMicros(), std::size_t(DocumentStore::maxBytes))) out.push_back(*e);
  return out;
}

QCoro::Task<RecordStore::PutBack> RecordStore::putBack(std::string entryId) {
  PutBack result;
  ChangeOptions options;
  options.local = false; // the records come back as they were, numbers and all
  options.prepare = [this, &result, entryId](const RecordData &current, RecordBatch &batch, std::vector<DocumentText> &) {
    const qint64 now = Clock::nowMicros();
    const auto found = std::find_if(m_trash.begin(), m_trash.end(),
                                    [&](const auto &e) { return e->id == entryId && Trash::isRecent(*e, now); });
    if (found == m_trash.end()) throw UserError(translate(QStringLiteral("That entry is no longer in Recently deleted.")));
    const std::shared_ptr<const TrashEntry> entry = *found;
    // What comes back: records of tables this program has, whose ids are not stored again meanwhile.
    std::set<std::pair<std::string, std::string>> back;
    for (const Record &r : entry->records)
      if (m_product.findTable(r.tableKey) && !current.findRecord(r.tableKey, r.id)) back.emplace(r.tableKey, r.id);
    for (Record r : entry->records) {
      if (!back.count({r.tableKey, r.id})) continue;
      const TableDefinition &table = *m_product.findTable(r.tableKey);
      const QString title = recordTitle(&r).isEmpty() ? QString::fromStdString(entry->title) : recordTitle(&r);
      for (const FieldDefinition &f : table.fields) {
        if (f.type != FieldType::Ref) continue;
        const Json *v = valueOf(r, f.key);
        if (!v || !v->is_string()) continue;
        const std::string target = v->get<std::string>();
        if (current.findRecord(f.refTable, target) || back.count({f.refTable, target})) continue;
        r.values[f.key] = nullptr;
        result.notes << translate(QStringLiteral("{record}: the {field} it named no longer exists, so that field was cleared."),
                                  {{QStringLiteral("record"), title}, {QStringLiteral("field"), labelInSentence(f.label)}});
      }
      if (table.numberPrefix) {
        const Json *number = valueOf(r, "number");
        const bool taken = number && number->is_string() &&
                           std::any_of(current.allRecords(r.tableKey).begin(), current.allRecords(r.tableKey).end(), [&](const Record &other) {
                             const Json *n = valueOf(other, "number");
                             return n && *n == *number;
                           });
        if (taken) {
          const QString old = QString::fromStdString(number->get<std::string>());
          r.values["number"] = numberFor(r);
          result.notes << translate(QStringLiteral("{old} came back as {new}, because another {what} was given its number meanwhile."),
                                    {{QStringLiteral("old"), old},
                                     {QStringLiteral("new"), QString::fromStdString(r.values["number"].get<std::string>())},
                                     {QStringLiteral("what"), labelInSentence(table.singularLabel)}});
        }
      }
      result.records.emplace_back(r.tableKey, r.id);
      batch.put.push_back(std::move(r));
    }
  };
  options.dropFromTrash = [entryId](const TrashEntry &e) { return e.id == entryId; };
  co_await applyChange(RecordBatch{}, std::move(options));
  co_return result;
}

QCoro::Task<void> RecordStore::emptyTrash() {
  ChangeOptions options;
  options.dropFromTrash = [](const TrashEntry &) { return true; };
  co_await applyChange(RecordBatch{}, std::move(options));
}

QCoro::Task<void> RecordStore::updateSettings(Json settings) {
  RecordBatch batch;
  batch.settings = settings.is_object() ? std::move(settings) : Json::object();
  co_await applyChange(std::move(batch));
}

QCoro::Task<void> RecordStore::loadSampleData() {
  if (!m_product.seedSampleData) co_return;
  // The sample is made beside the data, in the change's turn, and written as one change; its
  // numbers follow on from those stored when it is made.
  ChangeOptions options;
  options.prepare = [this](const RecordData &current, RecordBatch &batch, std::vector<DocumentText> &) {
    RecordData sample(&m_product);
    sample.idSequence = current.idSequence;
    for (const auto &t : m_product.tables)
      if (t.numberPrefix) sample.setCounter(t.key, std::max(current.counter(t.key), current.highestStoredNumber(t.key)));
    m_product.seedSampleData(sample);
    m_data.idSequence = sample.idSequence;
    batch = batchOf(sample);
  };
  co_await applyChange(RecordBatch{}, std::move(options));
}

QCoro::Task<StoreChange> RecordStore::applyChange(RecordBatch batch, ChangeOptions options) {
  WriteTurns::Turn turn = m_turns.next();
  co_await turn;
  TurnHolder holder{m_turns};
  if (m_documents->isReadOnly()) throw UserError(translate(QStringLiteral("The data folder is open for reading only, so this change was not saved.")));
  if (options.beforeWrite) co_await options.beforeWrite(m_data);
  std::vector<DocumentText> alongside;
  if (options.prepare) options.prepare(m_data, batch, alongside);

  // Check every record and number the new ones before anything is written.
  for (Record &r : batch.put) {
    const TableDefinition *table = m_product.findTable(r.tableKey);
    if (!table) throw std::logic_error("no table called " + r.tableKey);
    if (table->numberPrefix) {
      const bool isNew = !m_data.findRecord(r.tableKey, r.id);
      if (options.local && isNew && isEmptyValue(valueOf(r, "number"))) r.values["number"] = numberFor(r);
      // A number given elsewhere (another device, an import) moves the counter past it.
      const Json *number = valueOf(r, "number");
      if (number && number->is_string())
        if (auto n = numberCounter(table->numberPrefix->toStdString(), number->get_ref<const std::string &>());
            n && *n > m_data.counter(r.tableKey))
          batch.raiseCounters.emplace_back(r.tableKey, *n);
    }
    if (options.local) checkRequired(*table, r);
  }
  Counters counters = batch.replaceCounters ? *batch.replaceCounters : m_data.counters;
  bool countersChange = m_countersPending || batch.replaceCounters.has_value();
  for (const auto &[name, value] : batch.raiseCounters) {
    auto [it, added] = counters.try_emplace(name, value);
    if (added) countersChange = true;
    else if (value > it->second) it->second = value, countersChange = true;
  }

  // The documents this change touches, each built as it will be once the change is applied.
  std::vector<std::string> putTexts;
  putTexts.reserve(batch.put.size());
  for (const Record &r : batch.put) putTexts.push_back(recordText(r));
  std::vector<std::string> tableKeys;
  auto touch = [&](const std::string &key) {
    if (std::find(tableKeys.begin(), tableKeys.end(), key) == tableKeys.end()) tableKeys.push_back(key);
  };
  for (const auto &[key, records] : batch.replaceTables) touch(key);
  for (const auto &[key, id] : batch.remove) touch(key);
  for (const Record &r : batch.put) touch(r.tableKey);

  // The texts of records in replaced tables are kept with them, so the first save or backup after
  // a restore does not make them again.
  std::map<std::string, std::vector<std::string>, std::less<>> replacedTexts;
  std::vector<std::pair<std::string, DocumentText>> documents; // by key
  for (const auto &key : tableKeys) {
    std::unordered_set<std::string> removed;
    for (const auto &[k, id] : batch.remove)
      if (k == key) removed.insert(id);
    std::unordered_map<std::string, std::size_t> lastPut; // id -> position in batch.put
    for (std::size_t i = 0; i < batch.put.size(); ++i)
      if (batch.put[i].tableKey == key) lastPut[batch.put[i].id] = i;
    // The text this store last wrote for the table, while the table is still as that change left
    // it: a change that only removes records and adds new ones edits it in place (the records that
    // stay are kept in a few long runs, not copied one by one), any other fills its memory again.
    const auto stored = m_data.tables.find(key);
    std::string text;
    bool current = false;
    if (auto written = m_written.find(key); written != m_written.end()) {
      current = stored != m_data.tables.end() && written->second.revision == stored->second.revision() &&
                written->second.text.ends_with(']');
      text = std::move(written->second.text);
      m_written.erase(written);
    }
    bool adds = current && !batch.replaceTables.count(key) &&
                std::none_of(lastPut.begin(), lastPut.end(), [&](const auto &put) { return stored->second.find(put.first); });
    // "[" r0 "," r1 "," ... "]", each record in its stored text. A table that only gains records is
    // extended at its end; one that loses some is written from the runs of records that stay, where
    // they lie (the document store closes the text up while it flushes), once the lengths of the
    // stored texts are found to add up to it.
    std::vector<std::pair<std::size_t, std::size_t>> ranges;
    std::vector<std::size_t> gone;
    if (adds) {
      const RecordTable &table = stored->second;
      for (const auto &id : removed)
        if (auto at = table.position(id)) gone.push_back(*at);
      std::sort(gone.begin(), gone.end());
      if (!gone.empty()) {
        std::size_t begin = 1, runBegin = 0, runEnd = 0, next = 0;
        auto keep = [&] {
          if (runEnd == runBegin) return;
          // The first run takes the "[" before it; each later one the "," before it.
          if (ranges.empty()) ranges.emplace_back(0, 1);
          else --runBegin;
          ranges.emplace_back(runBegin, runEnd);
          runBegin = runEnd = 0;
        };
        for (std::size_t at = 0; at < table.size(); ++at) {
          const std::size_t length = table.storedText(at).size();
          if (next < gone.size() && gone[next] == at) {
            ++next;
            keep();
          } else {
            if (runEnd == runBegin) runBegin = begin;
            runEnd = begin + length;
          }
          begin += length + 1;
        }
        keep();
        adds = table.empty() ? text.size() == 2 : begin == text.size();
      }
    }
    bool empty = true; // nothing in the document yet but its "["
    std::size_t tail = 0; // with ranges: where the bytes after the runs begin
    if (adds && gone.empty()) {
      text.pop_back();
      empty = text.size() == 1;
    } else if (adds) {
      empty = ranges.empty();
      if (empty) ranges.emplace_back(0, 1);
      tail = text.size();
    } else {
      ranges.clear();
      text.clear();
      text.reserve(std::size_t(documentBytes(key)) + 64);
      text.push_back('[');
    }
    auto append = [&](const std::string &recordText) {
      if (!empty) text.push_back(',');
      text += recordText;
      empty = false;
    };
    std::unordered_set<std::string> placed; // ids already in the text
    if (adds) {
      // What stays is in place, and every record put is new to the table: the loop below appends them.
    } else if (auto replaced = batch.replaceTables.find(key); replaced != batch.replaceTables.end()) {
      const std::vector<Record> &records = replaced->second;
      std::vector<std::string> &texts = replacedTexts[key];
      texts.resize(records.size());
      // As the table takes them: a repeated id keeps its first place and its last content.
      std::unordered_map<std::string_view, std::size_t> lastOf;
      lastOf.reserve(records.size());
      for (std::size_t j = 0; j < records.size(); ++j) lastOf[records[j].id] = j;
      for (std::size_t j = 0; j < records.size(); ++j) {
        const Record &r = records[j];
        if (removed.count(r.id) || !placed.insert(r.id).second) continue;
        if (auto p = lastPut.find(r.id); p != lastPut.end()) {
          append(putTexts[p->second]);
          continue;
        }
        const std::size_t last = lastOf[r.id];
        texts[last] = recordText(records[last]);
        append(texts[last]);
      }
    } else if (stored != m_data.tables.end()) {
      // By position, so a table of many records costs one copy of its stored texts, not a look-up
      // per record.
      const RecordTable &table = stored->second;
      std::vector<std::pair<std::size_t, std::size_t>> changes; // position, put index (none: removed)
      constexpr std::size_t gone = std::size_t(-1);
      for (const auto &id : removed)
        if (auto at = table.position(id)) changes.emplace_back(*at, gone);
      for (const auto &[id, i] : lastPut)
        if (auto at = table.position(id); at && !removed.count(id)) {
          changes.emplace_back(*at, i);
          placed.insert(id);
        }
      std::sort(changes.begin(), changes.end());
      std::size_t next = 0;
      for (std::size_t at = 0; at < table.size(); ++at) {
        if (next < changes.size() && changes[next].first == at) {
          if (changes[next].second != gone) append(putTexts[changes[next].second]);
          ++next;
          continue;
        }
        append(table.storedText(at));
      }
    }
    for (std::size_t i = 0; i < batch.put.size(); ++i) {
      const Record &r = batch.put[i];
      if (r.tableKey != key || placed.count(r.id)) continue;
      placed.insert(r.id);
      append(putTexts[lastPut[r.id]]);
    }
    text.push_back(']');
    if (!ranges.empty()) ranges.emplace_back(tail, text.size());
    documents.push_back({key, DocumentText{documentNameOf(key), std::move(text), std::move(ranges)}});
  }
  if (batch.settings) documents.push_back({settingsKey, DocumentText{documentNameOf(settingsKey), jsonText(*batch.settings)}});
  if (countersChange) documents.push_back({countersKey, DocumentText{documentNameOf(countersKey), countersText(counters)}});

  // What the change removes is kept in Recently deleted, in the same change.
  std::optional<Trash::Entries> trash;
  // A trash document that could not be kept aside stays as it is; the change goes ahead without it.
  if (((options.keepRemoved && !batch.remove.empty()) || options.dropFromTrash) && !m_unsafe.count(trashKey)) {
    Trash::Entries entries;
    if (options.keepRemoved)
      for (TrashEntry &e : Trash::entriesFor(m_data, batch.remove, *options.keepRemoved, Clock::nowMicros(),
                                             [this] { return m_data.newRecordId(); }))
        entries.push_back(std::make_shared<const TrashEntry>(std::move(e)));
    for (const auto &e : m_trash)
      if (!options.dropFromTrash || !options.dropFromTrash(*e)) entries.push_back(e);
    trash = Trash::kept(std::move(entries), Clock::nowMicros(), std::size_t(DocumentStore::maxBytes));
  }

  std::vector<DocumentText> writes;
  for (auto &[key, document] : documents) {
    refuseUnsafe(key);
    if (qint64(document.bytes()) > DocumentStore::maxBytes)
      throw UserError(translate(QStringLiteral("{table} would grow past 8 MiB, the most one table can hold, so this change was not saved."),
                                {{QStringLiteral("table"), tableLabel(m_product, key)}}));
  }
  std::vector<std::pair<std::string, qint64>> sizes;
  for (auto &[key, document] : documents) {
    sizes.emplace_back(key, qint64(document.bytes()));
    writes.push_back(std::move(document));
  }
  for (DocumentText &d : alongside) writes.push_back(std::move(d));
  if (trash) {
    writes.push_back(DocumentText{documentNameOf(trashKey), Trash::text(*trash)});
  }

  std::exception_ptr afterCommit;
  try {
    co_await m_documents->writeDocuments(std::move(writes));
  } catch (const DocumentError &e) {
    if (!e.landed()) throw;
    // The change stands on disk (finished at the next start at the latest): memory follows it,
    // and the caller still hears what went wrong.
    afterCommit = std::current_exception();
  }

  for (const auto &[key, bytes] : sizes) m_documentBytes[key] = bytes;
  if (countersChange) m_countersPending = false;
  for (const Record &r : batch.put) {
    auto given = m_givenNumbers.find(r.tableKey);
    if (given != m_givenNumbers.end()) given->second.erase(r.id);
  }
  StoreChange change = m_data.apply(std::move(batch), std::move(putTexts), std::move(replacedTexts));
  if (m_references && !m_references->follow(m_data, change)) m_references.reset();
  // Only a change written whole: then each text is the table's document as it now stands.
  if (!afterCommit)
    for (const auto &[key, bytes] : sizes)
      if (auto table = m_data.tables.find(key); table != m_data.tables.end())
        if (std::string text = m_documents->takeWritten(documentNameOf(key)); !text.empty())
          m_written[key] = WrittenText{table->second.revision(), std::move(text)};
  m_documents->forgetWritten(); // the settings, the counters, a sync state written alongside
  if (countersChange) change.counters = true;
  if (trash) {
    m_trash = std::move(*trash);
    change.trash = true;
  }
  if (!options.fromSync && m_sync && m_sync->isOn() && change.touchesData()) m_changeTimer.start();
  announce(change);
  if (afterCommit) std::rethrow_exception(afterCommit);
  co_return change;
}

void RecordStore::announce(const StoreChange &change) { emit changed(change); }

void RecordStore::announceLanguage() {
  StoreChange change;
  change.language = true;
  announce(change);
}

void RecordStore::setSyncEngine(std::unique_ptr<SyncEngine> engine) { m_sync = std::move(engine); }

QCoro::Task<void> RecordStore::syncNow() {
  if (m_syncing || !syncOn()) co_return;
  StoreChange flag;
  flag.syncState = true;
  m_syncing = true;
  announce(flag);
  std::exception_ptr failure;
  try {
    co_await m_sync->runSync();
  } catch (const SyncError &) {
    // Already in the sync state, where the screen shows it until a run completes.
  } catch (...) {
    failure = std::current_exception();
  }
  m_syncing = false;
  announce(flag);
  if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> RecordStore::turnSyncOn(QString password, bool newPassword) {
  if (!m_sync) throw SyncError(translate(QStringLiteral("Sync is not available in this program.")));
  co_await m_sync->turnOn(std::move(password), newPassword);
  StoreChange flag;
  flag.syncState = true;
  announce(flag);
  m_periodic.start();
  co_await syncNow();
}

QCoro::Task<void> RecordStore::turnSyncOff() {
  m_periodic.stop();
  m_changeTimer.stop();
  if (m_sync) co_await m_sync->turnOff();
  StoreChange flag;
  flag.syncState = true;
  announce(flag);
}

QCoro::Task<void> RecordStore::startSync() {
  if (!m_sync) co_return;
  co_await m_sync->loadState();
  if (!m_sync->isOn()) co_return;
  startDetached(syncNow());
  m_periodic.start();
}

QString describeRecordCounts(const ProductDefinition &product, const std::map<std::string, int> &countByTable) {
  QStringList parts;
  for (const auto &t : product.tables) {
    auto it = countByTable.find(t.key);
    if (it == countByTable.end() || it->second == 0) continue;
    parts << translate(QStringLiteral("{n} {what}"),
                       {{QStringLiteral("n"), QString::number(it->second)},
                        {QStringLiteral("what"), labelInSentence(it->second == 1 ? t.singularLabel : t.pluralLabel)}});
  }
  if (parts.size() < 2) return parts.join(QString());
  const QString last = parts.takeLast();
  return translate(QStringLiteral("{list} and {last}"),
                   {{QStringLiteral("list"), listInSentence(parts)}, {QStringLiteral("last"), last}});
}
