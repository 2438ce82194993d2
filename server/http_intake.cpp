/*
 * Moves each connection through a small state machine on the thread inside run(): a head is parsed
 * and screened, may go to a worker for a check, then the body is read, handled by a worker and the
 * answer written. Requests travel to workers and back as jobs in two queues, jobs and done, each
 * under its own mutex; a byte in a pipe wakes poll() when a result is ready. The connection table
 * and the counts of addresses and large bodies belong to the run() thread alone, so they take no
 * lock.
 */
#include "http_intake.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>

namespace syncserver {

std::string HttpRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (n == name) return v;
  return {};
}

// Tells a header sent with an empty value from one not sent; header() gives an empty string for
// both.
bool HttpRequest::hasHeader(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return h.first == name; });
}

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* unreadable = "The request could not be read.";
constexpr const char* headersTooLong = "The request headers are too long.";
constexpr const char* tooSlow = "The request took too long to arrive.";
constexpr const char* busy = "The sync service is busy. Sync will try again later.";
constexpr const char* failed = "The sync service failed. Sync will try again later.";

const char* reason(int status) {
  switch (status) {
  case 100: return "Continue";
  case 200: return "OK";
  case 400: return "Bad Request";
  case 401: return "Unauthorized";
  case 404: return "Not Found";
  case 405: return "Method Not Allowed";
  case 408: return "Request Timeout";
  case 409: return "Conflict";
  case 411: return "Length Required";
  case 413: return "Payload Too Large";
  case 415: return "Unsupported Media Type";
  case 429: return "Too Many Requests";
  case 431: return "Request Header Fields Too Large";
  case 500: return "Internal Server Error";
  case 503: return "Service Unavailable";
  case 505: return "HTTP Version Not Supported";
  default: return "Unknown";
  }
}

// Used for the method and for header names, so a space before the colon, as in "Host : x", makes
// the whole request unreadable.
bool isToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (c <= ' ' || c >= 127 || std::string_view("()<>@,;:\\\"/[]?={}").find(char(c)) != std::string_view::npos) return false;
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // Without the cast, bytes above 127 could reach tolower() as negative values, for which it is
  // undefined.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Parses the request line and headers (without the blank line). False when they are not HTTP/1.x.
bool parseHead(std::string_view head, HttpRequest& req, bool& keepAlive) {
  // With no headers eol is npos: the request line is then the whole head and the header loop below
  // does not run.
  size_t eol = head.find("\r\n");
  const std::string_view line = head.substr(0, eol);
  const size_t sp1 = line.find(' ');
  const size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  // Exactly two spaces may occur: "GET /a HTTP/1.1" gives sp1 = 3 and sp2 = 6, and a third space
  // refuses the line.
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) return false;
  const std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                         version = line.substr(sp2 + 1);
  if (!isToken(method) || target.empty() || target.front() != '/') return false;
  for (unsigned char c : target)
    if (c <= ' ' || c >= 127) return false;
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
  req.method = std::string(method);
  req.path = std::string(target.substr(0, target.find('?')));

  std::optional<std::string> length;
  bool close = version == "HTTP/1.0", keep = false;
  while (eol != std::string_view::npos) {
    const size_t start = eol + 2;
    eol = head.find("\r\n", start);
    const std::string_view h = head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
    const size_t colon = h.find(':');
    // A folded or nameless line is no header this service's clients send.
    if (colon == std::string_view::npos || !isToken(h.substr(0, colon))) return false;
    // A tab is the one control character let through; a lone CR or LF within a line refuses the
    // request.
    for (unsigned char c : h)
      if ((c < ' ' && c != '\t') || c == 127) return false;
    std::string name = lower(h.substr(0, colon));
    std::string value(trim(h.substr(colon + 1)));
    if (name == "content-length") {
      // Two lengths that differ would let two readers of this stream disagree on where it ends.
      if (length && *length != value) return false;
      length = value;
    } else if (name == "connection") {
      const std::string v = lower(value);
      close = close || v.find("close") != std::string::npos;
      keep = keep || v.find("keep-alive") != std::string::npos;
    }
    req.headers.emplace_back(std::move(name), std::move(value));
  }
  // Eighteen digits stay below 10^18, so stoull() cannot overflow 64 bits. A signed, empty or
  // longer value leaves contentLength unset, which takeHeaders() answers with 411 unless the
  // screening refused first.
  if (length && !length->empty() && length->size() <= 18 && length->find_first_not_of("0123456789") == std::string::npos)
    req.contentLength = std::stoull(*length);
  keepAlive = version == "HTTP/1.1" ? !close : keep && !close;
  return true;
}

// Content-Length and Connection are written here, so a handler that put them in r.headers would
// send them twice.
std::string responseBytes(const HttpResponse& r, bool keepAlive) {
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " " + reason(r.status) + "\r\n";
  if (!r.contentType.empty()) out += "Content-Type: " + r.contentType + "\r\n";
  out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
  for (const auto& [n, v] : r.headers) out += n + ": " + v + "\r\n";
  out += "\r\n";
  out += r.body;
  return out;
}

std::string addressText(const sockaddr_storage& a) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET) inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(a).sin_addr, buf, sizeof buf);
  else if (a.ss_family == AF_INET6) inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(a).sin6_addr, buf, sizeof buf);
  return buf;
}

// The client's kernel holds back the tail of a body until the head is acknowledged; acknowledging
// at once (Linux resets this after each read) spares every request a delayed acknowledgement.
void acknowledgeAtOnce(int fd) {
#ifdef TCP_QUICKACK
  const int on = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
  (void)fd;
#endif
}

// The state decides what run() polls for: Headers, Body and Draining wait to read, Writing waits
// to write. Checking and Handling are neither polled nor expired, because a worker has the
// request.
enum class State { Headers, Checking, Body, Handling, Writing, Draining };

struct Connection {
  int fd = -1;
  std::string address;
  State state = State::Headers;
  // Set anew on entering Headers, Body, Writing and Draining; it has no effect while a worker has
  // the request.
  Clock::time_point deadline;
  std::string in;           // read and not yet taken into a request
  HttpRequest request;
  bool keepAlive = false;
  bool served = false;      // has answered a request: an idle wait for the next one ends quietly
  std::optional<std::string> largeOwner; // counted as a large body of this owner
  // What startBody() added to largeBytesHeld, kept so that releaseLarge() takes off the same
  // amount.
  size_t largeBytes = 0;
  std::string out;
  size_t written = 0;
};

enum class JobKind { Check, Handle };

// Owns the request while it is queued or worked on and names its connection by id, so a worker
// never touches a Connection. After a Check, no response means the body may be read; a Handle
// comes back with one.
struct Job {
  uint64_t connection;
  JobKind kind;
  HttpRequest request;
  std::optional<HttpResponse> response;
};

} // namespace

struct HttpIntake::Impl {
  // Held by reference, so the handler must outlive the intake. Its refusal() is called on the
  // run() thread and, after an exception, on workers, so it must bear calls from several threads
  // at once.
  RequestHandler& handler;
  IntakeLimits limits;
  int listenFd = -1;
  int wakeRead = -1, wakeWrite = -1;
  int boundPort = 0;
  std::atomic<bool> stopping{false};

  std::unordered_map<uint64_t, Connection> connections;
  // Open connections of each address. An entry is erased at zero, so the map does not grow with
  // every address that ever connected.
  std::map<std::string, size_t> perAddress;
  std::map<std::string, size_t> largePerOwner;
  size_t largeBytesHeld = 0;
  // Ids only count up, while the system reuses descriptor numbers, so a late job cannot be matched
  // to a newer connection.
  uint64_t nextId = 1;
  Clock::time_point acceptPausedUntil;

  std::mutex jobsMutex;
  std::condition_variable jobsReady;
  std::deque<Job> jobs;
  bool workersStop = false;
  std::mutex doneMutex;
  std::deque<Job> done;
  std::vector<std::thread> workers;

  Impl(RequestHandler& h, IntakeLimits l) : handler(h), limits(l) {}

  ~Impl() {
    for (auto& [id, c] : connections) ::close(c.fd);
    if (listenFd >= 0) ::close(listenFd);
    if (wakeRead >= 0) ::close(wakeRead);
    if (wakeWrite >= 0) ::close(wakeWrite);
  }

  // The pipe does not block. When it is full the write fails without harm, since the unread bytes
  // already make poll() return.
  void wake() {
    const char b = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeWrite, &b, 1);
  }

  // Tries the addresses the host resolves to in turn and keeps the first that can be both bound
  // and listened on.
  void listen(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0 || !found)
      throw std::runtime_error("no such address");
    for (addrinfo* a = found; a && listenFd < 0; a = a->ai_next) {
      const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
      if (fd < 0) continue;
      const int on = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, 1024) == 0) listenFd = fd;
      else ::close(fd);
    }
    freeaddrinfo(found);
    if (listenFd < 0) throw std::runtime_error("cannot listen");
    sockaddr_storage bound{};
    socklen_t len = sizeof bound;
    // Port 0 leaves the choice to the kernel, so the port really bound is asked for here.
    getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &len);
    boundPort = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                                  : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    int pipeFds[2];
    if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];
  }

  // ----- workers

  void work() {
    for (;;) {
      Job job;
      {
        std::unique_lock lock(jobsMutex);
        jobsReady.wait(lock, [&] { return workersStop || !jobs.empty(); });
        // Tested before a job is taken, so at a stop the jobs still queued are left undone.
        if (workersStop) return;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // An exception leaving a thread would end the whole process; here it becomes a 500 for one
      // request. After a Check that 500 counts as a refusal, so the body is not read.
      try {
        if (job.kind == JobKind::Check) job.response = handler.check(job.request);
        else job.response = handler.handle(job.request);
      } catch (...) {
        job.response = handler.refusal(500, failed);
      }
      {
        std::lock_guard lock(doneMutex);
        done.push_back(std::move(job));
      }
      wake();
    }
  }

  // Moves the request out, so c.request must not be used until finished() puts it back.
  void submit(uint64_t id, Connection& c, JobKind kind) {
    c.state = kind == JobKind::Check ? State::Checking : State::Handling;
    {
      std::lock_guard lock(jobsMutex);
      jobs.push_back(Job{id, kind, std::move(c.request), std::nullopt});
    }
    jobsReady.notify_one();
  }

  // ----- connections

  void closeConnection(uint64_t id) {
    // Undoes the counting for the connection and erases it. A caller's Connection reference
    // dangles afterwards, which is why the methods that can end here return at once.
    auto it = connections.find(id);
    if (it == connections.end()) return;
    releaseLarge(it->second);
    ::close(it->second.fd);
    if (auto a = perAddress.find(it->second.address); a != perAddress.end() && --a->second == 0) perAddress.erase(a);
    connections.erase(it);
  }

  void releaseLarge(Connection& c) {
    // With nothing counted this does nothing, so respond() and closeConnection() can both call it
    // for one connection without counting down twice.
    if (!c.largeOwner) return;
    if (auto o = largePerOwner.find(*c.largeOwner); o != largePerOwner.end() && --o->second == 0) largePerOwner.erase(o);
    largeBytesHeld -= c.largeBytes;
    c.largeOwner.reset();
    c.largeBytes = 0;
  }

  // Adds whole seconds at the slowest speed allowed to the fixed time. With the defaults, 1 MiB
  // gives 1048576 / 65536 = 16 s on top of 30 s, so 46 s in all. The max() prevents a division by
  // zero.
  Clock::time_point transferDeadline(size_t bytes) const {
    return Clock::now() + limits.bodyDeadline + std::chrono::seconds(bytes / std::max<size_t>(1, limits.minBytesPerSecond));
  }

  // The way into Writing: gives back the large-body budget, frees the request with its body and
  // tries to send without waiting for poll(). That attempt may close the connection or start its
  // next request, so the caller must not use c afterwards.
  void respond(uint64_t id, Connection& c, const HttpResponse& r, bool keepAlive) {
    releaseLarge(c);
    c.keepAlive = keepAlive;
    c.out = responseBytes(r, keepAlive);
    c.written = 0;
    c.state = State::Writing;
    c.deadline = transferDeadline(c.out.size());
    c.request = HttpRequest{};
    writeSome(id, c);
  }

  // A refusal ends the connection, because the rest of the refused request may still be on its way
  // and would otherwise be read as the next one.
  void refuse(uint64_t id, Connection& c, int status, const char* sentence) {
    respond(id, c, handler.refusal(status, sentence), false);
  }

  void writeSome(uint64_t id, Connection& c) {
    while (c.written < c.out.size()) {
      const ssize_t n = ::send(c.fd, c.out.data() + c.written, c.out.size() - c.written, MSG_NOSIGNAL);
      if (n > 0) {
        c.written += size_t(n);
        continue;
      }
      // With the send buffer full, state and written stay as they are and poll() reports when
      // there is room again.
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
      closeConnection(id);
      return;
    }
    c.out.clear();
    c.served = true;
    if (c.keepAlive) {
      c.state = State::Headers;
      c.deadline = Clock::now() + limits.headerDeadline;
      // A client may have sent its next request already.
      if (!c.in.empty()) takeHeaders(id, c);
      return;
    }
    ::shutdown(c.fd, SHUT_WR);
    c.in.clear();
    c.state = State::Draining;
    c.deadline = Clock::now() + limits.lingerDeadline;
  }

  // Reads what the state allows; false when the connection went away.
  bool readSome(uint64_t id, Connection& c) {
    char buf[64 * 1024];
    // A fast sender yields to the others after a megabyte.
    for (size_t taken = 0; taken < (size_t(1) << 20);) {
      size_t room = sizeof buf;
      // The four extra bytes hold the blank line, so a head of exactly maxHeaderBytes still fits
      // with its end. The inner min() keeps the subtraction from going below zero.
      if (c.state == State::Headers) room = std::min(room, limits.maxHeaderBytes + 4 - std::min(c.in.size(), limits.maxHeaderBytes + 4));
      else if (c.state == State::Body) room = std::min(room, *c.request.contentLength - c.request.body.size());
      // The header buffer is full; takeHeaders() then finds no end within the limit and answers
      // 431.
      if (room == 0) return true;
      const ssize_t n = ::recv(c.fd, buf, room, 0);
      if (n > 0) {
        taken += size_t(n);
        acknowledgeAtOnce(c.fd);
        if (c.state == State::Draining) continue;
        if (c.state == State::Body) c.request.body.append(buf, size_t(n));
        else c.in.append(buf, size_t(n));
        // Fewer bytes than asked for means nothing more is waiting for now; poll() reports
        // whatever comes later.
        if (size_t(n) < room) return true;
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
      closeConnection(id);
      return false;
    }
    return true;
  }

  void takeHeaders(uint64_t id, Connection& c) {
    const size_t end = c.in.find("\r\n\r\n");
    // An end found beyond the limit is still too long. A shorter head without an end just waits
    // for more bytes or for its deadline.
    if (end == std::string::npos || end > limits.maxHeaderBytes) {
      if (c.in.size() > limits.maxHeaderBytes) refuse(id, c, 431, headersTooLong);
      return;
    }
    HttpRequest req;
    req.remoteAddress = c.address;
    bool keepAlive = false;
    if (!parseHead(std::string_view(c.in).substr(0, end), req, keepAlive)) return refuse(id, c, 400, unreadable);
    c.in.erase(0, end + 4);
    c.request = std::move(req);
    c.keepAlive = keepAlive;
    Screening s = handler.screen(c.request);
    // Goes before the length test, so the handler can give a request without a body an answer of
    // its own rather than 411.
    if (s.refusal) return respond(id, c, *s.refusal, false);
    if (!c.request.contentLength) return refuse(id, c, 411, unreadable);
    // Nothing is read from the socket during the check; body bytes that came with the head wait in
    // c.in for startBody().
    if (s.checkFirst) return submit(id, c, JobKind::Check);
    startBody(id, c);
  }

  void startBody(uint64_t id, Connection& c) {
    const size_t length = *c.request.contentLength;
    if (length > limits.largeBody) {
      // Per account when the check found one, else per address.
      const std::string owner = c.request.account ? "account:" + std::to_string(*c.request.account) : "address:" + c.address;
      // operator[] makes a zero entry for a new owner, which the next line removes again. The sum
      // is tested, not the present total: with the defaults, 500 MiB held and a body of 20 MiB
      // make 520, over 512, hence 503. An owner at its own limit gets 429.
      if (largePerOwner[owner] >= limits.maxLargePerAccount || largeBytesHeld + length > limits.maxLargeBytes) {
        if (largePerOwner[owner] == 0) largePerOwner.erase(owner);
        HttpResponse r = handler.refusal(largeBytesHeld + length > limits.maxLargeBytes ? 503 : 429, busy);
        r.headers.emplace_back("Retry-After", "5");
        return respond(id, c, r, false);
      }
      ++largePerOwner[owner];
      largeBytesHeld += length;
      c.largeOwner = owner;
      c.largeBytes = length;
    }
    // Once body bytes have arrived the client is not waiting for leave to send, so the interim
    // answer is left out.
    if (lower(c.request.header("expect")) == "100-continue" && c.in.empty()) {
      static constexpr std::string_view goOn = "HTTP/1.1 100 Continue\r\n\r\n";
      // A fresh connection takes these few bytes at once; a client that misses them sends anyway.
      [[maybe_unused]] const ssize_t n = ::send(c.fd, goOn.data(), goOn.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    // Reserved in one go only after the tests above, so length is bounded by largeBody or by the
    // budget for large bodies.
    c.request.body.reserve(length);
    // Takes no more than this body: with a length of 10 and 25 bytes waiting, 15 stay in c.in for
    // the next request.
    const size_t have = std::min(length, c.in.size());
    c.request.body.assign(c.in, 0, have);
    c.in.erase(0, have);
    c.state = State::Body;
    c.deadline = transferDeadline(length);
    // A body that is empty or came whole with its head is complete now, and no read event need
    // follow to say so.
    bodyProgress(id, c);
  }

  void bodyProgress(uint64_t id, Connection& c) {
    if (c.request.body.size() == *c.request.contentLength) submit(id, c, JobKind::Handle);
  }

  void finished(Job job) {
    auto it = connections.find(job.connection);
    if (it == connections.end()) return;
    Connection& c = it->second;
    // Brings back what the check filled in, such as the account by which startBody() counts a
    // large body.
    c.request = std::move(job.request);
    if (job.kind == JobKind::Check) {
      if (job.response) return respond(job.connection, c, *job.response, false);
      startBody(job.connection, c);
    } else {
      respond(job.connection, c, *job.response, c.keepAlive);
    }
  }

  void acceptAll() {
    for (;;) {
      sockaddr_storage peer{};
      socklen_t len = sizeof peer;
      const int fd = ::accept4(listenFd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        // Out of descriptors: the backlog waits a moment instead of waking the loop at once.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
          acceptPausedUntil = Clock::now() + std::chrono::milliseconds(100);
        return;
      }
      std::string address = addressText(peer);
      if (connections.size() >= limits.maxConnections || perAddress[address] >= limits.maxConnectionsPerAddress) {
        if (perAddress[address] == 0) perAddress.erase(address);
        // The answer gets one try that does not wait, so a client that does not read cannot hold
        // up the loop.
        const std::string bytes = responseBytes(handler.refusal(503, busy), false);
        [[maybe_unused]] const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        ::close(fd);
        continue;
      }
      const int on = 1;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      acknowledgeAtOnce(fd);
      ++perAddress[address];
      Connection c;
      c.fd = fd;
      c.address = std::move(address);
      c.deadline = Clock::now() + limits.headerDeadline;
      connections.emplace(nextId++, std::move(c));
    }
  }

  void expire() {
    const auto now = Clock::now();
    // Ids are gathered first, because closing a connection erases from the map being walked.
    std::vector<uint64_t> late;
    for (const auto& [id, c] : connections)
      if ((c.state == State::Headers || c.state == State::Body || c.state == State::Writing || c.state == State::Draining) &&
          c.deadline <= now)
        late.push_back(id);
    for (uint64_t id : late) {
      Connection& c = connections.at(id);
      // Waiting quietly for a next request that never came, or past the time to write: just go.
      if (c.state == State::Writing || c.state == State::Draining || (c.state == State::Headers && c.in.empty() && c.served))
        closeConnection(id);
      else
        refuse(id, c, 408, tooSlow);
    }
  }

  void run() {
    for (int i = 0; i < std::max(1, limits.workers); ++i) workers.emplace_back([this] { work(); });
    std::vector<pollfd> fds;
    std::vector<uint64_t> ids;
    while (!stopping) {
      fds.clear();
      ids.clear();
      // The pipe and the listening socket always take slots 0 and 1, so ids[k] belongs to fds[k +
      // 2].
      fds.push_back({wakeRead, POLLIN, 0});
      // Even a full service accepts, to say it is busy rather than leave the client waiting.
      const bool accepting = Clock::now() >= acceptPausedUntil;
      fds.push_back({listenFd, short(accepting ? POLLIN : 0), 0});
      auto soonest = Clock::now() + std::chrono::seconds(1);
      if (!accepting) soonest = std::min(soonest, acceptPausedUntil);
      for (const auto& [id, c] : connections) {
        short events = 0;
        if (c.state == State::Headers || c.state == State::Body || c.state == State::Draining) events = POLLIN;
        else if (c.state == State::Writing) events = POLLOUT;
        else continue;
        fds.push_back({c.fd, events, 0});
        ids.push_back(id);
        soonest = std::min(soonest, c.deadline);
      }
      // The cast drops fractions: 0.4 ms left becomes 0, and the added 1 makes poll() sleep for 1
      // ms instead of spinning until the deadline.
      const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
      if (::poll(fds.data(), fds.size(), int(std::clamp<long long>(wait + 1, 0, 1000))) < 0 && errno != EINTR) break;
      if (fds[0].revents) {
        char drain[256];
        // The pipe is emptied before done is taken. A worker queues its result first and writes
        // its byte second, so a result that misses the swap leaves a byte for the next turn; the
        // other order could swallow that byte.
        while (::read(wakeRead, drain, sizeof drain) > 0) {
        }
        std::deque<Job> ready;
        {
          std::lock_guard lock(doneMutex);
          ready.swap(done);
        }
        for (Job& j : ready) finished(std::move(j));
      }
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!fds[i].revents) continue;
        const uint64_t id = ids[i - 2];
        auto it = connections.find(id);
        if (it == connections.end()) continue;
        Connection& c = it->second;
        if (c.state == State::Writing) {
          writeSome(id, c);
          continue;
        }
        if (c.state != State::Headers && c.state != State::Body && c.state != State::Draining) continue;
        if (!readSome(id, c)) continue;
        if (c.state == State::Headers) takeHeaders(id, c);
        else if (c.state == State::Body) bodyProgress(id, c);
      }
      if (fds[1].revents) acceptAll();
      expire();
    }
    {
      std::lock_guard lock(jobsMutex);
      // Changed under the mutex, so a worker that has just tested its condition and is about to
      // sleep cannot miss the notice.
      workersStop = true;
    }
    jobsReady.notify_all();
    // A worker inside the handler finishes its request first, so none is using the handler once
    // run() returns.
    for (auto& w : workers) w.join();
    workers.clear();
  }
};

HttpIntake::HttpIntake(const std::string& host, int port, RequestHandler& handler, IntakeLimits limits)
    : impl_(std::make_unique<Impl>(handler, limits)) {
  // impl_ is already complete here, so when listen() throws, ~Impl() closes whatever was opened.
  impl_->listen(host, port);
}

HttpIntake::~HttpIntake() = default;

int HttpIntake::port() const { return impl_->boundPort; }

void HttpIntake::run() { impl_->run(); }

void HttpIntake::stop() {
  // Set before the byte is written, so the woken loop sees it. It is never cleared: an intake once
  // stopped does not serve again, and a stop before run() keeps the loop from being entered.
  impl_->stopping = true;
  impl_->wake();
}

} // namespace syncserver
