#pragma once
// JSON values and the one text form used for every stored document and every digest.

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

using Json = nlohmann::ordered_json;

// Compact text in insertion order; only '"', '\\' and control characters escaped; whole reals
// written with ".0"; shortest round-trip reals, exponent form exactly where JavaScript uses one.
std::string jsonText(const Json &value);
void appendJsonText(std::string &out, const Json &value);
// A string in the same text form, without making a JSON value of it first.
void appendJsonString(std::string &out, std::string_view text);

// The text form of one real number as above (1250.0, 0.25, 1e+21, 1.5e-7). Non-finite: "null".
std::string realText(double value);
void appendRealText(std::string &out, double value);

// Nesting deeper than this is refused before parsing: our writer recurses into nested values.
inline constexpr int maxJsonDepth = 512;
// Where arrays and objects first nest deeper than maxJsonDepth; none when they never do.
std::optional<std::size_t> nestingTooDeepAt(std::string_view text);
// Where the first byte that breaks strict UTF-8 is (overlong forms, surrogates and code points past
// U+10FFFF included); none when the text is valid.
std::optional<std::size_t> invalidUtf8At(std::string_view text);

// Parses JSON text; none when the text is not valid JSON. Every object and array is made once at
// its final size, with the values of nlohmann's own parser (a repeated member name keeps its first
// place and its last value).
std::optional<Json> parseJson(std::string_view text);
// The same for a table document: each object directly inside the top-level array leaves its "id"
// member out (its object made at the size without it) and the id goes to `ids`, by element (null
// where there is none or the element is no object). A record never holds its id among its values.
std::optional<Json> parseRecordList(std::string_view text, std::vector<Json> &ids);
// The same as parseJson, but a text that is not JSON throws the library's own error (Json::parse_error, or
// Json::out_of_range for a number too large to read), as Json::parse does; no depth check.
Json parseJsonExact(std::string_view text);

// The value written as text: strings as they are, numbers in the text form, nothing as "".
std::string jsonAsText(const Json &value);
