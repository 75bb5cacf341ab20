/*
 * Arithmetic for the main window's panes and fades. Each pane is its stored width, capped by the
 * room left by the browser's floor (at least 300) and the other pane, but never below the pane's
 * own minimum. inspector_shown scales the inspector's share during its slide. Times come in as
 * arguments, so every fade is a function of timestamps.
 */
#include "app/views/window_layout.h"

#include <algorithm>
#include <cmath>

namespace ostrel {

float effective_sidebar_width(float viewport_width, float sidebar_width, float inspector_width, float inspector_shown,
                              float browser_floor) {
  const float room = viewport_width - std::max(browser_floor, kMinBrowserWidth) - inspector_width * inspector_shown;
  // With viewport 1000, inspector 360 fully shown and floor 300, room is 340, so a stored 400
  // becomes 340. At viewport 700, room is 40 and the 220 minimum wins, and the panes then
  // overflow.
  return std::min(sidebar_width, std::max(room, kMinSidebarWidth));
}

float effective_inspector_width(float viewport_width, float sidebar_width, float inspector_width,
                                float browser_floor) {
  const float room = viewport_width - std::max(browser_floor, kMinBrowserWidth) - sidebar_width;
  return std::min(inspector_width, std::max(room, kMinInspectorWidth));
}

float dragged_inspector_width(float start_width, float dx) {
  return std::min(std::max(start_width - dx, kMinInspectorWidth), kMaxInspectorWidth);
}

float dragged_sidebar_width(float start_width, float dx, float viewport_width, float inspector_width,
                            float inspector_shown, float browser_floor) {
  const float room = viewport_width - std::max(browser_floor, kMinBrowserWidth) - inspector_width * inspector_shown;
  const float limit = std::min(std::max(room, kMinSidebarWidth), kInitialSidebarWidth);
  return std::min(std::max(start_width + dx, kMinSidebarWidth), limit);
}

InspectorStep step_inspector(const InspectorAnimation& animation, std::chrono::steady_clock::time_point now) {
  float elapsed = 0;
  if (now > animation.start) elapsed = std::chrono::duration<float>(now - animation.start).count();
  // Times 4, so the slide takes 0.25 s, and t stops at 1. Easing is 1 - (1-t)^3: t 0.5 gives
  // 0.875.
  const float t = std::min(elapsed * 4.0f, 1.0f);
  const float eased = 1.0f - std::pow(1.0f - t, 3.0f);
  return {animation.from + (animation.to - animation.from) * eased, t >= 1.0f};
}

float toast_opacity(std::chrono::steady_clock::time_point shown_at,
                    std::optional<std::chrono::steady_clock::time_point> fading_since,
                    std::chrono::steady_clock::time_point now) {
  const auto since = fading_since.value_or(shown_at);
  const float delta = now <= since ? 0.0f
                                   : std::min(std::chrono::duration<float>(now - since) /
                                                  std::chrono::duration<float>(kToastFade),
                                              1.0f);
  // A fade in climbs from 0 to 1 starting at shown_at. Once fading_since is set, opacity falls
  // from 1 over the same 180 ms.
  return fading_since ? 1.0f - delta : delta;
}

float flash_opacity(double seconds_shown) {
  const double t = std::clamp(seconds_shown, 0.0, 2.2);
  if (t < 0.18) return static_cast<float>(t / 0.18);
  if (t > 2.0) return static_cast<float>(std::max((2.2 - t) / 0.2, 0.0));
  return 1.0f;
}

float flash_bubble_width(const std::string& utf8_text) {
  std::size_t characters = 0;
  for (unsigned char c : utf8_text)
    if ((c & 0xC0) != 0x80) ++characters;
  return std::min(static_cast<float>(characters) * 11.0f, 300.0f) + 20.0f;
}

float flash_bubble_left(float sidebar_width, float bubble_width) {
  return std::max(sidebar_width + 24.0f - bubble_width / 2.0f, 4.0f);
}

}  // namespace ostrel
