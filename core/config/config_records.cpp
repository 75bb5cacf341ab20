/*
 * Reads and writes the persistent configuration document as JSON. Reading runs from_json, then
 * parse_json, then from_node, which gives read_json_object a list of member rules. Each rule is a
 * lambda that fills one field of a local record through a captured reference. The per-record
 * readers nest the same way, and shared_document_rules adds the members the older schemas share.
 * Text helpers turn UUIDs and history dates into values and back, and to_json with its small
 * per-record encoders writes the same member names the readers accept.
 */
#include "core/config/config_records.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "core/common/date.h"
#include "core/storage/url.h"

namespace ostrel {

namespace {

// Value of one hex digit in either case, e.g. 'b' or 'B' gives 11; -1 for anything else, which the
// caller treats as a rejection.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Accepts exactly the 8-4-4-4-12 form: 36 characters, hyphens at 8, 13, 18 and 23, and 32 hex
// digits giving the 16 bytes in order. Braces, URN prefixes and unhyphenated forms all fail.
std::optional<Uuid> parse_hyphenated_uuid(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  Uuid id;
  std::size_t byte = 0;
  // The loop steps two at a time between hyphens, so every pair starts at an even distance from a
  // hyphen and text[i + 1] stays below 36 (the last pair is 34 and 35).
  for (std::size_t i = 0; i < text.size();) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (text[i] != '-') return std::nullopt;
      ++i;
      continue;
    }
    int high = hex_digit(text[i]);
    int low = hex_digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Two digits make one byte, e.g. "a5" gives 10 * 16 + 5 = 165.
    id.bytes[byte++] = static_cast<std::uint8_t>(high * 16 + low);
    i += 2;
  }
  return id;
}

// A number of seconds since 2001-01-01T00:00:00Z; 1970-01-01T00:00:00Z when
// DateTime cannot hold the instant.
DateTime date_from_reference_seconds(double x) {
  // 978307200 is the Unix time of 2001-01-01T00:00:00Z, so x = 0 becomes that instant and x =
  // -978307200 becomes 1970. NaN and infinities, in x or after the sum, stop at the next check.
  double t = x + 978307200.0;
  if (!std::isfinite(t)) return DateTime{};
  // floor, not truncation, keeps the fraction non-negative for instants before 1970: t = -0.25
  // gives whole = -1 and 750000000 ns.
  double whole = std::floor(t);
  // Converting a double beyond int64 is undefined; whatever lies beyond these
  // bounds (about 292 years either side of 1970) is outside DateTime anyway.
  if (whole < -9223372037.0 || whole > 9223372037.0) return DateTime{};
  // Rounding can reach a full second, e.g. a fraction of 0.9999999996 rounds to 1000000000 ns; the
  // min below clamps that to 999999999 rather than carrying into whole.
  double nanoseconds = std::round((t - whole) * 1e9);
  return date_from_unix_time(static_cast<std::int64_t>(whole),
                             std::min<std::int64_t>(static_cast<std::int64_t>(nanoseconds), 999999999))
      .value_or(DateTime{});
}

// Positions the error at the node's end offset, which from_json later turns into a place in the
// text through locate_json_error.
JsonReadError error_at(const JsonNode& node, std::string message) { return JsonReadError{std::move(message), node.end}; }

// Reads an object whose every value is a BucketSettings; the first member that fails ends the read
// with its error, and an empty object gives an empty map.
JsonReadResult<std::map<std::string, BucketSettings>> read_bucket_settings_map(const JsonNode& node) {
  if (node.kind != JsonNode::Kind::Object) return fail(json_invalid_type(node, "a map"));
  std::map<std::string, BucketSettings> out;
  for (const JsonNode::Member& member : node.members) {
    JsonReadResult<BucketSettings> settings = read_bucket_settings(member.value);
    if (!settings) return std::move(settings).failure();
    // The keys are data: a repeated one replaces the earlier entry.
    out.insert_or_assign(member.key, std::move(settings).value());
  }
  return out;
}

JsonReadResult<std::vector<std::string>> read_string_list(const JsonNode& node) {
  return read_json_array<std::string>(node, read_json_string);
}

// Each id goes out as its hyphenated text, in the vector's order, so the newest-first order
// survives a round trip.
nlohmann::json uuid_list_to_json(const std::vector<Uuid>& ids) {
  nlohmann::json out = nlohmann::json::array();
  for (const Uuid& id : ids) out.push_back(encode_uuid_text(id));
  return out;
}

// The six member names match the rules in read_storage_profile, so the output reads back as the
// same profile.
nlohmann::json profile_to_json(const StorageProfile& p) {
  nlohmann::json names = nlohmann::json::array();
  for (const std::string& name : p.bucket_names) names.push_back(name);
  return {{"id", encode_uuid_text(p.id)}, {"name", p.name},          {"endpoint", p.endpoint},
          {"region", p.region},           {"accessKeyID", p.access_key_id}, {"bucketNames", std::move(names)}};
}

nlohmann::json public_domain_to_json(const PublicDomain& d) {
  return {{"id", encode_uuid_text(d.id)}, {"scheme", d.scheme}, {"host", d.host}, {"hasCDNAuthKey", d.has_cdn_auth_key}};
}

// displayName is left out when unset rather than written as null, and publicDomains is always
// present, possibly empty.
nlohmann::json bucket_settings_to_json(const BucketSettings& settings) {
  nlohmann::json domains = nlohmann::json::array();
  for (const PublicDomain& domain : settings.public_domains) domains.push_back(public_domain_to_json(domain));
  nlohmann::json out = {{"publicDomains", std::move(domains)}};
  if (settings.display_name) out["displayName"] = *settings.display_name;
  return out;
}

// date goes through encode_history_date, so any fraction of a second is dropped on write.
nlohmann::json history_entry_to_json(const OperationHistoryEntry& e) {
  nlohmann::json out = {{"id", encode_uuid_text(e.id)}, {"date", encode_history_date(e.date)},
                        {"bucketName", e.bucket_name},  {"action", e.action},
                        {"detail", e.detail},           {"succeeded", e.succeeded}};
  // Optional members are omitted when unset.
  if (e.bytes) out["bytes"] = *e.bytes;
  // A non-finite duration is written as null rather than as a number, since JSON has no NaN or
  // infinity.
  if (e.duration) out["duration"] = std::isfinite(*e.duration) ? nlohmann::json(*e.duration) : nlohmann::json();
  return out;
}

}  // namespace

// The offending text is part of the message, so a caller can show which value failed.
Result<Uuid, std::string> decode_uuid_text(std::string_view text) {
  if (std::optional<Uuid> id = parse_hyphenated_uuid(text)) return *id;
  return fail("Attempted to decode UUID from invalid UUID string: " + std::string(text));
}

// Stops at the first bad string; an empty list gives an empty vector.
Result<std::vector<Uuid>, std::string> decode_uuid_list(const std::vector<std::string>& texts) {
  std::vector<Uuid> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) {
    std::optional<Uuid> id = parse_hyphenated_uuid(text);
    if (!id) return fail("invalid UUID string: " + text);
    out.push_back(*id);
  }
  return out;
}

Result<DateTime, std::string> decode_history_date(const JsonNode& value) {
  switch (value.kind) {
    case JsonNode::Kind::String: {
      // A date written by encode_history_date, such as 2024-05-01T08:00:00Z, takes this branch.
      Result<DateTime, DateTextError> date = read_rfc3339(value.text);
      if (date) return *date;
      // Like a number date beyond the range: the entry is kept, dated 1970.
      if (date.error() == DateTextError::OutOfRange) return DateTime{};
      // Any other parse error, e.g. a bare "2024-05-01", rejects the entry and so the whole read.
      return fail("Expected date string to be ISO8601-formatted: " + value.text);
    }
    case JsonNode::Kind::Integer:
    case JsonNode::Kind::Unsigned:
    case JsonNode::Kind::Float:
      // Integer kinds go through a double too, so values beyond 2^53 seconds lose precision; any
      // instant DateTime cannot hold becomes DateTime{} as date_from_reference_seconds documents.
      return date_from_reference_seconds(*read_json_f64(value));
    default:
      // Booleans, null, arrays and objects all fail here.
      return fail(std::string("data did not match any variant of untagged enum Raw"));
  }
}

std::string encode_uuid_text(const Uuid& id) { return id.to_string(); }

std::string encode_history_date(DateTime date) {
  using namespace std::chrono;
  // Flooring, not rounding, drops the fraction: 08:00:00.9 is written as 08:00:00, and half a
  // second before 1970 becomes 1969-12-31T23:59:59Z.
  sys_seconds whole = floor<seconds>(date);
  sys_days day_point = floor<days>(whole);
  year_month_day ymd{day_point};
  // whole minus its own day floor is in [0, 86400) seconds, so hours, minutes and seconds stay in
  // their usual ranges.
  hh_mm_ss<seconds> time{whole - day_point};
  // Ample for the 20 characters of a four-digit year; snprintf truncates rather than overruns if a
  // year ever needs more.
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  return text;
}

// A non-string fails with read_json_string's own error; a malformed string fails positioned at
// this node.
JsonReadResult<Uuid> read_uuid(const JsonNode& node) {
  JsonReadResult<std::string> text = read_json_string(node);
  if (!text) return std::move(text).failure();
  Result<Uuid, std::string> id = decode_uuid_text(*text);
  if (!id) return fail(error_at(node, id.error()));
  return *id;
}

// A bad entry fails at the list node, not at the element, because the strings are checked only
// after the whole array has been read.
JsonReadResult<std::vector<Uuid>> read_uuid_list(const JsonNode& node) {
  JsonReadResult<std::vector<std::string>> texts = read_string_list(node);
  if (!texts) return std::move(texts).failure();
  Result<std::vector<Uuid>, std::string> ids = decode_uuid_list(*texts);
  if (!ids) return fail(error_at(node, ids.error()));
  return std::move(ids).value();
}

// Stores the normalized form, so an endpoint written differently in the file is rewritten that way
// on the next save. Text that normalize_endpoint_url rejects fails the read.
JsonReadResult<std::string> read_endpoint_text(const JsonNode& node) {
  JsonReadResult<std::string> text = read_json_string(node);
  if (!text) return text;
  if (std::optional<std::string> normalized = normalize_endpoint_url(*text)) return *normalized;
  return fail(error_at(node, "Invalid URL string: " + *text));
}

// Each rule writes into p through the captured reference; p is returned only when read_json_object
// succeeds, and a partly filled record is dropped with the error.
JsonReadResult<StorageProfile> read_storage_profile(const JsonNode& node) {
  StorageProfile p;
  JsonReadResult<void> read = read_json_object(
      node, "StorageProfile",
      {
          {"id", true, false, [&](const JsonNode& n) { return store_into(p.id, read_uuid(n)); }},
          {"name", true, false, [&](const JsonNode& n) { return store_into(p.name, read_json_string(n)); }},
          {"endpoint", true, false, [&](const JsonNode& n) { return store_into(p.endpoint, read_endpoint_text(n)); }},
          {"region", true, false, [&](const JsonNode& n) { return store_into(p.region, read_json_string(n)); }},
          {"accessKeyID", true, false,
           [&](const JsonNode& n) { return store_into(p.access_key_id, read_json_string(n)); }},
          {"bucketNames", true, false,
           [&](const JsonNode& n) { return store_into(p.bucket_names, read_string_list(n)); }},
      });
  if (!read) return std::move(read).failure();
  return p;
}

JsonReadResult<PublicDomain> read_public_domain(const JsonNode& node) {
  PublicDomain d;
  JsonReadResult<void> read = read_json_object(
      node, "PublicDomain",
      {
          {"id", true, false, [&](const JsonNode& n) { return store_into(d.id, read_uuid(n)); }},
          {"scheme", true, false, [&](const JsonNode& n) { return store_into(d.scheme, read_json_string(n)); }},
          {"host", true, false, [&](const JsonNode& n) { return store_into(d.host, read_json_string(n)); }},
          {"hasCDNAuthKey", true, false,
           [&](const JsonNode& n) { return store_into(d.has_cdn_auth_key, read_json_bool(n)); }},
      });
  if (!read) return std::move(read).failure();
  return d;
}

JsonReadResult<BucketSettings> read_bucket_settings(const JsonNode& node) {
  BucketSettings s;
  JsonReadResult<void> read = read_json_object(
      node, "BucketSettings",
      {
          {"displayName", false, true,
           [&](const JsonNode& n) { return store_into(s.display_name, read_json_string(n)); }},
          {"publicDomains", true, false,
           [&](const JsonNode& n) {
             // The first PublicDomain that fails ends the read of the whole settings object.
             return store_into(s.public_domains, read_json_array<PublicDomain>(n, read_public_domain));
           }},
      });
  if (!read) return std::move(read).failure();
  return s;
}

JsonReadResult<FavoriteDirectory> read_favorite_directory(const JsonNode& node) {
  FavoriteDirectory f;
  JsonReadResult<void> read = read_json_object(
      node, "FavoriteDirectory",
      {
          {"bucketID", true, false, [&](const JsonNode& n) { return store_into(f.bucket_id, read_uuid(n)); }},
          {"bucketName", true, false,
           [&](const JsonNode& n) { return store_into(f.bucket_name, read_json_string(n)); }},
          {"prefix", true, false, [&](const JsonNode& n) { return store_into(f.prefix, read_json_string(n)); }},
      });
  if (!read) return std::move(read).failure();
  return f;
}

JsonReadResult<OperationHistoryEntry> read_history_entry(const JsonNode& node) {
  OperationHistoryEntry e;
  // Written by hand instead of through store_into because decode_history_date fails with a plain
  // string that must first become a positioned error.
  auto read_date = [&](const JsonNode& n) -> JsonReadResult<void> {
    Result<DateTime, std::string> date = decode_history_date(n);
    if (!date) return fail(error_at(n, date.error()));
    e.date = *date;
    return {};
  };
  JsonReadResult<void> read = read_json_object(
      node, "OperationHistoryEntry",
      {
          {"id", true, false, [&](const JsonNode& n) { return store_into(e.id, read_uuid(n)); }},
          {"date", true, false, read_date},
          {"bucketName", true, false,
           [&](const JsonNode& n) { return store_into(e.bucket_name, read_json_string(n)); }},
          {"action", true, false, [&](const JsonNode& n) { return store_into(e.action, read_json_string(n)); }},
          {"detail", true, false, [&](const JsonNode& n) { return store_into(e.detail, read_json_string(n)); }},
          {"succeeded", true, false, [&](const JsonNode& n) { return store_into(e.succeeded, read_json_bool(n)); }},
          {"bytes", false, true,
           [&](const JsonNode& n) { return store_into(e.bytes, read_json_i64(n)); }},
          {"duration", false, true,
           [&](const JsonNode& n) { return store_into(e.duration, read_json_f64(n)); }},
      });
  if (!read) return std::move(read).failure();
  return e;
}

JsonReadResult<AppConfigRaw> AppConfigRaw::from_node(const JsonNode& node) {
  AppConfigRaw c;
  // Differs from the default of 2 that defaults() gives, so a document without schemaVersion reads
  // as version 0, not as the current one.
  c.schema_version = 0;  // what a document without the member says
  std::vector<JsonMemberRule> rules = {
      {"schemaVersion", false, true, [&](const JsonNode& n) { return store_into(c.schema_version, read_json_i64(n)); }},
      {"profiles", false, true,
       [&](const JsonNode& n) { return store_into(c.profiles, read_json_array<StorageProfile>(n, read_storage_profile)); }},
      {"bucketSettings", false, true,
       [&](const JsonNode& n) { return store_into(c.bucket_settings, read_bucket_settings_map(n)); }},
  };
  // The shared rules capture c by reference, so they may only run while c is alive, here within
  // this call.
  std::vector<JsonMemberRule> shared = shared_document_rules(c);
  // The shared rules go after the three own rules.
  rules.insert(rules.end(), shared.begin(), shared.end());
  JsonReadResult<void> read = read_json_object(node, "AppConfigRaw", rules);
  if (!read) return std::move(read).failure();
  return c;
}

Result<AppConfigRaw, JsonError> AppConfigRaw::from_json(std::string_view text) {
  Result<JsonNode, JsonError> tree = parse_json(text);
  if (!tree) return std::move(tree).failure();
  JsonReadResult<AppConfigRaw> config = from_node(*tree);
  // Parse errors already carry their place; reader errors only know a node offset, so they are
  // located in the original text here.
  if (!config) return fail(locate_json_error(text, config.error()));
  return std::move(config).value();
}

// Every member is written, even at its default value, and schema_version is written as stored, so
// a record read from a file without schemaVersion is written back as 0.
nlohmann::json AppConfigRaw::to_json() const {
  nlohmann::json profiles_json = nlohmann::json::array();
  for (const StorageProfile& p : profiles) profiles_json.push_back(profile_to_json(p));
  nlohmann::json settings_json = nlohmann::json::object();
  // A std::map iterates in key order, so bucketSettings comes out sorted by id text.
  for (const auto& [key, settings] : bucket_settings) settings_json[key] = bucket_settings_to_json(settings);
  nlohmann::json history_json = nlohmann::json::array();
  for (const OperationHistoryEntry& e : history) history_json.push_back(history_entry_to_json(e));
  nlohmann::json directories_json = nlohmann::json::array();
  for (const FavoriteDirectory& f : favorite_directories) {
    directories_json.push_back(
        nlohmann::json{{"bucketID", encode_uuid_text(f.bucket_id)}, {"bucketName", f.bucket_name}, {"prefix", f.prefix}});
  }
  nlohmann::json out = nlohmann::json::object();
  out["schemaVersion"] = schema_version;
  out["profiles"] = std::move(profiles_json);
  out["bucketSettings"] = std::move(settings_json);
  out["favoriteBucketIDs"] = uuid_list_to_json(favorite_bucket_ids);
  out["recentBucketIDs"] = uuid_list_to_json(recent_bucket_ids);
  out["history"] = std::move(history_json);
  out["favoriteDirectories"] = std::move(directories_json);
  out["languageCode"] = language_code;
  out["debugLogging"] = debug_logging;
  out["previewSizeLimitBytes"] = preview_size_limit_bytes;
  out["multipartPartSizeMB"] = multipart_part_size_mb;
  return out;
}

}  // namespace ostrel
