#pragma once
// The icons by id, and the embedded file each one is drawn from.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ostrel {

enum class AppIcon : std::uint8_t {
  ChevronLeft = 0,
  ChevronRight = 1,
  ChevronDown = 2,
  RotateCw = 3,
  CircleArrowUp = 4,
  FolderBadgePlus = 5,
  CircleArrowDown = 6,
  Share = 7,
  TrashSf = 8,
  Archive = 9,
  SidebarRight = 10,
  Plus = 11,
  Settings = 12,
  HardDrive = 13,
  Star = 14,
  StarFill = 15,
  Folder = 16,
  FolderFill = 17,
  File = 18,
  Undo2 = 19,
  CircleCheck = 20,
  CircleX = 21,
  X = 22,
  TriangleAlertFill = 23,
  InfoFill = 24,
  Copy = 25,
  Link = 26,
  Pencil = 27,
  SquareArrowOutUpRight = 28,
  Download = 29,
  Forward = 30,
  ArrowUpRight = 31,
  Search = 32,
};

inline constexpr std::size_t kAppIconCount = 33;

// The asset path of the icon's SVG file, e.g. "icons/star.svg".
std::string_view app_icon_path(AppIcon icon);

}  // namespace ostrel
