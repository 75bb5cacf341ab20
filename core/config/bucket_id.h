#pragma once
// Deterministic bucket ids: the same account and bucket give the same id on
// every run, because stored favourites, settings and credential-store names
// refer to buckets by it.

#include <optional>
#include <string_view>

#include "core/common/uuid.h"

namespace ostrel {

// The first 16 bytes of the SHA-256 of the text, marked as a version-5,
// RFC 4122-variant UUID.
Uuid bucket_id_from_joined_text(std::string_view joined);

Uuid derive_bucket_id(std::optional<std::string_view> endpoint_host, std::string_view region,
                      std::string_view access_key_id, std::string_view bucket_name);

// derive_bucket_id over the endpoint's host (no user information, no port).
Uuid bucket_id_for_endpoint(std::string_view endpoint, std::string_view region, std::string_view access_key_id,
                            std::string_view bucket_name);

}  // namespace ostrel
