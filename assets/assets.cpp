#include "assets/assets.h"

#include <algorithm>
#include <string>

namespace ostrel {
namespace assets_detail {
// Defined in the source generated from the files under assets/.
extern const AssetEntry kAssetTable[];
extern const std::size_t kAssetCount;
extern const std::string_view kAssetPaths[];
}  // namespace assets_detail

std::span<const AssetEntry> Assets::entries() {
  return {assets_detail::kAssetTable, assets_detail::kAssetCount};
}

std::span<const std::string_view> Assets::paths() {
  return {assets_detail::kAssetPaths, assets_detail::kAssetCount};
}

std::optional<std::span<const std::uint8_t>> Assets::load(std::string_view path) {
  // Windows-style paths name the same files.
  std::string wanted(path);
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  // std::string_view compares through char_traits<char>, which orders bytes
  // as unsigned char: the same byte order the table is sorted in.
  const auto table = entries();
  const auto it = std::lower_bound(table.begin(), table.end(), std::string_view(wanted),
                                   [](const AssetEntry& e, std::string_view p) { return e.path < p; });
  if (it == table.end() || it->path != wanted) return std::nullopt;
  return it->bytes;
}

std::vector<std::string_view> Assets::list(std::string_view prefix) {
  std::vector<std::string_view> out;
  for (std::string_view p : paths()) {
    if (p.starts_with(prefix)) out.push_back(p);
  }
  return out;
}

}  // namespace ostrel
