// PostgreSQL backend through libpq: a small pool of connections, one per request at a time.
// A push locks its space's row (FOR UPDATE), so pushes to one space take turns and each seq is
// handed out once; a pull reads in one REPEATABLE READ snapshot, so the counter it answers
// never runs ahead of the rows it saw.

#include "store.h"

#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>

namespace syncserver {
namespace {

// Run at each start, so every statement must tolerate what already exists. No foreign key
// cascades, so deletions go from items to spaces to accounts. An item keeps only its latest
// revision; its seq is the space's counter at the last accepted change, and items_by_seq serves
// the pulls that ask for what came after a number.
const char* const schema = R"(
CREATE TABLE IF NOT EXISTS accounts (
  id BIGSERIAL PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  key_hash TEXT NOT NULL UNIQUE,
  created TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS spaces (
  id BIGSERIAL PRIMARY KEY,
  account_id BIGINT NOT NULL REFERENCES accounts(id),
  app TEXT NOT NULL,
  salt TEXT NOT NULL,
  verifier TEXT NOT NULL,
  seq BIGINT NOT NULL,
  UNIQUE (account_id, app));
CREATE TABLE IF NOT EXISTS items (
  space_id BIGINT NOT NULL REFERENCES spaces(id),
  k TEXT NOT NULL,
  rev BIGINT NOT NULL,
  del BOOLEAN NOT NULL,
  blob TEXT NOT NULL,
  seq BIGINT NOT NULL,
  PRIMARY KEY (space_id, k));
CREATE INDEX IF NOT EXISTS items_by_seq ON items (space_id, seq);
)";

// libpq's messages end in a line break and may run over several lines; the log wants one.
std::string firstLine(const char* message) {
  std::string s = message ? message : "";
  const auto nl = s.find('\n');
  if (nl != std::string::npos) s.resize(nl);
  return s;
}

std::string toText(int64_t v) { return std::to_string(v); }

// Each operation makes a temporary Lease and hands it a lambda that does the SQL on one
// connection. A missing row is reported through the return value, a failing statement as
// StoreError. Results are set inside the lambda and returned after the connection has gone back to
// the pool.
class PostgresStore final : public Store {
public:
  // Parses the address before connecting, so a malformed one is told apart from an unreachable
  // server. Both throw invalid_argument here, while later connection failures throw StoreError.
  explicit PostgresStore(std::string uri) : uri_(std::move(uri)) {
    char* err = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri_.c_str(), &err);
    if (!options) {
      // The message is copied before PQfreemem releases it.
      const std::string why = err ? firstLine(err) : "it cannot be read";
      PQfreemem(err);
      throw std::invalid_argument("The PostgreSQL address is not valid (" + why + ").");
    }
    PQconninfoFree(options);
    Lease c(*this, true);
    c.exec([&](PGconn* conn) {
      // Keeps the server from sending a notice for each table that IF NOT EXISTS skips.
      run(conn, "SET client_min_messages = warning");
      run(conn, "BEGIN");
      // Two services starting at once must not both create the tables.
      run(conn, "SELECT pg_advisory_xact_lock(7356021)");
      run(conn, schema);
      run(conn, "COMMIT");
    });
  }
  // Closes the idle connections only, so no operation may still be running.
  ~PostgresStore() override {
    for (PGconn* c : idle_) PQfinish(c);
  }

  // Returns false if the name is taken: the insert then touches no row. A key hash that already
  // exists is not covered by the conflict clause and throws StoreError.
  bool addAccount(const std::string& name, const std::string& keyHash, const std::string& created) override {
    bool added = false;
    Lease(*this).exec([&](PGconn* c) {
      auto r = query(c, "INSERT INTO accounts (name, key_hash, created) VALUES ($1, $2, $3) ON CONFLICT (name) DO NOTHING",
                     {name, keyHash, created});
      added = std::atoi(PQcmdTuples(r.get())) == 1;
    });
    return added;
  }

  bool removeAccount(const std::string& name) override {
    bool removed = false;
    Lease(*this).exec([&](PGconn* c) {
      Tx t(c);
      // Locks the account's row, so a new space for it cannot be inserted until this transaction
      // ends. An unknown name returns early, and Tx rolls back.
      auto r = query(c, "SELECT id FROM accounts WHERE name = $1 FOR UPDATE", {name});
      if (PQntuples(r.get()) == 0) return;
      const std::string id = PQgetvalue(r.get(), 0, 0);
      // Children go before parents, as the foreign keys demand.
      query(c, "DELETE FROM items WHERE space_id IN (SELECT id FROM spaces WHERE account_id = $1)", {id});
      query(c, "DELETE FROM spaces WHERE account_id = $1", {id});
      query(c, "DELETE FROM accounts WHERE id = $1", {id});
      t.commit();
      removed = true;
    });
    return removed;
  }

  std::vector<Account> listAccounts() override {
    std::vector<Account> out;
    Lease(*this).exec([&](PGconn* c) {
      out.clear();
      auto r = query(c, "SELECT name, created FROM accounts ORDER BY name", {});
      for (int i = 0; i < PQntuples(r.get()); ++i) out.push_back({value(r, i, 0), value(r, i, 1)});
    });
    return out;
  }

  std::optional<int64_t> accountForKeyHash(const std::string& keyHash) override {
    std::optional<int64_t> id;
    Lease(*this).exec([&](PGconn* c) {
      auto r = query(c, "SELECT id FROM accounts WHERE key_hash = $1", {keyHash});
      // The hash is unique, so there is at most one row; an unknown key gives an empty result.
      id = PQntuples(r.get()) ? std::optional<int64_t>(std::stoll(value(r, 0, 0))) : std::nullopt;
    });
    return id;
  }

  std::optional<SpaceKeys> state(int64_t account, const std::string& app) override {
    std::optional<SpaceKeys> keys;
    Lease(*this).exec([&](PGconn* c) {
      auto r = query(c, "SELECT salt, verifier FROM spaces WHERE account_id = $1 AND app = $2", {toText(account), app});
      keys = PQntuples(r.get()) ? std::optional<SpaceKeys>(SpaceKeys{value(r, 0, 0), value(r, 0, 1)}) : std::nullopt;
    });
    return keys;
  }

  // Creates the space, or with reset replaces the keys of an existing one and deletes its items.
  // The counter is kept on a reset: if it stood at 41, the next item gets 42, so a device that
  // last pulled at 41 still receives it.
  InitResult init(int64_t account, const std::string& app, const SpaceKeys& keys, bool reset) override {
    InitResult result = InitResult::Exists;
    Lease(*this).exec([&](PGconn* c) {
      Tx t(c);
      // Two first devices at once: the unique pair lets one insert win and the other see Exists.
      auto made = query(c, "INSERT INTO spaces (account_id, app, salt, verifier, seq) VALUES ($1, $2, $3, $4, 0) "
                           "ON CONFLICT (account_id, app) DO NOTHING",
                        {toText(account), app, keys.salt, keys.verifier});
      if (std::atoi(PQcmdTuples(made.get())) == 1) {
        t.commit();
        result = InitResult::Created;
        return;
      }
      result = InitResult::Exists;
      if (!reset) return;
      auto found = query(c, "SELECT id FROM spaces WHERE account_id = $1 AND app = $2 FOR UPDATE", {toText(account), app});
      // The space can vanish between the insert and this select; the answer then stays Exists and
      // nothing is changed.
      if (PQntuples(found.get()) == 0) return;
      const std::string space = value(found, 0, 0);
      query(c, "UPDATE spaces SET salt = $1, verifier = $2 WHERE id = $3", {keys.salt, keys.verifier, space});
      query(c, "DELETE FROM items WHERE space_id = $1", {space});
      t.commit();
      result = InitResult::Replaced;
    });
    return result;
  }

  // Returns the items with a seq above since, or nothing if the space does not exist. It first
  // reads only numbers and sizes to decide where the page ends, then fetches the blobs of that
  // page, so large blobs beyond the cut are not transferred.
  std::optional<Page> pull(int64_t account, const std::string& app, int64_t since, const PageLimits& limits) override {
    std::optional<Page> out;
    Lease(*this).exec([&](PGconn* c) {
      out.reset();
      Tx t(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
      auto found = query(c, "SELECT id, verifier, seq FROM spaces WHERE account_id = $1 AND app = $2", {toText(account), app});
      if (PQntuples(found.get()) == 0) return;
      const std::string space = value(found, 0, 0);
      Page page;
      page.verifier = value(found, 0, 1);
      page.seq = std::stoll(value(found, 0, 2));
      // One row more than a page may hold shows whether anything is left.
      auto probe = query(c, "SELECT seq, octet_length(blob) FROM items WHERE space_id = $1 AND seq > $2 ORDER BY seq LIMIT $3",
                         {space, toText(since), toText(static_cast<int64_t>(limits.maxItems) + 1)});
      std::vector<int64_t> seqs, sizes;
      for (int i = 0; i < PQntuples(probe.get()); ++i) {
        seqs.push_back(std::stoll(value(probe, i, 0)));
        sizes.push_back(std::stoll(value(probe, i, 1)));
      }
      const size_t n = pageLength(sizes, limits);
      if (n > 0) {
        const int64_t last = seqs[n - 1];
        page.more = n < seqs.size();
        // A cut page answers the seq of its last item instead of the space's counter, so the next
        // pull continues there. With items 6, 8 and 9 after since = 5 and a page of two, it
        // answers 8 with more set, and the next pull gets 9.
        if (page.more) page.seq = last;
        auto rows = query(c, "SELECT k, rev, del, blob, seq FROM items WHERE space_id = $1 AND seq > $2 AND seq <= $3 ORDER BY seq",
                          {space, toText(since), toText(last)});
        for (int i = 0; i < PQntuples(rows.get()); ++i)
          page.items.push_back({value(rows, i, 0), std::stoll(value(rows, i, 1)), value(rows, i, 2) == "t", value(rows, i, 3),
                                std::stoll(value(rows, i, 4))});
      }
      t.commit();
      out = std::move(page);
    });
    return out;
  }

  // Stores the items whose rev is higher than the stored one and lists their keys as accepted.
  // From counter 10, three items of which the second is not newer get 11 and 12, and the counter
  // ends at 12.
  std::optional<PushResult> push(int64_t account, const std::string& app, const std::vector<Item>& items) override {
    std::optional<PushResult> out;
    Lease(*this).exec([&](PGconn* c) {
      out.reset();
      Tx t(c);
      auto found = query(c, "SELECT id, seq FROM spaces WHERE account_id = $1 AND app = $2 FOR UPDATE", {toText(account), app});
      if (PQntuples(found.get()) == 0) return;
      const std::string space = value(found, 0, 0);
      PushResult result;
      result.seq = std::stoll(value(found, 0, 1));
      for (const Item& item : items) {
        auto up = query(c, "INSERT INTO items (space_id, k, rev, del, blob, seq) VALUES ($1, $2, $3, $4, $5, $6) "
                           "ON CONFLICT (space_id, k) DO UPDATE SET rev = excluded.rev, del = excluded.del, "
                           "blob = excluded.blob, seq = excluded.seq WHERE items.rev < excluded.rev",
                        {space, item.k, toText(item.rev), item.del ? "true" : "false", item.blob, toText(result.seq + 1)});
        // A refused item changes no row and leaves the counter alone, so the next item tries the
        // same number.
        if (std::atoi(PQcmdTuples(up.get())) == 1) {
          ++result.seq;
          result.accepted.push_back(item.k);
        }
      }
      // Written in the same transaction as the items, so a failure undoes both and no number is
      // lost or given twice.
      query(c, "UPDATE spaces SET seq = $1 WHERE id = $2", {toText(result.seq), space});
      t.commit();
      out = std::move(result);
    });
    return out;
  }

private:
  using ResultPtr = std::unique_ptr<PGresult, decltype(&PQclear)>;

  // Sends one statement with its parameters apart from the SQL, all as text, and the server
  // derives their types. The pointers refer to strings in params, which live until the call ends.
  static ResultPtr query(PGconn* c, const char* sql, std::initializer_list<std::string> params) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    for (const auto& p : params) {
      values.push_back(p.c_str());
      lengths.push_back(static_cast<int>(p.size()));
    }
    ResultPtr r(PQexecParams(c, sql, static_cast<int>(values.size()), nullptr, values.data(), lengths.data(), nullptr, 0), &PQclear);
    // libpq can return no result at all, for example when memory runs out; that counts as a
    // failure too.
    const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw StoreError("PostgreSQL failed: " + firstLine(PQerrorMessage(c)));
    return r;
  }
  // PQexec accepts several statements in one string, which the schema needs and PQexecParams
  // refuses.
  static void run(PGconn* c, const char* sql) {
    ResultPtr r(PQexec(c, sql), &PQclear);
    const auto status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      throw StoreError("PostgreSQL failed: " + firstLine(PQerrorMessage(c)));
  }
  static std::string value(const ResultPtr& r, int row, int col) {
    return std::string(PQgetvalue(r.get(), row, col), static_cast<size_t>(PQgetlength(r.get(), row, col)));
  }

  // A transaction that rolls back unless commit succeeded. Early returns and exceptions rely on
  // this, and it leaves the connection outside any transaction before it returns to the pool.
  class Tx {
  public:
    explicit Tx(PGconn* c, const char* begin = "BEGIN") : c_(c) { run(c_, begin); }
    ~Tx() {
      // Calls PQexec directly because run could throw, which a destructor must not do. PQclear
      // accepts a null result.
      if (!done_) PQclear(PQexec(c_, "ROLLBACK"));
    }
    void commit() {
      run(c_, "COMMIT");
      done_ = true;
    }

  private:
    PGconn* c_;
    bool done_ = false;
  };

  // One pooled connection for the length of one operation. A connection that broke is dropped
  // and the failure reported; the client tries again, and a new connection is opened then. The
  // idle ones go too: a server that went away took all of them.
  class Lease {
  public:
    explicit Lease(PostgresStore& s, bool first = false) : s_(s), first_(first) {}
    // Borrows a connection for the call of f and settles it on every way out. If acquire throws,
    // it has already corrected the count itself.
    template <typename F> void exec(F&& f) {
      PGconn* c = s_.acquire(first_);
      try {
        f(c);
      } catch (...) {
        // After a mere SQL error the connection still works and is kept. The lambda's Tx was
        // destroyed before this handler runs, so its rollback is done.
        if (PQstatus(c) == CONNECTION_OK) {
          s_.release(c);
        } else {
          PQfinish(c);
          s_.forget();
          s_.dropIdle();
        }
        throw;
      }
      s_.release(c);
    }

  private:
    PostgresStore& s_;
    bool first_;
  };

  // Hands out an idle connection or opens a new one, and waits while all eight are in use.
  PGconn* acquire(bool first) {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty() || open_ < maxConnections; });
    if (!idle_.empty()) {
      PGconn* c = idle_.back();
      idle_.pop_back();
      return c;
    }
    // The place is reserved before the lock is released, so other threads cannot exceed the limit
    // while this one connects. Connecting may take long and must not hold up the pool; on failure
    // forget gives the place back.
    ++open_;
    lock.unlock();
    PGconn* c = PQconnectdb(uri_.c_str());
    if (PQstatus(c) != CONNECTION_OK) {
      // A failed connection is still an object that holds the message and must be closed, so the
      // text is copied first.
      const std::string why = firstLine(PQerrorMessage(c));
      PQfinish(c);
      forget();
      if (first) throw std::invalid_argument("The PostgreSQL database cannot be reached (" + why + ").");
      throw StoreError("PostgreSQL cannot be reached: " + why);
    }
    return c;
  }
  void release(PGconn* c) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back(c);
    }
    available_.notify_one();
  }
  void dropIdle() {
    std::vector<PGconn*> idle;
    {
      std::lock_guard lock(mutex_);
      // Takes the list out under the lock and closes the connections after it, so closing does not
      // block other threads. Several places may come free, hence notify_all.
      idle.swap(idle_);
      open_ -= static_cast<int>(idle.size());
    }
    for (PGconn* c : idle) PQfinish(c);
    available_.notify_all();
  }
  // Gives up the place of a connection that is gone or was never made; the caller closes the
  // connection itself.
  void forget() {
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    available_.notify_one();
  }

  static constexpr int maxConnections = 8;
  std::string uri_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<PGconn*> idle_;
  // Counts idle, borrowed and connecting ones together, and changes only under mutex_.
  int open_ = 0;
};

} // namespace

// The constructor connects and creates the tables, so a store that is returned has reached its
// database.
std::unique_ptr<Store> openPostgresStore(const std::string& uri) { return std::make_unique<PostgresStore>(uri); }

} // namespace syncserver
