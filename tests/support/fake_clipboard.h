#pragma once
// The clipboard and the desktop opener for AppState tests.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/state/clipboard.h"
#include "app/state/shell.h"

namespace ostrel::testing {

class FakeClipboard final : public Clipboard {
 public:
  void write_text(const std::string& text) override {
    written.push_back(text);
    content = std::vector<ClipboardEntry>{text};
  }
  std::optional<std::vector<ClipboardEntry>> read() override {
    ++reads;
    return content;
  }

  // What read() gives; write_text replaces it, as the system's would.
  std::optional<std::vector<ClipboardEntry>> content;
  std::vector<std::string> written;
  int reads = 0;
};

class FakeShell final : public Shell {
 public:
  void open_path(const std::filesystem::path& path, std::function<void()> failed) override {
    opened.push_back(path);
    failures.push_back(std::move(failed));
  }
  std::vector<std::filesystem::path> opened;
  // The failure report of each open, in order, for the test to give.
  std::vector<std::function<void()>> failures;
};

}  // namespace ostrel::testing
