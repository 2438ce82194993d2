#include "files.h"
#include "files_read.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace files {
namespace {

// The callers compare against errno numbers (ENOENT, EEXIST, EACCES …), so every Windows code
// they can meet is given the number its POSIX twin would report.
int errnoFrom(DWORD code) {
  switch (code) {
  case ERROR_SUCCESS: return 0;
  case ERROR_FILE_NOT_FOUND:
  case ERROR_PATH_NOT_FOUND:
  case ERROR_INVALID_DRIVE:
  case ERROR_BAD_NETPATH:
  case ERROR_BAD_NET_NAME: return ENOENT;
  case ERROR_FILE_EXISTS:
  case ERROR_ALREADY_EXISTS: return EEXIST;
  case ERROR_ACCESS_DENIED:
  case ERROR_SHARING_VIOLATION:
  case ERROR_CURRENT_DIRECTORY: return EACCES;
  case ERROR_LOCK_VIOLATION: return EWOULDBLOCK;
  case ERROR_WRITE_PROTECT: return EROFS;
  case ERROR_DISK_FULL:
  case ERROR_HANDLE_DISK_FULL: return ENOSPC;
  case ERROR_DIRECTORY: return ENOTDIR;
  case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
  case ERROR_NOT_SAME_DEVICE: return EXDEV;
  case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
  case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
  case ERROR_NOT_ENOUGH_MEMORY:
  case ERROR_OUTOFMEMORY: return ENOMEM;
  case ERROR_INVALID_NAME:
  case ERROR_BAD_PATHNAME:
  case ERROR_INVALID_PARAMETER: return EINVAL;
  case ERROR_NO_UNICODE_TRANSLATION: return EILSEQ;
  default: return EIO;
  }
}

int lastError() { return errnoFrom(::GetLastError()); }

// UTF-8 to the UTF-16 the wide calls take. Bytes that are not UTF-8 are refused rather than
// replaced, so a damaged name never reaches a different file. Long absolute paths get the
// \\?\ prefix that lifts the 260-character limit.
bool widePath(const std::string &path, std::wstring &out) {
  out.clear();
  if (path.empty()) {
    ::SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  const int size = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), nullptr, 0);
  if (size <= 0) {
    ::SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return false;
  }
  out.resize(std::size_t(size));
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path.data(), int(path.size()), out.data(), size);
  if (out.find(L'\0') != std::wstring::npos) {
    ::SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  std::replace(out.begin(), out.end(), L'/', L'\\');
  if (out.size() >= MAX_PATH - 12 && out.rfind(L"\\\\?\\", 0) != 0) {
    const DWORD needed = ::GetFullPathNameW(out.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return false;
    std::wstring full(needed, L'\0');
    const DWORD length = ::GetFullPathNameW(out.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return false;
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) out = L"\\\\?\\UNC\\" + full.substr(2);
    else out = L"\\\\?\\" + full;
  }
  return true;
}

std::string utf8From(const wchar_t *text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(std::size_t(size - 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  return out;
}

// Closes on every way out.
class Handle {
public:
  explicit Handle(HANDLE handle) : m_handle(handle) {}
  ~Handle() {
    if (valid()) ::CloseHandle(m_handle);
  }
  Handle(const Handle &) = delete;
  Handle &operator=(const Handle &) = delete;
  HANDLE get() const { return m_handle; }
  bool valid() const { return m_handle != INVALID_HANDLE_VALUE && m_handle != nullptr; }
  int close() {
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return ::CloseHandle(handle) ? 0 : lastError();
  }
  HANDLE release() {
    const HANDLE handle = m_handle;
    m_handle = INVALID_HANDLE_VALUE;
    return handle;
  }

private:
  HANDLE m_handle;
};

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opened with backup semantics so a folder opens too and is told apart from a file afterwards.
HANDLE openPath(const std::wstring &path, DWORD access, DWORD share, DWORD disposition, DWORD flags = 0) {
  return ::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                       flags | FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

Version versionOf(const BY_HANDLE_FILE_INFORMATION &information) {
  const auto time = [](const FILETIME &t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return {information.dwVolumeSerialNumber, (std::uint64_t(information.nFileIndexHigh) << 32) | information.nFileIndexLow,
          time(information.ftLastWriteTime), time(information.ftCreationTime)};
}

// Whether an open handle is a regular file, its size and version.
bool regularFile(HANDLE handle, std::uint64_t &size, Version &version) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &information)) return false;
  size = (std::uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  version = versionOf(information);
  return !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}
bool regularFile(HANDLE handle, std::uint64_t &size) {
  Version ignored;
  return regularFile(handle, size, ignored);
}

int writeAll(HANDLE handle, const char *data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const DWORD chunk = DWORD(std::min<std::size_t>(size - done, 1 << 20));
    DWORD written = 0;
    if (!::WriteFile(handle, data + done, chunk, &written, nullptr)) return lastError();
    if (written == 0) return EIO;
    done += written;
  }
  return 0;
}

// Fills the buffer unless the file ends first; the count read, or -1 with the error in `error`.
long long readUpTo(HANDLE handle, char *data, std::size_t size, int &error) {
  std::size_t got = 0;
  while (got < size) {
    const DWORD chunk = DWORD(std::min<std::size_t>(size - got, 1 << 20));
    DWORD read = 0;
    if (!::ReadFile(handle, data + got, chunk, &read, nullptr)) {
      error = lastError();
      return -1;
    }
    if (read == 0) break;
    got += read;
  }
  return (long long)got;
}

std::wstring inFolder(const std::wstring &folder, const std::wstring &name) {
  if (!folder.empty() && folder.back() != L'\\') return folder + L'\\' + name;
  return folder + name;
}

// Windows has no access() for "may I create files here"; creating one and letting it go is the
// honest answer, whatever the ACLs, the read-only media or the share say.
bool folderWritable(const std::wstring &folder) {
  const std::wstring probe = inFolder(folder, L".write-probe-" + std::to_wstring(::GetCurrentProcessId()));
  const HANDLE handle = ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(handle);
  return true;
}

} // namespace

std::string reason(int error) {
  // The C runtime's texts are English whatever the user's language.
  if (const char *text = std::strerror(error); text && *text) return text;
  return "error " + std::to_string(error);
}

int info(const std::string &path, Info &out) {
  out = Info{};
  std::wstring wide;
  if (!widePath(path, wide)) return lastError();
  // Zero access still follows links and reads the attributes.
  Handle handle(openPath(wide, 0, shareAll, OPEN_EXISTING));
  if (!handle.valid()) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return 0;
    // A file in use by the system (the page file) still exists.
    if (code == ERROR_SHARING_VIOLATION) {
      out.kind = Kind::Other;
      return 0;
    }
    return errnoFrom(code);
  }
  BY_HANDLE_FILE_INFORMATION information{};
  if (!::GetFileInformationByHandle(handle.get(), &information)) {
    out.kind = Kind::Other;
    return 0;
  }
  out.size = (std::uint64_t(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  out.version = versionOf(information);
  if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) out.kind = Kind::Folder;
  else out.kind = ::GetFileType(handle.get()) == FILE_TYPE_DISK ? Kind::File : Kind::Other;
  if (out.kind == Kind::Folder) out.size = 0;
  return 0;
}

Read readFile(const std::string &path, std::uint64_t maxBytes) {
  Read result;
  std::wstring wide;
  Handle handle(widePath(path, wide) ? openPath(wide, GENERIC_READ, shareAll, OPEN_EXISTING) : INVALID_HANDLE_VALUE);
  if (!handle.valid()) {
    result.error = lastError();
    result.status = result.error == ENOENT ? Read::Status::Missing : Read::Status::Failed;
    return result;
  }
  if (!regularFile(handle.get(), result.size, result.version)) {
    result.status = Read::Status::NotAFile;
    return result;
  }
  if (result.size > maxBytes) {
    result.status = Read::Status::TooLarge;
    return result;
  }
  return detail::readKnownSize(std::move(result), maxBytes, [&handle](char *buffer, std::size_t size, int &error) {
    return readUpTo(handle.get(), buffer, size, error);
  });
}

int writeFile(const std::string &path, std::span<const std::string_view> pieces, Create create, bool flush) {
  std::wstring wide;
  if (!widePath(path, wide)) return lastError();
  // Nobody else may open a temporary file while it is written.
  Handle handle(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr,
                              create == Create::New ? CREATE_NEW : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return lastError(); // nothing of ours to remove: the name may be another file
  int error = 0;
  for (const std::string_view piece : pieces)
    if (!error) error = writeAll(handle.get(), piece.data(), piece.size());
  if (!error && flush && !::FlushFileBuffers(handle.get())) error = lastError();
  const int closed = handle.close();
  if (!error) error = closed;
  if (error) ::DeleteFileW(wide.c_str());
  return error;
}

int flushFile(const std::string &path) {
  std::wstring wide;
  if (!widePath(path, wide)) return lastError();
  // FlushFileBuffers needs a handle open for writing.
  Handle handle(::CreateFileW(wide.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle.valid()) return lastError();
  if (!::FlushFileBuffers(handle.get())) return lastError();
  return handle.close();
}

int copyFile(const std::string &from, const std::string &to) {
  std::wstring wideFrom, wideTo;
  if (!widePath(from, wideFrom) || !widePath(to, wideTo)) return lastError();
  Handle in(openPath(wideFrom, GENERIC_READ, shareAll, OPEN_EXISTING));
  if (!in.valid()) return lastError();
  std::uint64_t size = 0;
  if (!regularFile(in.get(), size)) return EINVAL;
  Handle out(::CreateFileW(wideTo.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!out.valid()) return lastError();
  int error = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const long long n = readUpTo(in.get(), buffer.data(), buffer.size(), error);
    if (n <= 0) break;
    error = writeAll(out.get(), buffer.data(), std::size_t(n));
    if (error) break;
  }
  if (!error && !::FlushFileBuffers(out.get())) error = lastError();
  const int closed = out.close();
  if (!error) error = closed;
  if (error) ::DeleteFileW(wideTo.c_str());
  return error;
}

bool sameBytes(const std::string &a, const std::string &b) {
  std::wstring wideA, wideB;
  if (!widePath(a, wideA) || !widePath(b, wideB)) return false;
  Handle fa(openPath(wideA, GENERIC_READ, shareAll, OPEN_EXISTING));
  Handle fb(openPath(wideB, GENERIC_READ, shareAll, OPEN_EXISTING));
  std::uint64_t sa = 0, sb = 0;
  if (!fa.valid() || !fb.valid() || !regularFile(fa.get(), sa) || !regularFile(fb.get(), sb) || sa != sb) return false;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (;;) {
    int error = 0;
    const long long na = readUpTo(fa.get(), ba.data(), ba.size(), error);
    const long long nb = readUpTo(fb.get(), bb.data(), bb.size(), error);
    if (na < 0 || na != nb) return false;
    if (na == 0) return true;
    if (std::memcmp(ba.data(), bb.data(), std::size_t(na)) != 0) return false;
  }
}

int renameOver(const std::string &from, const std::string &to) {
  std::wstring wideFrom, wideTo;
  if (!widePath(from, wideFrom) || !widePath(to, wideTo)) return lastError();
  // Write-through: the call returns once the rename is on the disk, which is what the journal's
  // order of steps counts on.
  if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  return lastError();
}

int renameNew(const std::string &from, const std::string &to) {
  std::wstring wideFrom, wideTo;
  if (!widePath(from, wideFrom) || !widePath(to, wideTo)) return lastError();
  if (::MoveFileExW(wideFrom.c_str(), wideTo.c_str(), MOVEFILE_WRITE_THROUGH)) return 0;
  return lastError();
}

int flushFolder(const std::string &folder) {
  // Renames are written through and NTFS journals its folders; a folder handle cannot be flushed
  // without write access to the folder itself, which an ordinary user often lacks. What is left
  // is to report a folder that has gone.
  Info found;
  if (const int error = info(folder, found)) return error;
  if (found.kind == Kind::Missing) return ENOENT;
  return found.kind == Kind::Folder ? 0 : ENOTDIR;
}

int removeFile(const std::string &path) {
  std::wstring wide;
  if (!widePath(path, wide)) return lastError();
  return ::DeleteFileW(wide.c_str()) ? 0 : lastError();
}

int listFolder(const std::string &folder, std::vector<std::string> &names) {
  names.clear();
  std::wstring wide;
  if (!widePath(folder, wide)) return lastError();
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileExW(inFolder(wide, L"*").c_str(), FindExInfoBasic, &found,
                                           FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const DWORD code = ::GetLastError();
    // A drive's root has no "." entry, so an empty one matches nothing.
    if (code == ERROR_FILE_NOT_FOUND) return 0;
    return errnoFrom(code);
  }
  do {
    const std::wstring_view name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(utf8From(found.cFileName));
  } while (::FindNextFileW(search, &found));
  const DWORD code = ::GetLastError();
  ::FindClose(search);
  return code == ERROR_NO_MORE_FILES ? 0 : errnoFrom(code);
}

int makeFolders(const std::string &path) {
  std::wstring wide;
  if (!widePath(path, wide)) return lastError();
  Info found;
  if (const int error = info(path, found)) return error;
  if (found.kind == Kind::Folder) return 0;
  if (found.kind != Kind::Missing) return ENOTDIR;
  // Past the root (C:\, \\server\share\, \\?\C:\), each parent in turn from the top, so the first
  // one that cannot be made names the reason.
  std::size_t next = 0;
  if (wide.rfind(L"\\\\?\\UNC\\", 0) == 0 || (wide.rfind(L"\\\\", 0) == 0 && wide.rfind(L"\\\\?\\", 0) != 0)) {
    const std::size_t server = wide.find(L'\\', wide.rfind(L"\\\\?\\UNC\\", 0) == 0 ? 8 : 2);
    next = server == std::wstring::npos ? wide.size() : wide.find(L'\\', server + 1);
  } else {
    const std::size_t start = wide.rfind(L"\\\\?\\", 0) == 0 ? 4 : 0;
    next = wide.size() > start + 1 && wide[start + 1] == L':' ? start + 2 : start;
  }
  while (next != std::wstring::npos && next < wide.size()) {
    next = wide.find_first_not_of(L'\\', next);
    if (next == std::wstring::npos) break;
    const std::size_t slash = wide.find(L'\\', next);
    const std::wstring part = wide.substr(0, slash);
    if (!::CreateDirectoryW(part.c_str(), nullptr)) {
      const DWORD code = ::GetLastError();
      const DWORD attributes = ::GetFileAttributesW(part.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return errnoFrom(code);
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ENOTDIR;
    }
    next = slash;
  }
  return 0;
}

Lock::Status Lock::tryLock(const std::string &folder, const std::string &fileName) {
  unlock();
  m_error = 0;
  std::wstring wideFolder, wideName;
  if (!widePath(folder, wideFolder) || !widePath(fileName, wideName)) {
    m_error = lastError();
    return Status::Failed;
  }
  const std::wstring path = inFolder(wideFolder, wideName);
  // The handle is not inherited, so a child process never keeps the lock alive.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, shareAll, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    m_error = lastError();
    if (m_error != EACCES && m_error != EROFS) return Status::Failed;
    if (!folderWritable(wideFolder)) return Status::ReadOnly;
    // A lock file this user may only read still takes a lock.
    handle = ::CreateFileW(path.c_str(), GENERIC_READ, shareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      m_error = lastError();
      return Status::Failed;
    }
    m_error = 0;
  }
  Handle owned(handle);
  // One byte that nothing reads; the system drops the lock when the handle closes or the process ends.
  OVERLAPPED at{};
  if (!::LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
    const DWORD code = ::GetLastError();
    if (code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING) return Status::Held;
    m_error = errnoFrom(code);
    return Status::Failed;
  }
  // An existing lock file opens in a folder that has since become read-only.
  if (!folderWritable(wideFolder)) return Status::ReadOnly;
  m_handle = reinterpret_cast<std::intptr_t>(owned.release());
  return Status::Locked;
}

void Lock::unlock() {
  if (m_handle == -1) return;
  ::CloseHandle(reinterpret_cast<HANDLE>(m_handle)); // closing drops the lock
  m_handle = -1;
}

} // namespace files
