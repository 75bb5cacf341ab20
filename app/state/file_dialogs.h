#pragma once
// The platform's save and open dialogs as AppState sees them. Each call
// opens one dialog and answers once, later, on the UI thread: the program
// answers through Qt's dialogs, tests through a fake. An answer may come
// after AppState is gone, so callers check their owner token in it.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

class FileDialogs {
 public:
  // The chosen path; none when the user cancelled or the dialog failed.
  using SaveAnswer = std::function<void(std::optional<std::filesystem::path>)>;
  // The chosen files; empty when the user cancelled or the dialog failed.
  using OpenAnswer = std::function<void(std::vector<std::filesystem::path>)>;

  virtual ~FileDialogs() = default;

  // A save dialog starting in `start_folder` with `suggested_name` filled in.
  virtual void choose_save_path(const std::filesystem::path& start_folder, const std::string& suggested_name,
                                SaveAnswer answer) = 0;
  // An open dialog for one existing file (no folders, no multiple selection).
  virtual void choose_open_file(OpenAnswer answer) = 0;
  // A prompt for one folder (files not selectable); empty answer: none.
  virtual void choose_folder(OpenAnswer answer) = 0;
  // An open dialog for files and folders at once, several of them.
  virtual void choose_upload_paths(OpenAnswer answer) = 0;
};

}  // namespace ostrel
