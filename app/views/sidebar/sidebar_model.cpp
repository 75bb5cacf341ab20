#include "app/views/sidebar/sidebar_model.h"

#include <QString>
#include <algorithm>

#include "app/l10n/l10n.h"
#include "core/common/object_keys.h"

namespace ostrel {

std::vector<SidebarGroup> sidebar_groups(const AppState& state) {
  // The entries of each account, built once and shared by the favourites
  // lookup and the account groups.
  std::vector<std::vector<BucketEntry>> per_account;
  per_account.reserve(state.config.profiles.size());
  for (const StorageProfile& profile : state.config.profiles)
    per_account.push_back(bucket_entries_from_profile(profile, state.config));

  std::vector<SidebarGroup> groups;
  SidebarGroup favorites{{kFavoritesGroup, t("favorites")}, {}};
  // The first entry with the id, in account order.
  const auto find_entry = [&](const Uuid& id) -> const BucketEntry* {
    for (const auto& entries : per_account) {
      auto it = std::find_if(entries.begin(), entries.end(), [&](const BucketEntry& e) { return e.id == id; });
      if (it != entries.end()) return &*it;
    }
    return nullptr;
  };
  for (const Uuid& id : state.config.favorite_bucket_ids)
    if (const BucketEntry* found = find_entry(id)) favorites.items.push_back(SidebarItem{SidebarItem::Bucket{*found}});
  if (!favorites.items.empty()) groups.push_back(std::move(favorites));

  SidebarGroup folders{{kFavoriteFoldersGroup, t("favorite_directories")}, {}};
  // Paired as AppState::favorite_directory_entries pairs them (a folder
  // whose bucket is gone is left out), over the entries built above rather
  // than a second build of every entry.
  for (const FavoriteDirectory& folder : state.config.favorite_directories)
    if (const BucketEntry* entry = find_entry(folder.bucket_id))
      folders.items.push_back(SidebarItem{SidebarItem::FavoriteFolder{folder, *entry}});
  if (!folders.items.empty()) groups.push_back(std::move(folders));

  for (std::size_t i = 0; i < per_account.size(); ++i) {
    const StorageProfile& profile = state.config.profiles[i];
    SidebarGroup group{{profile.id.to_string(), profile.name}, {}};
    group.items.reserve(per_account[i].size());
    for (BucketEntry& entry : per_account[i]) group.items.push_back(SidebarItem{SidebarItem::Bucket{std::move(entry)}});
    groups.push_back(std::move(group));
  }
  return groups;
}

std::string group_title_upper(const std::string& title) {
  // QString applies the special casings (one letter to several) as well.
  return QString::fromStdString(title).toUpper().toStdString();
}

std::string favorite_folder_id(const FavoriteDirectory& folder) {
  return folder.bucket_id.to_string() + ":" + folder.prefix;
}

std::string favorite_folder_label(const FavoriteDirectory& folder, const BucketEntry& entry) {
  return entry.display_name.value_or(entry.bucket_name) + " / " + display_name_of_key(folder.prefix);
}

LogoGeometry brand_logo_geometry(float width) {
  const float w = std::max(std::min(width - 40, std::min(0.8f * width, 250.0f)), 0.0f);
  return LogoGeometry{(width - w) / 2, w, w * 288.0f / 975.0f};
}

double logo_opacity(bool hovered, std::optional<std::chrono::steady_clock::time_point> changed_at,
                    std::chrono::steady_clock::time_point now) {
  double t = 1;
  if (changed_at) {
    const double elapsed = std::chrono::duration<double, std::milli>(now - *changed_at).count();
    t = std::clamp(elapsed / static_cast<double>(kLogoFade.count()), 0.0, 1.0);
  }
  return hovered ? 0.03 + 0.12 * t : 0.15 - 0.12 * t;
}

}  // namespace ostrel
