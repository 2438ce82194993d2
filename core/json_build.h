#pragma once
// Parsing a large document into JSON values with as few allocations as the values need.

#include "json.h"

#include <string_view>

// The same values, numbers and errors as Json::parse (with exceptions), but every object and array
// is made once at its final size: nlohmann's own builder grows each one member by member, which for
// a backup of many small records costs more allocations than the values themselves. A repeated
// member name keeps its first place and its last value, as with Json::parse. Throws
// Json::parse_error, or Json::out_of_range for a number too large to read.
Json parseJsonExact(std::string_view text);
