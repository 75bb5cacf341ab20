/*
 * Keeps a listing's objects and folder prefixes in delivery order, with two position tables that
 * map a key or prefix text to the first position holding it. assign and clear replace everything
 * and bump both revision counters, while append_new bumps only revision_, so an unchanged
 * base_revision_ means the listing has only grown at its end. The tables store positions and
 * hashes, never texts: every comparison reads the text back through a lambda over object_key or
 * prefix_text. Each lookup passes the same lambda, so find compares against the same texts that
 * insert recorded.
 */
#include "app/state/listing_index.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <utility>

namespace ostrel {

// --- position table -----------------------------------------------------------

std::uint32_t ListingIndex::PositionTable::hash_of(std::string_view text) {
  // The low bits pick the slot at every table size, so they are the ones kept.
  return static_cast<std::uint32_t>(std::hash<std::string_view>()(text));
}

// The top seven hash bits pick the shard and the low bits the starting slot, masked by
// cells.size() - 1. This needs every cell count to be a power of two, as grow_to's callers
// guarantee. Probing is linear until an empty slot, and the text is read only when the stored hash
// matches.
template <typename TextOf>
std::optional<std::uint32_t> ListingIndex::PositionTable::find(std::string_view text, const TextOf& text_of) const {
  // No shards means nothing was inserted since construction or the last clear.
  if (shards_.empty()) return std::nullopt;
  const std::uint32_t hash = hash_of(text);
  const std::vector<Slot>& cells = shards_[shard_of(hash)].cells;
  // A shard never inserted into has no cells, and its mask would wrap to the largest size_t.
  if (cells.empty()) return std::nullopt;
  const std::size_t mask = cells.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = cells[i];
    if (slot.at == kEmpty) return std::nullopt;
    if (slot.hash == hash && text_of(slot.at) == text) return slot.at;
  }
}

// The grow check runs before the probe, so even an insert that turns out to be a repeat can grow
// the shard. Example: an empty shard gives (0 + 1) * 4 > 0 and grows to 8 cells. Six entries then
// fit, since 6 * 4 = 24 is not above 24, and the seventh grows the shard to 16.
template <typename TextOf>
bool ListingIndex::PositionTable::insert(std::uint32_t at, std::string_view text, const TextOf& text_of) {
  if (shards_.empty()) shards_.resize(kShards);
  const std::uint32_t hash = hash_of(text);
  Shard& shard = shards_[shard_of(hash)];
  // At most three quarters full, so that a probe soon meets an empty slot.
  if ((shard.size + 1) * 4 > shard.cells.size() * 3) shard.grow_to(std::max<std::size_t>(8, shard.cells.size() * 2));
  const std::size_t mask = shard.cells.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& slot = shard.cells[i];
    if (slot.at == kEmpty) {
      slot = Slot{at, hash};
      ++shard.size;
      return true;
    }
    // Same hash and same text: the earlier position stays and false tells the caller to drop this
    // repeat.
    if (slot.hash == hash && text_of(slot.at) == text) return false;
  }
}

// Rehashes from the stored hashes alone; no duplicate check is needed because the old slots
// already hold distinct texts. size is unchanged, and count must be a power of two for the mask.
void ListingIndex::PositionTable::Shard::grow_to(std::size_t count) {
  std::vector<Slot> old = std::exchange(cells, std::vector<Slot>(count));
  const std::size_t mask = count - 1;
  for (const Slot& slot : old) {
    if (slot.at == kEmpty) continue;
    std::size_t i = slot.hash & mask;
    while (cells[i].at != kEmpty) i = (i + 1) & mask;
    cells[i] = slot;
  }
}

// Releases all shards; the next insert or reserve recreates kShards empty ones.
void ListingIndex::PositionTable::clear() { shards_ = {}; }

// Example with count 1000 and 128 shards: share = 7 + 1 + 1 = 9, (9 * 4 + 2) / 3 = 12, rounded up
// to 16 cells, so nine entries stay under the 12 a three-quarter load allows. Shards are only ever
// grown here, never shrunk.
void ListingIndex::PositionTable::reserve(std::size_t count) {
  if (shards_.empty()) shards_.resize(kShards);
  // Shards fill unevenly: room for a quarter more than the even share.
  const std::size_t share = count / kShards + count / (4 * kShards) + 1;
  const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(8, (share * 4 + 2) / 3));
  for (Shard& shard : shards_)
    if (wanted > shard.cells.size()) shard.grow_to(wanted);
}

// --- listing ------------------------------------------------------------------

void ListingIndex::assign(std::vector<ObjectEntry> objects, std::vector<std::string> prefixes) {
  // Repeated keys all stay in objects_; only the tables keep the first position.
  objects_.clear();
  objects_.append_moved(objects);
  prefixes_ = std::move(prefixes);
  rebuild_tables();
  ++revision_;
  base_revision_ = revision_;
}

// Both tables are emptied along with the lists, so no position can point past the new, empty
// lists.
void ListingIndex::clear() {
  objects_.clear();
  prefixes_.clear();
  object_keys_.clear();
  prefix_set_.clear();
  ++revision_;
  base_revision_ = revision_;
}

// A repeated key keeps the position of its first occurrence.
void ListingIndex::rebuild_tables() {
  // The tables are rebuilt from nothing; reserving first sizes each shard once instead of doubling
  // it repeatedly.
  const auto key_at = [this](std::uint32_t at) { return object_key(at); };
  const auto prefix_at = [this](std::uint32_t at) { return prefix_text(at); };
  object_keys_.clear();
  prefix_set_.clear();
  object_keys_.reserve(objects_.size());
  prefix_set_.reserve(prefixes_.size());
  for (std::uint32_t i = 0; i < objects_.size(); ++i) object_keys_.insert(i, objects_[i].key, key_at);
  for (std::uint32_t i = 0; i < prefixes_.size(); ++i) prefix_set_.insert(i, prefixes_[i], prefix_at);
}

// revision_ changes even when every entry turns out to be a repeat; base_revision_ stays, as the
// existing entries are untouched.
void ListingIndex::append_new(std::vector<ObjectEntry> objects, std::vector<std::string> prefixes) {
  ++revision_;
  const auto key_at = [this](std::uint32_t at) { return object_key(at); };
  const auto prefix_at = [this](std::uint32_t at) { return prefix_text(at); };
  for (auto& object : objects) {
    // The new position is recorded before the object is there: the probe
    // reads only positions already listed.
    if (!object_keys_.insert(static_cast<std::uint32_t>(objects_.size()), object.key, key_at)) continue;
    objects_.push_back(std::move(object));
  }
  // Prefixes follow the same rule: a text already listed, or repeated within this page, is
  // dropped.
  for (auto& p : prefixes) {
    if (!prefix_set_.insert(static_cast<std::uint32_t>(prefixes_.size()), p, prefix_at)) continue;
    prefixes_.push_back(std::move(p));
  }
}

bool ListingIndex::has_key(std::string_view key) const {
  return object_keys_.find(key, [this](std::uint32_t at) { return object_key(at); }).has_value();
}

bool ListingIndex::has_prefix(std::string_view prefix) const {
  return prefix_set_.find(prefix, [this](std::uint32_t at) { return prefix_text(at); }).has_value();
}

const ObjectEntry* ListingIndex::find_object(std::string_view key) const {
  const std::optional<std::size_t> at = object_position(key);
  return at ? &objects_[*at] : nullptr;
}

// The stored uint32 position is widened to size_t for indexing objects().
std::optional<std::size_t> ListingIndex::object_position(std::string_view key) const {
  return object_keys_.find(key, [this](std::uint32_t i) { return object_key(i); });
}

std::optional<std::size_t> ListingIndex::prefix_position(std::string_view prefix) const {
  return prefix_set_.find(prefix, [this](std::uint32_t at) { return prefix_text(at); });
}

}  // namespace ostrel
