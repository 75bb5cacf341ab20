#pragma once
// The desktop's "open with the default application", as AppState sees it:
// xdg-open in the program, a fake in tests.

#include <filesystem>
#include <functional>

namespace ostrel {

class Shell {
 public:
  virtual ~Shell() = default;
  // Asks the desktop to open the file. `failed` runs once, later, on the UI
  // thread, when no program could open it; it may run after its caller is
  // gone, so callers check their owner token in it.
  virtual void open_path(const std::filesystem::path& path, std::function<void()> failed) = 0;
};

}  // namespace ostrel
