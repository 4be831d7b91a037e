// An index of named entries that the index does not own (an owner's
// components): an open-addressing table, probed linearly and at most three
// quarters full, of the entries with the hashes of their names. A lookup
// reads one slot and then the entry it names, where a table of nodes reads
// its bucket, the node before and the node, each a likely miss of the
// processor's cache once an owner has many components: a load or save finds
// one component per entry. The index keeps no names:
// each call that compares names gets `nameOf`, which gives an entry's name.
// `Hash` and `Equal` are the name rule (TSameTextHash/TSameTextEqual).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace keepwise::platform {

template <class Entry, class Hash, class Equal>
class TNameIndex {
 public:
  // The entry named `name`, or std::nullopt.
  template <class NameOf>
  std::optional<Entry> Find(std::string_view name, const NameOf& nameOf) const {
    if (slots_.empty()) return std::nullopt;
    const TSlot& slot = slots_[SlotOf(name, HashOf(name), nameOf)];
    return slot.Used() ? std::optional<Entry>(slot.entry) : std::nullopt;
  }

  // Indexes `entry` under `name`, in place of an entry of that name if one
  // is indexed; false when it took the place of one.
  template <class NameOf>
  bool Insert(Entry entry, std::string_view name, const NameOf& nameOf) {
    Reserve(count_ + 1);
    const THash hash = HashOf(name);
    TSlot& slot = slots_[SlotOf(name, hash, nameOf)];
    const bool added = !slot.Used();
    slot = TSlot{hash, std::move(entry)};
    if (added) ++count_;
    return added;
  }

  // Removes the entry named `name` when `isIt` says it is the one indexed.
  template <class NameOf, class IsIt>
  void Erase(std::string_view name, const NameOf& nameOf, const IsIt& isIt) {
    if (slots_.empty()) return;
    const size_t hole = SlotOf(name, HashOf(name), nameOf);
    if (slots_[hole].Used() && isIt(slots_[hole].entry)) EraseSlot(hole);
  }

  // Removes the entry named `name` and gives it back; std::nullopt when none is indexed.
  template <class NameOf>
  std::optional<Entry> Remove(std::string_view name, const NameOf& nameOf) {
    if (slots_.empty()) return std::nullopt;
    const size_t hole = SlotOf(name, HashOf(name), nameOf);
    if (!slots_[hole].Used()) return std::nullopt;
    Entry removed = std::move(slots_[hole].entry);
    EraseSlot(hole);
    return removed;
  }

  // Makes room for `count` entries in all, so that adding them grows nothing.
  // A growth at least doubles the table, so that adding entries one by one
  // costs linear time in all.
  void Reserve(size_t count) {
    if (Fits(count, slots_.size())) return;
    const size_t size = std::max({size_t{8}, 2 * slots_.size(), count + count / 3 + 1});
    std::vector<TSlot> old = std::exchange(slots_, std::vector<TSlot>(size));
    for (TSlot& slot : old) {
      if (!slot.Used()) continue;
      size_t i = Home(slot.hash);
      while (slots_[i].Used()) i = Next(i);
      slots_[i] = std::move(slot);
    }
  }

  size_t Count() const { return count_; }

 private:
  // 32 bits of the hash tell names apart well enough, and a smaller slot
  // puts more of them in each line of the processor's cache.
  using THash = uint32_t;
  // A slot in use holds a hash with its top bit set (see HashOf); an empty one holds 0, so
  // that a slot is no larger than a hash and an entry.
  struct TSlot {
    THash hash = 0;
    Entry entry{};
    bool Used() const { return hash != 0; }
  };

  // The top bit marks the slot used; Home() leaves it out, so that it does
  // not choose the home slot (a bit set in every hash would leave half the
  // table without entries of its own).
  static THash HashOf(std::string_view name) { return static_cast<THash>(Hash{}(name)) | kUsedBit; }
  static constexpr THash kUsedBit = THash(1) << 31;

  static bool Fits(size_t count, size_t slotCount) { return count * 4 <= slotCount * 3; }

  // Where the probe for a hash starts: its low bits (the used bit left out)
  // taken as a fraction of the table, which works for a table of any size.
  size_t Home(THash hash) const { return static_cast<size_t>((uint64_t{THash(hash << 1)} * slots_.size()) >> 32); }
  size_t Next(size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

  // Empties the slot at `hole`. A probe walks from an entry's home slot to
  // the first empty one, so an entry after the hole moves into it unless its
  // home lies after the hole.
  void EraseSlot(size_t hole) {
    for (size_t next = Next(hole); slots_[next].Used(); next = Next(next)) {
      const size_t home = Home(slots_[next].hash);
      const bool homeAfterHole = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
      if (homeAfterHole) continue;
      slots_[hole] = std::move(slots_[next]);
      hole = next;
    }
    slots_[hole] = TSlot{};
    --count_;
  }

  // The slot of the entry named `name`, or the empty slot where it would go.
  template <class NameOf>
  size_t SlotOf(std::string_view name, THash hash, const NameOf& nameOf) const {
    size_t i = Home(hash);
    while (slots_[i].Used() && !(slots_[i].hash == hash && Equal{}(nameOf(slots_[i].entry), name))) i = Next(i);
    return i;
  }

  std::vector<TSlot> slots_;  // empty, or at least 8
  size_t count_ = 0;
};

}  // namespace keepwise::platform
