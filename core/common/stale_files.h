#pragma once
// Leftovers of processes that were killed while writing a file: found by
// their exact name and age, removed from one folder, nothing else touched.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

namespace ostrel {

// Whether every byte is 0-9 or a-f (the simple form of our UUIDs).
bool is_lower_hex(std::string_view text);

// Removes the regular files directly in `folder` whose name `ours` accepts
// and whose last modification is at least `min_age` ago. Never a link, a
// folder or anything a link points at; names are looked up and removed
// relative to the open folder, so no path is resolved twice. Best effort: a
// failure leaves the file.
void remove_stale_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& ours,
                        std::chrono::seconds min_age);

}  // namespace ostrel
