#pragma once
// What one account's part of a bucket synchronisation brings back.

#include <string>
#include <vector>

#include "core/common/uuid.h"
#include "core/storage/bucket_contents.h"

namespace ostrel {

struct SyncedAccount {
  std::string endpoint;
  std::string region;
  std::string access_key_id;
  Uuid account_id;
  std::vector<BucketSummary> buckets;  // in reply order
  bool operator==(const SyncedAccount&) const = default;
};

}  // namespace ostrel
