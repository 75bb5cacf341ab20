#pragma once
// Links another person can open: presigned GET URLs, plain URLs on a
// bucket's public domain, and CDN-token URLs. No request is sent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/storage_error.h"
#include "core/common/types.h"
#include "core/storage/url.h"

namespace ostrel {

// The expiry is signed as given: bounding it is the caller's task.
StorageResult<std::string> presign_get_url(const BucketEntry& bucket, std::string_view key,
                                           const Credentials& credentials, std::int64_t expires_seconds,
                                           const std::vector<QueryPair>& extra_pairs,
                                           std::optional<DateTime> signing_time = std::nullopt);

std::optional<std::string> public_object_url(const PublicDomain& domain, std::string_view key);

std::optional<std::string> cdn_token_url(const PublicDomain& domain, std::string_view key,
                                         std::string_view cdn_auth_key, std::int64_t lifetime_seconds,
                                         std::optional<DateTime> start_time = std::nullopt);

// Appends each "/"-separated piece of the key as a path segment.
std::string append_key_path(std::string_view url, std::string_view key);

std::string md5_hex(std::string_view text);

}  // namespace ostrel
