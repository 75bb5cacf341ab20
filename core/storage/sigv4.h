#pragma once
// AWS Signature Version 4 (HMAC-SHA-256, service "s3"): header signing and
// presigned query URLs. Pure computation; the time is passed in.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/digests.h"
#include "core/common/types.h"
#include "core/storage/storage_error.h"
#include "core/storage/url.h"

namespace ostrel {

struct StorageRequest;

inline constexpr std::string_view kSigV4Algorithm = "AWS4-HMAC-SHA256";
inline constexpr std::string_view kUnsignedPayload = "UNSIGNED-PAYLOAD";

// Sets Host, x-amz-date, x-amz-content-sha256 and Authorization on the
// request. Leaves the request unchanged when its URL has no host.
StorageResult<void> sign_request(StorageRequest& request, std::string_view region, const Credentials& credentials,
                                 std::string_view payload_hash, DateTime time);

// The URL with the signing pairs added after its own pairs.
StorageResult<std::string> presign_query(std::string_view method, std::string_view url, std::string_view region,
                                         const Credentials& credentials, std::int64_t expires_seconds, DateTime time);

Sha256Digest signing_key(std::string_view secret, std::string_view date_stamp, std::string_view region);
std::string canonical_uri(std::string_view decoded_path);
std::string canonical_query(const std::vector<QueryPair>& pairs);

// "%Y%m%dT%H%M%SZ" and "%Y%m%d" of the time's whole seconds, UTC.
std::string amz_date(DateTime time);
std::string date_stamp(DateTime time);

}  // namespace ostrel
