#pragma once
// The few file operations the document store and the data-folder lock need, without Qt, so the
// POSIX and Windows versions stay small and sit side by side. Paths are UTF-8. A failure comes back
// as an errno value (the Windows version maps its codes onto the same numbers); reason() words it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace files {

// The system's wording of an error number, in English whatever the user's locale.
std::string reason(int error);

enum class Kind { Missing, File, Folder, Other };
// Which file a name pointed at, and when it last changed: a rename over the name gives another
// version, so a reader can tell whether what it read is still what the name holds.
struct Version {
  std::uint64_t volume = 0, file = 0, modified = 0, changed = 0;
  bool operator==(const Version &) const = default;
};
struct Info {
  Kind kind = Kind::Missing;
  std::uint64_t size = 0;
  Version version;
};
// Follows links. A missing path is Kind::Missing, not an error.
int info(const std::string &path, Info &out);

struct Read {
  enum class Status { Ok, Missing, NotAFile, TooLarge, Failed };
  Status status = Status::Missing;
  std::string bytes;      // with Ok
  std::uint64_t size = 0; // as found, also when refused
  int error = 0;          // with Failed
  Version version;        // of the file read, unless Missing or Failed
};
// Opened without waiting, so a FIFO never blocks; only a regular file of at most maxBytes is read.
Read readFile(const std::string &path, std::uint64_t maxBytes);

enum class Create {
  Replace, // truncates whatever is there: for temporary files only
  New,     // fails with EEXIST when the name is taken
};
// A failed write removes its partial file. Without flush the bytes may still be only in memory.
// The file holds the pieces one after another.
int writeFile(const std::string &path, std::span<const std::string_view> pieces, Create create, bool flush);
inline int writeFile(const std::string &path, std::string_view bytes, Create create, bool flush) {
  return writeFile(path, std::span<const std::string_view>(&bytes, 1), create, flush);
}
int flushFile(const std::string &path);
// Copies a regular file (EINVAL for anything else) to a new name, flushed; never replaces a file.
int copyFile(const std::string &from, const std::string &to);
// True when both are readable regular files with the same bytes.
bool sameBytes(const std::string &a, const std::string &b);

int renameOver(const std::string &from, const std::string &to);
int renameNew(const std::string &from, const std::string &to); // EEXIST when `to` is taken
// Makes the renames, creations and removals in a folder survive a power cut.
int flushFolder(const std::string &folder);
int removeFile(const std::string &path); // ENOENT when it was not there
int listFolder(const std::string &folder, std::vector<std::string> &names);
int makeFolders(const std::string &path); // with every missing parent

// An exclusive lock on a file in a folder, taken without waiting. The kernel drops it when the
// process ends, however it ends, so a leftover lock file never blocks anyone.
class Lock {
public:
  enum class Status { Locked, Held, ReadOnly, Failed };

  Lock() = default;
  ~Lock() { unlock(); }
  Lock(const Lock &) = delete;
  Lock &operator=(const Lock &) = delete;

  // ReadOnly: the folder cannot be written, so nothing is locked. Failed: see error().
  Status tryLock(const std::string &folder, const std::string &fileName);
  void unlock();
  bool held() const { return m_handle != -1; }
  int error() const { return m_error; }

private:
  std::intptr_t m_handle = -1;
  int m_error = 0;
};

} // namespace files
