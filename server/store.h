#pragma once
// What the sync service keeps: accounts (name, hash of the key), one space per account and app
// (salt, verifier, a sequence counter that only grows), and one row per item key with its latest
// accepted version. Two backends, SQLite and PostgreSQL, behind the same operations.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace syncserver {

// A database failure. Its text goes to the log and never carries a key or a blob.
struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Account {
  std::string name;
  std::string created; // UTC, yyyy-MM-ddTHH:mm:ssZ
};

struct SpaceKeys {
  std::string salt;
  std::string verifier;
};

struct Item {
  std::string k;
  int64_t rev = 0;
  bool del = false;
  std::string blob;
  int64_t seq = 0;
};

struct Page {
  std::string verifier;
  std::vector<Item> items;
  int64_t seq = 0;
  bool more = false;
};

struct PushResult {
  std::vector<std::string> accepted;
  int64_t seq = 0;
};

enum class InitResult { Created, Replaced, Exists };

struct PageLimits {
  size_t maxItems = 500;
  int64_t maxBytes = 4 << 20;
};

class Store {
public:
  virtual ~Store() = default;
  // False when the name is taken.
  virtual bool addAccount(const std::string& name, const std::string& keyHash, const std::string& created) = 0;
  // False when there is no such account; its spaces and items go with it.
  virtual bool removeAccount(const std::string& name) = 0;
  virtual std::vector<Account> listAccounts() = 0;
  virtual std::optional<int64_t> accountForKeyHash(const std::string& keyHash) = 0;

  virtual std::optional<SpaceKeys> state(int64_t account, const std::string& app) = 0;
  virtual InitResult init(int64_t account, const std::string& app, const SpaceKeys& keys, bool reset) = 0;
  // Nothing when the space does not exist.
  virtual std::optional<Page> pull(int64_t account, const std::string& app, int64_t since, const PageLimits& limits) = 0;
  virtual std::optional<PushResult> push(int64_t account, const std::string& app, const std::vector<Item>& items) = 0;
};

// Where the rows of a page end: at most maxItems, and no more blob bytes than maxBytes unless
// the first item alone is larger. Sizes are those of the candidate rows in seq order.
size_t pageLength(const std::vector<int64_t>& sizes, const PageLimits& limits);

// "sqlite:PATH" or a postgresql:// (postgres://) URI. Throws std::invalid_argument with one
// sentence for an address it cannot use, StoreError when the database fails.
std::unique_ptr<Store> openStore(const std::string& db);

std::unique_ptr<Store> openSqliteStore(const std::string& path);
std::unique_ptr<Store> openPostgresStore(const std::string& uri);

} // namespace syncserver
