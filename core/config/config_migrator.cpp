/*
 * Reads schema 0 documents and converts schema 0 and schema 1 configurations to schema version 2.
 * Reading builds one JsonMemberRule per member, each writing through a reference into the record
 * being filled. Both conversions first build a BucketIdTable from old to new bucket id, then carry
 * bucket settings, favourites, recents and favourite directories through it. Along the way they
 * collect CdnKeyMove entries for the public domains involved. Only take_over_legacy_secrets and
 * apply_cdn_key_moves touch the credential store, and each records a failure and goes on to the
 * next entry.
 */
#include "core/config/config_migrator.h"

#include <algorithm>
#include <set>
#include <tuple>

#include "core/common/digests.h"
#include "core/common/text.h"
#include "core/config/bucket_id.h"
#include "core/storage/url.h"

namespace ostrel {

namespace {

JsonReadResult<BucketConfigRaw> read_bucket_config(const JsonNode& node) {
  BucketConfigRaw b;
  // Each rule's lambda captures `target`, a member of `b`, by reference, so the rules are only
  // valid while `b` lives, which is the span of the read_json_object call.
  auto text = [](std::string_view key, std::string& target) {
    return JsonMemberRule{key, true, false, [&target](const JsonNode& n) { return store_into(target, read_json_string(n)); }};
  };
  JsonReadResult<void> read = read_json_object(
      node, "BucketConfigRaw",
      {
          {"id", true, false, [&](const JsonNode& n) { return store_into(b.id, read_uuid(n)); }},
          text("displayName", b.display_name),
          text("bucketName", b.bucket_name),
          {"endpoint", true, false, [&](const JsonNode& n) { return store_into(b.endpoint, read_endpoint_text(n)); }},
          text("region", b.region),
          text("accessKeyID", b.access_key_id),
          {"publicDomains", false, true,
           [&](const JsonNode& n) {
             return store_into(b.public_domains, read_json_array<PublicDomain>(n, read_public_domain));
           }},
          {"publicBaseURL", false, true,
           [&](const JsonNode& n) { return store_into(b.public_base_url, read_endpoint_text(n)); }},
      });
  if (!read) return std::move(read).failure();
  // The public base URL is applied only after all members are read, so the result does not depend
  // on whether publicDomains or publicBaseURL comes first in the text.
  return apply_public_base_url(std::move(b));
}

JsonReadResult<LegacyStorageProfile> read_legacy_profile(const JsonNode& node) {
  LegacyStorageProfile p;
  JsonReadResult<void> read = read_json_object(
      node, "LegacyStorageProfile",
      {
          {"id", true, false, [&](const JsonNode& n) { return store_into(p.id, read_uuid(n)); }},
          {"name", true, false, [&](const JsonNode& n) { return store_into(p.name, read_json_string(n)); }},
          {"buckets", true, false,
           [&](const JsonNode& n) { return store_into(p.buckets, read_json_array<BucketConfigRaw>(n, read_bucket_config)); }},
      });
  if (!read) return std::move(read).failure();
  return p;
}

// The settings both conversions carry over unchanged.
template <class From>
void copy_shared_settings(const From& from, AppConfigRaw& to) {
  to.history = from.history;
  to.language_code = from.language_code;
  to.debug_logging = from.debug_logging;
  to.preview_size_limit_bytes = from.preview_size_limit_bytes;
  to.multipart_part_size_mb = from.multipart_part_size_mb;
}

void add_moves(const Uuid& old_id, const Uuid& new_id, const std::vector<PublicDomain>& domains,
               std::vector<CdnKeyMove>& moves) {
  for (const PublicDomain& d : domains) moves.push_back(CdnKeyMove{old_id, new_id, d.id});
}

// Buckets of schema 0 that share host, region and access key id become one
// account.
struct AccountGroup {
  std::string endpoint;
  std::string name;
  std::string region;
  std::string access_key_id;
  std::vector<std::string> bucket_names;
};

// Gives the first unused name among base, "base (2)", "base (3)" and so on. For example, with
// "Work" and "Work (2)" taken, it returns "Work (3)".
std::string free_group_name(const std::string& base, const std::set<std::string>& taken) {
  if (!taken.contains(base)) return base;
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = base + " (" + std::to_string(n) + ")";
    if (!taken.contains(candidate)) return candidate;
  }
}

}  // namespace

JsonReadResult<LegacyAppConfigRaw> LegacyAppConfigRaw::from_node(const JsonNode& node) {
  LegacyAppConfigRaw c;
  std::vector<JsonMemberRule> rules = {
      {"profiles", false, true,
       [&](const JsonNode& n) {
         return store_into(c.profiles, read_json_array<LegacyStorageProfile>(n, read_legacy_profile));
       }},
  };
  // The shared rules write into the same `c`, so one read_json_object pass fills both the schema 0
  // profiles and the settings common to every schema.
  std::vector<JsonMemberRule> shared = shared_document_rules(c);
  rules.insert(rules.end(), shared.begin(), shared.end());
  JsonReadResult<void> read = read_json_object(node, "LegacyAppConfigRaw", rules);
  if (!read) return std::move(read).failure();
  return c;
}

Result<LegacyAppConfigRaw, JsonError> LegacyAppConfigRaw::from_json(std::string_view text) {
  Result<JsonNode, JsonError> tree = parse_json(text);
  if (!tree) return std::move(tree).failure();
  JsonReadResult<LegacyAppConfigRaw> config = from_node(*tree);
  if (!config) return fail(locate_json_error(text, config.error()));
  return std::move(config).value();
}

BucketConfigRaw apply_public_base_url(BucketConfigRaw bucket) {
  // Returns the bucket unchanged when it already has domains or has no base URL.
  if (!bucket.public_domains.empty() || !bucket.public_base_url) return bucket;
  const std::string& base = *bucket.public_base_url;
  std::optional<std::string_view> scheme = split_url(base).scheme;
  std::optional<std::string_view> host = url_host_and_port(base).host;
  if (!scheme || !host) return bucket;
  std::string host_text(*host);
  if (std::optional<std::uint16_t> port = url_port(base)) host_text += ":" + std::to_string(*port);
  bucket.public_domains.push_back(PublicDomain{Uuid::random_v4(), std::string(*scheme), std::move(host_text), false});
  return bucket;
}

Uuid schema1_bucket_id(std::optional<std::string_view> endpoint_host, std::string_view region,
                       std::string_view bucket_name) {
  // Only the host is lower-cased, and a missing host counts as empty. For example, host
  // "S3.Example.com", region "us-east-1" and bucket "photos" give
  // "s3.example.com|us-east-1|photos".
  std::string joined = unicode_lower(endpoint_host.value_or(""));
  joined += '|';
  joined += region;
  joined += '|';
  joined += bucket_name;
  return bucket_id_from_joined_text(joined);
}

std::vector<Uuid> remap_bucket_ids(const std::vector<Uuid>& ids, const BucketIdTable& table) {
  std::vector<Uuid> out;
  for (const Uuid& id : ids) {
    auto it = table.find(id);
    if (it == table.end()) continue;
    // Several old ids can map to one new id. For example, [a, b, c] with a→x and b→x, where c is
    // absent, gives [x].
    if (std::find(out.begin(), out.end(), it->second) == out.end()) out.push_back(it->second);
  }
  return out;
}

ConvertedConfig upgrade_config_v1(const AppConfigRaw& config) {
  BucketIdTable table;
  for (const StorageProfile& p : config.profiles) {
    std::optional<std::string_view> host = url_host(p.endpoint);
    for (const std::string& bucket : p.bucket_names) {
      // Two profiles that differ only in access key id share one schema 1 id. insert_or_assign
      // keeps the later profile's new id for it.
      table.insert_or_assign(schema1_bucket_id(host, p.region, bucket),
                             derive_bucket_id(host, p.region, p.access_key_id, bucket));
    }
  }

  ConvertedConfig out;
  AppConfigRaw& c = out.config;
  c.profiles = config.profiles;
  c.bucket_settings = config.bucket_settings;
  // Settings are moved one table entry at a time. insert_or_assign replaces any settings already
  // stored under the new id.
  for (const auto& [old_id, new_id] : table) {
    auto it = c.bucket_settings.find(encode_uuid_text(old_id));
    if (it == c.bucket_settings.end()) continue;
    BucketSettings moved = std::move(it->second);
    c.bucket_settings.erase(it);
    add_moves(old_id, new_id, moved.public_domains, out.cdn_key_moves);
    c.bucket_settings.insert_or_assign(encode_uuid_text(new_id), std::move(moved));
  }
  c.favorite_bucket_ids = remap_bucket_ids(config.favorite_bucket_ids, table);
  c.recent_bucket_ids = remap_bucket_ids(config.recent_bucket_ids, table);
  c.favorite_directories = config.favorite_directories;
  for (FavoriteDirectory& f : c.favorite_directories) {
    // Unlike favourite and recent ids, a directory whose bucket id is not in the table keeps its
    // id rather than being dropped.
    if (auto it = table.find(f.bucket_id); it != table.end()) f.bucket_id = it->second;
  }
  copy_shared_settings(config, c);
  c.schema_version = 2;
  return out;
}

ConvertedConfig migrate_legacy_config(const LegacyAppConfigRaw& legacy) {
  using AccountKey = std::tuple<std::string, std::string, std::string>;
  std::map<AccountKey, std::size_t> group_of;
  std::vector<AccountGroup> groups;
  std::set<std::string> taken_names;
  BucketIdTable table;
  ConvertedConfig out;
  AppConfigRaw& c = out.config;

  for (const LegacyStorageProfile& account : legacy.profiles) {
    for (const BucketConfigRaw& b : account.buckets) {
      // Buckets are grouped by lower-cased host (the whole endpoint when no host parses), region
      // and access key id. The first bucket of each group supplies its endpoint.
      std::string host = unicode_lower(url_host(b.endpoint).value_or(b.endpoint));
      AccountKey key{host, b.region, b.access_key_id};
      // try_emplace inserts only for a new key, so `opened` is true once per group, and the slot
      // holds that group's index into `groups`.
      auto [slot, opened] = group_of.try_emplace(key, groups.size());
      if (opened) {
        // An empty account name becomes "Profile". Names are unique across groups, so an account
        // whose buckets form two groups yields, for example, "Main" and "Main (2)".
        std::string name = free_group_name(account.name.empty() ? "Profile" : account.name, taken_names);
        taken_names.insert(name);
        groups.push_back(AccountGroup{b.endpoint, std::move(name), b.region, b.access_key_id, {}});
      }
      std::vector<std::string>& names = groups[slot->second].bucket_names;
      if (std::find(names.begin(), names.end(), b.bucket_name) == names.end()) names.push_back(b.bucket_name);

      Uuid new_id = bucket_id_for_endpoint(b.endpoint, b.region, b.access_key_id, b.bucket_name);
      // When two buckets share an old id, the later one decides where it maps.
      table.insert_or_assign(b.id, new_id);

      std::optional<std::string> display_name;
      // A display name is kept only when it differs from the bucket name. A bucket with neither
      // such a name nor domains gets no settings entry.
      if (b.display_name != b.bucket_name) display_name = b.display_name;
      if (!display_name && b.public_domains.empty()) continue;
      BucketSettings& settings = c.bucket_settings[encode_uuid_text(new_id)];
      // When several buckets reach the same new id, the first one's display name and domains are
      // kept. The moves below are still recorded for each later bucket's domains.
      if (!settings.display_name) settings.display_name = display_name;
      if (settings.public_domains.empty()) settings.public_domains = b.public_domains;
      // An unchanged id needs no move, because its keys already sit under the right name.
      if (b.id != new_id) add_moves(b.id, new_id, b.public_domains, out.cdn_key_moves);
    }
  }

  for (AccountGroup& g : groups) {
    // Profiles list their bucket names sorted, and each profile gets a fresh random id.
    std::sort(g.bucket_names.begin(), g.bucket_names.end());  // byte order
    c.profiles.push_back(StorageProfile{Uuid::random_v4(), std::move(g.name), std::move(g.endpoint),
                                        std::move(g.region), std::move(g.access_key_id), std::move(g.bucket_names)});
  }
  c.favorite_bucket_ids = remap_bucket_ids(legacy.favorite_bucket_ids, table);
  c.recent_bucket_ids = remap_bucket_ids(legacy.recent_bucket_ids, table);
  for (const FavoriteDirectory& f : legacy.favorite_directories) {
    // Directories whose bucket is unknown are dropped here, unlike in upgrade_config_v1.
    if (auto it = table.find(f.bucket_id); it != table.end()) {
      c.favorite_directories.push_back(FavoriteDirectory{it->second, f.bucket_name, f.prefix});
    }
  }
  copy_shared_settings(legacy, c);
  c.schema_version = 2;
  return out;
}

std::vector<KeychainError> take_over_legacy_secrets(const LegacyAppConfigRaw& legacy, CredentialStore& store) {
  std::vector<KeychainError> failures;
  for (const LegacyStorageProfile& account : legacy.profiles) {
    for (const BucketConfigRaw& b : account.buckets) {
      std::string current = s3_secret_account(b.endpoint, b.region, b.access_key_id);
      auto existing = store.get(current);
      // If the current name cannot be read, the bucket is skipped so that nothing can overwrite a
      // secret that may exist there.
      if (!existing) {
        failures.push_back(existing.error());
        continue;
      }
      if (existing->has_value()) continue;
      auto older = store.get(encode_uuid_text(b.id));
      if (!older) {
        failures.push_back(older.error());
        continue;
      }
      if (!older->has_value()) continue;
      // Copies the secret only; the entry under the old bucket id is left in the store.
      if (auto stored = store.set(current, **older); !stored) failures.push_back(stored.error());
    }
  }
  return failures;
}

std::vector<KeychainError> apply_cdn_key_moves(const std::vector<CdnKeyMove>& moves, CredentialStore& store) {
  std::vector<KeychainError> failures;
  for (const CdnKeyMove& move : moves) {
    std::string old_name = cdn_key_account(move.old_bucket_id, move.domain_id);
    auto key = store.get(old_name);
    if (!key) {
      failures.push_back(key.error());
      continue;
    }
    // A missing or empty key has nothing to move.
    if (!key->has_value() || (*key)->empty()) continue;
    if (auto stored = store.set(cdn_key_account(move.new_bucket_id, move.domain_id), **key); !stored) {
      failures.push_back(stored.error());
      continue;  // the key stays under its old name
    }
    // If removal fails, the key exists under both names, but the new one is already in place.
    if (auto removed = store.remove(old_name); !removed) failures.push_back(removed.error());
  }
  return failures;
}

}  // namespace ostrel
