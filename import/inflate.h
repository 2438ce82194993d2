#pragma once
// Raw DEFLATE (the data of a ZIP entry) through zlib, piece by piece to a sink, never producing
// more than a cap.

#include <QByteArray>

#include <cstddef>
#include <functional>

struct InflateResult {
  enum class Outcome {
    Complete,     // the final block was decoded
    Stopped,      // a block could not be decoded or the input ended early: what came before stands
    TooLarge,     // the output would pass the cap
    DamagedCodes, // a block's Huffman code description is malformed
  };
  Outcome outcome = Outcome::Complete;
};

// Called with each decoded piece in order; it may throw to stop decoding.
using InflateSink = std::function<void(const char *data, std::size_t size)>;

// Hands the output to sink in pieces of at most 64 KiB; on TooLarge the sink has seen at most cap bytes.
InflateResult::Outcome inflateRawTo(const char *data, std::size_t size, std::size_t cap, const InflateSink &sink);

