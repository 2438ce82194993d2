#pragma once
// Plain POSIX reading and durable writing, the baselines the store's own file work is measured
// against.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bench {

inline std::string readWhole(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat st {};
  ::fstat(fd, &st);
  std::string data(std::size_t(st.st_size), '\0');
  std::size_t got = 0;
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  data.resize(got);
  return data;
}

inline void check(int fd, const char *what) {
  if (fd < 0) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The write sequence of the document store, without the store: temporary file (written a megabyte
// a call, each handed to the disk as soon as it is copied, as the store writes it), fsync, rename,
// fsync of the folder.
inline void writeDurably(const std::string &folder, const std::string &file, std::string_view text) {
  const std::string target = folder + "/" + file;
  const std::string tmp = target + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  check(fd, "open");
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, std::min<std::size_t>(text.size() - done, 1 << 20));
    check(int(n), "write");
#ifdef __linux__
    ::sync_file_range(fd, off_t(done), n, SYNC_FILE_RANGE_WRITE);
#endif
    done += std::size_t(n);
  }
  check(::fsync(fd), "fsync");
  check(::close(fd), "close");
  check(::rename(tmp.c_str(), target.c_str()), "rename");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  check(dir, "open folder");
  ::fsync(dir);
  ::close(dir);
}

} // namespace bench
