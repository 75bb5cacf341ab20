// Start-up: the interface language is read from the configuration file
// before the window exists.

#include <fstream>

#include "app/views/startup.h"
#include "tests/gui/gui_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

using StartupLanguageTest = GuiTest;

TEST_F(StartupLanguageTest, TheConfigurationFileChoosesTheLanguage) {
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file at all
    Language before;
    Language after;
  };
  const Case cases[] = {
      {"english", R"({"schemaVersion": 2, "languageCode": "en"})", Language::Chinese, Language::English},
      {"chinese", R"({"schemaVersion": 2, "languageCode": "zh"})", Language::English, Language::Chinese},
      // No file reads as the defaults: Chinese.
      {"no_file", std::nullopt, Language::English, Language::Chinese},
      // An unreadable file changes nothing.
      {"malformed", "{not json", Language::English, Language::English},
  };
  const auto config = dir.path() / "config" / "OstrelManager" / "config.json";
  for (const Case& c : cases) {
    LanguageGuard guard(c.before);
    std::filesystem::remove(config);
    if (c.file) {
      std::filesystem::create_directories(config.parent_path());
      std::ofstream(config) << *c.file;
    }
    set_language_from_config_file();
    EXPECT_EQ(current_language(), c.after) << c.name;
  }
}

}  // namespace
}  // namespace ostrel::testing
