#pragma once
// The program's folders under the system temporary folder: one of our own
// per user, then one per bucket, where opened objects are written and
// previews are cached ("_preview").
//
// The system temporary folder is shared by every user, so our folder there
// is created 0700 and checked before each use: it must be a real folder (no
// link) owned by this user. Below it nobody else can create anything, but
// every level is checked the same way.
//
// Thread-safe: only the file system is touched. Paths are built from the
// bucket id, never from an object key.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/common/uuid.h"
#include "core/storage/storage_error.h"

namespace ostrel {

// The subfolder of a bucket's folder that holds preview copies.
inline constexpr std::string_view kPreviewFolderName = "_preview";

// `system_temp` / "OstrelManager-" + the user id.
std::filesystem::path user_temp_root(const std::filesystem::path& system_temp);

// The bucket's temporary folder (the path only; nothing is created):
// user_temp_root / the bucket id as 36-character text.
std::filesystem::path temp_bucket_dir(const std::filesystem::path& system_temp, const Uuid& bucket_id);

// Creates what is missing of `dir` below `base` (mode 0700) and checks every
// level from `base` down: a real folder owned by this user. `base` itself is
// created when missing but never made from its parents. A level that is a
// link, not a folder or someone else's is refused (an I/O error naming it).
// `base` must be a prefix of `dir`.
StorageResult<std::filesystem::path> ensure_private_dir(const std::filesystem::path& base,
                                                        const std::filesystem::path& dir);

// The bucket's folder, or its `subfolder` (one plain name, e.g. "_preview"),
// created and checked as above; returns its path.
StorageResult<std::filesystem::path> prepare_temp_bucket_dir(const std::filesystem::path& system_temp,
                                                             const Uuid& bucket_id, std::string_view subfolder = {});

}  // namespace ostrel
