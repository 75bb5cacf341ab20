#pragma once
// The main window's saved rectangle, "window.json" beside the configuration
// file: a compact JSON array [x,y,width,height] of 32-bit floats. Read once
// at start, written on every change of the windowed rectangle. Failures are
// silent: the window then opens centred at its default size.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/known_folders.h"

namespace ostrel {

struct WindowBounds {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;
  bool operator==(const WindowBounds&) const = default;
};

inline constexpr float kDefaultWindowWidth = 1240;
inline constexpr float kDefaultWindowHeight = 800;
inline constexpr int kMinimumWindowWidth = 1000;
inline constexpr int kMinimumWindowHeight = 640;

// "OstrelManager/window.json" in the roaming app-data folder; none when the
// folder cannot be resolved.
std::optional<std::filesystem::path> window_state_path(const KnownFolders& folders = system_known_folders());

// Strict: optional whitespace, "[", four numbers, "]", optional whitespace.
std::optional<WindowBounds> parse_window_bounds(std::string_view text);
// Bounds too small to be a usable window (width below 400, height below 300)
// are refused as well.
std::optional<WindowBounds> usable_window_bounds(std::string_view text);
// "[120.0,80.5,1240.0,800.0]": each value in its shortest round-trip form,
// ".0" on integral values, null for a non-finite one.
std::string format_window_bounds(const WindowBounds& bounds);

// Reads and checks the file; none when it is missing, unreadable or unusable.
std::optional<WindowBounds> read_window_bounds(const std::optional<std::filesystem::path>& path);
// Creates the folder and replaces the file; errors are ignored.
void write_window_bounds(const std::optional<std::filesystem::path>& path, const WindowBounds& bounds);

// Where the window opens: the saved rectangle when it overlaps one of the
// screens; a saved rectangle that lies off every screen keeps its size and is
// centred on the primary screen; without one, the default size centred there.
// `screens` are the available rectangles, the primary first.
WindowBounds initial_window_bounds(const std::optional<WindowBounds>& saved, const std::vector<WindowBounds>& screens);

}  // namespace ostrel
