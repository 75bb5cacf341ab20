#pragma once
// The save and open dialogs for AppState tests: each request is kept until
// the test answers it, as the user would, later and on the UI thread.

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/state/file_dialogs.h"
#include "app/state/lifecycle_types.h"

namespace ostrel::testing {

class FakeFileDialogs final : public FileDialogs {
 public:
  struct SaveRequest {
    std::filesystem::path start_folder;
    std::string suggested_name;
    SaveAnswer answer;
  };

  void choose_save_path(const std::filesystem::path& start_folder, const std::string& suggested_name,
                        SaveAnswer answer) override {
    saves.push_back({start_folder, suggested_name, std::move(answer)});
  }
  void choose_open_file(OpenAnswer answer) override { opens.push_back(std::move(answer)); }

  // Answers the oldest open request of its kind.
  void answer_save(std::optional<std::filesystem::path> path) {
    ASSERT_FALSE(saves.empty()) << "no save dialog is open";
    SaveRequest request = std::move(saves.front());
    saves.pop_front();
    request.answer(std::move(path));
  }
  void answer_open(std::vector<std::filesystem::path> paths) {
    ASSERT_FALSE(opens.empty()) << "no open dialog is open";
    OpenAnswer answer = std::move(opens.front());
    opens.pop_front();
    answer(std::move(paths));
  }

  std::deque<SaveRequest> saves;
  std::deque<OpenAnswer> opens;
};

// The account sheet as AppState sees it: what show_error was called with.
class FakeAccountSheet final : public AccountSheetHandle {
 public:
  void show_error(std::optional<std::string> text) override { shown.push_back(std::move(text)); }
  std::vector<std::optional<std::string>> shown;
};

}  // namespace ostrel::testing
