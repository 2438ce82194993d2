// SQLite backend: one file in WAL mode, one connection guarded by a mutex. Requests of one
// service take turns on it; an administration command in another process waits on the busy
// timeout. Write transactions begin IMMEDIATE so two processes never deadlock upgrading a read.

#include "store.h"

#include <sqlite3.h>

#include <mutex>

namespace syncserver {
namespace {

// Kept in the file's user_version. A file with a higher number is refused on opening; a new file
// reads 0 and is stamped 1.
constexpr int schemaVersion = 1;

// Run on every open, so it must stay repeatable: IF NOT EXISTS skips a table that is there, and a
// column changed here would not reach an existing file. spaces.seq is the space's counter;
// items.seq is the counter value an item got when it was last accepted.
const char* const schema = R"(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  key_hash TEXT NOT NULL UNIQUE,
  created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS spaces (
  id INTEGER PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id),
  app TEXT NOT NULL,
  salt TEXT NOT NULL,
  verifier TEXT NOT NULL,
  seq INTEGER NOT NULL,
  UNIQUE (account_id, app));
CREATE TABLE IF NOT EXISTS items (
  space_id INTEGER NOT NULL REFERENCES spaces(id),
  k TEXT NOT NULL,
  rev INTEGER NOT NULL,
  del INTEGER NOT NULL,
  blob TEXT NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (space_id, k));
CREATE INDEX IF NOT EXISTS items_by_seq ON items (space_id, seq);
)";

// One prepared statement, finalized when it leaves scope. Parameters count from 1, columns from 0.
class Stmt {
public:
  Stmt(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK)
      throw StoreError(std::string("SQLite could not prepare a statement: ") + sqlite3_errmsg(db));
  }
  ~Stmt() { sqlite3_finalize(s_); }
  Stmt(const Stmt&) = delete;
  Stmt& operator=(const Stmt&) = delete;

  Stmt& bind(int i, int64_t v) { check(sqlite3_bind_int64(s_, i, v)); return *this; }
  Stmt& bind(int i, const std::string& v) {
    // SQLITE_STATIC makes SQLite keep the pointer instead of copying, so the bound string must
    // outlive the last step.
    check(sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC));
    return *this;
  }
  // True while there is a row.
  bool step() {
    // A write without result rows runs to its end in one step and returns false, which is why
    // callers ignore the result there.
    const int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(std::string("SQLite failed: ") + sqlite3_errmsg(db_));
  }
  int64_t integer(int col) { return sqlite3_column_int64(s_, col); }
  std::string text(int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(s_, col));
    // The byte count is asked for after the text, since fetching the text may convert the value.
    // NULL becomes an empty string.
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(s_, col))) : std::string();
  }

private:
  void check(int rc) {
    if (rc != SQLITE_OK) throw StoreError(std::string("SQLite could not bind a value: ") + sqlite3_errmsg(db_));
  }
  sqlite3* db_;
  sqlite3_stmt* s_ = nullptr;
};

class SqliteStore final : public Store {
public:
  explicit SqliteStore(const std::string& path) {
    const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open usually still yields a handle, which carries the message and has to be
      // closed; it is null only when there was no memory for one.
      const std::string why = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close(db_);
      db_ = nullptr;
      throw std::invalid_argument("The database file " + path + " cannot be opened (" + why + ").");
    }
    sqlite3_busy_timeout(db_, 10000);
    try {
      exec("PRAGMA journal_mode=WAL");
      // FULL: an answered push is on the disk, even across a power cut.
      exec("PRAGMA synchronous=FULL");
      Stmt version(db_, "PRAGMA user_version");
      version.step();
      if (version.integer(0) > schemaVersion)
        throw StoreError("The database was made by a newer version of the sync service.");
      // Two processes opening the same new file take turns here, and the tables and their version
      // number appear together or not at all.
      exec("BEGIN IMMEDIATE");
      try {
        exec(schema);
        exec(("PRAGMA user_version=" + std::to_string(schemaVersion)).c_str());
        exec("COMMIT");
      } catch (...) {
        rollback();
        throw;
      }
    } catch (const StoreError& e) {
      // The destructor does not run when a constructor throws, so the handle is closed here.
      // Unwinding has already finalized the version statement, which would otherwise keep
      // sqlite3_close from succeeding.
      sqlite3_close(db_);
      db_ = nullptr;
      throw std::invalid_argument("The database file " + path + " cannot be used (" + e.what() + ").");
    }
  }
  ~SqliteStore() override { sqlite3_close(db_); }

  bool addAccount(const std::string& name, const std::string& keyHash, const std::string& created) override {
    std::lock_guard lock(mutex_);
    // Only a taken name is passed over quietly, giving 0 changes and false. A key hash that is
    // already stored still breaks its UNIQUE rule and throws StoreError.
    Stmt s(db_, "INSERT INTO accounts (name, key_hash, created) VALUES (?, ?, ?) ON CONFLICT (name) DO NOTHING");
    s.bind(1, name).bind(2, keyHash).bind(3, created).step();
    return sqlite3_changes(db_) == 1;
  }

  bool removeAccount(const std::string& name) override {
    std::lock_guard lock(mutex_);
    Transaction t(*this);
    // Declared after the transaction, so on an early return the statement is finalized before the
    // rollback runs, and the mutex is released last.
    Stmt find(db_, "SELECT id FROM accounts WHERE name = ?");
    if (!find.bind(1, name).step()) return false;
    const int64_t id = find.integer(0);
    // Items are found through their spaces, so they must go before the spaces, and the spaces
    // before the account they refer to.
    Stmt(db_, "DELETE FROM items WHERE space_id IN (SELECT id FROM spaces WHERE account_id = ?)").bind(1, id).step();
    Stmt(db_, "DELETE FROM spaces WHERE account_id = ?").bind(1, id).step();
    Stmt(db_, "DELETE FROM accounts WHERE id = ?").bind(1, id).step();
    t.commit();
    return true;
  }

  std::vector<Account> listAccounts() override {
    std::lock_guard lock(mutex_);
    std::vector<Account> out;
    Stmt s(db_, "SELECT name, created FROM accounts ORDER BY name");
    while (s.step()) out.push_back({s.text(0), s.text(1)});
    return out;
  }

  std::optional<int64_t> accountForKeyHash(const std::string& keyHash) override {
    std::lock_guard lock(mutex_);
    Stmt s(db_, "SELECT id FROM accounts WHERE key_hash = ?");
    if (!s.bind(1, keyHash).step()) return std::nullopt;
    return s.integer(0);
  }

  std::optional<SpaceKeys> state(int64_t account, const std::string& app) override {
    std::lock_guard lock(mutex_);
    Stmt s(db_, "SELECT salt, verifier FROM spaces WHERE account_id = ? AND app = ?");
    if (!s.bind(1, account).bind(2, app).step()) return std::nullopt;
    return SpaceKeys{s.text(0), s.text(1)};
  }

  InitResult init(int64_t account, const std::string& app, const SpaceKeys& keys, bool reset) override {
    std::lock_guard lock(mutex_);
    Transaction t(*this);
    Stmt find(db_, "SELECT id FROM spaces WHERE account_id = ? AND app = ?");
    // The write lock is already held, so of two devices turning sync on at once, the second finds
    // the first one's space.
    if (!find.bind(1, account).bind(2, app).step()) {
      Stmt(db_, "INSERT INTO spaces (account_id, app, salt, verifier, seq) VALUES (?, ?, ?, ?, 0)")
          .bind(1, account).bind(2, app).bind(3, keys.salt).bind(4, keys.verifier).step();
      t.commit();
      return InitResult::Created;
    }
    if (!reset) return InitResult::Exists;
    const int64_t space = find.integer(0);
    // The counter is left alone on a reset. If it stood at 40, the next item gets 41, and a device
    // that pulls since 40 still receives it.
    Stmt(db_, "UPDATE spaces SET salt = ?, verifier = ? WHERE id = ?")
        .bind(1, keys.salt).bind(2, keys.verifier).bind(3, space).step();
    Stmt(db_, "DELETE FROM items WHERE space_id = ?").bind(1, space).step();
    t.commit();
    return InitResult::Replaced;
  }

  std::optional<Page> pull(int64_t account, const std::string& app, int64_t since, const PageLimits& limits) override {
    std::lock_guard lock(mutex_);
    // One read transaction, so the counter and the rows are of the same moment even while
    // another process writes.
    Transaction t(*this, "BEGIN");
    Stmt find(db_, "SELECT id, verifier, seq FROM spaces WHERE account_id = ? AND app = ?");
    // Nothing is written below, so no path commits; the rollback on return merely ends the read.
    if (!find.bind(1, account).bind(2, app).step()) return std::nullopt;
    const int64_t space = find.integer(0);
    Page page;
    page.verifier = find.text(1);
    page.seq = find.integer(2);

    // Sizes first, so a page of large blobs is never read whole to be cut.
    std::vector<int64_t> seqs, sizes;
    Stmt probe(db_, "SELECT seq, length(blob) FROM items WHERE space_id = ? AND seq > ? ORDER BY seq LIMIT ?");
    // One row more than a page may hold, so a page that is exactly full can still tell whether
    // anything follows.
    probe.bind(1, space).bind(2, since).bind(3, static_cast<int64_t>(limits.maxItems) + 1);
    while (probe.step()) {
      seqs.push_back(probe.integer(0));
      sizes.push_back(probe.integer(1));
    }
    const size_t n = pageLength(sizes, limits);
    // With nothing to send, the caller gets the space's counter; this also keeps n - 1 below from
    // wrapping around.
    if (n == 0) return page;
    const int64_t last = seqs[n - 1];
    page.more = n < seqs.size();
    // A cut page reports its own last item, so the next pull resumes there. With seqs 5, 8, 9 and
    // n = 2, it returns seq 8 and more, and a pull since 8 brings 9.
    if (page.more) page.seq = last;
    Stmt rows(db_, "SELECT k, rev, del, blob, seq FROM items WHERE space_id = ? AND seq > ? AND seq <= ? ORDER BY seq");
    rows.bind(1, space).bind(2, since).bind(3, last);
    while (rows.step()) page.items.push_back({rows.text(0), rows.integer(1), rows.integer(2) != 0, rows.text(3), rows.integer(4)});
    return page;
  }

  std::optional<PushResult> push(int64_t account, const std::string& app, const std::vector<Item>& items) override {
    std::lock_guard lock(mutex_);
    Transaction t(*this);
    Stmt find(db_, "SELECT id, seq FROM spaces WHERE account_id = ? AND app = ?");
    if (!find.bind(1, account).bind(2, app).step()) return std::nullopt;
    const int64_t space = find.integer(0);
    PushResult result;
    result.seq = find.integer(1);
    for (const Item& item : items) {
      // A new key is inserted; a known one is overwritten only by a higher rev. From counter 7,
      // with a new, b sent at its stored rev and c at a higher one, a gets 8, b changes nothing
      // and c gets 9, so a and c are accepted.
      Stmt up(db_, "INSERT INTO items (space_id, k, rev, del, blob, seq) VALUES (?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT (space_id, k) DO UPDATE SET rev = excluded.rev, del = excluded.del, "
                   "blob = excluded.blob, seq = excluded.seq WHERE items.rev < excluded.rev");
      up.bind(1, space).bind(2, item.k).bind(3, item.rev).bind(4, int64_t(item.del)).bind(5, item.blob).bind(6, result.seq + 1);
      up.step();
      if (sqlite3_changes(db_) == 1) {
        ++result.seq;
        result.accepted.push_back(item.k);
      }
    }
    // Same transaction as the items, so the stored counter cannot fall behind a seq already given
    // out.
    Stmt(db_, "UPDATE spaces SET seq = ? WHERE id = ?").bind(1, result.seq).bind(2, space).step();
    t.commit();
    return result;
  }

private:
  // Rolls back on scope exit unless commit succeeded, covering early returns and exceptions alike.
  // The caller must hold mutex_.
  class Transaction {
  public:
    explicit Transaction(SqliteStore& s, const char* begin = "BEGIN IMMEDIATE") : s_(s) { s_.exec(begin); }
    ~Transaction() {
      if (!done_) s_.rollback();
    }
    void commit() {
      s_.exec("COMMIT");
      // Set only after COMMIT went through; if it throws, the destructor still rolls back.
      done_ = true;
    }

  private:
    SqliteStore& s_;
    bool done_ = false;
  };

  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string why = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw StoreError("SQLite failed: " + why);
    }
  }
  // The result is ignored because this runs during unwinding, and SQLite may have ended the
  // transaction itself after an error.
  void rollback() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }

  sqlite3* db_ = nullptr;
  // Taken first by each public method and not recursive, so those methods must not call one
  // another.
  std::mutex mutex_;
};

} // namespace

std::unique_ptr<Store> openSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

} // namespace syncserver
