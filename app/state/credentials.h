#pragma once
// The secrets read from the credential store so far, and the accounts and
// bucket entries they are read for.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/state/sheets_and_events.h"
#include "core/config/config_records.h"

namespace ostrel {

class AppState;

// One account that has a secret, for the bucket synchronisation.
struct AccountWithSecret {
  std::string endpoint;
  std::string region;
  std::string access_key_id;
  Uuid account_id;
  std::string secret;
  bool operator==(const AccountWithSecret&) const = default;
};

// The buckets of one account, one entry per listed bucket name, in order.
std::vector<BucketEntry> bucket_entries_from_profile(const StorageProfile& profile, const AppConfigRaw& config);

class SecretCache {
 public:
  // Every secret is read from the store again.
  void reset() {
    secret_cache.clear();
    ++secret_cache_epoch;
  }

 private:
  friend class AppState;
  friend class AppStateProbe;

  // Every credential-store read made so far, by account name; an entry
  // without a secret: the store had none, or the read failed.
  std::map<std::string, std::optional<std::string>> secret_cache;

  // Counts the cache's forgettings (a secret written or deleted): a read
  // begun before one may hold the old value and is not cached.
  std::uint64_t secret_cache_epoch = 0;
};

}  // namespace ostrel
