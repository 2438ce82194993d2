#pragma once
// Positions of a table's records by id: open addressing in one flat array of 8-byte slots, each the
// low half of the id's hash and the position, compared against the record's own id. The low half
// holds the slot a probe starts from, so a removal takes its ids out and renumbers the rest where
// they are, without the index of a large table being made again. A node-based
// map kept a copy of every id in a node of its own, 64 bytes and an allocation per record. Up to
// two thirds of the slots are used: with a good hash a look-up still reads two or three slots,
// and the index of a large table takes half the room it would at half full.

#include <cstdint>
#include <functional>
#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>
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
      if ((slot >> 32) == (hash & 0xffffffffu) && ids(position) == id) return position;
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
    m_slots.assign(capacityFor(std::max(count, room)), 0);
    m_size = 0;
    for (std::size_t p = 0; p < count; ++p) place(hashOf(ids(p)), p);
  }

  // The records at these positions (ascending, each once, with their ids) leave a table of `count`
  // records, and the rest close up in order. Each goes by itself and the others are renumbered in
  // place, so no id is hashed again and no record read. False when the index had better be made
  // afresh in less room; it is then left as it was.
  bool remove(const std::vector<std::pair<std::size_t, std::string_view>> &gone, std::size_t count) {
    if (gone.empty()) return true;
    const std::size_t left = count - gone.size();
    // Kept at its size while that is at most twice what the ids left need.
    if (m_slots.size() < capacityFor(left) || m_slots.size() > 2 * capacityFor(left)) return false;
    for (const auto &[position, id] : gone) {
      const std::size_t hash = hashOf(id);
      for (std::size_t at = hash & mask();; at = (at + 1) & mask()) {
        const std::uint64_t slot = m_slots[at];
        if (slot == 0) break;
        if ((slot >> 32) == (hash & 0xffffffffu) && std::size_t(slot & 0xffffffffu) == position + 1) {
          erase(at);
          break;
        }
      }
    }
    // Each position moves down by the number of removed ones before it, read from a table by the
    // slot's position + 1 (0, an empty slot, moves nothing): one pass, no branch per slot.
    std::vector<std::uint32_t> down(count + 1);
    std::uint32_t passed = 0;
    for (std::size_t stored = 1, next = 0; stored <= count; ++stored) {
      while (next < gone.size() && gone[next].first + 1 < stored) ++passed, ++next;
      down[stored] = passed;
    }
    for (std::uint64_t &slot : m_slots) slot -= down[slot & 0xffffffffu];
    return true;
  }

  void clear() {
    m_slots.clear();
    m_size = 0;
  }

private:
  static std::size_t hashOf(std::string_view id) { return std::hash<std::string_view>()(id); }
  static std::size_t capacityFor(std::size_t ids) {
    std::size_t capacity = 16;
    while (capacity * 2 < ids * 3) capacity *= 2;
    return capacity;
  }
  std::size_t mask() const { return m_slots.size() - 1; }
  // Empties a slot; the slots after it in its run move back into the gap where their probe
  // would still find them, so no marker of a removed id is left behind.
  void erase(std::size_t hole) {
    for (std::size_t at = (hole + 1) & mask();; at = (at + 1) & mask()) {
      const std::uint64_t slot = m_slots[at];
      if (slot == 0) break;
      const std::size_t home = std::size_t(slot >> 32) & mask();
      const bool stays = hole <= at ? hole < home && home <= at : hole < home || home <= at;
      if (stays) continue;
      m_slots[hole] = slot;
      hole = at;
    }
    m_slots[hole] = 0;
    --m_size;
  }
  void place(std::size_t hash, std::size_t position) {
    std::size_t at = hash & mask();
    while (m_slots[at] != 0) at = (at + 1) & mask();
    m_slots[at] = (std::uint64_t(hash & 0xffffffffu) << 32) | std::uint64_t(position + 1);
    ++m_size;
  }

  std::vector<std::uint64_t> m_slots; // 0: empty; else low half of the hash << 32 | position + 1
  std::size_t m_size = 0;
};
