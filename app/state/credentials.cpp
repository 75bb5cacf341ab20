// Bucket entries derived from the accounts, and every access to the
// credential store through the secret cache.

#include "app/l10n/error_text.h"
#include "app/state/app_state.h"
#include "core/config/bucket_id.h"
#include "core/storage/storage_error.h"

namespace ostrel {

namespace {

// Demo mode signs with this everywhere; no store is touched.
constexpr std::string_view kDemoSecret = "demo";

// The store name depends only on the account's endpoint, region and access key id, so every bucket
// of one account reads the same secret.
std::string account_secret_name(const BucketEntry& entry) {
  return s3_secret_account(entry.endpoint, entry.region, entry.access_key_id);
}

}  // namespace

// The id is derived from endpoint, region, key id and bucket name, so listing the same bucket
// again yields the same id and finds the same saved settings. An account with no bucket names
// gives an empty vector.
std::vector<BucketEntry> bucket_entries_from_profile(const StorageProfile& profile, const AppConfigRaw& config) {
  std::vector<BucketEntry> entries;
  entries.reserve(profile.bucket_names.size());
  for (const auto& name : profile.bucket_names) {
    BucketEntry entry;
    entry.id = bucket_id_for_endpoint(profile.endpoint, profile.region, profile.access_key_id, name);
    entry.bucket_name = name;
    entry.display_name = name;
    // Settings are keyed by the id's string form; a bucket without settings keeps its own name as
    // display name and has no public domains.
    if (auto it = config.bucket_settings.find(entry.id.to_string()); it != config.bucket_settings.end()) {
      if (it->second.display_name) entry.display_name = *it->second.display_name;
      entry.public_domains = it->second.public_domains;
    }
    entry.endpoint = profile.endpoint;
    entry.region = profile.region;
    entry.access_key_id = profile.access_key_id;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Accounts come in configuration order, and each account's buckets in the order its names are
// listed.
std::vector<BucketEntry> AppState::bucket_entries() const {
  std::vector<BucketEntry> all;
  for (const auto& profile : config.profiles) {
    auto entries = bucket_entries_from_profile(profile, config);
    all.insert(all.end(), std::make_move_iterator(entries.begin()), std::make_move_iterator(entries.end()));
  }
  return all;
}

// Rebuilds the entries account by account and returns the first one whose id matches.
std::optional<BucketEntry> AppState::find_bucket(const Uuid& id) const {
  for (const auto& profile : config.profiles) {
    for (auto& entry : bucket_entries_from_profile(profile, config))
      if (entry.id == id) return std::move(entry);
  }
  return std::nullopt;
}

// An empty secret counts as missing, so both cases give the same error text.
Result<Credentials, std::string> AppState::bucket_credentials(const BucketEntry& entry) {
  auto found = secret(account_secret_name(entry));
  if (!found || found->empty()) return fail(error_text(StorageError::missing_secret()));
  return Credentials{entry.access_key_id, std::move(*found)};
}

// A cached entry is returned as it stands, even one holding no secret (a remembered absence),
// without touching the store.
std::optional<std::string> AppState::secret(const std::string& name) {
  if (demo) return std::string(kDemoSecret);
  if (auto it = secrets.secret_cache.find(name); it != secrets.secret_cache.end()) return it->second;
  auto read = credential_store->get(name);
  // Only a real absence is remembered: a failed read is asked again next
  // time, so one passing fault cannot make a stored key look deleted.
  if (!read) return std::nullopt;
  // Caches what the store answered, whether a secret or its absence.
  secrets.secret_cache.emplace(name, *read);
  return *read;
}

// Outer none means this name was never read; an inner none means the store had no secret. The
// store is never asked.
std::optional<std::optional<std::string>> AppState::cached_secret(const std::string& name) const {
  if (demo) return std::optional<std::string>(std::string(kDemoSecret));
  if (auto it = secrets.secret_cache.find(name); it != secrets.secret_cache.end()) return it->second;
  return std::nullopt;
}

// The store reads run in the background, one per name. The epoch is captured now, so the
// completion can tell whether the cache was forgotten in between.
TaskHandle AppState::read_secrets(std::vector<std::string> names, OwnerToken owner,
                                  std::function<void(SecretReads)> then) {
  using Read = std::pair<std::string, KeychainResult<std::optional<std::string>>>;
  auto work = [store = credential_store, names = std::move(names)] {
    std::vector<Read> reads;
    reads.reserve(names.size());
    for (const std::string& name : names) reads.emplace_back(name, store->get(name));
    return reads;
  };
  return executor_.spawn(token(), std::move(work),
                         [this, epoch = secrets.secret_cache_epoch, owner = std::move(owner),
                          then = std::move(then)](std::vector<Read> reads) {
                           SecretReads values;
                           for (auto& [name, read] : reads) {
                             // As in secret(): a failed read is not remembered.
                             if (read && epoch == secrets.secret_cache_epoch)
                               secrets.secret_cache.insert_or_assign(name, *read);
                             // A failed read reaches `then` as none, the same as a secret the
                             // store does not have.
                             values.emplace(name, read ? *read : std::nullopt);
                           }
                           // The cache is updated even when the owner is gone; only the callback
                           // depends on it.
                           if (owner.alive() && then) then(std::move(values));
                         });
}

// Bumping the epoch keeps any read_secrets already running from caching a value read before this
// change.
void AppState::forget_secret(const std::string& name) {
  secrets.secret_cache.erase(name);
  ++secrets.secret_cache_epoch;
}

// Returns error text, or none on success. The cache entry is dropped first, even if the write then
// fails, so the next secret() asks the store again.
std::optional<std::string> AppState::store_secret(const std::string& value, const std::string& name) {
  forget_secret(name);
  if (demo) return std::nullopt;
  auto written = credential_store->set(name, value);
  if (!written) return error_text(written.error());
  return std::nullopt;
}

std::optional<std::string> AppState::delete_secret(const std::string& name) {
  forget_secret(name);
  if (demo) return std::nullopt;
  auto removed = credential_store->remove(name);
  if (!removed) return error_text(removed.error());
  return std::nullopt;
}

// A missing or empty old key leaves that move out; the other moves still run.
void AppState::move_cdn_keys(const std::vector<CdnKeyMove>& moves) {
  for (const auto& move : moves) {
    const std::string old_name = cdn_key_account(move.old_bucket_id, move.domain_id);
    const std::string new_name = cdn_key_account(move.new_bucket_id, move.domain_id);
    auto key = secret(old_name);
    if (!key || key->empty()) continue;
    // The old entry goes only once the new one is stored: a failed write
    // must not lose the key.
    if (store_secret(*key, new_name)) continue;
    delete_secret(old_name);
  }
}

// Accounts whose secret is missing or empty are left out; each uncached name costs one store read.
std::vector<AccountWithSecret> AppState::accounts_with_secret() {
  std::vector<AccountWithSecret> accounts;
  for (const auto& profile : config.profiles) {
    auto found = secret(s3_secret_account(profile.endpoint, profile.region, profile.access_key_id));
    if (!found || found->empty()) continue;
    accounts.push_back({profile.endpoint, profile.region, profile.access_key_id, profile.id, std::move(*found)});
  }
  return accounts;
}

}  // namespace ostrel
