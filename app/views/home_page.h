#pragma once
// The maker's website, opened by the settings sheet's "website" link; empty: the link opens nothing.
inline constexpr const char* kHomePageUrl = "";
