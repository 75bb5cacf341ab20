#pragma once
// The objects and folder prefixes of a listing, in delivery order, with the
// sets that tell whether a key is already listed. The sets grow with the
// listing (they hold positions, not copies of the keys), so appending a page
// costs time in proportion to the page, not to what is already listed.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/storage/xml_reply.h"

namespace ostrel {

class ListingIndex {
 public:
  ListingIndex();
  ListingIndex(const ListingIndex&) = delete;
  ListingIndex& operator=(const ListingIndex&) = delete;

  const std::vector<ObjectEntry>& objects() const { return objects_; }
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
  // Changes whenever the listing may have changed (views skip work on an
  // equal revision).
  std::uint64_t revision() const { return revision_; }
  // Changes when the listing is replaced or cleared: while it stays equal the
  // listing has only grown at its end, so what was built from its start
  // still holds.
  std::uint64_t base_revision() const { return base_revision_; }

 private:
  // Positions in the vectors, hashed and compared by the text they point to.
  struct ObjectKeyOf {
    const std::vector<ObjectEntry>* list;
    std::string_view operator()(std::uint32_t at) const { return (*list)[at].key; }
  };
  struct PrefixOf {
    const std::vector<std::string>* list;
    std::string_view operator()(std::uint32_t at) const { return (*list)[at]; }
  };
  // A position, or the probe text being looked up (marked by the top bit,
  // with the text kept beside the set while the lookup runs).
  template <typename TextOf>
  struct Hash {
    TextOf text_of;
    const std::string_view* probe;
    std::size_t operator()(std::uint32_t at) const;
  };
  template <typename TextOf>
  struct Equal {
    TextOf text_of;
    const std::string_view* probe;
    bool operator()(std::uint32_t a, std::uint32_t b) const;
  };
  template <typename TextOf>
  using PositionSet = std::unordered_set<std::uint32_t, Hash<TextOf>, Equal<TextOf>>;

  static constexpr std::uint32_t kProbe = 0xffffffffu;

  void rebuild_sets();
  void index_object(std::uint32_t at);
  void index_prefix(std::uint32_t at);

  std::vector<ObjectEntry> objects_;
  std::vector<std::string> prefixes_;
  mutable std::string_view probe_;
  std::uint64_t revision_ = 0;
  std::uint64_t base_revision_ = 0;
  PositionSet<ObjectKeyOf> object_keys_;
  PositionSet<PrefixOf> prefix_set_;
};

}  // namespace ostrel
