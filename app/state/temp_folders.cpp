/*
 * Builds the per-user and per-bucket temporary folder paths and makes them usable:
 * prepare_temp_bucket_dir checks a subfolder name, then ensure_private_dir walks from the user
 * root down to the target. At each level, ensure_level creates the folder 0700 when it is missing
 * and verifies it through an open descriptor. Nothing is kept between calls; each check reads the
 * file system afresh.
 */
#include "app/state/temp_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace ostrel {

namespace {

StorageError refused(const std::filesystem::path& level, std::string_view why) {
  return StorageError::io("temporary folder " + level.string() + " " + std::string(why));
}

// One level: made 0700 when missing, then opened without following a link
// and checked on the open folder itself, so what is checked is what is used.
StorageResult<void> ensure_level(const std::filesystem::path& level) {
  if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(StorageError::io(std::error_code(errno, std::generic_category())));
  // O_NOFOLLOW only guards the last component; the levels above it were checked by earlier
  // ensure_level calls in the same walk.
  int fd = ::open(level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ELOOP || errno == ENOTDIR) return fail(refused(level, "is a link or not a folder"));
    return fail(StorageError::io(std::error_code(errno, std::generic_category())));
  }
  struct stat st {};
  StorageResult<void> result;
  if (::fstat(fd, &st) != 0) {
    result = fail(StorageError::io(std::error_code(errno, std::generic_category())));
  } else if (!S_ISDIR(st.st_mode)) {
    result = fail(refused(level, "is not a folder"));
  } else if (st.st_uid != ::geteuid()) {
    result = fail(refused(level, "belongs to another user"));
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    // Ours but open to others (made by an older run or by hand): closed
    // again, or refused when that fails.
    result = fail(refused(level, "is open to other users"));
  }
  ::close(fd);
  return result;
}

}  // namespace

std::filesystem::path user_temp_root(const std::filesystem::path& system_temp) {
  return system_temp / ("OstrelManager-" + std::to_string(::geteuid()));
}

std::filesystem::path temp_bucket_dir(const std::filesystem::path& system_temp, const Uuid& bucket_id) {
  return user_temp_root(system_temp) / bucket_id.to_string();
}

StorageResult<std::filesystem::path> ensure_private_dir(const std::filesystem::path& base,
                                                        const std::filesystem::path& dir) {
  // For base /tmp/OstrelManager-1000 and dir base/abc/_preview this gives abc/_preview, so base,
  // base/abc and base/abc/_preview are each checked; a dir equal to base gives ".", which checks
  // only base.
  const std::filesystem::path relative = dir.lexically_relative(base);
  if (relative.empty()) return fail(StorageError::io("folder " + dir.string() + " is not below " + base.string()));
  auto checked = ensure_level(base);
  if (!checked) return checked.failure();
  std::filesystem::path level = base;
  for (const auto& part : relative) {
    if (part == ".") continue;
    // A dir outside base comes back as ../x rather than empty, so this refusal is what stops it.
    if (part == ".." || part.empty())
      return fail(StorageError::io("folder " + dir.string() + " is not below " + base.string()));
    level /= part;
    checked = ensure_level(level);
    if (!checked) return checked.failure();
  }
  return level;
}

StorageResult<std::filesystem::path> prepare_temp_bucket_dir(const std::filesystem::path& system_temp,
                                                             const Uuid& bucket_id, std::string_view subfolder) {
  std::filesystem::path dir = temp_bucket_dir(system_temp, bucket_id);
  if (!subfolder.empty()) {
    // has_parent_path catches "a/b" and "/x"; "." and ".." have no parent path and need their own
    // test.
    const std::filesystem::path sub(subfolder);
    // One plain name: anything else could leave the bucket's folder.
    if (sub.has_parent_path() || sub == "." || sub == "..")
      return fail(StorageError::io("invalid temporary subfolder name"));
    dir /= sub;
  }
  // The base is the user root, so the shared system folder above it is used but never checked or
  // created.
  return ensure_private_dir(user_temp_root(system_temp), dir);
}

}  // namespace ostrel
