// Any bytes as a document: our reader accepts exactly what the library's own parser accepts and
// builds the same value (member order, repeated keys, number kinds), and never crashes.

#include "json.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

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
  // Read as a table: the same value once each record's id is put back among its members.
  std::vector<Json> ids;
  const std::optional<Json> records = parseRecordList(text, ids);
  if (records.has_value() != ours.has_value()) std::abort();
  if (!records) return 0;
  if (ids.size() != (records->is_array() ? records->size() : 0)) std::abort();
  Json restored = *records;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    Json &element = restored[i];
    const Json &was = (*ours)[i];
    if (!element.is_object()) {
      if (!ids[i].is_null()) std::abort();
      continue;
    }
    if (element.contains("id")) std::abort();
    if (!was.contains("id")) {
      if (!ids[i].is_null()) std::abort();
      continue;
    }
    element["id"] = ids[i];
    if (element.size() != was.size()) std::abort();
    for (auto it = was.begin(); it != was.end(); ++it)
      if (const auto at = element.find(it.key()); at == element.end() || *at != it.value()) std::abort();
  }
  if (!records->is_array() && jsonText(*records) != jsonText(*ours)) std::abort();
  return 0;
}
