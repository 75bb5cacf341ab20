#pragma once
// Whether the program runs on its built-in demo data, and where demo mode
// keeps its settings (never the user's real configuration).

#include <filesystem>

namespace ostrel {

// On when the variable is set to valid UTF-8, whatever its value (an empty
// one included); a value that is not valid UTF-8 leaves it off.
bool demo_mode_requested(const char* value);
// The same for the process's OSTRELMANAGER_DEMO.
bool demo_mode_from_environment();

// "config.json" in "OstrelManager-demo" of our private folder in the
// system temporary folder.
std::filesystem::path demo_config_path(const std::filesystem::path& system_temp);

}  // namespace ostrel
