#pragma once
// 16-byte identifiers: random version-4 ids and their hyphenated text form.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  static Uuid random_v4();
  // The 36-character lower-case hyphenated text (8-4-4-4-12).
  std::string to_string() const;
  // The 32 lower-case hexadecimal digits, no hyphens.
  std::string to_simple_string() const;
  bool is_nil() const;

  auto operator<=>(const Uuid&) const = default;
};

}  // namespace ostrel
