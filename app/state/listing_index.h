#pragma once
// The objects and folder prefixes of a listing, in delivery order, with the
// tables that tell whether a key is already listed. The tables grow with the
// listing (they hold positions, not copies of the keys), so appending a page
// costs time in proportion to the page, not to what is already listed; the
// objects sit in chunks, so a long listing is never moved as a whole either.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/chunked_vector.h"
#include "core/storage/bucket_contents.h"

namespace ostrel {

class ListingIndex {
 public:
  using Objects = ChunkedVector<ObjectEntry>;

  ListingIndex() = default;
  ListingIndex(const ListingIndex&) = delete;
  ListingIndex& operator=(const ListingIndex&) = delete;

  const Objects& objects() const { return objects_; }
  const std::vector<std::string>& prefixes() const { return prefixes_; }

  // Replaces everything with one page, as delivered (repeats included).
  void assign(std::vector<ObjectEntry> objects, std::vector<std::string> prefixes);
  void clear();
  // Appends what is not listed yet, in page order.
  void append_new(std::vector<ObjectEntry> objects, std::vector<std::string> prefixes);

  bool has_key(std::string_view key) const;
  bool has_prefix(std::string_view prefix) const;
  // The first listed object with that key.
  const ObjectEntry* find_object(std::string_view key) const;
  // Where the first listed object with that key, or the first listed
  // prefix equal to `prefix`, stands in objects() or prefixes().
  std::optional<std::size_t> object_position(std::string_view key) const;
  std::optional<std::size_t> prefix_position(std::string_view prefix) const;
  // Changes whenever the listing may have changed (views skip work on an
  // equal revision).
  std::uint64_t revision() const { return revision_; }
  // Changes when the listing is replaced or cleared: while it stays equal the
  // listing has only grown at its end, so what was built from its start
  // still holds.
  std::uint64_t base_revision() const { return base_revision_; }

 private:
  // Positions in a list, found by the text at them: open addressing over
  // flat arrays, each slot keeping its text's hash beside the position, so
  // growing is a pass over an array that never reads a text. The table is
  // split by hash into shards that grow one at a time: growing all of it at
  // once means one large fresh allocation, and faulting its pages in stalled
  // the page that made it grow.
  class PositionTable {
   public:
    // The position of `text`; `text_of(position)` gives a listed text.
    template <typename TextOf>
    std::optional<std::uint32_t> find(std::string_view text, const TextOf& text_of) const;
    // Records `at` for `text` unless the text is there already (the first
    // position stays); true when recorded. `at` itself is not read.
    template <typename TextOf>
    bool insert(std::uint32_t at, std::string_view text, const TextOf& text_of);
    void clear();
    void reserve(std::size_t count);

   private:
    struct Slot {
      std::uint32_t at = kEmpty;
      std::uint32_t hash = 0;
    };
    struct Shard {
      std::vector<Slot> cells;
      std::size_t size = 0;
      void grow_to(std::size_t count);
    };
    static constexpr std::uint32_t kEmpty = 0xffffffffu;
    // The top bits of a hash pick the shard, the low bits the slot in it.
    static constexpr unsigned kShardBits = 7;
    static constexpr std::size_t kShards = std::size_t{1} << kShardBits;
    static std::uint32_t hash_of(std::string_view text);
    static std::size_t shard_of(std::uint32_t hash) { return hash >> (32 - kShardBits); }

    std::vector<Shard> shards_;  // none until the first insert
  };

  std::string_view object_key(std::uint32_t at) const { return objects_[at].key; }
  std::string_view prefix_text(std::uint32_t at) const { return prefixes_[at]; }
  void rebuild_tables();

  Objects objects_;
  std::vector<std::string> prefixes_;
  std::uint64_t revision_ = 0;
  std::uint64_t base_revision_ = 0;
  PositionTable object_keys_;
  PositionTable prefix_set_;
};

}  // namespace ostrel
