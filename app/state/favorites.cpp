// Favourite buckets, favourite folders with their buckets, and the
// sidebar's clicks on them.

#include <algorithm>

#include "app/state/app_state.h"

namespace ostrel {

void AppState::open_bucket_root(const Uuid& bucket) { select_bucket(bucket, ""); }

void AppState::open_favorite_directory(const std::pair<FavoriteDirectory, BucketEntry>& entry) {
  select_bucket(entry.second.id, entry.first.prefix);
}

void AppState::toggle_favorite_bucket(const Uuid& bucket) {
  auto& favorites = config.favorite_bucket_ids;
  if (std::find(favorites.begin(), favorites.end(), bucket) != favorites.end()) {
    std::erase(favorites, bucket);
  } else {
    favorites.insert(favorites.begin(), bucket);
  }
  save_config();
}

std::vector<std::pair<FavoriteDirectory, BucketEntry>> AppState::favorite_directory_entries() const {
  const std::vector<BucketEntry> entries = bucket_entries();
  std::vector<std::pair<FavoriteDirectory, BucketEntry>> paired;
  for (const auto& favorite : config.favorite_directories) {
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const BucketEntry& entry) { return entry.id == favorite.bucket_id; });
    // A bucket no account lists any more is not offered; its favourite
    // stays in the configuration for when the bucket comes back.
    if (found != entries.end()) paired.emplace_back(favorite, *found);
  }
  return paired;
}

}  // namespace ostrel
