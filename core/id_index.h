#pragma once
// Positions of a table's records by id: open addressing in one flat array of 8-byte slots, each a
// part of the id's hash and the position, compared against the record's own id. A node-based
// map kept a copy of every id in a node of its own, 64 bytes and an allocation per record. Up to
// two thirds of the slots are used: with a good hash a look-up still reads two or three slots,
// and the index of a large table takes half the room it would at half full.

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

class IdIndex {
public:
  // ids(position) gives the id of the record at that position.
  template <typename Ids> std::optional<std::size_t> find(std::string_view id, const Ids &ids) const {
    if (m_slots.empty()) return std::nullopt;
    const std::size_t hash = hashOf(id);
    for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
      const std::uint64_t slot = m_slots[at];
      if (slot == 0) return std::nullopt;
      const std::size_t position = std::size_t(slot & 0xffffffffu) - 1;
      if ((slot >> 32) == (hash >> 32 & 0xffffffffu) && ids(position) == id) return position;
    }
  }

  // The id at this position is not in the index yet.
  template <typename Ids> void insert(std::size_t position, std::size_t count, const Ids &ids) {
    if ((m_size + 1) * 3 > m_slots.size() * 2) {
      rebuild(count, ids, (m_size + 1) * 2);
      return;
    }
    place(hashOf(ids(position)), position);
  }

  // Indexes positions 0 .. count-1 afresh, with room for at least `room` ids.
  template <typename Ids> void rebuild(std::size_t count, const Ids &ids, std::size_t room = 0) {
    std::size_t capacity = 16;
    while (capacity * 2 < std::max(count, room) * 3) capacity *= 2;
    m_slots.assign(capacity, 0);
    m_size = 0;
    for (std::size_t p = 0; p < count; ++p) place(hashOf(ids(p)), p);
  }

  void clear() {
    m_slots.clear();
    m_size = 0;
  }

private:
  static std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>()(id); }
  std::size_t mask() const { return m_slots.size() - 1; }
  void place(std::size_t hash, std::size_t position) {
    std::size_t at = hash & mask();
    while (m_slots[at] != 0) at = (at + 1) & mask();
    m_slots[at] = (std::uint64_t(hash >> 32 & 0xffffffffu) << 32) | std::uint64_t(position + 1);
    ++m_size;
  }

  std::vector<std::uint64_t> m_slots; // 0: empty; else hash part << 32 | position + 1
  std::size_t m_size = 0;
};
