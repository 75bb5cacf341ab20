/*
 * Makes random version-4 identifiers and renders their 16 bytes as lower-case hexadecimal text.
 */
#include "core/common/uuid.h"

#include <algorithm>

#include "core/common/digests.h"

namespace ostrel {

Uuid Uuid::random_v4() {
  Uuid u;
  random_bytes(std::span<std::uint8_t>(u.bytes));
  // Sets the version nibble to 4 and the variant bits to binary 10, as RFC 4122 defines.
  u.bytes[6] = (u.bytes[6] & 0x0F) | 0x40;
  u.bytes[8] = (u.bytes[8] & 0x3F) | 0x80;
  return u;
}

std::string Uuid::to_simple_string() const { return hex_lower(bytes); }

std::string Uuid::to_string() const {
  std::string hex = to_simple_string();
  // Splits the 32 digits at 8, 12, 16 and 20 to get the 8-4-4-4-12 form.
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) + '-' + hex.substr(16, 4) + '-' +
         hex.substr(20);
}

bool Uuid::is_nil() const {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

}  // namespace ostrel
