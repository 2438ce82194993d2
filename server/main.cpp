// torquell-sync-server: the sync service of Torquell and the administration of its accounts.

#include "keys.h"
#include "service.h"
#include "store.h"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <thread>

using namespace syncserver;

namespace {

// The defaults named here are repeated by hand: the address and port stand in run(), the 64
// connections in IntakeLimits. Change them together.
const char* const usage = R"(Usage: torquell-sync-server [--db DB] COMMAND [ARGUMENTS]

Stores the sealed sync data of Torquell. It never sees a record: devices send
only encrypted blobs.

Commands:
  serve [--listen HOST:PORT] [--requests-per-minute N]
        [--connections-per-address N]
                         answer sync requests (default 127.0.0.1:8787; port 0
                         takes a free port and prints it; 64 connections
                         at once from one address)
  add-account NAME       make an account and print its key once
  remove-account NAME    remove an account with all of its sync data
  list-accounts          print each account's name and creation time

Options:
  --db DB                sqlite:PATH or a postgresql:// address; without it,
                         the TORQUELL_SYNC_DB environment variable
  --help                 print this help
  --version              print the version
)";

// Wrong usage: the sentence and status 2, as the torquell command line does.
struct UsageError {
  // Printed by main() as it stands. The type does not derive from std::exception, so it needs the
  // handler of its own there.
  std::string sentence;
};

// The length counts bytes. Neither a tab nor a space can get in, so a line of list-accounts can be
// split at its tab.
bool validAccountName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

// Gives 20 characters, well within buf, in a fixed form whose text order is also the order of
// time.
std::string nowUtc() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

struct Listen {
  std::string host;
  int port = 0;
};

// Splits at the last colon, since an IPv6 host has colons of its own: "[::1]:8787" gives the host
// ::1, without its brackets, and the port 8787.
Listen parseListen(const std::string& text) {
  const auto colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size())
    throw UsageError{"--listen takes HOST:PORT, for example 127.0.0.1:8787."};
  Listen l;
  l.host = text.substr(0, colon);
  if (l.host.size() > 2 && l.host.front() == '[' && l.host.back() == ']') l.host = l.host.substr(1, l.host.size() - 2);
  const std::string port = text.substr(colon + 1);
  // Tested from left to right: with at most five digits stoi() sees 99999 at the largest and
  // cannot overflow, and an empty port was ruled out above.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535)
    throw UsageError{"The port in --listen must be a number from 0 to 65535."};
  l.port = std::stoi(port);
  return l;
}

// Every connection is a descriptor: take what the system allows, and keep the caps within it.
size_t connectionCap(size_t wanted) {
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) != 0) return std::min<size_t>(wanted, 900);
  const rlim_t want = std::min<rlim_t>(files.rlim_max, 65536);
  if (files.rlim_cur < want) {
    files.rlim_cur = want;
    setrlimit(RLIMIT_NOFILE, &files);
    // Read back because setrlimit() may fail, and the cap must follow the limit really in force:
    // 1024 descriptors give min(4096, 924) = 924, while 128 or fewer give 16.
    getrlimit(RLIMIT_NOFILE, &files);
  }
  // Room for the database, the log and the listening socket.
  return files.rlim_cur > 128 ? std::min<size_t>(wanted, files.rlim_cur - 100) : 16;
}

int serve(Store& store, const Listen& listen, const ServiceLimits& limits, IntakeLimits intakeLimits) {
  // SIGTERM and SIGINT are taken by one thread that stops the service; every other thread,
  // the workers' included, has them blocked.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // New threads inherit this mask, so it must be set before run() starts the workers. A thread
  // without it could receive SIGTERM, whose default action ends the process at once.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  // Writing to a closed pipe or socket then fails with an error instead of ending the process; the
  // intake's own sends already ask for that with MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);

  // Declared before intake and so destroyed after it, as the intake keeps a reference to it.
  const std::unique_ptr<RequestHandler> service = makeService(store, limits);
  intakeLimits.maxConnections = connectionCap(intakeLimits.maxConnections);
  std::optional<HttpIntake> intake;
  try {
    // The constructor already listens, so from here on clients can connect and wait in the backlog
    // until run() accepts them.
    intake.emplace(listen.host, listen.port, *service, intakeLimits);
  } catch (const std::runtime_error&) {
    std::cerr << "The service cannot listen on " << listen.host << ":" << listen.port
              << " (the address is in use or not on this machine)." << std::endl;
    return 1;
  }
  const bool ipv6 = listen.host.find(':') != std::string::npos;
  // port() gives the port really bound, which matters for port 0, and endl flushes, so a program
  // reading the output gets the line at once.
  std::cout << "Listening on " << (ipv6 ? "[" + listen.host + "]" : listen.host) << ":" << intake->port() << std::endl;

  std::thread([&intake, stopSignals] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    intake->stop();
  }).detach();
  intake->run();
  std::cerr << "Stopped." << std::endl;
  return 0;
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string db;
  bool haveDb = false;
  size_t i = 0;
  // The program's own options end at the first argument without two leading dashes, the command;
  // what follows is left to the command.
  for (; i < args.size() && args[i].rfind("--", 0) == 0; ++i) {
    if (args[i] == "--help") {
      std::cout << usage;
      return 0;
    }
    if (args[i] == "--version") {
      // Adjacent string literals are joined, so TORQUELL_VERSION must be defined as a quoted
      // string.
      std::cout << "torquell-sync-server " TORQUELL_VERSION "\n";
      return 0;
    }
    if (args[i] == "--db") {
      if (++i == args.size()) throw UsageError{"--db needs a database address."};
      db = args[i];
      haveDb = true;
    } else {
      throw UsageError{"There is no option " + args[i] + "; see torquell-sync-server --help."};
    }
  }
  if (i == args.size()) throw UsageError{"Name a command; see torquell-sync-server --help."};
  const std::string command = args[i++];
  std::vector<std::string> rest(args.begin() + static_cast<long>(i), args.end());

  if (command != "serve" && command != "add-account" && command != "remove-account" && command != "list-accounts")
    throw UsageError{"There is no command " + command + "; see torquell-sync-server --help."};

  Listen listen{"127.0.0.1", 8787};
  ServiceLimits limits;
  IntakeLimits intakeLimits;
  std::string name;
  if (command == "serve") {
    for (size_t j = 0; j < rest.size(); ++j) {
      // An option that comes last has no value, fails all three tests and gets the general
      // sentence below.
      const bool hasValue = j + 1 < rest.size();
      if (rest[j] == "--listen" && hasValue) {
        listen = parseListen(rest[++j]);
      } else if (rest[j] == "--requests-per-minute" && hasValue) {
        const std::string& n = rest[++j];
        // Six digits at most keep stoi() within an int. Zero needs its own test, as "0" and "000"
        // pass the one for digits.
        if (n.empty() || n.size() > 6 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) == 0)
          throw UsageError{"--requests-per-minute takes a number from 1 to 999999."};
        limits.requestsPerMinute = std::stoi(n);
      } else if (rest[j] == "--connections-per-address" && hasValue) {
        const std::string& n = rest[++j];
        if (n.empty() || n.size() > 5 || n.find_first_not_of("0123456789") != std::string::npos || std::stoi(n) == 0)
          throw UsageError{"--connections-per-address takes a number from 1 to 99999."};
        intakeLimits.maxConnectionsPerAddress = std::stoul(n);
      } else {
        throw UsageError{"serve takes only --listen HOST:PORT, --requests-per-minute N and --connections-per-address N."};
      }
    }
  } else if (command == "list-accounts") {
    if (!rest.empty()) throw UsageError{"list-accounts takes no arguments."};
  } else {
    if (rest.size() != 1) throw UsageError{command + " takes one account name."};
    name = rest[0];
    if (!validAccountName(name))
      throw UsageError{"An account name is 1 to 64 letters, digits, dots, hyphens or underscores."};
  }

  // haveDb, not an empty db, tells whether --db was given. An environment variable set to nothing
  // counts as not set.
  if (!haveDb) {
    const char* env = std::getenv("TORQUELL_SYNC_DB");
    if (!env || !*env) throw UsageError{"Name the database with --db or the TORQUELL_SYNC_DB environment variable."};
    db = env;
  }
  // The database file and its WAL files are for this service's user alone.
  umask(077);
  // umask() affects only files made after it, so the store is opened second. The arguments are
  // checked by now, so wrong usage does not touch the database.
  std::unique_ptr<Store> store = openStore(db);

  if (command == "serve") return serve(*store, listen, limits, intakeLimits);
  if (command == "add-account") {
    const std::string key = newAccountKey();
    // Only the hash goes to the store. When the name is taken the new key is dropped without being
    // printed.
    if (!store->addAccount(name, keyHash(key), nowUtc())) {
      std::cerr << "There is already an account named " << name << "." << std::endl;
      return 1;
    }
    // The key goes alone to standard output and the sentence to standard error, so a script can
    // capture the key by itself.
    std::cout << key << std::endl;
    std::cerr << "Account " << name << " was added; its key above is shown only this once." << std::endl;
    return 0;
  }
  if (command == "remove-account") {
    if (!store->removeAccount(name)) {
      std::cerr << "There is no account named " << name << "." << std::endl;
      return 1;
    }
    std::cerr << "Account " << name << " was removed with its sync data." << std::endl;
    return 0;
  }
  for (const Account& a : store->listAccounts()) std::cout << a.name << '\t' << a.created << '\n';
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const UsageError& e) {
    std::cerr << e.sentence << std::endl;
    return 2;
  } catch (const std::invalid_argument& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  } catch (const StoreError& e) {
    std::cerr << "The database failed: " << e.what() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 1;
  }
}
