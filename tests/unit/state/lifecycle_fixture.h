/*
 * Builds an AppState test fixture whose profile, downloads and temporary folders live under the
 * fixture's own temporary directory, with environment lookups answered from an in-memory map. The
 * constructor creates the folders, fills the map, then calls attach so the state sees these
 * folders, the request-log cell and the temp path. A test that rebuilds the state must use
 * remake_state so that attach runs again. The helpers read the saved configuration back from disk,
 * write a raw configuration file, and filter the recorded events by variant index or by toast.
 */
#pragma once
// AppState with its own folders (profile, downloads, temporary), its own
// request-log cell and fake dialogs, for the settings, start-up, account and
// import/export tests.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/config/config_file.h"
#include "tests/support/app_state_fixture.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {

class LifecycleTest : public AppStateTest {
 protected:
  LifecycleTest() {
    for (const char* name : {"home", "home/Downloads", "tmp"}) std::filesystem::create_directories(dir.path() / name);
    env["HOME"] = (dir.path() / "home").string();
    env["TMPDIR"] = (dir.path() / "tmp").string();
    attach();
  }

  // Points the current state at this fixture's folders and request-log cell.
  void attach() {
    // A freshly made state does not point at these members, so this must run after every
    // make_state; remake_state does that.
    AppStateProbe(*state).known_folders() = &folders;
    AppStateProbe(*state).request_log_cell() = &log_cell;
    AppStateProbe(*state).system_temp_dir() = temp();
  }
  void remake_state(bool demo = false) {
    make_state(demo);
    attach();
  }

  // The configuration file as it is on disk now.
  AppConfigRaw saved_config() {
    auto loaded = load_config_file(AppStateProbe(*state).config_path());
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().fmt());
    // A failed load, or a file with no current configuration, gives a default AppConfigRaw. A test
    // checking a field then sees the default rather than crashing, and the EXPECT above has
    // already flagged the failure.
    if (!loaded.ok() || !loaded->current()) return {};
    return *loaded->current();
  }
  void write_config(const std::string& text) {
    std::filesystem::create_directories(AppStateProbe(*state).config_path().parent_path());
    dir.write_file("OstrelManager/config.json", text);
  }
  std::filesystem::path home() const { return dir.path() / "home"; }
  std::filesystem::path temp() const { return dir.path() / "tmp"; }

  // The index is the position of the wanted alternative in the event's variant, so callers pass
  // the variant index of the kind they want.
  std::vector<AppStateEvent> events_of_kind(std::size_t index) const {
    std::vector<AppStateEvent> out;
    for (const auto& e : events)
      if (e.value.index() == index) out.push_back(e);
    return out;
  }
  std::vector<std::pair<std::string, bool>> toast_list() const {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& e : events)
      if (const auto* t = e.get_if<AppStateEvent::Toast>()) out.emplace_back(t->text, t->success);
    return out;
  }

  LanguageGuard language{Language::Chinese};
  std::map<std::string, std::string> env;
  // Lookups read env at call time, so a variable not set in the constructor is reported as absent.
  // The second lookup always answers nothing.
  XdgKnownFolders folders{[this](const char* name) -> std::optional<std::string> {
                            auto it = env.find(name);
                            if (it == env.end()) return std::nullopt;
                            return it->second;
                          },
                          [] { return std::optional<std::string>(); }};
  RequestLogCell log_cell;
};

}  // namespace ostrel::testing
