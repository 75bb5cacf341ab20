/*
 * Checks the compiled-in asset table against a fixed list of 35 paths: their order, SHA-256
 * digests, PNG header sizes, lookup by path, prefix listing and the AppIcon-to-file mapping.
 * Assets::load is compared with the table by data pointer, so a found asset must be a view into
 * the table's own bytes. Lookup accepts a backslash for the slash, but listing does not, and both
 * are otherwise exact to the byte.
 */
#include "assets/assets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assets/icon_ids.h"
#include "core/common/digests.h"

namespace ostrel {
namespace {

using Paths = std::vector<std::string_view>;

// Every embedded path, in byte order ('-' < '.' < letters).
const Paths kAllPaths = {
    "app-icon-1024.png",
    "icons/archive.svg",
    "icons/arrow-up-right.svg",
    "icons/chevron-down.svg",
    "icons/chevron-left.svg",
    "icons/chevron-right.svg",
    "icons/circle-arrow-down.svg",
    "icons/circle-arrow-up.svg",
    "icons/circle-check.svg",
    "icons/circle-x.svg",
    "icons/copy.svg",
    "icons/download.svg",
    "icons/file.svg",
    "icons/folder-badge-plus.svg",
    "icons/folder-fill.svg",
    "icons/folder.svg",
    "icons/forward.svg",
    "icons/hard-drive.svg",
    "icons/info-fill.svg",
    "icons/link.svg",
    "icons/pencil.svg",
    "icons/plus.svg",
    "icons/rotate-cw.svg",
    "icons/search.svg",
    "icons/settings.svg",
    "icons/share.svg",
    "icons/sidebar-right.svg",
    "icons/square-arrow-out-up-right.svg",
    "icons/star-fill.svg",
    "icons/star.svg",
    "icons/trash-sf.svg",
    "icons/triangle-alert-fill.svg",
    "icons/undo-2.svg",
    "icons/x.svg",
    "quelfin-logo.png",
};

// Drops the first and last entries, the two PNGs, leaving the 33 icons/ paths; this relies on
// kAllPaths staying sorted with both PNGs outside icons/.
Paths icon_paths() { return Paths(kAllPaths.begin() + 1, kAllPaths.end() - 1); }

// Scans the table linearly and returns a pointer into it, or nullptr, so tests can compare data
// addresses.
const AssetEntry* entry_named(std::string_view path) {
  for (const AssetEntry& e : Assets::entries()) {
    if (e.path == path) return &e;
  }
  return nullptr;
}

TEST(AssetTable, HoldsTheImagesAndIconsSortedByPath) {
  Paths from_entries;
  for (const AssetEntry& e : Assets::entries()) from_entries.push_back(e.path);
  // Comparing against kAllPaths pins both order and count: any added, removed or reordered asset
  // fails here until the list is updated.
  EXPECT_EQ(from_entries, kAllPaths);
  EXPECT_EQ(Paths(Assets::paths().begin(), Assets::paths().end()), kAllPaths);
}

TEST(AssetTable, EachDigestIsTheSha256OfItsBytes) {
  for (const AssetEntry& e : Assets::entries()) {
    EXPECT_FALSE(e.bytes.empty()) << e.path;
    // sha256 from digests.h hashes the same bytes the table embeds; no entry is expected to carry
    // a MIME type.
    EXPECT_EQ(e.sha256, sha256(e.bytes)) << e.path;
    EXPECT_FALSE(e.mime_type.has_value()) << e.path;
  }
}

// Width and height from a PNG's header chunk (big-endian, after the 8-byte
// signature and the chunk's length and type).
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // 24 bytes is the least that holds the signature, the chunk length and type, and both 4-byte
  // dimensions at offsets 16 and 20.
  if (b.size() < 24 || !std::equal(std::begin(kSignature), std::end(kSignature), b.begin())) return std::nullopt;
  if (std::string_view(reinterpret_cast<const char*>(b.data() + 12), 4) != "IHDR") return std::nullopt;
  auto be32 = [&](std::size_t at) {
    // Example: bytes 00 00 04 00 at offset 16 give 1024.
    return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
  };
  return std::pair{be32(16), be32(20)};
}

TEST(AssetTable, PngImagesHaveTheirSizes) {
  struct Case {
    std::string_view path;
    std::uint32_t width, height;
  };
  // Each PNG is read through Assets::load, so this also checks that both image paths resolve.
  for (const Case& c : {Case{"app-icon-1024.png", 1024, 1024}, Case{"quelfin-logo.png", 975, 288}}) {
    const auto bytes = Assets::load(c.path);
    ASSERT_TRUE(bytes) << c.path;
    const auto size = png_size(*bytes);
    ASSERT_TRUE(size) << c.path << " is not a PNG";
    EXPECT_EQ(size->first, c.width) << c.path;
    EXPECT_EQ(size->second, c.height) << c.path;
  }
}

// The refused cases show that lookup is exact apart from the separator: case, leading or doubled
// separators, "./", trailing characters and an embedded NUL (the 15-byte string) all miss.
TEST(AssetsLoad, FindsExactPathsAndBackslashedOnesOnly) {
  struct Case {
    std::string query;
    std::optional<std::string_view> found;  // the table entry it must return
  };
  const std::vector<Case> cases = {
      {"icons/star.svg", "icons/star.svg"},
      {"icons\\star.svg", "icons/star.svg"},
      {"icons\\folder-badge-plus.svg", "icons/folder-badge-plus.svg"},
      // The first and last entries, where a binary search goes wrong first.
      {"app-icon-1024.png", "app-icon-1024.png"},
      {"quelfin-logo.png", "quelfin-logo.png"},
      {"icons/x.svg", "icons/x.svg"},
      {"Icons/star.svg", std::nullopt},
      {"/icons/star.svg", std::nullopt},
      {"\\icons\\star.svg", std::nullopt},
      {"icons/Star.svg", std::nullopt},
      {"./icons/star.svg", std::nullopt},
      {"icons//star.svg", std::nullopt},
      {"icons\\\\star.svg", std::nullopt},
      {"icons/star.svg/", std::nullopt},
      {"icons/star.svg ", std::nullopt},
      {"icons/star", std::nullopt},
      {"icons/", std::nullopt},
      {"icons", std::nullopt},
      {"", std::nullopt},
      {"a", std::nullopt},
      {"zzz", std::nullopt},
      {std::string("icons/star.svg\0", 15), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto bytes = Assets::load(c.query);
    if (!c.found) {
      EXPECT_FALSE(bytes) << c.query;
      continue;
    }
    // The expected entry is looked up by its slash form, which a backslashed query must resolve
    // to.
    const AssetEntry* entry = entry_named(*c.found);
    ASSERT_NE(entry, nullptr) << *c.found;
    ASSERT_TRUE(bytes) << c.query;
    // A view of the compiled-in bytes, not a copy.
    EXPECT_EQ(bytes->data(), entry->bytes.data()) << c.query;
    EXPECT_EQ(bytes->size(), entry->bytes.size()) << c.query;
  }
}

TEST(AssetsList, KeepsThePathsThePrefixBeginsInTableOrder) {
  struct Case {
    std::string_view prefix;
    Paths expected;
  };
  // "icons" matches the same entries as "icons/" because the prefix is compared as text, not by
  // segment; "icons\\" matches nothing, since listing does not translate backslashes as load does.
  const std::vector<Case> cases = {
      {"", kAllPaths},
      {"icons/", icon_paths()},
      {"icons", icon_paths()},
      {"icons\\", {}},
      {"Icons/", {}},
      {"/", {}},
      {"icons/star", {"icons/star-fill.svg", "icons/star.svg"}},
      {"icons/folder", {"icons/folder-badge-plus.svg", "icons/folder-fill.svg", "icons/folder.svg"}},
      {"quelfin-logo.png", {"quelfin-logo.png"}},
      {"quelfin-logo.png.", {}},
      {"a", {"app-icon-1024.png"}},
  };
  // The prefix is quoted in the failure text so that the empty prefix is still visible.
  for (const Case& c : cases) EXPECT_EQ(Assets::list(c.prefix), c.expected) << '"' << c.prefix << '"';
}

TEST(AppIconIds, NameTheirFilesInIdOrder) {
  const std::vector<std::pair<AppIcon, std::string_view>> ids = {
      {AppIcon::ChevronLeft, "icons/chevron-left.svg"},
      {AppIcon::ChevronRight, "icons/chevron-right.svg"},
      {AppIcon::ChevronDown, "icons/chevron-down.svg"},
      {AppIcon::RotateCw, "icons/rotate-cw.svg"},
      {AppIcon::CircleArrowUp, "icons/circle-arrow-up.svg"},
      {AppIcon::FolderBadgePlus, "icons/folder-badge-plus.svg"},
      {AppIcon::CircleArrowDown, "icons/circle-arrow-down.svg"},
      {AppIcon::Share, "icons/share.svg"},
      {AppIcon::TrashSf, "icons/trash-sf.svg"},
      {AppIcon::Archive, "icons/archive.svg"},
      {AppIcon::SidebarRight, "icons/sidebar-right.svg"},
      {AppIcon::Plus, "icons/plus.svg"},
      {AppIcon::Settings, "icons/settings.svg"},
      {AppIcon::HardDrive, "icons/hard-drive.svg"},
      {AppIcon::Star, "icons/star.svg"},
      {AppIcon::StarFill, "icons/star-fill.svg"},
      {AppIcon::Folder, "icons/folder.svg"},
      {AppIcon::FolderFill, "icons/folder-fill.svg"},
      {AppIcon::File, "icons/file.svg"},
      {AppIcon::Undo2, "icons/undo-2.svg"},
      {AppIcon::CircleCheck, "icons/circle-check.svg"},
      {AppIcon::CircleX, "icons/circle-x.svg"},
      {AppIcon::X, "icons/x.svg"},
      {AppIcon::TriangleAlertFill, "icons/triangle-alert-fill.svg"},
      {AppIcon::InfoFill, "icons/info-fill.svg"},
      {AppIcon::Copy, "icons/copy.svg"},
      {AppIcon::Link, "icons/link.svg"},
      {AppIcon::Pencil, "icons/pencil.svg"},
      {AppIcon::SquareArrowOutUpRight, "icons/square-arrow-out-up-right.svg"},
      {AppIcon::Download, "icons/download.svg"},
      {AppIcon::Forward, "icons/forward.svg"},
      {AppIcon::ArrowUpRight, "icons/arrow-up-right.svg"},
      {AppIcon::Search, "icons/search.svg"},
  };
  // The table must name every one of the kAppIconCount ids, and its rows follow the enum: row i is
  // the icon whose value is i.
  ASSERT_EQ(ids.size(), kAppIconCount);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const auto [icon, path] = ids[i];
    EXPECT_EQ(static_cast<std::size_t>(icon), i) << path;
    EXPECT_EQ(app_icon_path(icon), path) << i;
    // Each mapped path must also be present in the asset table.
    EXPECT_TRUE(Assets::load(path)) << path;
  }
  // Values at or beyond kAppIconCount map to the empty string rather than to a path.
  EXPECT_EQ(app_icon_path(static_cast<AppIcon>(kAppIconCount)), "");
  EXPECT_EQ(app_icon_path(static_cast<AppIcon>(255)), "");
}

}  // namespace
}  // namespace ostrel
