#include "store.h"

namespace syncserver {

size_t pageLength(const std::vector<int64_t>& sizes, const PageLimits& limits) {
  size_t n = 0;
  int64_t bytes = 0;
  for (const int64_t size : sizes) {
    if (n == limits.maxItems || (n > 0 && bytes + size > limits.maxBytes)) break;
    bytes += size;
    ++n;
  }
  return n;
}

std::unique_ptr<Store> openStore(const std::string& db) {
  if (db.rfind("sqlite:", 0) == 0) {
    const std::string path = db.substr(7);
    if (path.empty()) throw std::invalid_argument("The database address sqlite: names no file; write sqlite:PATH.");
    return openSqliteStore(path);
  }
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return openPostgresStore(db);
  // The text may be a PostgreSQL address with a password in it, so it is not repeated.
  throw std::invalid_argument("The database address must be sqlite:PATH or a postgresql:// address.");
}

} // namespace syncserver
