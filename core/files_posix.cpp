/*
 * Each operation here is one or a few POSIX calls whose errno is returned as the result or stored
 * in a status, while Fd closes the descriptor on the early returns. Reads go through readUpTo and
 * writes through writePieces or writeAll, which hide short transfers and interrupted calls from
 * the functions above them. Replacing a file durably takes an order of calls: writeFile with flush
 * on a temporary name, then renameOver, then flushFolder, because the rename itself is not flushed
 * here. Errno is copied before any further call that could overwrite it. Only Lock keeps a
 * descriptor open between calls.
 */
#include "files.h"
#include "files_read.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace files {
namespace {

// Closes on every way out.
class Fd {
public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Fd(const Fd &) = delete;
  Fd &operator=(const Fd &) = delete;
  int get() const { return m_fd; }
  // close() reports late write errors on some file systems, so a write checks it.
  int close() {
    const int fd = m_fd;
    // Cleared before closing, so the destructor does not close the same number again after another
    // open has been given it.
    m_fd = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }
  // Hands the descriptor to the caller, who must now close it; tryLock uses this to keep the lock
  // past its own return.
  int release() {
    const int fd = m_fd;
    m_fd = -1;
    return fd;
  }

private:
  int m_fd;
};

// Gives -1 with errno set on failure. O_CLOEXEC keeps the descriptor out of programs this process
// starts; an inherited copy of the lock's descriptor would keep the lock held after unlock().
int openFile(const std::string &path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int writeAll(int fd, const char *data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    done += std::size_t(n);
  }
  return 0;
}

// Up to 64 pieces and a megabyte a call; a short write goes on from where it stopped. On Linux the
// system is asked to start writing each megabyte out as soon as it is copied, so the device works
// while the rest is copied and the flush that follows waits for little more than the last one.
// That is only a start: the flush still makes the file durable.
int writePieces(int fd, std::span<const std::string_view> pieces) {
  constexpr std::size_t stretch = 1 << 20;
  std::size_t first = 0, offset = 0; // the next byte to write: pieces[first][offset]
  [[maybe_unused]] off_t written = 0;
  while (first < pieces.size()) {
    iovec parts[64];
    int count = 0;
    std::size_t bytes = 0;
    for (std::size_t i = first; i < pieces.size() && count < 64 && bytes < stretch; ++i) {
      // Only the first piece can be partly written, so only it starts at offset. The outer substr
      // cuts a piece at the megabyte: two pieces of 700000 bytes go out as 700000 + 348576, and
      // the rest of the second waits for the next call.
      const std::string_view piece = (i == first ? pieces[i].substr(offset) : pieces[i]).substr(0, stretch - bytes);
      if (piece.empty()) continue;
      parts[count++] = {const_cast<char *>(piece.data()), piece.size()};
      bytes += piece.size();
    }
    // Only empty pieces are left, and writev may refuse a count of zero.
    if (count == 0) break;
    const ssize_t n = ::writev(fd, parts, count);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
#ifdef __linux__
    ::sync_file_range(fd, written, n, SYNC_FILE_RANGE_WRITE);
    written += n;
#endif
    // Moves the position past the n bytes taken. With pieces of 3 and 5 bytes and n = 5, the first
    // uses up 3, and the remaining 2 become the offset in the second. Empty pieces are stepped
    // over, since 0 is not less than 0.
    for (std::size_t done = std::size_t(n); first < pieces.size(); ++first, offset = 0) {
      const std::size_t left = pieces[first].size() - offset;
      if (done < left) {
        offset += done;
        break;
      }
      done -= left;
    }
  }
  return 0;
}

// Fills the buffer unless the file ends first; the count read, or -1 with errno.
ssize_t readUpTo(int fd, char *data, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd, data + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += std::size_t(n);
  }
  return ssize_t(got);
}

// Asks for the effective user, the one that opening files is judged by; plain access() would ask
// for the real one. Any failure counts as not writable, a missing folder included.
bool folderWritable(const std::string &folder) {
  return ::faccessat(AT_FDCWD, folder.c_str(), W_OK, AT_EACCESS) == 0;
}

// Times become whole nanoseconds, so 2 s and 5 ns give 2000000005. The status-change time is kept
// too because it moves even when a program sets the modification time back after a write.
Version versionOf(const struct stat &st) {
  const auto ns = [](const timespec &t) { return std::uint64_t(t.tv_sec) * 1000000000u + std::uint64_t(t.tv_nsec); };
#ifdef __APPLE__
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), ns(st.st_mtimespec), ns(st.st_ctimespec)};
#else
  return {std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), ns(st.st_mtim), ns(st.st_ctim)};
#endif
}

} // namespace

std::string reason(int error) {
#ifdef __APPLE__
  char buffer[256];
  if (::strerror_r(error, buffer, sizeof buffer) == 0) return buffer;
#else
  // The C locale keeps the wording English after the application has set the user's locale.
  static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (c) return ::strerror_l(error, c);
#endif
  return "error " + std::to_string(error);
}

int info(const std::string &path, Info &out) {
  struct stat st {};
  out = Info{};
  // A link whose target is gone also gives ENOENT and so counts as missing. Other errors, such as
  // ENOTDIR for a file in the middle of the path, are returned.
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
  out.kind = S_ISREG(st.st_mode) ? Kind::File : S_ISDIR(st.st_mode) ? Kind::Folder : Kind::Other;
  out.size = std::uint64_t(st.st_size);
  out.version = versionOf(st);
  return 0;
}

Read readFile(const std::string &path, std::uint64_t maxBytes) {
  Read result;
  Fd fd(openFile(path, O_RDONLY | O_NONBLOCK));
  if (fd.get() < 0) {
    result.error = errno;
    result.status = result.error == ENOENT ? Read::Status::Missing : Read::Status::Failed;
    return result;
  }
  struct stat st {};
  // Asks the open descriptor, not the path, so size, kind and version belong to the very file
  // being read even if a rename replaces the name meanwhile.
  if (::fstat(fd.get(), &st) != 0) {
    result.error = errno;
    result.status = Read::Status::Failed;
    return result;
  }
  result.size = std::uint64_t(st.st_size);
  result.version = versionOf(st);
  if (!S_ISREG(st.st_mode)) {
    result.status = Read::Status::NotAFile;
    return result;
  }
  if (result.size > maxBytes) {
    result.status = Read::Status::TooLarge;
    return result;
  }
  // The first request is one byte more than the size found: for a 10-byte file, 11 are asked for
  // and getting 10 proves the end. This relies on readUpTo stopping short only at the end of the
  // file.
  return detail::readKnownSize(std::move(result), maxBytes, [&fd](char *buffer, std::size_t size, int &error) {
    const ssize_t n = readUpTo(fd.get(), buffer, size);
    if (n < 0) error = errno;
    return static_cast<long long>(n);
  });
}

int writeFile(const std::string &path, std::span<const std::string_view> pieces, Create create, bool flush) {
  const int flags = O_WRONLY | O_CREAT | (create == Create::New ? O_EXCL : O_TRUNC);
  Fd fd(openFile(path, flags, 0644));
  // Returns without unlinking: with Create::New the name may belong to someone else's file.
  if (fd.get() < 0) return errno;
  int error = writePieces(fd.get(), pieces);
  if (!error && flush && ::fsync(fd.get()) != 0) error = errno;
  const int closed = fd.close();
  // The first error wins; a close error counts only when writing and flushing went well.
  if (!error) error = closed;
  if (error) ::unlink(path.c_str());
  return error;
}

int flushFile(const std::string &path) {
  Fd fd(openFile(path, O_RDONLY));
  if (fd.get() < 0) return errno;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

int copyFile(const std::string &from, const std::string &to) {
  Fd in(openFile(from, O_RDONLY | O_NONBLOCK));
  if (in.get() < 0) return errno;
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  // O_EXCL makes a taken name fail with EEXIST here, before the unlink below could touch a file
  // this call did not make.
  Fd out(openFile(to, O_WRONLY | O_CREAT | O_EXCL, 0644));
  if (out.get() < 0) return errno;
  int error = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = readUpTo(in.get(), buffer.data(), buffer.size());
    if (n < 0) {
      error = errno;
      break;
    }
    if (n == 0) break;
    error = writeAll(out.get(), buffer.data(), std::size_t(n));
    if (error) break;
  }
  if (!error && ::fsync(out.get()) != 0) error = errno;
  const int closed = out.close();
  if (!error) error = closed;
  if (error) ::unlink(to.c_str());
  return error;
}

bool sameBytes(const std::string &a, const std::string &b) {
  Fd fa(openFile(a, O_RDONLY | O_NONBLOCK));
  Fd fb(openFile(b, O_RDONLY | O_NONBLOCK));
  if (fa.get() < 0 || fb.get() < 0) return false;
  struct stat sa {}, sb {};
  if (::fstat(fa.get(), &sa) != 0 || ::fstat(fb.get(), &sb) != 0) return false;
  if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    // Both buffers are filled as far as the files allow, so the two sides stay at the same
    // position. Different counts mean that one file ended early or failed to read, and both count
    // as not the same.
    const ssize_t na = readUpTo(fa.get(), ba.data(), ba.size());
    const ssize_t nb = readUpTo(fb.get(), bb.data(), bb.size());
    if (na < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), std::size_t(na)) != 0) return false;
  }
}

int renameOver(const std::string &from, const std::string &to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int renameNew(const std::string &from, const std::string &to) {
#ifdef __linux__
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Some file systems cannot refuse to replace in one call; one writer per folder makes the
  // check below enough there.
  if (errno != EINVAL && errno != ENOSYS) return errno;
#elif defined(__APPLE__)
  return ::renamex_np(from.c_str(), to.c_str(), RENAME_EXCL) == 0 ? 0 : errno;
#endif
  struct stat st {};
  // lstat does not follow links, so a link to nothing still counts as a taken name; stat would
  // miss it and the rename would replace it.
  if (::lstat(to.c_str(), &st) == 0) return EEXIST;
  return renameOver(from, to);
}

// O_DIRECTORY makes a path that is not a folder fail with ENOTDIR instead of flushing some file.
int flushFolder(const std::string &folder) {
  Fd fd(openFile(folder, O_RDONLY | O_DIRECTORY));
  if (fd.get() < 0) return errno;
  if (::fsync(fd.get()) != 0) return errno;
  return fd.close();
}

int removeFile(const std::string &path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

int listFolder(const std::string &folder, std::vector<std::string> &names) {
  names.clear();
  DIR *dir = ::opendir(folder.c_str());
  if (!dir) return errno;
  // readdir gives null both at the end and on failure, and only errno tells them apart. It is
  // therefore zeroed before each call, also because adding a name may have changed it. After a
  // failure, names holds what was read so far.
  errno = 0;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
    errno = 0;
  }
  const int error = errno;
  ::closedir(dir);
  return error;
}

// Repeated and trailing slashes are skipped: "/a//b/" makes "/a", then "/a//b", and stops. Folders
// made before a failure stay.
int makeFolders(const std::string &path) {
  if (path.empty()) return ENOENT;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // Each parent in turn, from the top, so the first one that cannot be made names the reason.
  std::size_t next = path.find_first_not_of('/');
  for (;;) {
    const std::size_t slash = path.find('/', next);
    const std::string part = path.substr(0, slash);
    if (::mkdir(part.c_str(), 0777) != 0) {
      const int error = errno;
      // The parent was there already or another process has just made it; stat follows links, so a
      // link to a folder will do.
      if (error != EEXIST) return error;
      if (::stat(part.c_str(), &st) != 0) return errno;
      if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    }
    if (slash == std::string::npos) return 0;
    next = path.find_first_not_of('/', slash);
    if (next == std::string::npos) return 0;
  }
}

// Any lock held before is given up first, so after anything but Locked this object holds nothing.
// A refused open becomes ReadOnly only if the folder really is not writable; other errors, such as
// a missing folder, are Failed.
Lock::Status Lock::tryLock(const std::string &folder, const std::string &fileName) {
  unlock();
  m_error = 0;
  const std::string path = folder + '/' + fileName;
  int fd = openFile(path, O_RDWR | O_CREAT, 0644);
  if (fd < 0) {
    m_error = errno;
    if (m_error != EACCES && m_error != EPERM && m_error != EROFS) return Status::Failed;
    if (!folderWritable(folder)) return Status::ReadOnly;
    // A lock file this user may only read still takes a lock.
    fd = openFile(path, O_RDONLY);
    if (fd < 0) {
      m_error = errno;
      return Status::Failed;
    }
  }
  // Closes the descriptor on each return below except Locked, which also drops a lock just taken
  // when the folder turns out to be read-only.
  Fd owned(fd);
  int locked;
  // flock ties the lock to this opening of the file, so a second Lock object in the same process
  // gets Held as well.
  do locked = ::flock(fd, LOCK_EX | LOCK_NB);
  while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    m_error = errno;
    return m_error == EWOULDBLOCK ? Status::Held : Status::Failed;
  }
  // An existing lock file opens in a folder that has since become read-only.
  if (!folderWritable(folder)) return Status::ReadOnly;
  m_handle = owned.release();
  return Status::Locked;
}

// Does nothing when no lock is held, so the destructor and tryLock can call it freely. The lock
// file stays in place: if it were removed, one process could hold the old file while another
// locked a new one of the same name.
void Lock::unlock() {
  if (m_handle == -1) return;
  ::close(int(m_handle)); // closing drops the lock
  m_handle = -1;
}

} // namespace files
