#pragma once
// The read loop both file layers share, once each has opened a regular file and found its size.

#include "files.h"

#include <algorithm>

namespace files::detail {

// Reads a file found to be result.size bytes long. One byte more than that size shows a file that
// grew meanwhile; it still may not pass maxBytes. readSome(buffer, size, error) gives the number of
// bytes read, 0 at the end, or a negative number with error set.
template <typename ReadSome> Read readKnownSize(Read result, std::uint64_t maxBytes, ReadSome readSome) {
  std::string &data = result.bytes;
  data.resize(std::size_t(result.size) + 1);
  std::size_t got = 0;
  for (;;) {
    int error = 0;
    const long long n = readSome(data.data() + got, data.size() - got, error);
    if (n < 0) {
      result.error = error;
      result.status = Read::Status::Failed;
      data.clear();
      return result;
    }
    got += std::size_t(n);
    if (got < data.size() || got > maxBytes) break;
    data.resize(std::size_t(std::min<std::uint64_t>(data.size() * 2, maxBytes + 1)));
  }
  result.size = got;
  if (got > maxBytes) {
    result.status = Read::Status::TooLarge;
    data.clear();
    return result;
  }
  data.resize(got);
  result.status = Read::Status::Ok;
  return result;
}

} // namespace files::detail
