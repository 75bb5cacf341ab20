#pragma once
// The desktop's "open with the default application", as AppState sees it:
// xdg-open through Qt in the program, a fake in tests.

#include <filesystem>

namespace ostrel {

class Shell {
 public:
  virtual ~Shell() = default;
  // Asks the desktop to open the file; the outcome is not reported.
  virtual void open_path(const std::filesystem::path& path) = 0;
};

}  // namespace ostrel
