// The Windows file layer under wine: durable replacement, failures that leave the old document
// and no temporary file, errno numbers the document store compares against, UTF-8 names, and the
// data-folder lock held by another process and released when that process dies.
// Usage: files_windows_test FOLDER   (the child mode --hold-lock FOLDER is started by the test)

#include "files.h"

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include <windows.h>

namespace {

// Runs the files functions against real files in one folder and counts the checks that do not
// hold; wmain turns the count into the exit code. A failed check is printed and the run goes on,
// so one run reports as much as it can. The tests share the folder and depend on their order:
// errorNumbers needs the jobs.json.json that replacedWhole leaves behind as its taken name. For
// the lock, the program starts itself a second time, waits for a marker file from that child and
// then kills it.
int failures = 0;

// The do-while makes the macro a single statement, so it needs a semicolon and fits under an if
// without braces. The condition is evaluated once and its source text is printed with the message,
// but not the values in it.
#define CHECK(condition, what)                                                                     \
  do {                                                                                             \
    if (!(condition)) {                                                                            \
      std::fprintf(stderr, "FAIL %s:%d %s: %s\n", __FILE__, __LINE__, std::string(what).c_str(),  \
                   #condition);                                                                    \
      ++failures;                                                                                  \
    }                                                                                              \
  } while (0)

std::string folder;

// The name may hold separators of its own, as in missing\deeper.
std::string at(const std::string &name) { return folder + "\\" + name; }

// Reads at most 16 MiB (1 << 24 bytes). Every status but Ok gives the marker text, so a file that
// cannot be read compares unequal to the expected contents instead of looking empty.
std::string contents(const std::string &path) {
  const files::Read read = files::readFile(path, 1 << 24);
  return read.status == files::Read::Status::Ok ? read.bytes : "<unreadable>";
}

// A missing path is not an error for files::info: it returns 0 and sets Kind::Missing, so both
// parts of the test are needed. An error from info counts as not there.
bool exists(const std::string &path) {
  files::Info info;
  return files::info(path, info) == 0 && info.kind != files::Kind::Missing;
}

// The document store's single-document write: temporary file, flush, rename over the document;
// on failure the temporary file is removed.
int durableWrite(const std::string &path, std::string_view bytes) {
  // The temporary file lies beside the document, so the rename stays inside one folder.
  const std::string temporary = path + ".tmp";
  int error = files::writeFile(temporary, bytes, files::Create::Replace, false);
  if (!error) error = files::flushFile(temporary);
  if (!error) error = files::renameOver(temporary, path);
  // The result of the removal is dropped on purpose: the caller gets the error of the step that
  // failed, such as EACCES from the rename.
  if (error) files::removeFile(temporary);
  return error;
}

void replacedWhole() {
  const std::string doc = at("jobs.json.json");
  const std::string big(200000, 'x');
  CHECK(durableWrite(doc, big) == 0, "first write");
  CHECK(contents(doc) == big, "first contents");
  // Shorter text over a longer file: no tail of the old bytes may survive.
  CHECK(durableWrite(doc, "[]") == 0, "second write");
  CHECK(contents(doc) == "[]", "replaced whole");
  CHECK(!exists(doc + ".tmp"), "no temporary file after a write");
}

// A buffer whose second page cannot be read makes WriteFile fail after the first page went out.
void failedWriteKeepsOldFile() {
  const std::string doc = at("vehicles.json.json");
  CHECK(durableWrite(doc, "old") == 0, "old document");

  SYSTEM_INFO system{};
  ::GetSystemInfo(&system);
  // VirtualProtect works on whole pages, so the buffer is laid out in the system's own page size.
  const std::size_t page = system.dwPageSize;
  char *pages = static_cast<char *>(::VirtualAlloc(nullptr, 2 * page, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  // Filled while both pages can still be written; the second page is closed off afterwards.
  std::fill(pages, pages + page, 'n');
  // VirtualProtect fails without a place to store the previous protection, so this is passed
  // although nothing reads it.
  DWORD was = 0;
  ::VirtualProtect(pages + page, page, PAGE_NOACCESS, &was);
  // Calls writeFile directly and not durableWrite, which removes the temporary file itself. That
  // way the next check shows that writeFile cleans up after its own failure.
  const int error = files::writeFile(doc + ".tmp", std::string_view(pages, 2 * page), files::Create::Replace, false);
  CHECK(error != 0, "a write from an unreadable buffer fails");
  CHECK(!exists(doc + ".tmp"), "a failed write removes its partial file");
  CHECK(contents(doc) == "old", "old document kept after a failed write");
  ::VirtualFree(pages, 0, MEM_RELEASE);

  // The document held open without delete sharing (a virus scanner, an editor): the rename fails.
  std::wstring wide(doc.begin(), doc.end());
  const HANDLE holder = ::CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  CHECK(holder != INVALID_HANDLE_VALUE, "document held open");
  // Writing and flushing touch only the temporary file and can succeed, so the error that comes
  // back is the rename's.
  CHECK(durableWrite(doc, "new") == EACCES, "rename over a document in use");
  ::CloseHandle(holder);
  CHECK(contents(doc) == "old", "old document kept after a failed rename");
  CHECK(!exists(doc + ".tmp"), "no temporary file after a failed rename");

  // A failure to create must not remove what already carries the name.
  CHECK(files::writeFile(doc, "other", files::Create::New, true) == EEXIST, "new over a taken name");
  CHECK(contents(doc) == "old", "taken name untouched");
}

void errorNumbers() {
  const std::string file = at("plain.txt");
  // Create::New refuses a name already taken, so this check needs a folder without a plain.txt
  // from an earlier run.
  CHECK(files::writeFile(file, "abc", files::Create::New, true) == 0, "plain file");
  std::vector<std::string> names;
  struct Case {
    const char *what;
    int got;
    int expected;
  };
  // The calls run here, from top to bottom, while the list is being initialised; the loop below
  // only compares the numbers they returned.
  const Case cases[] = {
      {"remove a missing file", files::removeFile(at("missing")), ENOENT},
      {"flush a missing file", files::flushFile(at("missing")), ENOENT},
      {"rename a missing file", files::renameOver(at("missing"), at("x")), ENOENT},
      {"rename onto a taken name", files::renameNew(file, at("jobs.json.json")), EEXIST},
      {"copy onto a taken name", files::copyFile(file, at("jobs.json.json")), EEXIST},
      {"copy a folder", files::copyFile(folder, at("copy")), EINVAL},
      {"list a missing folder", files::listFolder(at("missing"), names), ENOENT},
      {"folders through a file", files::makeFolders(file + "\\a\\b"), ENOTDIR},
      {"write a name that is not UTF-8", files::writeFile(at("bad\xff"), "x", files::Create::New, false), EILSEQ},
      {"flush a missing folder", files::flushFolder(at("missing")), ENOENT},
  };
  for (const Case &c : cases) {
    // CHECK prints the text of the condition but not the two numbers, so they are written out
    // first.
    if (c.got != c.expected)
      std::fprintf(stderr, "  %s: got %d (%s), expected %d\n", c.what, c.got, files::reason(c.got).c_str(), c.expected);
    CHECK(c.got == c.expected, c.what);
  }
  // plain.txt was the source of both the refused rename and the refused copy, and has to be intact
  // after them.
  CHECK(contents(file) == "abc", "source of refused rename kept");
  CHECK(files::reason(ENOENT) == "No such file or directory", "English wording");

  files::Read read = files::readFile(at("missing"), 100);
  CHECK(read.status == files::Read::Status::Missing, "read missing");
  read = files::readFile(folder, 100);
  CHECK(read.status == files::Read::Status::NotAFile, "read a folder");
  read = files::readFile(file, 2);
  // The file holds three bytes and the cap is 2. The reported size is the 3 of the file, not the
  // cap.
  CHECK(read.status == files::Read::Status::TooLarge && read.size == 3, "read over the cap");
  files::Info info;
  CHECK(files::info(file, info) == 0 && info.kind == files::Kind::File && info.size == 3, "info of a file");
  CHECK(files::info(folder, info) == 0 && info.kind == files::Kind::Folder, "info of a folder");
  // The parent folder is missing too, and that is still an answer (0 and Kind::Missing) rather
  // than an error.
  CHECK(files::info(at("missing\\deeper"), info) == 0 && info.kind == files::Kind::Missing, "info of a missing path");
}

void utf8Names() {
  // Two levels are made in one call, and the forward slash is mixed with the backslash from at(),
  // so both separators have to work.
  const std::string nested = at("\xd9\x88\xd8\xb1\xd8\xb4\xd8\xa9/\xf0\x9f\x9a\x97 data"); // ورشة/🚗 data
  CHECK(files::makeFolders(nested) == 0, "nested UTF-8 folders");
  // Folders that are already there count as success.
  CHECK(files::makeFolders(nested) == 0, "existing folders");
  const std::string name = "\xd8\xb3\xd9\x8a\xd8\xa7\xd8\xb1\xd8\xa9 \xf0\x9f\x9a\x97.json.json";
  CHECK(files::writeFile(nested + "/" + name, "{}", files::Create::New, true) == 0, "UTF-8 file name");
  CHECK(files::copyFile(nested + "/" + name, nested + "/copy") == 0, "copy");
  CHECK(files::sameBytes(nested + "/" + name, nested + "/copy"), "same bytes");
  std::vector<std::string> names;
  CHECK(files::listFolder(nested, names) == 0, "list");
  // The two entries are the file and its copy; their order in the listing is not relied on.
  CHECK(names.size() == 2 && (names[0] == name || names[1] == name), "name read back as UTF-8");
  // Over the 260-character limit of the plain calls.
  std::string deep = folder;
  // Twelve parts of one backslash and 30 letters add 372 characters, which passes the limit
  // however short the starting folder is.
  for (int i = 0; i < 12; ++i) deep += "\\" + std::string(30, char('a' + i));
  CHECK(files::makeFolders(deep) == 0, "long path folders");
  // Takes the temporary file, the flush, the rename and the read back through the long path.
  CHECK(durableWrite(deep + "\\doc.json", "long") == 0 && contents(deep + "\\doc.json") == "long", "long path write");
}

// The child's side of the lock test. Sleep never returns here, so the lock is not given up by this
// code but by the end of the process. Exit code 3 means the lock was not taken, and then no marker
// file is written.
int holdLock(const std::string &lockFolder) {
  files::Lock lock;
  if (lock.tryLock(lockFolder, "torquell.lock") != files::Lock::Status::Locked) return 3;
  // Written after the lock is taken, so a parent that sees the marker knows the lock is held.
  files::writeFile(lockFolder + "\\child-has-lock", "", files::Create::Replace, true);
  ::Sleep(INFINITE);
  return 0;
}

void lockHeldAndReleased() {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::string lockFolder = at("lock");
  CHECK(files::makeFolders(lockFolder) == 0, "lock folder");
  {
    // Two lock objects in one process: the second must be refused although the same process holds
    // the lock. The block ends both objects before the child starts, because the child needs the
    // lock for itself.
    files::Lock first, second;
    CHECK(first.tryLock(lockFolder, "torquell.lock") == files::Lock::Status::Locked, "first lock");
    CHECK(second.tryLock(lockFolder, "torquell.lock") == files::Lock::Status::Held, "second handle refused");
    first.unlock();
    CHECK(second.tryLock(lockFolder, "torquell.lock") == files::Lock::Status::Locked, "taken after unlock");
  }
  // CreateProcessW may write into the command line it is given, so this is a string of its own and
  // not a literal. The quotes keep paths with spaces in one piece.
  std::wstring command = L"\"" + std::wstring(self) + L"\" --hold-lock \"" +
                         std::wstring(lockFolder.begin(), lockFolder.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  CHECK(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child),
        "start the child");
  if (!child.hProcess) return;
  bool childLocked = false;
  // Waits up to 600 times 100 ms, about a minute. If the child ends before its marker appears, the
  // wait reports that and the loop stops early.
  for (int i = 0; i < 600 && !childLocked; ++i) {
    childLocked = exists(lockFolder + "\\child-has-lock");
    if (!childLocked && ::WaitForSingleObject(child.hProcess, 100) == WAIT_OBJECT_0) break;
  }
  CHECK(childLocked, "child took the lock");
  files::Lock lock;
  CHECK(lock.tryLock(lockFolder, "torquell.lock") == files::Lock::Status::Held, "held by the child");
  ::TerminateProcess(child.hProcess, 9);
  ::WaitForSingleObject(child.hProcess, INFINITE);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  // The same object that was refused above tries again. TerminateProcess can return before the
  // process has ended, so the wait on the handle has to come before this check.
  CHECK(lock.tryLock(lockFolder, "torquell.lock") == files::Lock::Status::Locked, "released when the child died");
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  auto utf8 = [](const wchar_t *text) {
    // The length of -1 makes the count include the closing null: two ASCII letters give 3, and a
    // string of 2 is made. The second call writes that null over the string's own terminator. A
    // failed conversion gives 0 and so an empty string.
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(std::size_t(size > 0 ? size - 1 : 0), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
    return out;
  };
  // Tested before the usage check, which would turn away the child's two arguments.
  if (argc == 3 && std::wstring(argv[1]) == L"--hold-lock") return holdLock(utf8(argv[2]));
  if (argc != 2) {
    std::fprintf(stderr, "Usage: files_windows_test FOLDER\n");
    return 2;
  }
  folder = utf8(argv[1]);
  if (files::makeFolders(folder) != 0) {
    std::fprintf(stderr, "cannot make %s\n", folder.c_str());
    return 1;
  }
  replacedWhole();
  failedWriteKeepsOldFile();
  errorNumbers();
  utf8Names();
  lockHeldAndReleased();
  std::printf("%s\n", failures ? "FAILED" : "PASSED");
  return failures ? 1 : 0;
}
