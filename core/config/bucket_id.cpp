/*
 * Derives a bucket's id by joining the endpoint host, region, access key id and bucket name with
 * "|". The joined text is hashed with SHA-256, and the digest's first 16 bytes are marked as a
 * UUID. The same inputs therefore always give the same id.
 */
#include "core/config/bucket_id.h"

#include <algorithm>
#include <string>

#include "core/common/digests.h"
#include "core/common/text.h"
#include "core/storage/url.h"

namespace ostrel {

Uuid bucket_id_from_joined_text(std::string_view joined) {
  Sha256Digest digest = sha256(joined);
  Uuid id;
  std::copy_n(digest.begin(), id.bytes.size(), id.bytes.begin());
  // Byte 6 gets version nibble 5 and byte 8 gets the variant bits binary 10, the same layout
  // Uuid::random_v4 uses with version 4.
  id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x50);
  id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
  return id;
}

Uuid derive_bucket_id(std::optional<std::string_view> endpoint_host, std::string_view region,
                      std::string_view access_key_id, std::string_view bucket_name) {
  // Only the host is lower-cased, and the other parts hash exactly as given. A missing host hashes
  // as empty text, so the joined text then starts with "|".
  std::string text = unicode_lower(endpoint_host.value_or(""));
  text += '|';
  text += region;
  text += '|';
  text += access_key_id;
  text += '|';
  text += bucket_name;
  return bucket_id_from_joined_text(text);
}

Uuid bucket_id_for_endpoint(std::string_view endpoint, std::string_view region, std::string_view access_key_id,
                            std::string_view bucket_name) {
  return derive_bucket_id(url_host(endpoint), region, access_key_id, bucket_name);
}

}  // namespace ostrel
