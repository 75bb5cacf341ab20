#pragma once
// What the sidebar lists, built from AppState on every render: the favourite
// buckets, the favourite folders and one group per account, plus the pure
// geometry and timing of the brand logo. No Qt widgets here.

#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/state/app_state.h"

namespace ostrel {

struct SidebarItem {
  struct Group {
    std::string key;
    std::string title;
  };
  struct Bucket {
    BucketEntry entry;
  };
  struct FavoriteFolder {
    FavoriteDirectory folder;
    BucketEntry entry;
  };
  std::variant<Group, Bucket, FavoriteFolder> value;
};

struct SidebarGroup {
  SidebarItem::Group header;
  // Bucket or FavoriteFolder items, in the order shown.
  std::vector<SidebarItem> items;
};

// The group keys of the two fixed groups; account groups use the account id.
inline constexpr const char* kFavoritesGroup = "__fav";
inline constexpr const char* kFavoriteFoldersGroup = "__favdir";

// "__fav" (when it has an item), "__favdir" (when it has an item), then one
// group per account in account order, also when the account has no buckets.
std::vector<SidebarGroup> sidebar_groups(const AppState& state);

// The title as a group header shows it: upper case with the full Unicode
// mapping ("ß" becomes "SS"); scripts without case stay as they are.
std::string group_title_upper(const std::string& title);

// "<bucket id text>:<prefix>", as the "unfavorite_dir" command finds it.
std::string favorite_folder_id(const FavoriteDirectory& folder);
// "<bucket display name> / <folder name>".
std::string favorite_folder_label(const FavoriteDirectory& folder, const BucketEntry& entry);

// The brand logo within a pane `width` px wide: centred, its bottom edge
// kBrandLogoBottomInset px above the pane's.
struct LogoGeometry {
  float left = 0;
  float width = 0;
  float height = 0;
};
inline constexpr float kBrandLogoBottomInset = 72;
LogoGeometry brand_logo_geometry(float width);

// The logo rests at 0.03 and fades to 0.15 over kLogoFade while hovered, and
// back when the pointer leaves; each change starts its fade from the start.
// Without any change yet it rests at 0.03.
inline constexpr std::chrono::milliseconds kLogoFade{500};
double logo_opacity(bool hovered, std::optional<std::chrono::steady_clock::time_point> changed_at,
                    std::chrono::steady_clock::time_point now);

}  // namespace ostrel
