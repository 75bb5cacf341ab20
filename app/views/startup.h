#pragma once
// Program start-up: the interface language from the configuration file
// before anything else, then the Qt application with our theme, AppState
// (or the demo data), the window's saved rectangle and the main window.

#include <functional>

namespace ostrel {

// Reads the configuration file once for its "languageCode" and sets the
// interface language; an unreadable file leaves it Chinese.
void set_language_from_config_file();

// Optional observation points, for the start-up benchmark.
struct StartupHooks {
  // Runs once, after the main window has been painted for the first time.
  std::function<void()> on_first_paint;
};

// The whole program: returns the event loop's exit code.
int run_program(int argc, char** argv, const StartupHooks& hooks = {});

}  // namespace ostrel
