/*
 * Builds share URLs without sending any request. Presigned GET links go through presign_query;
 * plain links append the key's path segments to a public domain's base URL; CDN-token links add an
 * MD5 token and an expiry to such a plain link. Times default to the current system clock, but
 * callers may pass one to get repeatable output.
 */
#include "core/storage/share_links.h"

#include <chrono>

#include "core/common/digests.h"
#include "core/storage/sigv4.h"

namespace ostrel {

namespace {

DateTime now_utc() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

constexpr std::int64_t kMaxCdnLifetime = 31536000;  // 365 days

}  // namespace

std::optional<std::string> PublicDomain::base_url() const { return normalize_endpoint_url(scheme + "://" + host); }

StorageResult<std::string> presign_get_url(const BucketEntry& bucket, std::string_view key,
                                           const Credentials& credentials, std::int64_t expires_seconds,
                                           const std::vector<QueryPair>& extra_pairs,
                                           std::optional<DateTime> signing_time) {
  auto url = build_object_url(bucket, key, std::nullopt);
  if (!url) return url;
  // Extra pairs are added before presigning, so the signature covers them.
  std::string target = extra_pairs.empty() ? std::move(*url) : append_url_query_pairs(*url, extra_pairs);
  return presign_query("GET", target, bucket.region, credentials, expires_seconds, signing_time.value_or(now_utc()));
}

std::string append_key_path(std::string_view url, std::string_view key) {
  std::string out(url);
  std::size_t start = 0;
  while (true) {
    std::size_t slash = key.find('/', start);
    // Every piece between slashes is pushed as its own segment, even an empty one; for example,
    // "a/b" gives "a" and "b", and "a//b" gives an empty middle segment.
    push_url_path_segment(out, key.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

std::optional<std::string> public_object_url(const PublicDomain& domain, std::string_view key) {
  auto base = domain.base_url();
  if (!base) return std::nullopt;
  return append_key_path(*base, key);
}

std::optional<std::string> cdn_token_url(const PublicDomain& domain, std::string_view key,
                                         std::string_view cdn_auth_key, std::int64_t lifetime_seconds,
                                         std::optional<DateTime> start_time) {
  auto base = domain.base_url();
  if (!base) return std::nullopt;
  std::string url = append_key_path(*base, key);

  DateTime start = start_time.value_or(now_utc());
  std::int64_t start_secs = std::chrono::floor<std::chrono::seconds>(start).time_since_epoch().count();
  // A lifetime below 1 or at least the maximum falls back to the maximum; for example, 0 becomes
  // 31536000 seconds.
  std::int64_t lifetime =
      (lifetime_seconds >= 1 && lifetime_seconds < kMaxCdnLifetime) ? lifetime_seconds : kMaxCdnLifetime;
  std::string expires = std::to_string(start_secs + lifetime);

  // The token is the MD5 hex of the auth key, then the URL path, then the expiry seconds,
  // concatenated in that order. The path is taken after the key is appended, so the token is tied
  // to this object.
  std::string token_input(cdn_auth_key);
  token_input += split_url(url).path;
  token_input += expires;
  std::string token = md5_hex(token_input);
  return set_url_query_pairs(url, {QueryPair("_qlf_tk", token), QueryPair("_ts", expires)});
}

std::string md5_hex(std::string_view text) { return hex_lower(md5(text)); }

}  // namespace ostrel
