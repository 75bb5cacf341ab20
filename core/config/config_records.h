#pragma once
// The persistent model in schema version 2 and its JSON form.
//
// No secret is ever part of these records: account secrets and CDN keys live
// in the credential store under names built from values held here.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/config/json_reader.h"
#include "core/common/result.h"
#include "core/common/types.h"
#include "core/common/uuid.h"

namespace ostrel {

// One account.
struct StorageProfile {
  Uuid id;
  std::string name;
  std::string endpoint;  // as normalize_endpoint_url gives it
  std::string region;
  std::string access_key_id;
  std::vector<std::string> bucket_names;

  bool operator==(const StorageProfile&) const = default;
};

struct BucketSettings {
  std::optional<std::string> display_name;
  std::vector<PublicDomain> public_domains;

  bool operator==(const BucketSettings&) const = default;
};

struct FavoriteDirectory {
  Uuid bucket_id;
  std::string bucket_name;
  std::string prefix;

  bool operator==(const FavoriteDirectory&) const = default;
};

struct OperationHistoryEntry {
  Uuid id;
  DateTime date;  // whole seconds once it went through the file
  std::string bucket_name;
  std::string action;
  std::string detail;
  bool succeeded = false;
  std::optional<std::int64_t> bytes;
  std::optional<double> duration;  // seconds

  bool operator==(const OperationHistoryEntry&) const = default;
};

// The ranges the settings' steppers allow. A file keeps what it stores; what
// uses a value holds it to its range there (the part size times 1 MiB, above
// all, must not overflow).
inline constexpr std::int64_t kMiB = 1048576;
inline constexpr std::int64_t kMinPreviewSizeLimitBytes = 1 * kMiB;
inline constexpr std::int64_t kMaxPreviewSizeLimitBytes = 2048 * kMiB;
inline constexpr std::int64_t kMinMultipartPartSizeMB = 10;
inline constexpr std::int64_t kMaxMultipartPartSizeMB = 1024;

// The document.
struct AppConfigRaw {
  std::int64_t schema_version = 2;
  std::vector<StorageProfile> profiles;
  std::map<std::string, BucketSettings> bucket_settings;  // keyed by bucket id text
  std::vector<Uuid> favorite_bucket_ids;                  // newest favourite first
  std::vector<Uuid> recent_bucket_ids;                    // newest first
  std::vector<OperationHistoryEntry> history;             // newest first
  std::vector<FavoriteDirectory> favorite_directories;    // newest favourite first
  std::string language_code = "zh";
  bool debug_logging = false;
  std::int64_t preview_size_limit_bytes = 50 * kMiB;
  std::int64_t multipart_part_size_mb = 10;

  // The record used when there is no file and when the program starts.
  static AppConfigRaw defaults() { return AppConfigRaw{}; }

  // Members absent or null take their defaults; the first fault ends the read.
  static Result<AppConfigRaw, JsonError> from_json(std::string_view text);
  static JsonReadResult<AppConfigRaw> from_node(const JsonNode& node);

  // All eleven members; the pretty writer sorts the keys.
  nlohmann::json to_json() const;

  bool operator==(const AppConfigRaw&) const = default;
};

Result<Uuid, std::string> decode_uuid_text(std::string_view text);
Result<std::vector<Uuid>, std::string> decode_uuid_list(const std::vector<std::string>& texts);
// An RFC 3339 text, or seconds since 2001-01-01T00:00:00Z. Either one naming
// an instant DateTime cannot hold reads as 1970-01-01T00:00:00Z, not as an error.
Result<DateTime, std::string> decode_history_date(const JsonNode& value);
std::string encode_uuid_text(const Uuid& id);
// UTC, whole seconds: 2024-05-01T08:00:00Z.
std::string encode_history_date(DateTime date);

// Readers of the single records and members, shared with the readers of the
// older schemas.
JsonReadResult<StorageProfile> read_storage_profile(const JsonNode& node);
JsonReadResult<BucketSettings> read_bucket_settings(const JsonNode& node);
JsonReadResult<PublicDomain> read_public_domain(const JsonNode& node);
JsonReadResult<FavoriteDirectory> read_favorite_directory(const JsonNode& node);
JsonReadResult<OperationHistoryEntry> read_history_entry(const JsonNode& node);
// A JSON string normalised with normalize_endpoint_url.
JsonReadResult<std::string> read_endpoint_text(const JsonNode& node);
JsonReadResult<Uuid> read_uuid(const JsonNode& node);
JsonReadResult<std::vector<Uuid>> read_uuid_list(const JsonNode& node);

// The members the current and the older document share, read alike into
// either record; absent or null keeps the member's default.
template <class Config>
std::vector<JsonMemberRule> shared_document_rules(Config& c) {
  auto rule = [](std::string_view key, auto read) { return JsonMemberRule{key, false, true, read}; };
  return {
      rule("favoriteBucketIDs", [&c](const JsonNode& n) { return store_into(c.favorite_bucket_ids, read_uuid_list(n)); }),
      rule("recentBucketIDs", [&c](const JsonNode& n) { return store_into(c.recent_bucket_ids, read_uuid_list(n)); }),
      rule("history",
           [&c](const JsonNode& n) {
             return store_into(c.history, read_json_array<OperationHistoryEntry>(n, read_history_entry));
           }),
      rule("favoriteDirectories",
           [&c](const JsonNode& n) {
             return store_into(c.favorite_directories, read_json_array<FavoriteDirectory>(n, read_favorite_directory));
           }),
      rule("languageCode", [&c](const JsonNode& n) { return store_into(c.language_code, read_json_string(n)); }),
      rule("debugLogging", [&c](const JsonNode& n) { return store_into(c.debug_logging, read_json_bool(n)); }),
      rule("previewSizeLimitBytes",
           [&c](const JsonNode& n) { return store_into(c.preview_size_limit_bytes, read_json_i64(n)); }),
      rule("multipartPartSizeMB",
           [&c](const JsonNode& n) { return store_into(c.multipart_part_size_mb, read_json_i64(n)); }),
  };
}

}  // namespace ostrel
