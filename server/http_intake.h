#pragma once
// The service's HTTP/1.1 front. One thread reads every connection without blocking, against a
// deadline for the whole header and another for the whole body, and writes every answer; workers
// only ever see a request that has fully arrived. A slow or stalled client therefore holds a file
// descriptor and a little memory, never a worker.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace syncserver {

struct HttpRequest {
  std::string method;
  std::string path; // without its query
  std::vector<std::pair<std::string, std::string>> headers; // names in lower case, in arrival order
  std::string body;
  std::string remoteAddress;
  std::optional<size_t> contentLength; // none when absent or not a plain number
  // Filled by the handler's screening and check, read by its handling.
  std::string keyHash;
  std::optional<int64_t> account;

  // The value of the first header of that (lower-case) name, empty when there is none.
  std::string header(std::string_view name) const;
  bool hasHeader(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::string contentType;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

// What the headers alone decide.
struct Screening {
  std::optional<HttpResponse> refusal;
  // Run check() on a worker before a byte of the body is read.
  bool checkFirst = false;
};

class RequestHandler {
public:
  virtual ~RequestHandler() = default;
  // On the intake's thread, so it must never wait (no database).
  virtual Screening screen(HttpRequest& request) = 0;
  // On a worker, before the body is read; nothing means go on.
  virtual std::optional<HttpResponse> check(HttpRequest& request) = 0;
  // On a worker, with the whole body.
  virtual HttpResponse handle(HttpRequest& request) = 0;
  // An answer the intake gives by itself (a request it cannot read, one too slow, a full service).
  virtual HttpResponse refusal(int status, const std::string& sentence) = 0;
};

// A body larger than this is large: read only for a key the service knows, and counted per account.
inline constexpr size_t largeBodyBytes = 64 * 1024;

struct IntakeLimits {
  size_t maxHeaderBytes = 16 * 1024;
  std::chrono::milliseconds headerDeadline{10'000};
  // The body's deadline is this plus its length at minBytesPerSecond; answers are given as long.
  std::chrono::milliseconds bodyDeadline{30'000};
  size_t minBytesPerSecond = 64 * 1024;
  // After an answer that ends a connection, what the client still sends is read and dropped for
  // this long, so the answer is not lost to a reset.
  std::chrono::milliseconds lingerDeadline{2'000};
  size_t maxConnections = 4096;
  size_t maxConnectionsPerAddress = 64;
  // Bodies larger than this are large: at most maxLargePerAccount of them arrive at once for one
  // account, and at most maxLargeBytes are held for all of them together.
  size_t largeBody = largeBodyBytes;
  // A device sends two pushes at once; two devices of a business may do so together.
  size_t maxLargePerAccount = 4;
  size_t maxLargeBytes = size_t(512) << 20;
  int workers = 8;
};

class HttpIntake {
public:
  // Listens on host:port (port 0 takes a free one). Throws std::runtime_error when it cannot.
  HttpIntake(const std::string& host, int port, RequestHandler& handler, IntakeLimits limits);
  ~HttpIntake();
  HttpIntake(const HttpIntake&) = delete;
  HttpIntake& operator=(const HttpIntake&) = delete;

  int port() const;
  // Serves until stop(); requests being handled are finished, waiting ones are dropped.
  void run();
  // Safe from any thread, also before run().
  void stop();

private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

} // namespace syncserver
