/*
 * Maps each AppIcon id to the asset path of its SVG file, using the enum's numeric value as an
 * index into a fixed array of kAppIconCount paths. The array's order must follow the enum's
 * values, since nothing else ties an id to its entry.
 */
#include "assets/icon_ids.h"

#include <array>

namespace ostrel {
namespace {

// In id order.
constexpr std::array<std::string_view, kAppIconCount> kIconPaths = {
    "icons/chevron-left.svg",
    "icons/chevron-right.svg",
    "icons/chevron-down.svg",
    "icons/rotate-cw.svg",
    "icons/circle-arrow-up.svg",
    "icons/folder-badge-plus.svg",
    "icons/circle-arrow-down.svg",
    "icons/share.svg",
    "icons/trash-sf.svg",
    "icons/archive.svg",
    "icons/sidebar-right.svg",
    "icons/plus.svg",
    "icons/settings.svg",
    "icons/hard-drive.svg",
    "icons/star.svg",
    "icons/star-fill.svg",
    "icons/folder.svg",
    "icons/folder-fill.svg",
    "icons/file.svg",
    "icons/undo-2.svg",
    "icons/circle-check.svg",
    "icons/circle-x.svg",
    "icons/x.svg",
    "icons/triangle-alert-fill.svg",
    "icons/info-fill.svg",
    "icons/copy.svg",
    "icons/link.svg",
    "icons/pencil.svg",
    "icons/square-arrow-out-up-right.svg",
    "icons/download.svg",
    "icons/forward.svg",
    "icons/arrow-up-right.svg",
    "icons/search.svg",
};

}  // namespace

std::string_view app_icon_path(AppIcon icon) {
  const auto index = static_cast<std::size_t>(icon);
  // A value cast from outside the enum, such as 40, gets an empty path instead of a read past the
  // array.
  return index < kIconPaths.size() ? kIconPaths[index] : std::string_view();
}

}  // namespace ostrel
