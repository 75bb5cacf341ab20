/*
 * Implements SigV4 signing for the s3 service in two forms. sign_request adds Host, x-amz-date,
 * x-amz-content-sha256 and Authorization headers to a request, while presign_query puts the
 * credential, date, expiry and signature into the URL query. Both build a canonical request from
 * the method, the canonical path, the sorted query and the headers. They hash it into a string to
 * sign together with the date and scope, then HMAC that with a key derived from the secret through
 * date, region, service and terminator. The time is passed in, so equal inputs give equal
 * signatures.
 */
#include "core/storage/sigv4.h"

#include <algorithm>
#include <ctime>

#include "core/storage/storage_request.h"
#include "core/common/text.h"

namespace ostrel {

namespace {

constexpr std::string_view kService = "s3";
constexpr std::string_view kScopeTerminator = "aws4_request";
constexpr std::string_view kSecretPrefix = "AWS4";

std::tm utc_fields(DateTime time) {
  // Floored to whole seconds: the sub-second part never reaches the signature.
  auto secs = std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  return tm;
}

std::string format_utc(DateTime time, const char* pattern) {
  std::tm tm = utc_fields(time);
  char buf[32];
  // 32 bytes fit both patterns used here; strftime returns 0 on overflow, which would yield an
  // empty string.
  std::size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

// The result is "stamp/region/s3/aws4_request", the same text in the Credential value and in the
// string to sign.
std::string scope_of(std::string_view stamp, std::string_view region) {
  std::string s(stamp);
  s += '/';
  s += region;
  s += '/';
  s += kService;
  s += '/';
  s += kScopeTerminator;
  return s;
}

// Trims both ends and folds every run of spaces inside into one space, as the
// signature's canonical form wants; the value sent stays as given.
std::string canonical_header_value(std::string_view value) {
  std::string_view v = trim_whitespace(value);
  std::string out;
  out.reserve(v.size());
  bool in_run = false;
  for (char c : v) {
    // Only spaces are folded, not tabs; for example, "  a   b " becomes "a b".
    if (c == ' ') {
      if (!in_run) out += ' ';
      in_run = true;
    } else {
      out += c;
      in_run = false;
    }
  }
  return out;
}

std::string canonical_uri_of_url(std::string_view url) {
  std::string_view path = split_url(url).path;
  // The path is decoded and then re-encoded by canonical_uri, so an already percent-encoded
  // character is not encoded twice; a path that fails to decode is used as it stands.
  auto decoded = percent_decode(path);
  return canonical_uri(decoded ? std::string_view(*decoded) : path);
}

std::string signature_of(const Credentials& credentials, std::string_view stamp, std::string_view region,
                         std::string_view amz, std::string_view scope, std::string_view canonical_request) {
  // The string to sign is four lines: the algorithm, the amz date, the scope, and the hex SHA-256
  // of the canonical request.
  std::string to_sign(kSigV4Algorithm);
  to_sign += '\n';
  to_sign += amz;
  to_sign += '\n';
  to_sign += scope;
  to_sign += '\n';
  to_sign += hex_lower(sha256(canonical_request));
  Sha256Digest key = signing_key(credentials.secret_access_key, stamp, region);
  return hex_lower(hmac_sha256(key, to_sign));
}

}  // namespace

std::string amz_date(DateTime time) { return format_utc(time, "%Y%m%dT%H%M%SZ"); }
std::string date_stamp(DateTime time) { return format_utc(time, "%Y%m%d"); }

Sha256Digest signing_key(std::string_view secret, std::string_view stamp, std::string_view region) {
  // The secret is prefixed, then HMAC-chained through date stamp, region, service and terminator;
  // each step's digest keys the next.
  std::string k0(kSecretPrefix);
  k0 += secret;
  Sha256Digest k1 = hmac_sha256(as_bytes(k0), stamp);
  Sha256Digest k2 = hmac_sha256(k1, region);
  Sha256Digest k3 = hmac_sha256(k2, kService);
  return hmac_sha256(k3, kScopeTerminator);
}

std::string canonical_uri(std::string_view path) {
  std::string out = encode_key_path(path);
  // An empty path signs as "/".
  if (out.empty()) out.push_back('/');
  return out;
}

std::string canonical_query(const std::vector<QueryPair>& pairs) {
  std::vector<std::pair<std::string, std::string>> encoded;
  encoded.reserve(pairs.size());
  for (const auto& p : pairs) {
    // A pair without a value encodes as "name=", the same as an empty value. Sorting runs after
    // encoding, by name and then by value.
    encoded.emplace_back(uri_encode(p.name), p.value ? uri_encode(*p.value) : std::string());
  }
  std::sort(encoded.begin(), encoded.end());
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (i > 0) out += '&';
    out += encoded[i].first;
    out += '=';
    out += encoded[i].second;
  }
  return out;
}

StorageResult<void> sign_request(StorageRequest& request, std::string_view region, const Credentials& credentials,
                                 std::string_view payload_hash, DateTime time) {
  auto host = url_host_header(request.url);
  // Fails before any header is touched when no host can be taken from the URL.
  if (!host) return fail(StorageError::invalid_endpoint());

  std::string amz = amz_date(time);
  std::string stamp = date_stamp(time);
  std::string scope = scope_of(stamp, region);

  // These three are set before canonicalizing so that they are signed too.
  request.set_header("Host", *host);
  request.set_header("x-amz-date", amz);
  request.set_header("x-amz-content-sha256", payload_hash);

  std::vector<std::pair<std::string, std::string>> canon;
  canon.reserve(request.headers.size());
  for (const auto& [name, value] : request.headers) {
    std::string lname = ascii_lower(name);
    std::string cvalue = canonical_header_value(value);
    // Header names that differ only in case collapse into one canonical entry, and the later value
    // wins.
    auto it = std::find_if(canon.begin(), canon.end(), [&](const auto& e) { return e.first == lname; });
    if (it != canon.end()) {
      it->second = std::move(cvalue);
    } else {
      canon.emplace_back(std::move(lname), std::move(cvalue));
    }
  }
  // Sorted by lower-cased name; the header block and the SignedHeaders list share this order.
  std::sort(canon.begin(), canon.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string header_block, signed_headers;
  for (std::size_t i = 0; i < canon.size(); ++i) {
    header_block += canon[i].first;
    header_block += ':';
    header_block += canon[i].second;
    header_block += '\n';
    if (i > 0) signed_headers += ';';
    signed_headers += canon[i].first;
  }

  std::string canonical_request = request.method;
  canonical_request += '\n';
  canonical_request += canonical_uri_of_url(request.url);
  canonical_request += '\n';
  // A query that cannot be parsed signs as empty.
  canonical_request += canonical_query(url_query_pairs(request.url).value_or(std::vector<QueryPair>{}));
  canonical_request += '\n';
  canonical_request += header_block;
  canonical_request += '\n';
  canonical_request += signed_headers;
  canonical_request += '\n';
  canonical_request += payload_hash;

  std::string signature = signature_of(credentials, stamp, region, amz, scope, canonical_request);
  std::string authorization(kSigV4Algorithm);
  authorization += " Credential=" + credentials.access_key_id + "/" + scope;
  authorization += ", SignedHeaders=" + signed_headers;
  authorization += ", Signature=" + signature;
  // Authorization is added after the signature is computed, so it is never part of what is signed.
  request.set_header("Authorization", authorization);
  return {};
}

StorageResult<std::string> presign_query(std::string_view method, std::string_view url, std::string_view region,
                                         const Credentials& credentials, std::int64_t expires_seconds, DateTime time) {
  auto host = url_host_header(url);
  if (!host) return fail(StorageError::invalid_endpoint());

  std::string amz = amz_date(time);
  std::string stamp = date_stamp(time);
  std::string scope = scope_of(stamp, region);

  // Existing query pairs are kept and signed together with the X-Amz pairs. The signature pair is
  // appended only after the canonical query is built.
  std::vector<QueryPair> pairs = url_query_pairs(url).value_or(std::vector<QueryPair>{});
  pairs.emplace_back("X-Amz-Algorithm", std::string(kSigV4Algorithm));
  pairs.emplace_back("X-Amz-Credential", credentials.access_key_id + "/" + scope);
  pairs.emplace_back("X-Amz-Date", amz);
  pairs.emplace_back("X-Amz-Expires", std::to_string(expires_seconds));
  // Only the host header is signed, and the body is marked as unsigned payload, so a presigned
  // link does not depend on any request body.
  pairs.emplace_back("X-Amz-SignedHeaders", "host");

  std::string canonical_request(method);
  canonical_request += '\n';
  canonical_request += canonical_uri_of_url(url);
  canonical_request += '\n';
  canonical_request += canonical_query(pairs);
  // This forms the header block "host:<host>" and the blank line that ends it, followed by the
  // signed-header list "host" and the payload marker.
  canonical_request += "\nhost:";
  canonical_request += *host;
  canonical_request += "\n\nhost\n";
  canonical_request += kUnsignedPayload;

  pairs.emplace_back("X-Amz-Signature", signature_of(credentials, stamp, region, amz, scope, canonical_request));
  return set_url_query_pairs(url, pairs);
}

}  // namespace ostrel
