#include "app/state/listing_index.h"

#include <functional>

namespace ostrel {

template <typename TextOf>
std::size_t ListingIndex::Hash<TextOf>::operator()(std::uint32_t at) const {
  return std::hash<std::string_view>()(at == kProbe ? *probe : text_of(at));
}

template <typename TextOf>
bool ListingIndex::Equal<TextOf>::operator()(std::uint32_t a, std::uint32_t b) const {
  return (a == kProbe ? *probe : text_of(a)) == (b == kProbe ? *probe : text_of(b));
}

ListingIndex::ListingIndex()
    : object_keys_(0, Hash<ObjectKeyOf>{{&objects_}, &probe_}, Equal<ObjectKeyOf>{{&objects_}, &probe_}),
      prefix_set_(0, Hash<PrefixOf>{{&prefixes_}, &probe_}, Equal<PrefixOf>{{&prefixes_}, &probe_}) {}

void ListingIndex::assign(std::vector<ObjectEntry> objects, std::vector<std::string> prefixes) {
  objects_ = std::move(objects);
  prefixes_ = std::move(prefixes);
  rebuild_sets();
  ++revision_;
  base_revision_ = revision_;
}

void ListingIndex::clear() {
  objects_.clear();
  prefixes_.clear();
  object_keys_.clear();
  prefix_set_.clear();
  ++revision_;
  base_revision_ = revision_;
}

void ListingIndex::rebuild_sets() {
  object_keys_.clear();
  prefix_set_.clear();
  object_keys_.reserve(objects_.size());
  prefix_set_.reserve(prefixes_.size());
  for (std::uint32_t i = 0; i < objects_.size(); ++i) index_object(i);
  for (std::uint32_t i = 0; i < prefixes_.size(); ++i) index_prefix(i);
}

// A repeated key keeps the position of its first occurrence.
void ListingIndex::index_object(std::uint32_t at) { object_keys_.insert(at); }
void ListingIndex::index_prefix(std::uint32_t at) { prefix_set_.insert(at); }

void ListingIndex::append_new(std::vector<ObjectEntry> objects, std::vector<std::string> prefixes) {
  ++revision_;
  for (auto& object : objects) {
    if (has_key(object.key)) continue;
    objects_.push_back(std::move(object));
    index_object(static_cast<std::uint32_t>(objects_.size() - 1));
  }
  for (auto& p : prefixes) {
    if (has_prefix(p)) continue;
    prefixes_.push_back(std::move(p));
    index_prefix(static_cast<std::uint32_t>(prefixes_.size() - 1));
  }
}

bool ListingIndex::has_key(std::string_view key) const {
  probe_ = key;
  return object_keys_.contains(kProbe);
}

bool ListingIndex::has_prefix(std::string_view prefix) const {
  probe_ = prefix;
  return prefix_set_.contains(kProbe);
}

const ObjectEntry* ListingIndex::find_object(std::string_view key) const {
  probe_ = key;
  auto it = object_keys_.find(kProbe);
  return it == object_keys_.end() ? nullptr : &objects_[*it];
}

}  // namespace ostrel
