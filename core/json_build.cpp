/*
 * Turns JSON text into a value tree bottom-up: the parser reports events, each finished value is
 * added to the innermost open container, and closing a container builds it and adds it to the one
 * around it. The depth counter ties the events together, so starts and ends must pair up, as the
 * parser ensures.
 */
#include "json_build.h"

#include <utility>
#include <vector>

namespace {

// Events from nlohmann's own lexer and parser, so the accepted text and the numbers are its own.
// Each open array or object collects its values in a scratch list kept for its depth, which is
// reused by the next container at that depth.
class ExactBuilder {
public:
  Json result;

  bool null() { return add(Json(nullptr)); }
  bool boolean(bool value) { return add(Json(value)); }
  bool number_integer(Json::number_integer_t value) { return add(Json(value)); }
  bool number_unsigned(Json::number_unsigned_t value) { return add(Json(value)); }
  bool number_float(Json::number_float_t value, const std::string &) { return add(Json(value)); }
  bool string(std::string &value) { return add(Json(std::move(value))); }
  bool binary(Json::binary_t &value) { return add(Json(Json::binary_t(std::move(value)))); }
  bool start_object(std::size_t) { return open(true); }
  bool key(std::string &name) {
    // A key comes before its value, and a nested value is added only once closed, so keys[i]
    // always belongs to values[i].
    m_levels[m_depth - 1].keys.push_back(std::move(name));
    return true;
  }
  bool end_object() {
    // The depth drops first, so that add() below hands the finished object to its parent.
    Level &level = m_levels[--m_depth];
    Json object = Json::object();
    auto &members = object.get_ref<Json::object_t &>();
    members.reserve(level.values.size());
    for (std::size_t i = 0; i < level.values.size(); ++i) {
      auto [at, added] = members.emplace(std::move(level.keys[i]), std::move(level.values[i]));
      // When the key is already there, emplace leaves the value unmoved, so it can still be moved
      // here: {"a":1,"b":2,"a":3} gives a 3, then b 2.
      if (!added) at->second = std::move(level.values[i]);
    }
    level.keys.clear();
    level.values.clear();
    return add(std::move(object));
  }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() {
    Level &level = m_levels[--m_depth];
    Json array = Json::array();
    auto &elements = array.get_ref<Json::array_t &>();
    elements.reserve(level.values.size());
    for (Json &value : level.values) elements.push_back(std::move(value));
    level.values.clear();
    return add(std::move(array));
  }
  template <class Exception>
  bool parse_error(std::size_t, const std::string &, const Exception &error) {
    throw error;
  }

private:
  struct Level {
    std::vector<std::string> keys;
    std::vector<Json> values;
  };
  std::vector<Level> m_levels;
  std::size_t m_depth = 0;

  bool open(bool) {
    if (m_depth == m_levels.size()) m_levels.emplace_back();
    ++m_depth;
    return true;
  }
  bool add(Json value) {
    // At depth 0 nothing is open, so this is the whole document.
    if (m_depth == 0) result = std::move(value);
    else m_levels[m_depth - 1].values.push_back(std::move(value));
    return true;
  }
};

} // namespace

Json parseJsonExact(std::string_view text) {
  ExactBuilder builder;
  Json::sax_parse(text.begin(), text.end(), &builder);
  // A member is not moved implicitly on return; without the move the whole tree would be copied.
  return std::move(builder.result);
}
