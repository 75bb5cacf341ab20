#pragma once
// The buckets' storage figures: those known and shown, and how they are had
// on a plain S3 endpoint: every object of the bucket listed, page by page,
// and summed as the pages arrive, so the memory needed does not grow with
// the bucket.

#include <functional>
#include <map>
#include <optional>

#include "app/runtime/executor.h"
#include "core/storage/storage_service.h"

namespace ostrel {

struct BucketUsage {
  std::int64_t object_count = 0;
  std::int64_t total_bytes = 0;
  bool operator==(const BucketUsage&) const = default;
};

class AppState;

// The usage figures known per bucket, and those shown for the current one.
class BucketUsages {
 public:
  std::optional<BucketUsage> current_usage;

  // Another bucket is current (or none): its known figures are shown and
  // the running fetch for the one before is dropped.
  void reset(const std::optional<Uuid>& bucket) {
    usage_task.cancel();
    if (!bucket) {
      current_usage.reset();
      return;
    }
    auto cached = usage.find(*bucket);
    current_usage = cached == usage.end() ? std::nullopt : std::optional<BucketUsage>(cached->second);
  }

 private:
  friend class AppState;
  friend class AppStateProbe;

  // The figures fetched or synchronised so far, by bucket.
  std::map<Uuid, BucketUsage> usage;

  TaskHandle usage_task;
};

// Object count and byte sum over the whole bucket (folder markers count;
// sums wrap as 64-bit integers). `keep_going` is asked before each page;
// when it answers false the listing stops with Cancelled.
StorageResult<BucketUsage> sum_bucket_usage(StorageService& service, const BucketEntry& bucket,
                                            const Credentials& credentials,
                                            const std::function<bool()>& keep_going = {});

}  // namespace ostrel
