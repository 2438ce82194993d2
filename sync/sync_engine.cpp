#include "sync_engine.h"

#include "backup_file.h"
#include "clock.h"
#include "sync_error.h"
#include "translate.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <deque>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace {

QString tooShort() { return UI_TEXT("Use at least 8 characters."); }
QString wrongPassword() { return UI_TEXT("That is not the sync password set on your other device."); }
QString passwordChanged() {
  return UI_TEXT("The sync password was changed on another device. Turn sync on again with the new password.");
}
QString noService() { return UI_TEXT("Enter the address of your sync service first."); }
QString noAccount() { return UI_TEXT("Enter the account key of your sync service first."); }
QString unreadableSpace() { return UI_TEXT("The sync service's answer could not be read. Sync will try again later."); }
QString offMeanwhile() { return UI_TEXT("Sync was turned off meanwhile, so it stays off."); }
QString keysNotKept() {
  return UI_TEXT("The sync keys could not be kept in this computer's secure storage, so sync stays off.");
}

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// A value that is not a string gives an empty QString, so callers can pass fields of the service's
// answer unchecked and let the later parsing refuse the empty text.
QString text(const Json &value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

std::string digestOf(const std::string &text) { return SyncCrypto::contentDigestHex(text); }

// Must give the same bytes as recordDocumentParts for the same record. applyPulled compares a
// digest taken from those parts with the digest of this text, and a difference in spacing or field
// order would look like a local edit and keep the pulled version out. Settings and counters give a
// text even when empty; only a record can be missing.
std::optional<std::string> currentText(const RecordData &data, const std::string &key) {
  const auto slash = key.find('/');
  const std::string table = key.substr(0, slash);
  if (table == "_settings") return jsonText(data.settings);
  if (table == "_counters") {
    Json counters = Json::object();
    for (const auto &[name, value] : data.counters) counters[name] = value;
    return jsonText(counters);
  }
  const Record *record = data.findRecord(table, key.substr(slash + 1));
  if (!record) return std::nullopt;
  return jsonText(record->values);
}

} // namespace

// Cuts the id out of the stored text without parsing it. For id 7 the quoted id has 3 characters,
// so after is 6 + 3 = 9; in {"id":"7","name":"x"} position 9 is the comma, and the result is an
// opening brace followed by "name":"x"}. In {"id":"7"} position 9 is the closing brace, so the
// document is {}. The tail points into the stored text and must be used before that text changes.
std::pair<std::string_view, std::string_view> recordDocumentParts(const RecordTable &table, std::size_t position) {
  const std::string &stored = table.storedText(position);
  std::string idText;
  appendJsonString(idText, table.records()[position].id);
  // {"id":<id>,<values>} or {"id":<id>}
  const std::size_t after = 6 + idText.size();
  if (after >= stored.size() || stored[after] != ',') return {"{}", {}};
  return {"{", std::string_view(stored).substr(after + 1)};
}

std::string recordDocumentText(const RecordTable &table, std::size_t position) {
  const auto [head, tail] = recordDocumentParts(table, position);
  std::string out;
  out.reserve(head.size() + tail.size());
  out.append(head).append(tail);
  return out;
}

// Writes the shadow by hand behind the other state fields, so that thousands of digests need not
// be built as Json first. With changes given, the result is the shadow as it will be afterwards: a
// shadow of a and b with changes b to none and c to a digest writes a and c. A state without "on"
// and with no shadow gets no "shadow" field, which is how a turned-off state stays {}.
std::string syncStateText(const Json &state, const std::unordered_map<std::string, std::string> &shadow,
                          const std::unordered_map<std::string, std::optional<std::string>> *changes) {
  Json rest = state;
  rest.erase("shadow");
  std::string text = jsonText(rest);
  if (!state.contains("on") && shadow.empty()) return text;
  text.pop_back(); // the closing brace
  // An empty object is down to its opening brace here, one character, and a comma after it would
  // make invalid JSON.
  if (text.size() > 1) text.push_back(',');
  text.reserve(text.size() + shadow.size() * 72 + 16);
  text += "\"shadow\":{";
  bool first = true;
  const auto entry = [&](const std::string &key, const std::string &digest) {
    if (!first) text.push_back(',');
    first = false;
    appendJsonString(text, key);
    text.push_back(':');
    appendJsonString(text, digest);
  };
  for (const auto &[key, digest] : shadow)
    if (!changes || !changes->count(key)) entry(key, digest);
  if (changes)
    for (const auto &[key, digest] : *changes)
      if (digest) entry(key, *digest);
  text += "}}";
  return text;
}

std::vector<std::pair<std::string, std::string>> syncDocuments(const RecordData &data) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto &t : data.product->tables) {
    auto it = data.tables.find(t.key);
    if (it == data.tables.end()) continue;
    const RecordTable &table = it->second;
    out.reserve(out.size() + table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
      out.emplace_back(t.key + "/" + table.records()[i].id, recordDocumentText(table, i));
  }
  // Dereferenced without a check because currentText has an answer for these two keys whatever the
  // data holds.
  out.emplace_back("_settings/all", *currentText(data, "_settings/all"));
  out.emplace_back("_counters/all", *currentText(data, "_counters/all"));
  return out;
}

// The documents as a run starts, measured against what was last agreed: only those that differ
// have their text made; the others are known by their agreed digest.
struct ServiceSyncEngine::DocumentSet {
  // runSync moves this list out and lets pull shorten it, while changedTexts and gone stay behind
  // complete for digestAtStart and push.
  std::vector<std::string> dirty; // in document order, then the agreed ones that are gone
  std::unordered_map<std::string, std::string> changedTexts;
  std::unordered_set<std::string> gone;

  // The text of a dirty document; none for one that is gone.
  const std::string *find(const std::string &key) const {
    auto it = changedTexts.find(key);
    return it == changedTexts.end() ? nullptr : &it->second;
  }
  // Its digest as the run started; none when it did not exist.
  std::optional<std::string> digestAtStart(const std::string &key, const Shadow &shadow) const {
    // Three cases: a changed document is digested from its saved text, a gone one has none, and
    // one in neither group was equal to its agreed digest when scanned. The last case holds only
    // for the shadow the scan used, which is why applyPulled asks before its commit alters
    // m_shadow.
    if (const std::string *text = find(key)) return digestOf(*text);
    if (gone.count(key)) return std::nullopt;
    auto agreed = shadow.find(key);
    if (agreed == shadow.end()) return std::nullopt;
    return agreed->second;
  }

  static DocumentSet scan(const RecordData &data, const Shadow &shadow) {
    DocumentSet set;
    std::string key;
    char digest[40];
    // Counts the agreed keys met among the existing documents. With 500 agreed and 500 met nothing
    // is gone and the second walk is skipped; with 499 met, one agreed document no longer exists
    // and the shadow is searched for it.
    std::size_t agreedSeen = 0;
    const auto visit = [&](std::string_view head, std::string_view tail) {
      // Digests the two parts in place, so an unchanged document costs no joined string. The text
      // is built only once the document is known to differ.
      SyncCrypto::contentDigestHex(head, tail, digest);
      auto agreed = shadow.find(key);
      if (agreed != shadow.end()) {
        ++agreedSeen;
        if (std::string_view(agreed->second) == std::string_view(digest, sizeof digest)) return;
      }
      set.dirty.push_back(key);
      std::string text;
      text.reserve(head.size() + tail.size());
      text.append(head).append(tail);
      set.changedTexts.emplace(key, std::move(text));
    };
    for (const auto &t : data.product->tables) {
      auto it = data.tables.find(t.key);
      if (it == data.tables.end()) continue;
      const RecordTable &table = it->second;
      for (std::size_t i = 0; i < table.size(); ++i) {
        key.assign(t.key).append(1, '/').append(table.records()[i].id);
        const auto [head, tail] = recordDocumentParts(table, i);
        visit(head, tail);
      }
    }
    for (const char *name : {"_settings/all", "_counters/all"}) {
      key = name;
      const std::string text = *currentText(data, key);
      visit(text, {});
    }
    if (agreedSeen != shadow.size())
      for (const auto &[agreedKey, agreedDigest] : shadow)
        if (!currentText(data, agreedKey)) {
          set.dirty.push_back(agreedKey);
          set.gone.insert(agreedKey);
        }
    return set;
  }
};

// What a pull brought, by document key: the last version of each, none for a deletion.
struct ServiceSyncEngine::Pulled {
  std::vector<std::string> order;
  std::unordered_map<std::string, std::optional<std::string>> texts;
  // Counts items taken from the pages, not documents: a key that arrives twice adds two, and an
  // item that applyPulled later leaves aside has been counted already.
  int applied = 0;
  Json cursor;
  // Item identifiers whose blob did not open (a damaged copy on the service), and those that did.
  std::set<std::string> unopened, opened;
};

namespace {
// The identifiers of records the service holds but this device could not open, kept in the state
// until a copy that opens arrives.
std::set<std::string> unopenedIn(const Json &state) {
  std::set<std::string> out;
  if (auto u = state.find("unopened"); u != state.end() && u->is_array())
    for (const Json &k : *u)
      if (k.is_string()) out.insert(k.get<std::string>());
  return out;
}
void setUnopened(Json &state, const std::set<std::string> &unopened) {
  // An empty set removes the field instead of leaving an empty array in the saved state.
  if (unopened.empty()) state.erase("unopened");
  else state["unopened"] = Json(std::vector<std::string>(unopened.begin(), unopened.end()));
}
} // namespace

// The secrets option has no default and is used by loadState without a check, so the caller must
// supply it. The larger size limit is set here, before loadState first reads the state document.
ServiceSyncEngine::ServiceSyncEngine(RecordStore &store, Options options)
    : m_store(store), m_options(std::move(options)) {
  // About 70 bytes per record: past 8 MiB for a large workshop, far below this for any real one.
  m_store.documents().allowLarger(stateDocument, stateLimit);
  if (!m_options.transport)
    m_options.transport = [](const QUrl &base) { return std::make_unique<SyncClient>(base); };
}

ServiceSyncEngine::~ServiceSyncEngine() {
  if (m_keys) SyncCrypto::wipe(*m_keys);
}

// Runs once; the state, the keys and the shadow are filled together, and m_loaded is set last. A
// missing or unreadable state document counts as an empty one, which means sync is off.
QCoro::Task<void> ServiceSyncEngine::loadState() {
  if (m_loaded) co_return;
  const DocumentRead read = co_await m_store.documents().readDocument(stateDocument);
  Json state = read.status == DocumentRead::Status::Ok && read.json && read.json->is_object() ? *read.json : Json::object();
  const DocumentRead config = co_await m_store.documents().readDocument(configDocument);
  if (config.status == DocumentRead::Status::Ok && config.json && config.json->is_object())
    if (auto it = config.json->find("service"); it != config.json->end() && it->is_string()) {
      // An address that does not normalize is ignored rather than reported: m_service stays unset
      // and the built-in address, if there is one, takes its place below.
      try {
        m_service = normalizeServiceAddress(text(*it));
      } catch (const SyncError &) {
      }
    }
  if (!m_service && !m_options.builtInService.isEmpty()) {
    try {
      m_service = normalizeServiceAddress(m_options.builtInService);
    } catch (const SyncError &) {
    }
  }

  // Keys an older version kept in the state move to secure storage; the state drops them at its
  // next save.
  auto k = state.find("k"), m = state.find("m");
  if (k != state.end() && m != state.end() && k->is_string() && m->is_string()) {
    if (auto keys = SyncCrypto::keysFromBase64(text(*k), text(*m))) {
      // The old fields are dropped only after the secure storage has taken the keys. If it
      // refuses, they stay in the state and the next load can try again, while the keys used below
      // still come from the secure entry alone.
      const bool kept = co_await m_options.secrets->write(QString::fromLatin1(SyncCrypto::keysEntryName), SyncCrypto::keysToEntry(*keys));
      if (kept) {
        state.erase("k");
        state.erase("m");
      }
    }
  }
  const std::optional<QString> entry = co_await m_options.secrets->read(QString::fromLatin1(SyncCrypto::keysEntryName));
  if (entry) m_keys = SyncCrypto::keysFromEntry(*entry);
  // The shadow lives apart from m_state from here on, and syncStateText joins the two again for
  // saving. Leaving it in the state as well would keep a second copy that goes stale with the
  // first push.
  m_shadow.clear();
  if (auto shadow = state.find("shadow"); shadow != state.end() && shadow->is_object())
    for (auto it = shadow->begin(); it != shadow->end(); ++it)
      if (it->is_string()) m_shadow.emplace(it.key(), it->get<std::string>());
  state.erase("shadow");
  m_state = std::move(state);
  m_loaded = true;
}

// Needs both the flag in the state and readable keys. A state that says "on" while its
// secure-storage entry is missing or malformed therefore counts as off, and code behind this check
// may use m_keys.
bool ServiceSyncEngine::isOn() const {
  auto on = m_state.find("on");
  return m_keys && on != m_state.end() && on->is_boolean() && on->get<bool>();
}

std::optional<QDateTime> ServiceSyncEngine::lastSynced() const {
  auto last = m_state.find("last");
  if (last == m_state.end() || !last->is_number_integer()) return std::nullopt;
  return QDateTime::fromMSecsSinceEpoch(last->get<qint64>()).toLocalTime();
}

std::optional<QString> ServiceSyncEngine::lastError() const {
  auto error = m_state.find("error");
  if (error == m_state.end() || !error->is_string()) return std::nullopt;
  return text(*error);
}

std::optional<QUrl> ServiceSyncEngine::serviceAddress() const { return m_service; }

// The kept file is known only after the first run has replaced records, so asked directly after
// turnOn this gives the plain sentence.
QString syncTurnedOnSentence(const ServiceSyncEngine &engine) {
  if (const auto kept = engine.keptBeforeJoin())
    return translate(QStringLiteral("Sync is on. Your records as they were before are kept in {file}."), {{QStringLiteral("file"), *kept}});
  return translate(QStringLiteral("Sync is on."));
}

int ServiceSyncEngine::unopenedRecords() const { return int(unopenedIn(m_state).size()); }

// The first matching case wins: off hides a stored error, a run in progress hides the error of the
// run before it, and an error hides the count of unopened records.
QString syncStatusLine(const ServiceSyncEngine &engine, bool syncing) {
  if (!engine.isOn()) return translate(QStringLiteral("Sync is off on this device."));
  if (syncing) return translate(QStringLiteral("Syncing\u2026"));
  if (auto error = engine.lastError()) return translate(*error);
  const auto last = engine.lastSynced();
  const int unopened = engine.unopenedRecords();
  const TranslateValues values = {{QStringLiteral("time"), last ? last->toString(QStringLiteral("HH:mm")) : QString()},
                                  {QStringLiteral("n"), QString::number(unopened)}};
  // A damaged copy on the service is said, not hidden behind "Sync is on".
  if (unopened > 0)
    return last ? translate(QStringLiteral("Sync is on. Last synced {time}. Records from the service that could not be opened: {n}."), values)
                : translate(QStringLiteral("Sync is on. Records from the service that could not be opened: {n}."), values);
  if (last) return translate(QStringLiteral("Sync is on. Last synced {time}."), values);
  return translate(QStringLiteral("Sync is on."));
}

Json ServiceSyncEngine::state() const { return *parseJson(syncStateText(m_state, m_shadow)); }

QCoro::Task<void> ServiceSyncEngine::setServiceAddress(QString typed) {
  // Throws for an address that does not normalize before anything is written, and m_service
  // changes only after the write, so a failed call leaves the previous address in use.
  const QUrl base = normalizeServiceAddress(typed);
  Json config = Json::object();
  config["service"] = base.toString().toStdString();
  co_await m_store.documents().writeText(configDocument, jsonText(config));
  m_service = base;
}

QCoro::Task<bool> ServiceSyncEngine::hasAccountKey() {
  const std::optional<QString> key = co_await m_options.secrets->read(accountEntry);
  co_return key && !key->isEmpty();
}

QCoro::Task<void> ServiceSyncEngine::setAccountKey(QString key) {
  key = key.trimmed();
  // The key is trimmed first, so one made of spaces is refused like an empty one. The length
  // counts UTF-16 units, and exactly 512 is still accepted.
  if (key.isEmpty() || key.size() > 512) throw SyncError(noAccount());
  const bool kept = co_await m_options.secrets->write(accountEntry, key);
  if (!kept)
    throw SyncError(UI_TEXT("The account key could not be kept in this computer's secure storage."));
}

QCoro::Task<QString> ServiceSyncEngine::deviceId() {
  static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_-]{22,64}$"));
  std::optional<QString> stored = co_await m_options.secrets->read(deviceEntry);
  if (stored && valid.match(*stored).hasMatch()) co_return *stored;
  // 24 random bytes fill six 32-bit words and become 32 characters of URL-safe Base64 with no
  // padding, which the pattern above accepts. Another byte count must stay a multiple of 4 and
  // keep the text within 22 to 64 characters.
  QByteArray bytes(24, Qt::Uninitialized);
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), bytes.size() / 4);
  const QString id = QString::fromLatin1(bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
  co_await m_options.secrets->write(deviceEntry, id);
  co_return id;
}

// Builds the fields common to the requests sent here; state sends them as they are, while pull,
// push and init each add their own to a copy. Throws SyncError when the service address or the
// account key is missing.
QCoro::Task<Json> ServiceSyncEngine::identity() {
  transport(); // without a service there is nothing to name this device to
  const std::optional<QString> account = co_await m_options.secrets->read(accountEntry);
  if (!account || account->isEmpty()) throw SyncError(noAccount());
  const QString device = co_await deviceId();
  Json body = Json::object();
  body["account"] = account->toStdString();
  body["device_id"] = device.toStdString();
  body["app"] = m_store.product().id;
  co_return body;
}

// Made on first use and kept while the address stays the same; after setServiceAddress has changed
// m_service, the next call replaces it.
SyncTransport &ServiceSyncEngine::transport() {
  if (!m_service) throw SyncError(noService());
  if (!m_transport || m_transportBase != *m_service) {
    m_transport = m_options.transport(*m_service);
    m_transportBase = *m_service;
  }
  return *m_transport;
}

QCoro::Task<Json> ServiceSyncEngine::request(QString name, Json body) {
  SyncTransport &t = transport();
  Json answer = co_await t.request(std::move(name), std::move(body));
  co_return answer;
}

namespace {
// Ends a run quietly: sync was switched while it waited.
struct RunStopped {};
} // namespace

namespace {
// Takes the task by value so that this coroutine owns it while it waits. A failure becomes a
// SyncError, which runSync records and shows like other sync failures, and the path is stored only
// after the copy succeeded.
QCoro::Task<void> keepInto(QCoro::Task<QString> keeping, std::optional<QString> *kept) {
  QString path;
  try {
    path = co_await std::move(keeping);
  } catch (const UserError &) {
    throw SyncError(UI_TEXT("Your records could not be kept before sync replaced them, so nothing was replaced."));
  }
  *kept = path;
}
} // namespace

// Not a coroutine itself: the switch check runs, and may throw, at the call rather than when the
// returned task is awaited.
QCoro::Task<void> ServiceSyncEngine::keepBeforeJoin(const RecordData &current, quint64 run) {
  stillOn(run);
  const bool anyRecord = std::any_of(current.tables.begin(), current.tables.end(),
                                     [](const auto &table) { return table.second.size() > 0; });
  // With no record in any table there is nothing to keep, so a task that does nothing is returned
  // and m_keptBeforeJoin stays unset. The lambda must capture nothing, as it is destroyed before
  // its coroutine is awaited.
  if (!anyRecord) return []() -> QCoro::Task<void> { co_return; }();
  return keepInto(m_options.keepLocalCopy(current), &m_keptBeforeJoin);
}

// To be called after a wait and before m_keys or the state is used again. A run that began at 4 is
// stopped by turnOff (5) and also by turning off and on again (6), because the number only rises;
// comparing isOn alone would miss the second case.
void ServiceSyncEngine::stillOn(quint64 run) const {
  if (m_switches != run || !m_keys) throw RunStopped{};
}

// Writes the state through an empty store change. Without replace the current shadow is kept; an
// empty Shadow clears it. With a run number the write is given up if sync was switched before its
// turn came. Memory follows only after the write, so a failed save leaves m_state and m_shadow as
// they were.
QCoro::Task<void> ServiceSyncEngine::saveState(Json state, std::optional<Shadow> replace, std::optional<quint64> run) {
  RecordStore::ChangeOptions options;
  options.local = false;
  options.fromSync = true;
  // Lives in this coroutine's frame because prepare holds a reference to it until applyChange is
  // done. prepare moves the text out, so it can supply it once.
  std::string written = syncStateText(state, replace ? *replace : m_shadow);
  options.prepare = [this, &written, run](const RecordData &, RecordBatch &, std::vector<DocumentText> &alongside) {
    if (run) stillOn(*run);
    alongside.push_back(DocumentText{stateDocument, std::move(written)});
  };
  co_await m_store.applyChange(RecordBatch{}, std::move(options));
  m_state = std::move(state);
  if (replace) m_shadow = std::move(*replace);
}

// Keeps the rest of m_state, so batches the service accepted before the failure are saved too and
// are not sent again. The next run that completes removes the error.
QCoro::Task<void> ServiceSyncEngine::failRun(QString message) {
  Json state = m_state;
  state["error"] = message.toStdString();
  co_await saveState(std::move(state), std::nullopt);
}

// Gives the number of items pulled, or 0 when sync is off or was switched during the run. A
// SyncError is first recorded in the state and then thrown on.
QCoro::Task<int> ServiceSyncEngine::runSync() {
  co_await loadState();
  if (!isOn()) co_return 0;
  const quint64 run = m_switches;
  // Carries the message out of the catch block, because C++ does not allow co_await inside a
  // handler and failRun has to be awaited.
  QString failure;
  int applied = 0;
  try {
    const Json ids = co_await identity();
    stillOn(run);
    DocumentSet documents = DocumentSet::scan(m_store.data(), m_shadow);
    std::vector<std::string> dirty = std::move(documents.dirty);
    std::set<std::string> adopt;
    if (auto a = m_state.find("adopt"); a != m_state.end() && a->is_array())
      for (const Json &key : *a)
        if (key.is_string()) adopt.insert(key.get<std::string>());
    auto joined = m_state.find("joined");
    // True from turnOn until a run has got through its push and saved "joined". A first run that
    // fails midway leaves the next one joining as well.
    const bool joining = !(joined != m_state.end() && joined->is_boolean() && joined->get<bool>());

    Pulled pulled;
    ShadowChanges changes;
    co_await pull(ids, &dirty, &adopt, joining, &changes, &pulled, run);
    // From here the state may be saved with what the pull brought: it is written beside it.
    Json state = m_state;
    state["cursor"] = pulled.cursor;
    // Failures are added first and openings removed after, so an identifier with both a damaged
    // and a readable copy in one pull no longer counts as unopened. Identifiers from earlier runs
    // stay until a copy opens.
    std::set<std::string> unopened = unopenedIn(m_state);
    unopened.insert(pulled.unopened.begin(), pulled.unopened.end());
    for (const std::string &k : pulled.opened) unopened.erase(k);
    setUnopened(state, unopened);
    state["adopt"] = Json(std::vector<std::string>(adopt.begin(), adopt.end()));
    co_await applyPulled(&documents, std::move(state), std::move(changes), &pulled, run, joining);
    applied = pulled.applied;
    co_await push(ids, &documents, std::move(dirty), run);

    // Taken from m_state anew because push has changed the cursor, the adopt list and the shadow
    // in memory only; this save is what puts them on disk.
    Json done = m_state;
    done["joined"] = true;
    done["last"] = nowMs();
    done.erase("error");
    co_await saveState(std::move(done), std::nullopt, run);
  } catch (const SyncError &e) {
    failure = e.sentence().english(); // stored English, translated where it is shown
  } catch (const RunStopped &) {
    co_return 0;
  }
  if (!failure.isEmpty()) {
    // Switched meanwhile (the password changed elsewhere turns it off and says so itself): the
    // state is no longer this run's to record in.
    if (m_switches == run) co_await failRun(failure);
    throw SyncError(failure);
  }
  co_return applied;
}

// Collects the service's pages without touching any record. What it took leaves dirty and adopt,
// so push will not send it back; what the shadow must become goes into changes, for applyPulled to
// save beside the records.
QCoro::Task<void> ServiceSyncEngine::pull(Json ids, std::vector<std::string> *dirty, std::set<std::string> *adopt,
                                          bool joining, ShadowChanges *changes, Pulled *pulled, quint64 run) {
  std::set<std::string> dirtySet(dirty->begin(), dirty->end());
  // A cursor of 0 asks from the beginning. turnOn starts there, and push goes back to it after a
  // refusal.
  Json cursor = m_state.contains("cursor") && m_state["cursor"].is_number_integer() ? m_state["cursor"] : Json(0);
  bool more = true;
  while (more) {
    Json body = ids;
    body["since"] = cursor;
    const Json answer = co_await request(QStringLiteral("pull"), std::move(body));
    stillOn(run);
    auto verifier = answer.find("verifier");
    auto v = m_state.find("v");
    // The verifier saved by turnOn is compared as text, so another device's reset shows before any
    // item is opened with outdated keys. turnOff raises m_switches, which keeps runSync from
    // calling failRun, and it empties the state, so the message has to be saved after it.
    if (verifier != answer.end() && v != m_state.end() && *verifier != *v) {
      co_await turnOff();
      Json state = Json::object();
      state["error"] = passwordChanged().toStdString();
      co_await saveState(std::move(state), Shadow());
      // Already recorded: the run's own failure handling must not save the state again.
      throw SyncError(passwordChanged());
    }
    if (auto items = answer.find("items"); items != answer.end() && items->is_array()) {
      for (const Json &item : *items) {
        if (!item.is_object()) continue;
        auto k = item.find("k");
        const std::string identifier = k != item.end() && k->is_string() ? k->get<std::string>() : std::string();
        auto blob = item.find("blob");
        // An item counts as opened only if its blob decrypts, parses as an object and has a string
        // "key". Failing any of these marks its identifier as unopened, and the pull goes on with
        // the next item.
        std::optional<QString> plain;
        if (blob != item.end() && blob->is_string()) plain = SyncCrypto::open(*m_keys, text(*blob));
        std::optional<Json> doc = plain ? parseJson(plain->toStdString()) : std::nullopt;
        const Json *keyField = nullptr;
        if (doc && doc->is_object())
          if (auto found = doc->find("key"); found != doc->end() && found->is_string()) keyField = &*found;
        if (!keyField) {
          if (!identifier.empty()) pulled->unopened.insert(identifier);
          continue;
        }
        if (!identifier.empty()) pulled->opened.insert(identifier);
        const std::string key = keyField->get<std::string>();
        // A document changed here wins over the service's copy and is pushed afterwards, with two
        // exceptions: a key in adopt, whose push the service refused earlier, and a joining run,
        // where the service's version is taken.
        if (dirtySet.count(key) && !adopt->count(key) && !joining) continue;
        dirtySet.erase(key);
        adopt->erase(key);
        // Only the sealed text says a record is gone: the service could set the open "del" flag on
        // any item, so an item that still carries a sealed record is that record.
        auto json = doc->find("json");
        // Stays empty when the sealed "json" is null, which is what push seals for a gone
        // document, and the item then means a deletion.
        std::optional<std::string> docText;
        if (json != doc->end() && json->is_string()) docText = json->get<std::string>();
        // The key keeps its first place while its text is overwritten: versions arriving as A, B,
        // A give the order A, B with the later text of A.
        if (!pulled->texts.count(key)) pulled->order.push_back(key);
        pulled->texts[key] = docText;
        ++pulled->applied;
      }
    }
    if (auto seq = answer.find("seq"); seq != answer.end() && seq->is_number_integer()) cursor = *seq;
    auto moreField = answer.find("more");
    more = moreField != answer.end() && moreField->is_boolean() && moreField->get<bool>();
  }
  pulled->cursor = cursor;
  std::erase_if(*dirty, [&](const std::string &key) { return !dirtySet.count(key); });

  // A record whose copy on the service no longer opens, held here: it is sent again by the next
  // run (no longer agreed), so a device that joins later still receives it.
  if (!pulled->unopened.empty())
    for (const auto &[key, digest] : m_shadow)
      if (pulled->unopened.count(SyncCrypto::itemIdentifier(*m_keys, QString::fromStdString(key)).toStdString()))
        (*changes)[key] = std::nullopt;

  // The shadow as it will be once what was pulled is applied; documents of tables this program
  // does not have stay out, so they are never pushed back as deletions.
  for (const std::string &key : pulled->order) {
    // A key needs a non-empty table name before the slash. For a table this program lacks, or for
    // a deletion, the change is none and the key leaves the shadow; otherwise the digest of the
    // pulled text becomes the agreed one.
    const auto slash = key.find('/');
    const std::string table = slash == std::string::npos ? std::string() : key.substr(0, slash);
    const bool known = slash != std::string::npos && slash > 0 &&
                       (table == "_settings" || table == "_counters" || m_store.product().findTable(table));
    const std::optional<std::string> &docText = pulled->texts[key];
    if (!known || !docText) (*changes)[key] = std::nullopt;
    else (*changes)[key] = digestOf(*docText);
  }
}

QCoro::Task<void> ServiceSyncEngine::applyPulled(DocumentSet *documents, Json state, ShadowChanges changes, Pulled *pulled,
                                                 quint64 run, bool joining) {
  const auto commit = [this, &state, &changes] {
    m_state = std::move(state);
    for (auto &[key, digest] : changes)
      if (digest) m_shadow[key] = std::move(*digest);
      else m_shadow.erase(key);
  };
  if (pulled->order.empty()) {
    commit();
    co_return;
  }
  const ProductDefinition &product = m_store.product();
  RecordStore::ChangeOptions options;
  options.local = false;
  options.fromSync = true;
  options.keepRemoved = TrashEntry::How::Sync;
  // Joining takes the service's version of every record it holds: what this device had is kept
  // first, in the change's turn, so an edit made while sync was off is not lost.
  if (joining && m_options.keepLocalCopy)
    options.beforeWrite = [this, run](const RecordData &current) { return keepBeforeJoin(current, run); };
  options.prepare = [&](const RecordData &current, RecordBatch &batch, std::vector<DocumentText> &alongside) {
    stillOn(run); // the change may have waited for its turn behind turning sync off
    for (const std::string &key : pulled->order) {
      // Changed here while the run waited for the service: the local version stays and is sent
      // by the next run, which finds it differs from the agreed one.
      const std::optional<std::string> before = documents->digestAtStart(key, m_shadow);
      const std::optional<std::string> now = currentText(current, key);
      if (before.has_value() != now.has_value() || (before && *before != digestOf(*now))) {
        changes.erase(key);
        continue;
      }
      const auto slash = key.find('/');
      if (slash == std::string::npos || slash == 0) continue;
      const std::string table = key.substr(0, slash);
      const std::string id = key.substr(slash + 1);
      const std::optional<std::string> &docText = pulled->texts[key];
      std::optional<Json> parsed;
      if (docText) {
        parsed = parseJson(*docText);
        if (!parsed || !parsed->is_object()) {
          changes[key] = std::nullopt;
          continue;
        }
      }
      if (table == "_settings") {
        if (parsed) batch.settings = std::move(*parsed);
      } else if (table == "_counters") {
        // A counter set far larger than any product numbers with is refused like one that does not
        // parse: this device's own counters stay, and the next run sends them.
        if (parsed && parsed->size() > counterLimit(product)) {
          changes[key] = std::nullopt;
          continue;
        }
        if (parsed)
          for (auto it = parsed->begin(); it != parsed->end(); ++it)
            if (const auto value = counterFromJson(*it)) batch.raiseCounters.emplace_back(it.key(), *value);
      } else if (product.findTable(table)) {
        if (!parsed) {
          if (current.findRecord(table, id)) batch.remove.emplace_back(table, id);
        } else {
          parsed->erase("id"); // the id is the key's, never a value
          batch.put.push_back(Record{table, id, std::move(*parsed)});
        }
      }
    }
    alongside.push_back(DocumentText{stateDocument, syncStateText(state, m_shadow, &changes)});
  };
  co_await m_store.applyChange(RecordBatch{}, std::move(options));
  commit();
}

namespace {

// A push on its way: the batch it carries and the answer still to come.
struct PushInFlight {
  std::size_t start = 0, end = 0;
  std::unordered_map<std::string, std::string> identifiers; // document key -> item identifier
  QCoro::Task<Json> answer;
};

// Lets every push still on its way end before the run gives up, so no answer arrives to nothing.
QCoro::Task<void> letEnd(std::deque<PushInFlight> *inFlight) {
  while (!inFlight->empty()) {
    PushInFlight sent = std::move(inFlight->front());
    inFlight->pop_front();
    try {
      co_await std::move(sent.answer);
    } catch (...) {
    }
  }
}

} // namespace

QCoro::Task<void> ServiceSyncEngine::push(Json ids, DocumentSet *documents, std::vector<std::string> dirty, quint64 run) {
  // Two pushes travel at once, so sealing and sending the next overlaps the service storing the
  // last. Answers are taken in the order sent, and the service may have stored them the other way
  // round; the cursor never passes a number that is not our own.
  constexpr std::size_t pushesAtOnce = 2;
  std::deque<PushInFlight> inFlight;
  std::size_t next = 0;
  std::map<qint64, qint64> ours; // first and last number of each push the service took whole
  bool refused = false;          // the service kept a newer version: the next run pulls everything
  const auto send = [&] {
    PushInFlight sent;
    sent.start = next;
    sent.end = std::min(dirty.size(), next + pushBatch);
    Json items = Json::array();
    for (std::size_t i = sent.start; i < sent.end; ++i) {
      const std::string &key = dirty[i];
      const std::string *docText = documents->find(key);
      const qint64 rev = std::max(nowMs(), m_lastRevision + 1);
      m_lastRevision = rev;
      Json sealed = Json::object();
      sealed["key"] = key;
      sealed["json"] = docText ? Json(*docText) : Json(nullptr);
      const QString k = SyncCrypto::itemIdentifier(*m_keys, QString::fromStdString(key));
      sent.identifiers[key] = k.toStdString();
      Json item = Json::object();
      item["k"] = k.toStdString();
      item["rev"] = rev;
      item["del"] = docText == nullptr;
      item["blob"] = SyncCrypto::sealUtf8(*m_keys, jsonText(sealed));
      items.push_back(std::move(item));
    }
    Json body = ids;
    body["items"] = std::move(items);
    sent.answer = request(QStringLiteral("push"), std::move(body));
    next = sent.end;
    inFlight.push_back(std::move(sent));
  };
  while (next < dirty.size() || !inFlight.empty()) {
    std::exception_ptr failure;
    Json answer;
    PushInFlight sent;
    try {
      while (inFlight.size() < pushesAtOnce && next < dirty.size()) send();
      sent = std::move(inFlight.front());
      inFlight.pop_front();
      answer = co_await std::move(sent.answer);
      stillOn(run);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      co_await letEnd(&inFlight);
      std::rethrow_exception(failure);
    }
    const std::size_t start = sent.start, end = sent.end;
    std::unordered_map<std::string, std::string> &identifiers = sent.identifiers;
    std::set<std::string> accepted;
    if (auto a = answer.find("accepted"); a != answer.end() && a->is_array())
      for (const Json &k : *a)
        if (k.is_string()) accepted.insert(k.get<std::string>());

    std::set<std::string> adopt;
    if (auto a = m_state.find("adopt"); a != m_state.end() && a->is_array())
      for (const Json &key : *a)
        if (key.is_string()) adopt.insert(key.get<std::string>());
    std::set<std::string> unopened = unopenedIn(m_state);
    for (std::size_t i = start; i < end; ++i) {
      const std::string &key = dirty[i];
      if (!accepted.count(identifiers[key])) {
        adopt.insert(key);
        m_state["cursor"] = 0;
        refused = true;
        continue;
      }
      if (const std::string *docText = documents->find(key)) m_shadow[key] = digestOf(*docText);
      else m_shadow.erase(key);
      unopened.erase(identifiers[key]); // the service now holds a copy that opens
    }
    setUnopened(m_state, unopened);
    m_state["adopt"] = Json(std::vector<std::string>(adopt.begin(), adopt.end()));
    // The cursor moves over our own items only: past a run of numbers our pushes took, when it
    // starts right after the cursor, whichever push the service stored first.
    auto seq = answer.find("seq");
    if (seq != answer.end() && seq->is_number_integer() && accepted.size() == end - start && !accepted.empty())
      ours.emplace(seq->get<qint64>() - qint64(accepted.size()) + 1, seq->get<qint64>());
    qint64 cursor = m_state["cursor"].is_number_integer() ? m_state["cursor"].get<qint64>() : 0;
    if (refused) ours.clear();
    for (auto run = ours.find(cursor + 1); run != ours.end(); run = ours.find(cursor + 1)) {
      cursor = run->second;
      ours.erase(run);
    }
    m_state["cursor"] = cursor;
  }
}

// Creates the space when the service has none or a new password is wanted, and otherwise joins it
// with the stored salt. The password itself is not sent: the service receives the salt and the
// sealed verifier. Only after the keys and the state are both saved does the engine count as on.
QCoro::Task<void> ServiceSyncEngine::turnOn(QString password, bool newPassword) {
  co_await loadState();
  const quint64 turnedOffBefore = m_turnedOff;
  // Counts code points, so a character that takes two UTF-16 units counts once towards the 8.
  if (password.toUcs4().size() < 8) throw SyncError(tooShort());
  const Json ids = co_await identity();
  Json answer = co_await request(QStringLiteral("state"), ids);
  auto ready = answer.find("ready");
  const bool exists = ready != answer.end() && ready->is_boolean() && ready->get<bool>();
  SyncKeys keys;
  if (!exists || newPassword) {
    const QByteArray salt = SyncCrypto::newSalt();
    keys = co_await SyncCrypto::deriveKeysAsync(password, salt);
    Json init = ids;
    init["salt"] = salt.toBase64().toStdString();
    init["verifier"] = SyncCrypto::makeVerifier(keys).toStdString();
    init["reset"] = newPassword;
    co_await request(QStringLiteral("init"), std::move(init));
    // Asked again so that the verifier saved below is the one the service now holds; pull compares
    // against exactly that text.
    answer = co_await request(QStringLiteral("state"), ids);
  } else {
    auto salt = answer.find("salt");
    if (salt == answer.end() || !salt->is_string()) throw SyncError(unreadableSpace());
    const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(salt->get<std::string>()));
    SyncCrypto::requireSalt(decoded);
    keys = co_await SyncCrypto::deriveKeysAsync(password, decoded);
    // The password is right if the keys derived from it open the verifier to the check text. This
    // comes before anything is stored, so a mistyped password leaves the current keys and state
    // untouched.
    if (!SyncCrypto::checkVerifier(keys, text(answer.value("verifier", Json())))) throw SyncError(wrongPassword());
  }
  auto verifier = answer.find("verifier");
  if (verifier == answer.end() || !verifier->is_string()) throw SyncError(unreadableSpace());

  // The user turned sync off while this waited for the service: the later choice stands.
  if (m_turnedOff != turnedOffBefore) throw SyncError(offMeanwhile());
  const bool kept = co_await m_options.secrets->write(QString::fromLatin1(SyncCrypto::keysEntryName), SyncCrypto::keysToEntry(keys));
  if (!kept) throw SyncError(keysNotKept());
  // A fresh state has no "joined" and goes with an empty shadow and cursor 0. The next run thus
  // joins, finds all local documents dirty and pulls from the beginning.
  Json state = Json::object();
  state["on"] = true;
  state["v"] = *verifier;
  state["cursor"] = 0;
  // Holds the exception until after the handler, where co_await is allowed again, so the stored
  // keys can be removed before it is rethrown.
  std::exception_ptr failure;
  try {
    co_await saveState(std::move(state), Shadow());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // Sync stays off, so its keys must not stay behind either.
    co_await m_options.secrets->remove(QString::fromLatin1(SyncCrypto::keysEntryName));
    std::rethrow_exception(failure);
  }
  m_keys = keys;
  // Stops a run that began under the previous keys; its next stillOn check throws before it uses
  // the new ones.
  ++m_switches;
  m_keptBeforeJoin.reset();
}

QCoro::Task<void> ServiceSyncEngine::turnOff() {
  // Both counters rise before the first wait, so a run or a turnOn that is waiting for the service
  // sees the switch as soon as it resumes.
  ++m_turnedOff;
  ++m_switches;
  // Loading first brings in the stored keys, so they can be wiped, and sets m_loaded, so a later
  // load does not read the old state back in.
  co_await loadState();
  if (m_keys) SyncCrypto::wipe(*m_keys);
  m_keys.reset();
  co_await m_options.secrets->remove(QString::fromLatin1(SyncCrypto::keysEntryName));
  // Saves an empty state, which syncStateText writes as {}. Should this fail, isOn still answers
  // false, because the keys are already gone from memory.
  co_await saveState(Json::object(), Shadow());
}

// Gives a factory that builds an engine for a store and its folder, with secure storage chosen by
// that folder.
std::function<std::unique_ptr<SyncEngine>(RecordStore &, const QString &)>
serviceSync(std::function<std::shared_ptr<SecureStorage>(const QString &folder)> secretsOf) {
  return [secretsOf](RecordStore &store, const QString &folder) -> std::unique_ptr<SyncEngine> {
    ServiceSyncEngine::Options options;
    options.secrets = secretsOf(folder);
    options.builtInService = QStringLiteral(TORQUELL_SYNC_SERVICE);
    // The backup function lives on inside the engine's options and reaches the store through this
    // pointer, so the store must outlive the engine.
    RecordStore *kept = &store;
    options.keepLocalCopy = [kept](const RecordData &current) {
      return keepAutomaticBackup(current, kept->documents().documentFolder());
    };
    return std::make_unique<ServiceSyncEngine>(store, std::move(options));
  };
}
