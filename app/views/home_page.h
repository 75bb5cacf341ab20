#pragma once
// The program's home page: what the brand logo links to, and what a settings
// page can link to as well. Empty while the project has no page of its own;
// an empty address opens nothing.

#include <string_view>

#include "app/views/platform.h"

namespace ostrel {

inline constexpr std::string_view kHomePageUrl{};

// Whether there is a page to link to: without one, nothing is drawn or
// pointed at as a link.
inline constexpr bool has_home_page(std::string_view url = kHomePageUrl) { return !url.empty(); }

// Hands `url` to the desktop unless it is empty; true when it did.
inline bool open_home_page(UrlOpener& urls, std::string_view url = kHomePageUrl) {
  if (url.empty()) return false;
  urls.open_url(std::string(url));
  return true;
}

}  // namespace ostrel
