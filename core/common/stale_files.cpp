/*
 * Removes old leftover files from one folder. The folder is opened once, and every entry is then
 * listed, checked and unlinked relative to that same descriptor. The caller's predicate picks the
 * candidate names, and only regular files older than the cutoff go.
 */
#include "core/common/stale_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

namespace ostrel {

bool is_lower_hex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

void remove_stale_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& ours,
                        std::chrono::seconds min_age) {
  int folder_fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd < 0) return;
  DIR* listing = ::fdopendir(folder_fd);
  if (listing == nullptr) {
    ::close(folder_fd);
    return;
  }
  // A file last modified exactly at the cutoff second counts as old enough; one modified later is
  // kept.
  const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(min_age.count());
  while (const dirent* entry = ::readdir(listing)) {
    if (!ours(entry->d_name)) continue;
    struct stat info;
    // With AT_SYMLINK_NOFOLLOW a link reports itself rather than its target, so the S_ISREG test
    // below rejects it.
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(info.st_mode) || info.st_mtime > cutoff) continue;
    (void)::unlinkat(folder_fd, entry->d_name, 0);
  }
  ::closedir(listing);  // closes folder_fd too
}

}  // namespace ostrel
