#pragma once
// Raw DEFLATE (the data of a ZIP entry) through zlib, into a buffer that never grows past a cap.

#include <QByteArray>

#include <cstddef>

struct InflateResult {
  enum class Outcome {
    Complete,     // the final block was decoded
    Stopped,      // a block could not be decoded or the input ended early: bytes holds what came before
    TooLarge,     // the output would pass the cap
    DamagedCodes, // a block's Huffman code description is malformed
  };
  Outcome outcome = Outcome::Complete;
  QByteArray bytes;
};

// sizeHint (the size the archive declares) only sizes the first buffer; a lie costs a regrowth.
InflateResult inflateRaw(const char *data, std::size_t size, std::size_t cap, std::size_t sizeHint);
