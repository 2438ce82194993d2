#include "service.h"

#include "keys.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <iostream>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace syncserver {
namespace {

// Ordered, so answers list their fields in the order the protocol names them.
using json = nlohmann::ordered_json;

constexpr const char* contentType = "application/json; charset=utf-8";
constexpr const char* unknownAccount = "This account key is not known to the sync service.";
constexpr const char* noSpace = "Sync is not set up for this business yet. Turn sync on again.";
constexpr const char* spaceExists = "Sync was just turned on from another device. Try again.";
constexpr const char* tooMany = "Too many sync requests. Sync will try again later.";

// A refusal: its status and the one sentence the client shows.
struct Refusal {
  int status;
  std::string error;
  int64_t retryAfter = 0; // seconds, for a flood
};

HttpResponse answer(int status, const json& body) {
  HttpResponse res;
  res.status = status;
  res.contentType = contentType;
  // Texts came in as checked UTF-8; replace rather than fail if the database held anything else.
  res.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  return res;
}

HttpResponse refusalAnswer(const Refusal& r) {
  HttpResponse res = answer(r.status, json{{"error", r.error}});
  if (r.retryAfter > 0) res.headers.emplace_back("Retry-After", std::to_string(r.retryAfter));
  if (r.status == 405) res.headers.emplace_back("Allow", "POST");
  return res;
}

std::string fieldName(std::string_view field) {
  return "\"" + std::string(field.substr(0, 64)) + "\"";
}

// Code points of valid UTF-8 (the JSON reader has checked it).
size_t characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// JSON nesting is never deeper than an item inside the items array, and a body holds a few
// values per item; a deeper or busier body is refused before the reader builds it, so the tree
// stays close to the body's own size (a body of brackets or of tiny values cannot take the memory).
enum class Shape { Fits, TooDeep, TooMany };
Shape shapeOf(const std::string& body, int maxDepth, size_t maxValues) {
  int depth = 0;
  size_t values = 1;
  bool inString = false, escaped = false;
  for (char c : body) {
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth) return Shape::TooDeep;
      if (++values > maxValues) return Shape::TooMany;
    } else if (c == ',') {
      if (++values > maxValues) return Shape::TooMany;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return Shape::Fits;
}

// The account key a client sends in "Authorization: Bearer <key>"; empty when there is none.
std::string bearerKey(const HttpRequest& req) {
  const std::string value = req.header("authorization");
  static const std::string scheme = "Bearer ";
  if (value.size() <= scheme.size()) return {};
  for (size_t i = 0; i < scheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(value[i])) != std::tolower(static_cast<unsigned char>(scheme[i]))) return {};
  return value.substr(scheme.size());
}

// A body without the key in its header is read only up to this size: enough for every request
// but a push, so an older client still turns sync on, pulls and pushes a little.
constexpr size_t smallBody = largeBodyBytes;

class Fields {
public:
  explicit Fields(const json& body) : body_(body) {}

  // Every field must be one the request knows.
  void only(std::initializer_list<std::string_view> known) const {
    for (const auto& [key, value] : body_.items()) {
      bool ok = false;
      for (auto k : known) ok = ok || key == k;
      if (!ok) throw Refusal{400, "The field " + fieldName(key) + " is not known."};
    }
  }

  const json& get(const std::string& name) const {
    const auto it = body_.find(name);
    if (it == body_.end()) throw Refusal{400, "The field " + fieldName(name) + " is missing."};
    return *it;
  }

  std::string text(const std::string& name, size_t minChars, size_t maxChars) const {
    return checkText(get(name), name, minChars, maxChars);
  }

  static std::string checkText(const json& v, const std::string& name, size_t minChars, size_t maxChars) {
    if (!v.is_string()) throw Refusal{400, "The field " + fieldName(name) + " must be text."};
    const auto& s = v.get_ref<const std::string&>();
    const size_t n = characters(s);
    if (n < minChars || n > maxChars)
      throw Refusal{400, "The field " + fieldName(name) + " must be " + std::to_string(minChars) + " to " + std::to_string(maxChars) + " characters long."};
    // PostgreSQL text cannot hold a NUL character, and no client sends one.
    if (s.find('\0') != std::string::npos) throw Refusal{400, "The field " + fieldName(name) + " must not contain a NUL character."};
    return s;
  }

  static int64_t checkCount(const json& v, const std::string& name) {
    if (v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(INT64_MAX)) return static_cast<int64_t>(v.get<uint64_t>());
    if (v.is_number_integer() && v.get<int64_t>() >= 0) return v.get<int64_t>();
    throw Refusal{400, "The field " + fieldName(name) + " must be a whole number of 0 or more."};
  }

  static bool checkBool(const json& v, const std::string& name) {
    if (!v.is_boolean()) throw Refusal{400, "The field " + fieldName(name) + " must be true or false."};
    return v.get<bool>();
  }

private:
  const json& body_;
};

bool isJson(std::string type) {
  type = type.substr(0, type.find(';'));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return type == "application/json";
}

// What the headers alone decide, before a byte of the body is read.
std::optional<Refusal> refuseByHeaders(const HttpRequest& req, size_t maxBody) {
  static const std::string prefix = "/api/sync/";
  const std::string name = req.path.rfind(prefix, 0) == 0 ? req.path.substr(prefix.size()) : std::string();
  if (name != "state" && name != "init" && name != "pull" && name != "push")
    return Refusal{404, "There is nothing at this address."};
  if (req.method != "POST") return Refusal{405, "Sync requests must use POST."};
  // Only a declared length can be refused before the body arrives, and clients of this service declare it.
  if (req.hasHeader("transfer-encoding")) return Refusal{411, "Sync requests must state their length."};
  const std::string length = req.header("content-length");
  if (length.empty() || length.find_first_not_of("0123456789") != std::string::npos)
    return Refusal{411, "Sync requests must state their length."};
  if (!req.contentLength || *req.contentLength > maxBody)
    return Refusal{413, "The request is larger than the sync service accepts."};
  if (!isJson(req.header("content-type"))) return Refusal{415, "Sync requests must be sent as application/json."};
  return std::nullopt;
}

bool validDeviceId(const std::string& s) {
  if (s.size() < 22 || s.size() > 64) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '-' && c != '_') return false;
  return true;
}

// A fixed one-minute window per account key or client address: cheap, kept in memory so a flood
// is refused before the database is asked anything, and enough to stop a client that loops.
class RateLimit {
public:
  explicit RateLimit(int perMinute) : perMinute_(perMinute) {}
  // Seconds to wait when over the limit, else 0.
  int64_t take(const std::string& who) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    if (windows_.size() > 100000) {
      std::erase_if(windows_, [&](const auto& w) { return now - w.second.start >= std::chrono::minutes(1); });
    }
    auto& w = windows_[who];
    if (w.count == 0 || now - w.start >= std::chrono::minutes(1)) {
      w.start = now;
      w.count = 0;
    }
    if (w.count >= perMinute_) {
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(w.start + std::chrono::minutes(1) - now).count();
      return std::max<int64_t>(1, left + 1);
    }
    ++w.count;
    return 0;
  }

private:
  struct Window {
    std::chrono::steady_clock::time_point start;
    int count = 0;
  };
  int perMinute_;
  std::mutex mutex_;
  std::unordered_map<std::string, Window> windows_;
};

class Service : public RequestHandler {
public:
  Service(Store& store, const ServiceLimits& limits)
      : store_(store), limits_(limits), rate_(limits.requestsPerMinute), addressRate_(limits.requestsPerMinute * 4) {}

  // After the headers, before a byte of the body, without the database: a flood from one address
  // or with one key is refused, and a body larger than a small one is read only for a key the
  // service knows, which check() looks up first.
  Screening screen(HttpRequest& req) override {
    if (auto refusal = refuseByHeaders(req, limits_.maxBody)) return {refusalAnswer(*refusal)};
    if (const int64_t wait = addressRate_.take(req.remoteAddress)) return {refusalAnswer({429, tooMany, wait})};
    const std::string key = bearerKey(req);
    if (key.empty()) {
      if (*req.contentLength > smallBody) return {refusalAnswer({401, unknownAccount})};
      return {};
    }
    req.keyHash = keyHash(key);
    if (const int64_t wait = rate_.take(req.keyHash)) return {refusalAnswer({429, tooMany, wait})};
    return {std::nullopt, *req.contentLength > smallBody};
  }

  std::optional<HttpResponse> check(HttpRequest& req) override {
    try {
      req.account = store_.accountForKeyHash(req.keyHash);
      if (!req.account) return refusalAnswer({401, unknownAccount});
    } catch (const StoreError& e) {
      std::cerr << "Database failure on " << req.path << ": " << e.what() << std::endl;
      return refusalAnswer({500, "The sync service could not reach its database. Sync will try again later."});
    }
    return std::nullopt;
  }

  HttpResponse handle(HttpRequest& req) override {
    try {
      return answer(200, run(req));
    } catch (const Refusal& r) {
      return refusalAnswer(r);
    } catch (const StoreError& e) {
      std::cerr << "Database failure on " << req.path << ": " << e.what() << std::endl;
      return refusalAnswer({500, "The sync service could not reach its database. Sync will try again later."});
    } catch (const std::exception&) {
      std::cerr << "A request failed unexpectedly." << std::endl;
      return refusalAnswer({500, "The sync service failed. Sync will try again later."});
    }
  }

  HttpResponse refusal(int status, const std::string& sentence) override { return refusalAnswer({status, sentence}); }

private:
  json run(const HttpRequest& req) {
    const std::string name = req.path.substr(std::string_view("/api/sync/").size());
    // A push item is an object of four values; every other request is a handful of values.
    switch (shapeOf(req.body, 3, limits_.maxPushItems * 8 + 32)) {
    case Shape::TooDeep: throw Refusal{400, "The request body is nested too deeply."};
    case Shape::TooMany: throw Refusal{400, "The request body holds more values than a sync request has."};
    case Shape::Fits: break;
    }
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) throw Refusal{400, "The request body is not valid JSON."};
    if (!body.is_object()) throw Refusal{400, "The request body must be a JSON object."};

    const auto key = body.find("account");
    if (key == body.end()) throw Refusal{401, unknownAccount};
    if (!key->is_string()) throw Refusal{400, "The field \"account\" must be text."};
    const std::string hash = keyHash(key->get_ref<const std::string&>());
    std::optional<int64_t> account = req.account;
    if (!req.keyHash.empty()) {
      // The header's key was counted (and, for a large body, looked up) before the body was read;
      // the body must name the same.
      if (req.keyHash != hash) throw Refusal{401, unknownAccount};
    } else if (const int64_t wait = rate_.take(hash)) {
      throw Refusal{429, tooMany, wait};
    }
    if (!account) account = store_.accountForKeyHash(hash);
    if (!account) throw Refusal{401, unknownAccount};

    Fields f(body);
    const auto& device = f.get("device_id");
    if (!device.is_string() || !validDeviceId(device.get<std::string>()))
      throw Refusal{400, "The field \"device_id\" must be 22 to 64 letters, digits, \"-\" or \"_\"."};
    const std::string app = f.text("app", 1, 64);

    if (name == "state") {
      f.only({"account", "device_id", "app"});
      const auto keys = store_.state(*account, app);
      if (!keys) return json{{"ready", false}};
      return json{{"ready", true}, {"salt", keys->salt}, {"verifier", keys->verifier}};
    }
    if (name == "init") {
      f.only({"account", "device_id", "app", "salt", "verifier", "reset"});
      SpaceKeys keys;
      const auto& salt = f.get("salt");
      if (!salt.is_string() || !isBase64Of(salt.get<std::string>(), 16))
        throw Refusal{400, "The field \"salt\" must be standard Base64 of 16 bytes."};
      keys.salt = salt.get<std::string>();
      keys.verifier = f.text("verifier", 0, 1024);
      const bool reset = Fields::checkBool(f.get("reset"), "reset");
      if (store_.init(*account, app, keys, reset) == InitResult::Exists) throw Refusal{409, spaceExists};
      return json::object();
    }
    if (name == "pull") {
      f.only({"account", "device_id", "app", "since"});
      const int64_t since = Fields::checkCount(f.get("since"), "since");
      const auto page = store_.pull(*account, app, since, limits_.page);
      if (!page) throw Refusal{404, noSpace};
      json items = json::array();
      for (const Item& i : page->items)
        items.push_back(json{{"k", i.k}, {"rev", i.rev}, {"del", i.del}, {"blob", i.blob}, {"seq", i.seq}});
      return json{{"verifier", page->verifier}, {"items", std::move(items)}, {"seq", page->seq}, {"more", page->more}};
    }
    f.only({"account", "device_id", "app", "items"});
    const auto& list = f.get("items");
    if (!list.is_array()) throw Refusal{400, "The field \"items\" must be a list."};
    if (list.size() > limits_.maxPushItems)
      throw Refusal{400, "A push may carry at most " + std::to_string(limits_.maxPushItems) + " items."};
    std::vector<Item> items;
    items.reserve(list.size());
    for (size_t n = 0; n < list.size(); ++n) {
      const auto& v = list[n];
      const std::string at = "items[" + std::to_string(n) + "]";
      if (!v.is_object()) throw Refusal{400, "The field " + fieldName(at) + " must be an object."};
      for (const auto& [field, value] : v.items())
        if (field != "k" && field != "rev" && field != "del" && field != "blob")
          throw Refusal{400, "The field " + fieldName(at + "." + field) + " is not known."};
      Item i;
      i.k = Fields::checkText(field(v, at, "k"), at + ".k", 1, 128);
      i.rev = Fields::checkCount(field(v, at, "rev"), at + ".rev");
      i.del = Fields::checkBool(field(v, at, "del"), at + ".del");
      const auto& blob = field(v, at, "blob");
      i.blob = Fields::checkText(blob, at + ".blob", 0, SIZE_MAX);
      if (i.blob.size() > limits_.maxBlobBytes)
        throw Refusal{400, "The field " + fieldName(at + ".blob") + " is longer than " + std::to_string(limits_.maxBlobBytes) + " bytes."};
      items.push_back(std::move(i));
    }
    const auto pushed = store_.push(*account, app, items);
    if (!pushed) throw Refusal{404, noSpace};
    return json{{"accepted", pushed->accepted}, {"seq", pushed->seq}};
  }

  static const json& field(const json& item, const std::string& at, const char* name) {
    const auto it = item.find(name);
    if (it == item.end()) throw Refusal{400, "The field " + fieldName(at + "." + name) + " is missing."};
    return *it;
  }

  Store& store_;
  ServiceLimits limits_;
  RateLimit rate_;        // by account key
  RateLimit addressRate_; // by client address: a flood of made-up keys
};

} // namespace

std::unique_ptr<RequestHandler> makeService(Store& store, const ServiceLimits& limits) {
  return std::make_unique<Service>(store, limits);
}

} // namespace syncserver
