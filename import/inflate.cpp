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

constexpr std::size_t pieceSize = 64 * 1024;

} // namespace

InflateResult::Outcome inflateRawTo(const char *data, std::size_t size, std::size_t cap, const InflateSink &sink) {
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) throw std::bad_alloc();
  struct End {
    z_stream *s;
    ~End() { inflateEnd(s); }
  } end{&stream};

  unsigned char piece[pieceSize];
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
  stream.avail_in = uInt(std::min<std::size_t>(size, 0x7fffffff));
  std::size_t produced = 0;
  for (;;) {
    stream.next_out = piece;
    stream.avail_out = uInt(pieceSize);
    const int rc = inflate(&stream, Z_NO_FLUSH);
    const std::size_t got = pieceSize - stream.avail_out;
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    // One byte over the cap tells "exactly at the cap" from "beyond it"; the sink never sees it.
    if (got > cap - produced) return InflateResult::Outcome::TooLarge;
    produced += got;
    if (got) sink(reinterpret_cast<const char *>(piece), got);
    if (rc == Z_STREAM_END) return InflateResult::Outcome::Complete;
    if (rc == Z_DATA_ERROR)
      return isCodeDescriptionError(stream.msg) ? InflateResult::Outcome::DamagedCodes : InflateResult::Outcome::Stopped;
    if (stream.avail_out != 0) return InflateResult::Outcome::Stopped; // all input used before the final block
  }
}
