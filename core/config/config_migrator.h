#pragma once
// The two older layouts of the configuration file, read but never written,
// and their conversion to schema version 2.
//
// Schema 0 lists each account's buckets one by one, each with its own
// endpoint, keys, display name and public domains. Schema 1 has today's
// records, but its bucket ids leave out the access key id. Both conversions
// are pure: what they mean for the credential store comes back as a list of
// moves for the caller to apply.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/config_records.h"
#include "core/config/credential_store.h"
#include "core/config/json_reader.h"
#include "core/common/result.h"
#include "core/common/types.h"
#include "core/common/uuid.h"

namespace ostrel {

// One bucket of schema 0.
struct BucketConfigRaw {
  Uuid id;  // the older bucket id, also the older credential-store name of the secret
  std::string display_name;
  std::string bucket_name;
  std::string endpoint;  // normalised on reading
  std::string region;
  std::string access_key_id;
  std::vector<PublicDomain> public_domains;
  std::optional<std::string> public_base_url;  // normalised on reading

  bool operator==(const BucketConfigRaw&) const = default;
};

// One account of schema 0.
struct LegacyStorageProfile {
  Uuid id;
  std::string name;
  std::vector<BucketConfigRaw> buckets;

  bool operator==(const LegacyStorageProfile&) const = default;
};

// The document of schema 0.
struct LegacyAppConfigRaw {
  std::vector<LegacyStorageProfile> profiles;
  std::vector<Uuid> favorite_bucket_ids;  // older bucket ids
  std::vector<Uuid> recent_bucket_ids;
  std::vector<OperationHistoryEntry> history;
  std::vector<FavoriteDirectory> favorite_directories;  // bucket_id: an older bucket id
  std::string language_code = "zh";
  bool debug_logging = false;
  std::int64_t preview_size_limit_bytes = 50 * kMiB;
  std::int64_t multipart_part_size_mb = 10;

  static Result<LegacyAppConfigRaw, JsonError> from_json(std::string_view text);
  static JsonReadResult<LegacyAppConfigRaw> from_node(const JsonNode& node);

  bool operator==(const LegacyAppConfigRaw&) const = default;
};

// A bucket without public domains gets one made from its public base URL
// (scheme and host with its port), when that URL has both.
BucketConfigRaw apply_public_base_url(BucketConfigRaw bucket);

// The bucket id of schema 1: like derive_bucket_id without the access key id.
Uuid schema1_bucket_id(std::optional<std::string_view> endpoint_host, std::string_view region,
                       std::string_view bucket_name);

// A CDN key whose credential-store name changes with its bucket's id.
struct CdnKeyMove {
  Uuid old_bucket_id;
  Uuid new_bucket_id;
  Uuid domain_id;

  bool operator==(const CdnKeyMove&) const = default;
};

struct ConvertedConfig {
  AppConfigRaw config;  // schema version 2
  std::vector<CdnKeyMove> cdn_key_moves;
};

using BucketIdTable = std::map<Uuid, Uuid>;

// The new ids of the ids the table holds, each once, in order of first
// appearance; ids it does not hold are dropped.
std::vector<Uuid> remap_bucket_ids(const std::vector<Uuid>& ids, const BucketIdTable& table);

ConvertedConfig upgrade_config_v1(const AppConfigRaw& config);
ConvertedConfig migrate_legacy_config(const LegacyAppConfigRaw& legacy);

// Schema 0 kept each secret under the bucket's own id; copies it to the
// current account name when that holds none yet. Goes on past a failure and
// returns every failure.
std::vector<KeychainError> take_over_legacy_secrets(const LegacyAppConfigRaw& legacy, CredentialStore& store);

// Moves each non-empty CDN key to its new name, in list order. The old entry
// is deleted only once the new one is written, so a failure never loses a
// key. Goes on past a failure and returns every failure.
std::vector<KeychainError> apply_cdn_key_moves(const std::vector<CdnKeyMove>& moves, CredentialStore& store);

}  // namespace ostrel
