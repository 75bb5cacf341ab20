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
#include "app/state/settings_values.h"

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
  void choose_folder(OpenAnswer answer) override { folders.push_back(std::move(answer)); }
  void choose_upload_paths(OpenAnswer answer) override { uploads.push_back(std::move(answer)); }

  // Answers the oldest open request of its kind.
  void answer_save(std::optional<std::filesystem::path> path) {
    ASSERT_FALSE(saves.empty()) << "no save dialog is open";
    SaveRequest request = std::move(saves.front());
    saves.pop_front();
    request.answer(std::move(path));
  }
  void answer_open(std::vector<std::filesystem::path> paths) { answer_oldest(opens, std::move(paths)); }

  void answer_folder(std::vector<std::filesystem::path> paths) { answer_oldest(folders, std::move(paths)); }
  void answer_upload_paths(std::vector<std::filesystem::path> paths) { answer_oldest(uploads, std::move(paths)); }

  std::deque<SaveRequest> saves;
  std::deque<OpenAnswer> opens;
  std::deque<OpenAnswer> folders;
  std::deque<OpenAnswer> uploads;

 private:
  static void answer_oldest(std::deque<OpenAnswer>& queue, std::vector<std::filesystem::path> paths) {
    ASSERT_FALSE(queue.empty()) << "no such dialog is open";
    OpenAnswer answer = std::move(queue.front());
    queue.pop_front();
    answer(std::move(paths));
  }
};

// The account sheet as AppState sees it: what show_error was called with.
class FakeAccountSheet final : public AccountSheetHandle {
 public:
  void show_error(std::optional<std::string> text) override { shown.push_back(std::move(text)); }
  std::vector<std::optional<std::string>> shown;
};

}  // namespace ostrel::testing
