#pragma once
// The arithmetic of the main window: pane widths, divider drags, the
// inspector's slide, toast and flash fades and the flash bubble's place.
// Plain functions, so every rule is checked without a window.

#include <chrono>
#include <optional>
#include <string>

namespace ostrel {

enum class ResizePanel : unsigned char { Sidebar = 0, Inspector = 1 };

inline constexpr float kInitialSidebarWidth = 300;
inline constexpr float kInitialInspectorWidth = 360;
inline constexpr float kMinSidebarWidth = 220;
inline constexpr float kMinBrowserWidth = 300;
inline constexpr float kMinInspectorWidth = 280;
inline constexpr float kMaxInspectorWidth = 440;
inline constexpr float kToolbarHeight = 52;

// The sidebar gives way so the browser keeps `browser_floor` (its columns
// whole, at least 300), but never below 220.
float effective_sidebar_width(float viewport_width, float sidebar_width, float inspector_width, float inspector_shown,
                              float browser_floor);
// Then the inspector gives way, never below 280: its full width, before the
// slide's share is taken.
float effective_inspector_width(float viewport_width, float sidebar_width, float inspector_width,
                                float browser_floor);
// The stored width after dragging a divider `dx` pixels from where it was
// `start_width` wide.
float dragged_inspector_width(float start_width, float dx);
float dragged_sidebar_width(float start_width, float dx, float viewport_width, float inspector_width,
                            float inspector_shown, float browser_floor);

// The running slide of the inspector pane: 250 ms, ease-out cubic.
struct InspectorAnimation {
  std::chrono::steady_clock::time_point start;
  float from = 0;
  float to = 0;
};
// The share shown `now`, and whether the slide is over.
struct InspectorStep {
  float shown = 0;
  bool finished = false;
};
InspectorStep step_inspector(const InspectorAnimation& animation, std::chrono::steady_clock::time_point now);

// 180 ms fades of a toast: in from when it was shown, out from when its fade began.
inline constexpr std::chrono::milliseconds kToastFade{180};
inline constexpr std::chrono::milliseconds kToastLifetime{2000};
inline constexpr std::chrono::milliseconds kToastRemoveDelay{200};
inline constexpr std::size_t kMaxToasts = 4;
float toast_opacity(std::chrono::steady_clock::time_point shown_at,
                    std::optional<std::chrono::steady_clock::time_point> fading_since,
                    std::chrono::steady_clock::time_point now);

// The flash bubble: in over 0.18 s, steady to 2.0 s, out until 2.2 s.
inline constexpr std::chrono::milliseconds kFlashLifetime{2200};
inline constexpr std::chrono::milliseconds kFlashExpireDelay{2300};
float flash_opacity(double seconds_shown);
// The estimated width: 11 px a character, at most 300, plus 20 of padding.
float flash_bubble_width(const std::string& utf8_text);
// Centred over the footer's status dot, never nearer than 4 px to the left edge.
float flash_bubble_left(float sidebar_width, float bubble_width);

}  // namespace ostrel
