#pragma once
// The background steps of the inspector preview: the object's head, and the
// local preview file (a cached copy of the object, or a server-side
// rendition of an image the inspector cannot decode itself).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "app/runtime/channel.h"
#include "core/common/types.h"
#include "core/storage/storage_service.h"

namespace ostrel {

struct PreviewState {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Folder {
    bool operator==(const Folder&) const = default;
  };
  struct Loading {
    std::string key;
    bool operator==(const Loading&) const = default;
  };
  struct LoadingLarge {
    std::string key;
    bool operator==(const LoadingLarge&) const = default;
  };
  struct Loaded {
    std::string key;
    std::string path;
    bool operator==(const Loaded&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  struct Unsupported {
    std::string message;
    bool operator==(const Unsupported&) const = default;
  };
  std::variant<None, Folder, Loading, LoadingLarge, Loaded, Failed, Unsupported> value;
  bool operator==(const PreviewState&) const = default;
};

class AppState;

// What the inspector shows of the single selected object.
class InspectorPreview {
 public:
  // The object's head as the last applied head request returned it; none
  // while one is outstanding, when it failed, or without a single object.
  std::optional<ObjectHead> inspected_head;
  PreviewState preview;
  double preview_progress = 0.0;  // of a LoadingLarge copy: bytes ÷ max(size, 1)

 private:
  friend class AppState;

  // Changes with every selection change, so older replies are dropped.
  std::uint64_t preview_generation = 0;
};

// Copies up to this size show plain Loading; larger ones show progress.
inline constexpr std::int64_t kLargePreviewBytes = 512000;

// Images of these extensions are shown from a copy; other images go
// through a rendition.
bool preview_decodes_image_extension(std::string_view lower_extension);

struct PreviewFileRequest {
  ObjectEntry entry;
  BucketEntry bucket;
  Credentials credentials;
  std::string cache_name;
  std::filesystem::path system_temp;
  // The preview size limit; a rendition longer than this is refused.
  std::uint64_t max_bytes = 0;
  bool rendition = false;
};

// The rendition's file name beside the cache copies: "{stem}_w1000.jpg".
std::string rendition_file_name(const std::string& cache_name);

// A failed head request gives nothing: the decision then goes by the key.
std::optional<ObjectHead> fetch_preview_head(StorageService& service, const ObjectEntry& entry,
                                             const BucketEntry& bucket, const Credentials& credentials);

// The local file's path, or the error's display text. Copies report
// bytes ÷ max(size, 1) into `progress` (sends to a closed channel are
// ignored); renditions report nothing.
Result<std::string, std::string> fetch_preview_file(StorageService& service, const PreviewFileRequest& request,
                                                    const Sender<double>& progress);

}  // namespace ostrel
