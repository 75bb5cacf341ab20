/*
 * Finds the user's folders from two lookups passed in: one for environment variables and one for
 * the home folder in the password database. The default constructor binds them to the process
 * environment and getpwuid_r. profile prefers an absolute $HOME and falls back to the password
 * database. roaming_app_data and downloads both build on profile, and downloads also reads
 * user-dirs.dirs under the configuration folder. system_known_folders builds a single instance
 * with the default lookups on its first call and returns it from then on.
 */
#include "core/config/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace ostrel {

namespace {

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> home_from_passwd() {
  // sysconf returns -1 when there is no fixed limit; a 16384-byte buffer is used then.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // Any failure, a missing entry or a home folder that is not absolute yields no result.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::string(found->pw_dir);
}

// The value of XDG_DOWNLOAD_DIR in a user-dirs.dirs file: a quoted
// "$HOME/..." or absolute path.
std::optional<std::filesystem::path> download_dir_from(const std::filesystem::path& file,
                                                       const std::filesystem::path& home) {
  // If the file cannot be opened, the first getline fails and the result is nullopt.
  std::ifstream in(file);
  std::string line;
  const std::string key = "XDG_DOWNLOAD_DIR=\"";
  while (std::getline(in, line)) {
    // Only lines that start exactly with the key and end with a quote count; there is no trimming
    // of white space.
    if (line.rfind(key, 0) != 0 || line.size() < key.size() + 1 || line.back() != '"') continue;
    // For XDG_DOWNLOAD_DIR="$HOME/Downloads" the value is "$HOME/Downloads", and the code below
    // turns it into home/"Downloads".
    std::string value = line.substr(key.size(), line.size() - key.size() - 1);
    if (value.rfind("$HOME", 0) == 0) {
      std::string rest = value.substr(5);
      // Rejects values such as "$HOMEX", where $HOME is not followed by a slash.
      if (!rest.empty() && rest[0] != '/') continue;
      // The leading slash is dropped before appending; appending an absolute path would replace
      // home instead of extending it.
      return rest.empty() ? home : home / rest.substr(1);
    }
    if (!value.empty() && value[0] == '/') return std::filesystem::path(value);
  }
  return std::nullopt;
}

}  // namespace

XdgKnownFolders::XdgKnownFolders() : XdgKnownFolders(process_env, home_from_passwd) {}

XdgKnownFolders::XdgKnownFolders(EnvLookup env, HomeLookup passwd_home)
    : env_(std::move(env)), passwd_home_(std::move(passwd_home)) {}

// Unset, empty and relative values are all treated as absent.
std::optional<std::filesystem::path> XdgKnownFolders::absolute_env(const char* name) const {
  std::optional<std::string> value = env_(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::optional<std::filesystem::path> XdgKnownFolders::profile() const {
  if (auto home = absolute_env("HOME")) return home;
  if (auto home = passwd_home_()) return std::filesystem::path(*home);
  return std::nullopt;
}

std::optional<std::filesystem::path> XdgKnownFolders::roaming_app_data() const {
  if (auto config = absolute_env("XDG_CONFIG_HOME")) return config;
  if (auto home = profile()) return *home / ".config";
  return std::nullopt;
}

// Without a home folder there is no result, even when user-dirs.dirs would give an absolute path.
std::optional<std::filesystem::path> XdgKnownFolders::downloads() const {
  std::optional<std::filesystem::path> home = profile();
  if (!home) return std::nullopt;
  if (auto config = roaming_app_data()) {
    if (auto dir = download_dir_from(*config / "user-dirs.dirs", *home)) return dir;
  }
  return *home / "Downloads";
}

std::filesystem::path XdgKnownFolders::temp() const {
  return absolute_env("TMPDIR").value_or(std::filesystem::path("/tmp"));
}

const KnownFolders& system_known_folders() {
  static const XdgKnownFolders folders;
  return folders;
}

}  // namespace ostrel
