#pragma once
// The existence check of an upload request: which destination keys the
// requested paths could collide with. Runs on a background thread with its
// own copies; it never touches AppState.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/storage/storage_service.h"

namespace ostrel {

struct UploadConflictCheck {
  std::unordered_set<std::string> existing_keys;
  // The first listing that failed, as the transfer engine shows storage
  // failures. Set: the keys above may be incomplete, so "none found" does
  // not mean "none exist".
  std::optional<std::string> error;
};

// Lists only what the paths can collide with: the destination prefix itself
// (one delimited listing, all pages) when a plain file, a link or an
// unreadable path is among them, and each requested folder's key below the
// prefix recursively. Never the whole bucket.
UploadConflictCheck find_upload_conflicts(const std::vector<std::filesystem::path>& paths, std::string_view prefix,
                                          const BucketEntry& bucket, const Credentials& credentials,
                                          StorageService& storage);

}  // namespace ostrel
