#include "record_store.h"

#include "clock.h"
#include "translate.h"
#include "user_error.h"

#include <algorithm>
#include <cmath>

RecordStore::RecordStore(const ProductDefinition &product, std::unique_ptr<DocumentStore> documents,
                         QObject *parent)
    : QObject(parent), m_product(product), m_documents(std::move(documents)), m_data(&product) {
  m_periodic.setInterval(600 * 1000);
  connect(&m_periodic, &QTimer::timeout, this, [this] { syncNow(); });
  m_changeTimer.setSingleShot(true);
  m_changeTimer.setInterval(8 * 1000);
  connect(&m_changeTimer, &QTimer::timeout, this, [this] { syncNow(); });
}

RecordStore::~RecordStore() = default;

RecordData buildRecordData(const ProductDefinition &product, std::optional<Json> settings,
                           std::optional<Json> counters, std::vector<std::optional<Json>> tableDocuments) {
  RecordData data(&product);
  if (settings && settings->is_object()) data.settings = std::move(*settings);
  if (counters && counters->is_object()) {
    for (auto it = counters->begin(); it != counters->end(); ++it) {
      // A counter that is not a number cannot be used; it is skipped and starts again at 0.
      if (!it.value().is_number()) continue;
      const double v = std::trunc(it.value().get<double>());
      if (!std::isfinite(v) || std::fabs(v) > 9.0e18) continue; // beyond a whole number we can count with
      data.setCounter(it.key(), qint64(v));
    }
  }
  for (std::size_t i = 0; i < product.tables.size(); ++i) {
    const auto &key = product.tables[i].key;
    RecordTable &table = data.tableRecords(key);
    if (i >= tableDocuments.size() || !tableDocuments[i] || !tableDocuments[i]->is_array()) continue;
    Json &array = *tableDocuments[i];
    table.reserve(array.size());
    for (Json &element : array) {
      if (!element.is_object()) continue;
      Record record;
      record.tableKey = key;
      auto idIt = element.find("id");
      // A null id reads like a missing one: both are the text null, not an empty id.
      record.id = idIt == element.end() || idIt->is_null() ? std::string("null") : jsonAsText(*idIt);
      if (idIt != element.end()) element.erase(idIt);
      record.values = std::move(element);
      table.put(std::move(record));
    }
  }
  return data;
}

QCoro::Task<void> RecordStore::load() {
  // Each await stands in a statement of its own: g++ 12 mishandles temporaries around co_await.
  const QString settingsName = QStringLiteral("settings.json");
  const QString countersName = QStringLiteral("counters.json");
  std::optional<Json> settings = co_await m_documents->readJson(settingsName);
  std::optional<Json> counters = co_await m_documents->readJson(countersName);
  std::vector<std::optional<Json>> tables;
  for (const auto &table : m_product.tables) {
    const QString name = QString::fromStdString(table.key) + QStringLiteral(".json");
    std::optional<Json> document = co_await m_documents->readJson(name);
    tables.push_back(std::move(document));
  }
  m_data = buildRecordData(m_product, std::move(settings), std::move(counters), std::move(tables));
  m_loaded = true;
  notify();
}

Record RecordStore::newRecord(const TableDefinition &table, const Json &presetValues) {
  Record record{table.key, m_data.newRecordId(), Json::object()};
  for (const auto &field : table.fields) {
    if (field.defaultValue && *field.defaultValue == QLatin1String("today"))
      record.values[field.key] = isoDate(Clock::today()).toStdString();
    else if (field.defaultValue)
      record.values[field.key] = field.defaultValue->toStdString();
    else if (field.type == FieldType::Choice && !field.options.isEmpty())
      record.values[field.key] = field.options.first().toStdString();
  }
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

QCoro::Task<Record> RecordStore::saveRecord(Record &record) {
  const TableDefinition &table = m_product.tableByKey(record.tableKey);
  const bool isNew = m_data.findRecord(record.tableKey, record.id) == nullptr;
  if (isNew && table.numberPrefix) {
    const Json *number = valueOf(record, "number");
    if (isEmptyValue(number))
      record.values["number"] = m_data.nextNumber(record.tableKey);
  }
  checkRequired(table, record);
  m_data.putRecord(record);
  co_await persistChanges();
  // A named copy: g++ 12 moves from a reference parameter on co_return.
  Record saved = record;
  co_return saved;
}

QCoro::Task<void> RecordStore::deleteRecord(Record record) {
  struct Referrer {
    const TableDefinition *table;
    const Record *record;
    bool child;
  };
  std::vector<Referrer> referrers;
  for (const auto &t : m_product.tables) {
    const FieldDefinition *parent = t.parentField ? fieldByKey(t, *t.parentField) : nullptr;
    const bool childTable = parent && parent->refTable == record.tableKey;
    for (const auto &f : t.fields) {
      if (f.type != FieldType::Ref || f.refTable != record.tableKey) continue;
      for (const Record *r : m_data.recordsWhere(t.key, f.key, Json(record.id)))
        referrers.push_back({&t, r, childTable});
    }
  }
  const Referrer *firstBlocking = nullptr;
  int blocking = 0;
  for (const auto &r : referrers)
    if (!r.child && blocking++ == 0) firstBlocking = &r;
  if (firstBlocking)
    throw UserError(translate(
        QStringLiteral("This record is used by {n} other records ({what} {name}). Delete or change those first."),
        {{QStringLiteral("n"), QString::number(blocking)},
         {QStringLiteral("what"), translate(firstBlocking->table->singularLabel).toLower()},
         {QStringLiteral("name"), recordTitle(firstBlocking->record)}}));
  // Copy the children's identities first: removing shifts the stored records.
  std::vector<Record> children;
  for (const auto &r : referrers)
    if (r.child) children.push_back(Record{r.record->tableKey, r.record->id, {}});
  for (const auto &c : children) m_data.removeRecord(c);
  m_data.removeRecord(record);
  co_await persistChanges();
}

QCoro::Task<void> RecordStore::updateSettings(Json settings) {
  m_data.settings = settings.is_object() ? std::move(settings) : Json::object();
  m_data.markChanged("_settings");
  co_await persistChanges();
}

QCoro::Task<void> RecordStore::loadSampleData() {
  if (m_product.seedSampleData) m_product.seedSampleData(m_data);
  for (const auto &t : m_product.tables) m_data.markChanged(t.key);
  co_await persistChanges();
}

std::string RecordStore::documentText(const std::string &name) const {
  if (name == "_counters") {
    Json counters = Json::object();
    for (const auto &[k, v] : m_data.counters) counters[k] = v;
    return jsonText(counters);
  }
  if (name == "_settings") return jsonText(m_data.settings);
  std::string out;
  const auto &records = m_data.allRecords(name);
  out.reserve(records.size() * 256 + 2);
  out.push_back('[');
  bool first = true;
  for (const auto &r : records) {
    if (!first) out.push_back(',');
    first = false;
    out += "{\"id\":";
    appendJsonString(out, r.id);
    for (auto it = r.values.begin(); it != r.values.end(); ++it) {
      out.push_back(',');
      appendJsonString(out, it.key());
      out.push_back(':');
      appendJsonText(out, it.value());
    }
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

namespace {
QString documentName(const std::string &name) {
  if (name == "_counters") return QStringLiteral("counters.json");
  if (name == "_settings") return QStringLiteral("settings.json");
  return QString::fromStdString(name) + QStringLiteral(".json");
}
} // namespace

QCoro::Task<void> RecordStore::persistChanges() {
  std::vector<std::string> names = std::move(m_data.changed);
  m_data.changed.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    try {
      const QString name = documentName(names[i]);
      std::string text = documentText(names[i]);
      co_await m_documents->writeText(name, std::move(text));
    } catch (...) {
      // What was not written stays marked, ahead of anything marked meanwhile, so the next write
      // saves it: nothing the user saved may silently live only in memory.
      std::vector<std::string> pending(names.begin() + std::ptrdiff_t(i), names.end());
      for (auto &n : m_data.changed)
        if (std::find(pending.begin(), pending.end(), n) == pending.end()) pending.push_back(std::move(n));
      m_data.changed = std::move(pending);
      notify();
      throw;
    }
  }
  if (!names.empty() && !m_applyingSync && m_sync && m_sync->isOn()) m_changeTimer.start();
  notify();
}

void RecordStore::setSyncEngine(std::unique_ptr<SyncEngine> engine) { m_sync = std::move(engine); }

QCoro::Task<void> RecordStore::syncNow() {
  if (m_syncing || !m_sync || !m_sync->isOn()) co_return;
  m_syncing = true;
  notify();
  try {
    const bool applied = co_await m_sync->run();
    if (applied) {
      m_applyingSync = true;
      co_await persistChanges();
      m_applyingSync = false;
    }
  } catch (...) {
    m_syncing = false;
    m_applyingSync = false;
    notify();
    throw;
  }
  m_syncing = false;
  m_applyingSync = false;
  notify();
}

QCoro::Task<void> RecordStore::startSync() {
  if (!m_sync) co_return;
  co_await m_sync->loadState();
  if (!m_sync->isOn()) co_return;
  syncNow();
  m_periodic.start();
}

void RecordStore::notify() {
  m_data.touch();
  emit changed();
}
