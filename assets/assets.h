#pragma once
// The images compiled into the program: the application icon, the brand logo
// and the icons under "icons/". Plain C++ (no Qt): the table is static data.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace ostrel {

struct AssetEntry {
  std::string_view path;  // "/" between folders, e.g. "icons/star.svg"
  std::span<const std::uint8_t> bytes;
  std::array<std::uint8_t, 32> sha256;  // digest of `bytes`
  std::optional<std::int64_t> created;   // seconds since 1970; not recorded
  std::optional<std::int64_t> modified;  // seconds since 1970; not recorded
  std::optional<std::string_view> mime_type;  // not recorded
};

// The asset source. Every view it returns points into the program's own
// static data, so it stays valid for the life of the process.
class Assets {
 public:
  // The bytes of the file at `path`, or none. Backslashes count as "/";
  // otherwise the path must match exactly (case-sensitive, no leading "/").
  static std::optional<std::span<const std::uint8_t>> load(std::string_view path);

  // Every path that begins with `prefix` (compared as given, backslashes
  // included), in table order; an empty prefix lists them all.
  static std::vector<std::string_view> list(std::string_view prefix);

  // The whole table, sorted by path in byte order.
  static std::span<const AssetEntry> entries();
  // The paths alone, in the same order.
  static std::span<const std::string_view> paths();
};

}  // namespace ostrel
