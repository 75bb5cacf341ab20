// Keeping each account's bucket list current (at once, then every 60 s),
// and the usage figures the browser header shows for the current bucket.

#include <algorithm>

#include "app/state/app_state.h"
#include "app/state/bucket_usage.h"
#include "core/config/bucket_id.h"
#include "core/storage/service_endpoint.h"

namespace ostrel {

namespace {

constexpr Millis kSyncPeriod{60000};

}  // namespace

StorageResult<BucketUsage> sum_bucket_usage(StorageService& service, const BucketEntry& bucket,
                                            const Credentials& credentials,
                                            const std::function<bool()>& keep_going) {
  // An empty prefix asks for totals over the whole bucket, and keep_going is passed straight
  // through, so a caller whose result is no longer awaited makes the listing stop early with a
  // failure.
  auto totals = service.total_objects(bucket, credentials, "", keep_going);
  if (!totals) return totals.failure();
  // The unsigned totals are cast to the signed 64-bit fields of BucketUsage.
  return BucketUsage{static_cast<std::int64_t>(totals->count), static_cast<std::int64_t>(totals->bytes)};
}

void AppState::start_sync_loop() {
  // A first delay of 0 runs a sync at once, then every kSyncPeriod, for as long as the stored
  // handle and token() keep the loop alive.
  bucket_sync.sync_loop_task = executor_.every(Millis(0), kSyncPeriod, token(), [this] { sync_buckets(); });
}

void AppState::sync_buckets() {
  // The flag is cleared only in merge_synced_buckets, so a tick that arrives while a round is
  // still running is skipped rather than queued.
  if (bucket_sync.syncing) return;
  bucket_sync.syncing = true;
  executor_
      .spawn(
          token(),
          [service = storage, accounts = accounts_with_secret()] {
            std::vector<SyncedAccount> results;
            // One account after another; a failing one keeps its list.
            for (const auto& account : accounts) {
              auto buckets = service->list_buckets(account.endpoint, account.region,
                                                   Credentials{account.access_key_id, account.secret});
              // A failed account adds no result, so its profile's stored bucket names stay as they
              // were.
              if (!buckets) continue;
              results.push_back(SyncedAccount{account.endpoint, account.region, account.access_key_id,
                                              account.account_id, std::move(*buckets)});
            }
            return results;
          },
          [this](std::vector<SyncedAccount> results) { merge_synced_buckets(std::move(results)); })
      .detach();
}

void AppState::merge_synced_buckets(std::vector<SyncedAccount> results) {
  // Cleared first, so the next tick may start a new round whatever this merge does.
  bucket_sync.syncing = false;
  bool changed = false;
  for (const auto& result : results) {
    std::vector<std::string> names;
    names.reserve(result.buckets.size());
    for (const auto& bucket : result.buckets) names.push_back(bucket.name);
    // Names are sorted before the comparison, so a reply of [b, a] against a stored [a, b] counts
    // as unchanged and causes no config write.
    std::sort(names.begin(), names.end());
    if (is_service_endpoint(result.endpoint)) {
      // The service reports its figures with the list; kept even when the
      // account went away meanwhile, keyed by the bucket's own id.
      for (const auto& bucket : result.buckets) {
        bucket_usage.usage[bucket_id_for_endpoint(result.endpoint, result.region, result.access_key_id, bucket.name)] =
            BucketUsage{bucket.files, bucket.bytes};
      }
    }
    auto profile = std::find_if(config.profiles.begin(), config.profiles.end(),
                                [&](const StorageProfile& p) { return p.id == result.account_id; });
    // A result whose profile was removed meanwhile is skipped here, after its service figures were
    // already stored above.
    if (profile == config.profiles.end()) continue;
    if (profile->bucket_names == names) continue;
    profile->bucket_names = std::move(names);
    changed = true;
  }
  if (changed) {
    save_config();
    const auto entries = bucket_entries();
    const bool still_listed =
        current_bucket && std::any_of(entries.begin(), entries.end(),
                                      [&](const BucketEntry& entry) { return entry.id == *current_bucket; });
    // When the current bucket has left the list, the first listed bucket becomes current, or none
    // if the list is empty; select_bucket then resets the listing and the usage figures.
    if (!still_listed) {
      select_bucket(entries.empty() ? std::nullopt : std::optional<Uuid>(entries.front().id), "");
    }
  }
  // Picks up figures the service has just reported for the current bucket.
  if (current_bucket) {
    if (auto it = bucket_usage.usage.find(*current_bucket); it != bucket_usage.usage.end())
      bucket_usage.current_usage = it->second;
  }
  notify();
}

void AppState::refresh_usage(const BucketEntry& bucket) {
  if (auto it = bucket_usage.usage.find(bucket.id); it != bucket_usage.usage.end()) {
    bucket_usage.current_usage = it->second;
    notify();
    return;
  }
  // Service figures come only from the sync, so a service bucket with nothing cached shows no
  // figures and starts no fetch.
  if (is_service_endpoint(bucket.endpoint)) {
    bucket_usage.current_usage.reset();
    return;
  }
  auto credentials = bucket_credentials(bucket);
  // Without credentials nothing is fetched and the shown figures stay unchanged.
  if (!credentials) return;
  // Alive while this fetch's result is awaited: once it is replaced or the
  // bucket changes, the listing stops at its next page instead of running
  // through the rest of the bucket for nothing.
  auto wanted = std::make_shared<const char>('\0');
  bucket_usage.usage_task = executor_.spawn(
      token(),
      [service = storage, bucket, credentials = std::move(*credentials),
       awaited = std::weak_ptr<const char>(wanted)]() -> std::optional<BucketUsage> {
        auto summed = sum_bucket_usage(*service, bucket, credentials, [&] { return !awaited.expired(); });
        if (!summed) return std::nullopt;
        return *summed;
      },
      [this, id = bucket.id, wanted](std::optional<BucketUsage> result) {
        // A failed or stopped fetch changes neither the cache nor the display.
        if (!result) return;
        bucket_usage.usage[id] = *result;
        // The result is cached even when another bucket became current meanwhile, but it is shown
        // only for the bucket it was fetched for.
        if (current_bucket == id) {
          bucket_usage.current_usage = *result;
          notify();
        }
      });
}

void AppState::refresh_current_usage() {
  if (!current_bucket) return;
  auto entry = find_bucket(*current_bucket);
  if (!entry) return;
  // Erasing the cached entry forces refresh_usage to fetch again; service figures are kept, since
  // only the sync provides them.
  if (!is_service_endpoint(entry->endpoint)) bucket_usage.usage.erase(entry->id);
  refresh_usage(*entry);
}

}  // namespace ostrel
