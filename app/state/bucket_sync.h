#pragma once
// The bucket synchronisation: every account's bucket list read again now
// and then, one synchronisation at a time.

#include <string>
#include <vector>

#include "app/runtime/executor.h"
#include "core/common/uuid.h"
#include "core/storage/bucket_contents.h"

namespace ostrel {

class AppState;

// What one account's part of a bucket synchronisation brings back.
struct SyncedAccount {
  std::string endpoint;
  std::string region;
  std::string access_key_id;
  Uuid account_id;
  std::vector<BucketSummary> buckets;  // in reply order
  bool operator==(const SyncedAccount&) const = default;
};

class BucketSync {
  friend class AppState;
  friend class AppStateProbe;

  // A synchronisation runs; another one waits for the next round.
  bool syncing = false;
  // The 60 s loop, running while this handle lives.
  TaskHandle sync_loop_task;
};

}  // namespace ostrel
