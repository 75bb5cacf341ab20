#pragma once
// The user's folders the program keeps its files in, the way the desktop
// names them: on Linux the XDG base directories and the home folder.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace ostrel {

class KnownFolders {
 public:
  virtual ~KnownFolders() = default;

  // Per-user application data that follows the user (the configuration).
  virtual std::optional<std::filesystem::path> roaming_app_data() const = 0;
  // The user's home folder.
  virtual std::optional<std::filesystem::path> profile() const = 0;
  virtual std::optional<std::filesystem::path> downloads() const = 0;
  virtual std::filesystem::path temp() const = 0;
};

// Linux: roaming app data = $XDG_CONFIG_HOME or ~/.config; profile = $HOME
// (else the password database); downloads = XDG_DOWNLOAD_DIR of
// user-dirs.dirs or ~/Downloads; temp = $TMPDIR or /tmp. Relative values in
// these variables are ignored, as the XDG rules say.
class XdgKnownFolders final : public KnownFolders {
 public:
  using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
  using HomeLookup = std::function<std::optional<std::string>()>;

  // The process environment and the password database by default.
  XdgKnownFolders();
  XdgKnownFolders(EnvLookup env, HomeLookup passwd_home);

  std::optional<std::filesystem::path> roaming_app_data() const override;
  std::optional<std::filesystem::path> profile() const override;
  std::optional<std::filesystem::path> downloads() const override;
  std::filesystem::path temp() const override;

 private:
  std::optional<std::filesystem::path> absolute_env(const char* name) const;

  EnvLookup env_;
  HomeLookup passwd_home_;
};

const KnownFolders& system_known_folders();

}  // namespace ostrel
