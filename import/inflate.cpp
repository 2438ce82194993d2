#include "inflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// zlib reports every kind of bad data as Z_DATA_ERROR; only its message tells a malformed code
// description (refused) from a block that merely cannot be decoded (decoding stops there).
bool isCodeDescriptionError(const char *message) {
  if (!message) return false;
  static const char *const codeErrors[] = {
      "invalid code lengths set",    "too many length or distance symbols", "invalid literal/lengths set",
      "invalid distances set",       "invalid bit length repeat",           "invalid code -- missing end-of-block",
  };
  for (const char *known : codeErrors)
    if (std::strcmp(message, known) == 0) return true;
  return false;
}

} // namespace

InflateResult inflateRaw(const char *data, std::size_t size, std::size_t cap, std::size_t sizeHint) {
  InflateResult result;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) throw std::bad_alloc();
  struct End {
    z_stream *s;
    ~End() { inflateEnd(s); }
  } end{&stream};

  // One byte over the cap tells "exactly at the cap" from "beyond it".
  const std::size_t limit = cap + 1;
  std::size_t capacity = std::min(limit, std::max<std::size_t>(sizeHint, 4096));
  QByteArray &out = result.bytes;
  out.resize(qsizetype(capacity));
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
  stream.avail_in = uInt(size);
  std::size_t produced = 0;

  for (;;) {
    stream.next_out = reinterpret_cast<Bytef *>(out.data()) + produced;
    stream.avail_out = uInt(capacity - produced);
    const int rc = inflate(&stream, Z_NO_FLUSH);
    produced = capacity - stream.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    if (rc == Z_DATA_ERROR) {
      result.outcome = isCodeDescriptionError(stream.msg) ? InflateResult::Outcome::DamagedCodes
                                                          : InflateResult::Outcome::Stopped;
      break;
    }
    if (stream.avail_out != 0) { // all input used without reaching the final block
      result.outcome = InflateResult::Outcome::Stopped;
      break;
    }
    if (produced >= limit) {
      result.outcome = InflateResult::Outcome::TooLarge;
      out.clear();
      out.squeeze();
      return result;
    }
    capacity = std::min(limit, capacity * 2);
    out.resize(qsizetype(capacity));
  }
  if (produced > cap) {
    result.outcome = InflateResult::Outcome::TooLarge;
    out.clear();
    out.squeeze();
    return result;
  }
  out.resize(qsizetype(produced));
  if (produced < capacity / 2) out.squeeze(); // a size hint that lied high
  return result;
}
