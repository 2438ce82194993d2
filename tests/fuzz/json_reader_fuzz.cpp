// Any bytes as a document: our reader accepts exactly what the library's own parser accepts and
// builds the same value (member order, repeated keys, number kinds), and never crashes.

#include "json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  const std::optional<Json> ours = parseJson(text);
  // Refused before parsing, as the library's recursion would be too deep for it.
  if (nestingTooDeepAt(text)) {
    if (ours) std::abort();
    return 0;
  }
  const Json theirs = Json::parse(text.begin(), text.end(), nullptr, false);
  if (theirs.is_discarded() != !ours) std::abort();
  if (ours && !(*ours == theirs && jsonText(*ours) == jsonText(theirs))) std::abort();
  return 0;
}
