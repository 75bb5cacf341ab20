/*
 * Tests XdgKnownFolders with an injected environment lookup and an injected passwd home, so the
 * real environment is never read. folders_for builds an instance from a map and an optional home.
 * The cases cover the choice of config and home folders, the temporary folder, and the Downloads
 * folder. Downloads is read from a user-dirs.dirs file that the test writes into a private config
 * folder.
 */
#include "core/config/known_folders.h"

#include <gtest/gtest.h>

#include <map>

#include "tests/unit/config/config_test_support.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

// Both lambdas capture by value, so the returned folders object does not depend on the caller's
// map staying alive.
XdgKnownFolders folders_for(Env env, std::optional<std::string> passwd_home = std::nullopt) {
  return XdgKnownFolders(
      [env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
      },
      [passwd_home] { return passwd_home; });
}

TEST(XdgKnownFolders, FollowTheXdgRules) {
  struct Case {
    const char* what;
    Env env;
    std::optional<std::string> passwd_home;
    std::optional<fs::path> roaming;
    std::optional<fs::path> profile;
  };
  // As the cases show, XDG_CONFIG_HOME counts only when it is absolute, otherwise HOME/.config is
  // used. HOME counts only when it is absolute and not empty, otherwise the passwd home is used.
  // An absolute config home still applies when there is no home at all.
  const Case cases[] = {
      {"both set", {{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/home/u"}}, "/home/p", "/x/cfg", "/home/u"},
      {"no config home", {{"HOME", "/home/u"}}, std::nullopt, "/home/u/.config", "/home/u"},
      {"empty config home", {{"XDG_CONFIG_HOME", ""}, {"HOME", "/home/u"}}, std::nullopt, "/home/u/.config", "/home/u"},
      {"relative config home", {{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/home/u"}}, std::nullopt, "/home/u/.config",
       "/home/u"},
      {"no HOME", {}, "/home/p", "/home/p/.config", "/home/p"},
      {"relative HOME", {{"HOME", "home"}}, "/home/p", "/home/p/.config", "/home/p"},
      {"nothing at all", {{"HOME", ""}}, std::nullopt, std::nullopt, std::nullopt},
      {"config home without a home", {{"XDG_CONFIG_HOME", "/x/cfg"}}, std::nullopt, "/x/cfg", std::nullopt},
  };
  for (const Case& c : cases) {
    XdgKnownFolders folders = folders_for(c.env, c.passwd_home);
    EXPECT_EQ(folders.roaming_app_data(), c.roaming) << c.what;
    EXPECT_EQ(folders.profile(), c.profile) << c.what;
  }
}

TEST(XdgKnownFolders, Temp) {
  // TMPDIR is used only when it is absolute. An unset or relative value gives /tmp.
  EXPECT_EQ(folders_for({}).temp(), fs::path("/tmp"));
  EXPECT_EQ(folders_for({{"TMPDIR", "/var/tmp/me"}}).temp(), fs::path("/var/tmp/me"));
  EXPECT_EQ(folders_for({{"TMPDIR", "rel"}}).temp(), fs::path("/tmp"));
}

class DownloadsTest : public testing::TempFolderTest {};

TEST_F(DownloadsTest, ComesFromUserDirsOrTheHomeFolder) {
  // Putting the config folder under the test's temporary root keeps each user-dirs.dirs file
  // private.
  const fs::path config = root() / "config";
  const Env env{{"XDG_CONFIG_HOME", config.string()}, {"HOME", "/home/u"}};
  // This runs before any user-dirs.dirs exists, so it checks the HOME/Downloads default.
  EXPECT_EQ(folders_for(env).downloads(), fs::path("/home/u/Downloads"));

  // Comments and other keys are skipped. $HOME is expanded only as a whole name, so "$HOMEWORK"
  // falls back like a relative path does.
  const std::pair<std::string, fs::path> cases[] = {
      {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Herunterladen\"\n",
       "/home/u/Herunterladen"},
      {"XDG_DOWNLOAD_DIR=\"/data/dl\"\n", "/data/dl"},
      {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/u"},
      {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", "/home/u/Downloads"},
      {"XDG_DOWNLOAD_DIR=\"$HOMEWORK\"\n", "/home/u/Downloads"},
  };
  for (const auto& [file, downloads] : cases) {
    // write_bytes truncates the file, so each case fully replaces the one before.
    testing::write_bytes(config / "user-dirs.dirs", file);
    EXPECT_EQ(folders_for(env).downloads(), downloads) << file;
  }
  // With neither a home nor a config folder there is no Downloads folder.
  EXPECT_EQ(folders_for({}).downloads(), std::nullopt);
}

}  // namespace
}  // namespace ostrel
