#include "json.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Bytes from 0x80 up are copied as they are, so UTF-8 text stays unescaped and is not validated
// here.
void appendString(std::string &out, std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  out.push_back('"');
  const char *p = s.data();
  const char *end = p + s.size();
  while (p < end) {
    // Copy runs that need no escape in one go.
    const char *run = p;
    while (p < end && static_cast<unsigned char>(*p) >= 0x20 && *p != '"' && *p != '\\') ++p;
    out.append(run, p);
    if (p == end) break;
    const unsigned char c = static_cast<unsigned char>(*p++);
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\f': out += "\\f"; break;
    case '\r': out += "\\r"; break;
    default:
      out += "\\u00";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  out.push_back('"');
}

// The longest 64-bit integers take 20 characters, so the buffer always suffices and the conversion
// result needs no error check.
template <typename Int> void appendInt(std::string &out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

} // namespace

// JSON has no NaN or infinity, so both become null. Whole numbers written without an exponent keep
// a ".0", so 5.0 reads back as a floating-point number and not as an integer.
void appendRealText(std::string &out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    // Negative zero also compares equal to 0, so its sign has to be asked for separately.
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  // Shortest round-trip digits, then placed the way JavaScript places them.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, r.ptr - buf);
  const bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  const auto ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos))
    if (c != '.') digits.push_back(c);
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is skipped first.
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+'), sci.data() + sci.size(), exponent);
  const int k = int(digits.size());
  const int n = exponent + 1; // position of the decimal point
  if (negative) out.push_back('-');
  // With k digits and the point after position n, 150 gives digits 15 and n = 3, padded to 150.0.
  // For 12.5 n is 2, which splits 125 into 12 and 5. For 0.001 n is -2, which puts two zeros after
  // the point. 1e-7 has n = -6 and falls through to the exponent form.
  if (k <= n && n <= 21) {
    out += digits;
    out.append(std::size_t(n - k), '0');
    out += ".0";
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, std::size_t(n));
    out.push_back('.');
    out.append(digits, std::size_t(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(std::size_t(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.push_back(n - 1 < 0 ? '-' : '+');
    appendInt(out, std::abs(n - 1));
  }
}

std::string realText(double value) {
  std::string out;
  appendRealText(out, value);
  return out;
}

// Recurses once per nesting level. Binary and discarded values are written as null, so they do not
// survive a round trip.
void appendJsonText(std::string &out, const Json &value) {
  switch (value.type()) {
  case Json::value_t::null:
  case Json::value_t::discarded: out += "null"; break;
  case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
  case Json::value_t::number_integer: appendInt(out, value.get<std::int64_t>()); break;
  // Kept apart from the signed case so that values above the int64 maximum keep their magnitude.
  case Json::value_t::number_unsigned: appendInt(out, value.get<std::uint64_t>()); break;
  case Json::value_t::number_float: appendRealText(out, value.get<double>()); break;
  case Json::value_t::string: appendString(out, value.get_ref<const std::string &>()); break;
  case Json::value_t::binary: out += "null"; break;
  case Json::value_t::array: {
    out.push_back('[');
    bool first = true;
    for (const auto &element : value) {
      if (!first) out.push_back(',');
      first = false;
      appendJsonText(out, element);
    }
    out.push_back(']');
    break;
  }
  case Json::value_t::object: {
    out.push_back('{');
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!first) out.push_back(',');
      first = false;
      appendString(out, it.key());
      out.push_back(':');
      appendJsonText(out, it.value());
    }
    out.push_back('}');
    break;
  }
  }
}

void appendJsonString(std::string &out, std::string_view text) { appendString(out, text); }

std::string jsonText(const Json &value) {
  std::string out;
  appendJsonText(out, value);
  return out;
}

namespace {

// Builds the same values as nlohmann's own parser (a repeated key keeps its first place and takes
// the last value), but each object's members are gathered first and moved into an object of
// exactly their number. The library's object grows member by member and copies every value
// already in it at each growth, which was most of a start's parse, and leaves up to half of each
// object's room unused, a large part of the memory a big folder takes.
class JsonBuilder {
public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(number_unsigned_t v) { return put(Json(v)); }
  bool number_float(number_float_t v, const string_t &) { return put(Json(v)); }
  // Copied, not moved: the copy is made at its exact size, where the lexer's buffer has grown by
  // doubling, and the lexer keeps its buffer for the next string.
  bool string(string_t &v) { return put(Json(v)); }
  bool binary(binary_t &v) { return put(Json::binary(std::move(v))); }
  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(string_t &k) {
    Frame &f = m_frames[m_depth - 1];
    f.slot = f.members.size();
    if (f.members.size() < indexFrom) {
      for (std::size_t i = 0; i < f.members.size(); ++i)
        if (f.members[i].first == k) f.slot = i;
    } else {
      if (f.index.empty())
        for (std::size_t i = 0; i < f.members.size(); ++i) f.index.emplace(f.members[i].first, i);
      const auto at = f.index.emplace(k, f.members.size()).first;
      f.slot = at->second;
    }
    // Copied as the values are: a short key moved from the lexer would take its grown buffer along.
    if (f.slot == f.members.size()) f.members.emplace_back(k, Json());
    return true;
  }
  bool end_object() {
    Frame &f = m_frames[m_depth - 1];
    std::size_t idAt = f.members.size();
    if (m_ids && m_depth == 2 && !m_frames[0].object) {
      for (std::size_t i = 0; i < f.members.size(); ++i)
        if (f.members[i].first == "id") idAt = i;
      m_ids->resize(m_frames[0].items.size());
      m_ids->push_back(idAt < f.members.size() ? std::move(f.members[idAt].second) : Json());
    }
    Json::object_t object;
    object.reserve(f.members.size() - (idAt < f.members.size()));
    for (std::size_t i = 0; i < f.members.size(); ++i)
      if (i != idAt) object.emplace_back(std::move(f.members[i].first), std::move(f.members[i].second));
    return close(Json(std::move(object)));
  }
  bool end_array() {
    Frame &f = m_frames[m_depth - 1];
    Json::array_t items(std::make_move_iterator(f.items.begin()), std::make_move_iterator(f.items.end()));
    return close(Json(std::move(items)));
  }
  // Throwing gives the library's own error, of its own kind and at its byte, for a caller that
  // says where a file went wrong (a backup).
  explicit JsonBuilder(bool throwing = false, std::vector<Json> *ids = nullptr) : m_throwing(throwing), m_ids(ids) {}
  template <class Error>
  bool parse_error(std::size_t, const std::string &, const Error &error) {
    if (m_throwing) throw error;
    return false;
  }

  Json take() { return std::move(m_root); }

private:
  // Objects with more members than this find a repeated key through an index, so a hostile
  // object of a million keys costs no more than a million look-ups.
  static constexpr std::size_t indexFrom = 32;

  struct Frame {
    bool object = false;
    std::vector<std::pair<std::string, Json>> members;
    std::vector<Json> items;
    std::unordered_map<std::string, std::size_t> index;
    std::size_t slot = 0;
  };

  bool open(bool object) {
    // Frames are kept for the next object at the same depth, with the room they grew to.
    if (m_depth == m_frames.size()) m_frames.emplace_back();
    Frame &f = m_frames[m_depth++];
    f.object = object;
    f.members.clear();
    f.items.clear();
    f.index.clear();
    return true;
  }
  bool close(Json value) {
    --m_depth;
    return put(std::move(value));
  }
  bool put(Json value) {
    if (m_depth == 0) {
      m_root = std::move(value);
      return true;
    }
    Frame &f = m_frames[m_depth - 1];
    if (f.object) f.members[f.slot].second = std::move(value);
    else f.items.push_back(std::move(value));
    return true;
  }

  Json m_root;
  std::vector<Frame> m_frames;
  std::size_t m_depth = 0;
  bool m_throwing = false;
  std::vector<Json> *m_ids = nullptr; // a record list's ids, by element
};

} // namespace

std::optional<Json> parseJson(std::string_view text) {
  if (nestingTooDeepAt(text)) return std::nullopt;
  JsonBuilder builder;
  if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true))
    return std::nullopt;
  return builder.take();
}

std::optional<Json> parseRecordList(std::string_view text, std::vector<Json> &ids) {
  ids.clear();
  if (nestingTooDeepAt(text)) return std::nullopt;
  JsonBuilder builder(false, &ids);
  if (!Json::sax_parse(text.begin(), text.end(), &builder, nlohmann::detail::input_format_t::json, true))
    return std::nullopt;
  Json root = builder.take();
  ids.resize(root.is_array() ? root.size() : 0);
  return root;
}

Json parseJsonExact(std::string_view text) {
  JsonBuilder builder(true);
  Json::sax_parse(text.begin(), text.end(), &builder);
  return builder.take();
}

// A string comes back without quotes or escapes, and null becomes empty text, so null and an empty
// string look alike to the caller.
std::string jsonAsText(const Json &value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return jsonText(value);
}

// Gives the offset of the first bracket that goes past maxJsonDepth; exactly that many levels
// still pass. It only counts brackets and leaves mismatched ones to the parser.
std::optional<std::size_t> nestingTooDeepAt(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skipping the character after a backslash keeps an escaped quote from ending the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxJsonDepth) return i;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

// The offset returned is that of the sequence's first byte, even when a later byte is the bad one.
std::optional<std::size_t> invalidUtf8At(std::string_view text) {
  const auto *s = reinterpret_cast<const unsigned char *>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    // Fast path over ASCII, eight bytes at a time: documents are mostly ASCII.
    while (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      // The mask tests the top bit of all eight bytes; a word with any non-ASCII byte is left to
      // the bytewise steps below.
      if (word & 0x8080808080808080ull) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    int length = 0;
    // The narrowed ranges rule out overlong forms after E0 and F0, surrogates after ED, and code
    // points above U+10FFFF after F4. For example, E0 80 80 fails because its second byte is below
    // A0.
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c == 0xE0) length = 3, low = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) length = 3;
    else if (c == 0xED) length = 3, high = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) length = 3;
    else if (c == 0xF0) length = 4, low = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) length = 4;
    else if (c == 0xF4) length = 4, high = 0x8F;
    else return i;
    // The bounds test comes before the read, so a sequence cut off by the end of the text is
    // reported as invalid.
    if (i + 1 >= n || s[i + 1] < low || s[i + 1] > high) return i;
    for (int k = 2; k < length; ++k)
      if (i + std::size_t(k) >= n || s[i + std::size_t(k)] < 0x80 || s[i + std::size_t(k)] > 0xBF) return i;
    i += std::size_t(length);
  }
  return std::nullopt;
}
