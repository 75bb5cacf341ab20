// Adding an account after its keys have listed its buckets, renaming and
// deleting accounts, and saving a bucket's display name and public domains.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/state/temp_folders.h"
#include "core/common/text.h"
#include "core/config/config_file.h"
#include "core/storage/storage_error.h"
#include "core/storage/url.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

// Accounts are the same when host (any case; no port, no user information),
// region and access key id agree; scheme, port and path do not count.
std::string host_key(std::string_view endpoint) {
  // When the parser finds no host, the whole endpoint text is lowered instead, so a string that is
  // not a URL still compares against itself.
  HostAndPort parts = url_host_and_port(endpoint);
  return unicode_lower(parts.host ? *parts.host : endpoint);
}

// `host` must already be a host_key result; region and access key id are compared exactly, case
// included.
bool same_account(const StorageProfile& profile, std::string_view host, std::string_view region,
                  std::string_view access_key_id) {
  return host_key(profile.endpoint) == host && profile.region == region && profile.access_key_id == access_key_id;
}

// std::unique only drops adjacent repeats, so the sort must come first: {"b", "a", "b"} becomes
// {"a", "b"}, in byte order.
std::vector<std::string> sorted_unique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// `base` when `taken` refuses it, else "base (2)", "base (3)", ...
template <class Taken>
std::string unique_name(const std::string& base, Taken taken) {
  // The loop has no upper bound; it ends at the first free number. With "Work" and "Work (2)"
  // taken, the result is "Work (3)".
  if (!taken(base)) return base;
  for (unsigned n = 2;; ++n) {
    std::string candidate = base + " (" + std::to_string(n) + ")";
    if (!taken(candidate)) return candidate;
  }
}

// A sheet already closed has no handle left to lock, and the text is dropped; none clears the
// error shown.
void show_sheet_error(const std::weak_ptr<AccountSheetHandle>& sheet, std::optional<std::string> text) {
  if (auto open = sheet.lock()) open->show_error(std::move(text));
}

// The bucket's temporary folder, only when our folder above it is a real
// folder of ours: in a shared temporary folder someone else could have put
// a link there that leads the removal elsewhere.
void remove_bucket_temp_folder(const fs::path& system_temp, const Uuid& bucket_id) {
  // lstat does not follow a link, so a link in place of the root fails the directory test, and a
  // root owned by another user is skipped. Removal errors are ignored.
  fs::path root = user_temp_root(system_temp);
  struct stat info;
  if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return;
  std::error_code ec;
  fs::remove_all(temp_bucket_dir(system_temp, bucket_id), ec);  // a link there is removed, never followed
}

}  // namespace

// The check runs off the UI thread, so the lambda holds its own copies of the inputs and of the
// storage handle as it is now; a handle swapped later does not reach it.
void AppState::save_account(std::string name, std::string endpoint, std::string region, std::string access_key_id,
                            std::string secret_access_key, std::weak_ptr<AccountSheetHandle> sheet) {
  auto service = storage;
  auto work = [service, endpoint, region, access_key_id, secret_access_key]() -> Result<std::vector<std::string>,
                                                                                     std::string> {
    // A malformed endpoint fails here, before any request is made.
    auto normalized = normalize_endpoint_url(endpoint);
    if (!normalized) return fail(error_text(StorageError::invalid_endpoint()));
    auto listed = service->list_buckets(*normalized, region, Credentials{access_key_id, secret_access_key});
    if (!listed) return fail(error_text(listed.error()));
    std::vector<std::string> names;
    names.reserve(listed->size());
    for (const BucketSummary& bucket : *listed) names.push_back(bucket.name);
    return names;
  };
  // The completion carries token(), which ties it to this AppState's lifetime.
  executor_
      .spawn(token(), std::move(work),
             [this, name = std::move(name), endpoint = std::move(endpoint), region = std::move(region),
              access_key_id = std::move(access_key_id), secret_access_key = std::move(secret_access_key),
              sheet = std::move(sheet)](Result<std::vector<std::string>, std::string> checked) {
               finish_save_account(name, endpoint, region, access_key_id, secret_access_key, sheet,
                                   std::move(checked));
             })
      .detach();
}

// The steps run in order: check result, merge or add the profile, store the secret, save, then
// open a bucket. Any failure before the save leaves the sheet open with its error.
void AppState::finish_save_account(const std::string& name, const std::string& endpoint, const std::string& region,
                                   const std::string& access_key_id, const std::string& secret_access_key,
                                   const std::weak_ptr<AccountSheetHandle>& sheet,
                                   Result<std::vector<std::string>, std::string> checked) {
  if (!checked) {
    show_sheet_error(sheet, checked.error());
    return;
  }
  // An account whose keys list no bucket is refused, never added.
  if (checked->empty()) {
    show_sheet_error(sheet, t("no_buckets_found"));
    return;
  }
  // The background result holds only names, so the endpoint is normalized again here for storing
  // and matching.
  auto normalized = normalize_endpoint_url(endpoint);
  if (!normalized) {
    show_sheet_error(sheet, error_text(StorageError::invalid_endpoint()));
    return;
  }
  // Sorted, so names.back() below is the last name in byte order.
  std::vector<std::string> names = sorted_unique(std::move(checked).value());

  // Snapshot for rolling back if the secret cannot be stored.
  const AppConfigRaw before = config;
  const std::string host = host_key(*normalized);
  auto found = std::find_if(config.profiles.begin(), config.profiles.end(), [&](const StorageProfile& p) {
    return same_account(p, host, region, access_key_id);
  });
  std::string secret_name;
  if (found != config.profiles.end()) {
    // Buckets already recorded stay even when this listing no longer shows them.
    std::vector<std::string> merged = found->bucket_names;
    merged.insert(merged.end(), names.begin(), names.end());
    found->bucket_names = sorted_unique(std::move(merged));
    // The merged account reads its secret under its own endpoint as
    // written, which may differ in case from the one typed now.
    secret_name = s3_secret_account(*found);
  } else {
    StorageProfile profile;
    profile.id = Uuid::random_v4();
    // An empty name becomes "Profile"; names are compared exactly against every existing profile.
    profile.name = unique_name(name.empty() ? std::string("Profile") : name, [&](const std::string& candidate) {
      return std::any_of(config.profiles.begin(), config.profiles.end(),
                         [&](const StorageProfile& p) { return p.name == candidate; });
    });
    profile.endpoint = *normalized;
    profile.region = region;
    profile.access_key_id = access_key_id;
    profile.bucket_names = names;
    secret_name = s3_secret_account(profile);
    config.profiles.push_back(std::move(profile));
  }

  // The error text of the store comes back here; restoring the snapshot also undoes a merge of
  // bucket names.
  if (auto failed = store_secret(secret_access_key, secret_name)) {
    // The sheet says the add failed; an account without its secret must
    // not be written by the next unrelated save either.
    config = before;
    show_sheet_error(sheet, *failed);
    return;
  }
  // Written only once the secret is stored.
  save_config();

  // The bucket to show is the entry whose name is the last listed name and whose access key id
  // matches; otherwise the first entry, if any.
  std::optional<Uuid> shown;
  auto entries = bucket_entries();
  for (const BucketEntry& entry : entries) {
    if (entry.bucket_name == names.back() && entry.access_key_id == access_key_id) {
      shown = entry.id;
      break;
    }
  }
  if (!shown && !entries.empty()) shown = entries.front().id;
  // Whatever sheet is open now goes, with what it held back.
  close_sheet();
  open_bucket(shown);
  // If the handle is still alive, its error text is cleared.
  show_sheet_error(sheet, std::nullopt);
}

// An unknown id, or a trimmed name that is empty or unchanged, just closes the sheet without
// saving.
void AppState::rename_profile(const Uuid& account_id, const std::string& new_name) {
  auto found = std::find_if(config.profiles.begin(), config.profiles.end(),
                            [&](const StorageProfile& p) { return p.id == account_id; });
  if (found == config.profiles.end()) {
    close_sheet();
    return;
  }
  std::string trimmed(trim_unicode_whitespace(new_name));
  if (trimmed.empty() || trimmed == found->name) {
    close_sheet();
    return;
  }
  // The account itself does not count as taken: renaming to "B" while another account is "B" gives
  // "B (2)".
  std::string unique = unique_name(trimmed, [&](const std::string& candidate) {
    return std::any_of(config.profiles.begin(), config.profiles.end(),
                       [&](const StorageProfile& p) { return p.id != account_id && p.name == candidate; });
  });
  AppConfigRaw before = config;
  found->name = std::move(unique);
  // Saved directly rather than through save_config so a failure can be seen and the snapshot
  // restored; views are notified and the sheet closes either way.
  if (auto saved = save_config_file(config_path, config); !saved) {
    config = std::move(before);
    toast(t("profile_rename_failed") + ": " + error_text(saved.error()), false);
  }
  notify();
  close_sheet();
}

void AppState::delete_profile(const Uuid& account_id) {
  auto found = std::find_if(config.profiles.begin(), config.profiles.end(),
                            [&](const StorageProfile& p) { return p.id == account_id; });
  if (found == config.profiles.end()) {
    toast(t("profile_delete_failed") + ": " + t("account_not_found"), false);
    return;
  }
  // Taken before the erase, since both come from the profile that is about to go.
  const std::vector<BucketEntry> account_entries = bucket_entries_from_profile(*found, config);
  const std::string secret_name = s3_secret_account(*found);

  AppConfigRaw before = config;
  config.profiles.erase(found);

  // A bucket whose id still appears among the remaining entries keeps its settings, favourites and
  // keys.
  std::set<Uuid> remaining;
  for (const BucketEntry& entry : bucket_entries()) remaining.insert(entry.id);
  std::vector<BucketEntry> removed;
  for (const BucketEntry& entry : account_entries) {
    if (remaining.contains(entry.id)) continue;
    // A name listed twice yields the same entry twice.
    if (std::any_of(removed.begin(), removed.end(), [&](const BucketEntry& e) { return e.id == entry.id; })) continue;
    removed.push_back(entry);
  }
  // Every config record keyed by a removed bucket's id goes: settings, favourite and recent ids,
  // favourite folders.
  for (const BucketEntry& entry : removed) {
    config.bucket_settings.erase(entry.id.to_string());
    std::erase(config.favorite_bucket_ids, entry.id);
    std::erase(config.recent_bucket_ids, entry.id);
    std::erase_if(config.favorite_directories, [&](const FavoriteDirectory& f) { return f.bucket_id == entry.id; });
  }

  // Secrets and temporary folders are touched only after the save succeeds, so a failed save
  // leaves everything as it was.
  if (auto saved = save_config_file(config_path, config); !saved) {
    config = std::move(before);
    toast(t("profile_delete_failed") + ": " + error_text(saved.error()), false);
    return;
  }

  // Another profile that resolves to the same secret account name keeps the secret alive.
  bool shared = std::any_of(config.profiles.begin(), config.profiles.end(),
                            [&](const StorageProfile& p) { return s3_secret_account(p) == secret_name; });
  if (!shared) (void)delete_secret(secret_name);
  for (const BucketEntry& entry : removed) {
    // Each removed bucket's CDN keys go, one per public domain; failures are ignored.
    for (const PublicDomain& domain : entry.public_domains) (void)delete_secret(cdn_key_account(entry.id, domain.id));
    remove_bucket_temp_folder(system_temp_dir, entry.id);
  }

  // If the shown bucket vanished, the first remaining one opens at its root, or none when nothing
  // is left.
  if (current_bucket && !find_bucket(*current_bucket)) {
    auto entries = bucket_entries();
    select_bucket(entries.empty() ? std::nullopt : std::optional<Uuid>(entries.front().id), "");
  }
  notify();
}

// Compares the sheet's rows with the domains saved before: keys of removed or blank rows are
// deleted, each kept row stores, deletes or keeps its key.
void AppState::save_bucket_settings(const BucketEntry& entry, const std::string& display_name,
                                    const std::vector<DomainRow>& rows) {
  const std::string id_text = entry.id.to_string();
  std::vector<PublicDomain> previous;
  if (auto it = config.bucket_settings.find(id_text); it != config.bucket_settings.end())
    previous = it->second.public_domains;
  auto previous_domain = [&](const Uuid& id) -> const PublicDomain* {
    for (const PublicDomain& d : previous)
      if (d.id == id) return &d;
    return nullptr;
  };

  // A row without a host is no domain: its key goes like a removed row's.
  auto blank = [](const DomainRow& row) { return trim_unicode_whitespace(row.host).empty(); };
  // Only non-blank rows keep their domain id.
  std::set<Uuid> row_ids;
  for (const DomainRow& row : rows)
    if (!blank(row)) row_ids.insert(row.id);
  // A saved domain missing from those ids loses its key.
  for (const PublicDomain& domain : previous) {
    if (!row_ids.contains(domain.id)) (void)delete_secret(cdn_key_account(entry.id, domain.id));
  }

  std::vector<PublicDomain> domains;
  for (const DomainRow& row : rows) {
    if (blank(row)) continue;
    const std::string name = cdn_key_account(entry.id, row.id);
    const std::string key(trim_unicode_whitespace(row.key));
    // Loaded "abc" and typed "" means the user erased it: the key is deleted and the flag becomes
    // false.
    const bool cleared = key.empty() && !trim_unicode_whitespace(row.loaded_key).empty();
    bool has_key = !key.empty();
    if (!key.empty()) {
      (void)store_secret(key, name);
    } else if (cleared) {
      (void)delete_secret(name);
    } else if (const PublicDomain* kept = previous_domain(row.id)) {
      // Nothing was shown and nothing typed (the store may have failed to
      // read): the key stays where it is, and so does its flag.
      has_key = kept->has_cdn_auth_key;
    }
    // The host is stored trimmed.
    domains.push_back(PublicDomain{row.id, row.scheme, std::string(trim_unicode_whitespace(row.host)), has_key});
  }

  std::string name_text(trim_unicode_whitespace(display_name));
  std::optional<std::string> shown_name;
  // A name that is empty or equal to the bucket's own name is not stored.
  if (!name_text.empty() && name_text != entry.bucket_name) shown_name = std::move(name_text);
  // With no name and no domains, the record goes rather than staying empty.
  if (!shown_name && domains.empty()) {
    config.bucket_settings.erase(id_text);
  } else {
    config.bucket_settings[id_text] = BucketSettings{std::move(shown_name), std::move(domains)};
  }
  save_config();
  close_sheet();
  // Reopened only if the bucket still exists.
  if (find_bucket(entry.id)) open_bucket(entry.id);
  notify();
}

}  // namespace ostrel
