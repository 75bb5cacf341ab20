#pragma once
// The Qt implementations of AppState's services (dialogs, clipboard, the
// desktop opener) and of the views' platform services (prompts, window
// control, URL opener).

#include <QDialog>
#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "app/state/clipboard.h"
#include "app/state/file_dialogs.h"
#include "app/state/shell.h"
#include "app/views/platform.h"

class QMimeData;
class QPushButton;

namespace ostrel {

// Dialogs over `parent` (window-modal, answered when they close).
class QtFileDialogs final : public FileDialogs {
 public:
  void set_parent(QWidget* parent) { parent_ = parent; }
  void choose_save_path(const std::filesystem::path& start_folder, const std::string& suggested_name,
                        SaveAnswer answer) override;
  void choose_open_file(OpenAnswer answer) override;
  void choose_folder(OpenAnswer answer) override;
  void choose_upload_paths(OpenAnswer answer) override;

 private:
  QPointer<QWidget> parent_;
};

// Qt's own file dialog (the platform's cannot) choosing files and folders at
// once, several of them: the accept button takes the selection as it is,
// folders included, instead of entering a selected folder. A folder typed
// in the name field is entered instead, as in any file dialog.
class UploadPickerDialog final : public QFileDialog {
  Q_OBJECT
 public:
  explicit UploadPickerDialog(QWidget* parent = nullptr);
  const QStringList& chosen() const { return chosen_; }

 public slots:
  void accept() override;

 private:
  QStringList chosen_;
};

// Reads one item of the clipboard's content, in the order its formats are
// offered: file URLs (local files only), an image in its own format, text.
std::optional<std::vector<ClipboardEntry>> clipboard_entries(const QMimeData& data);

class QtClipboard final : public Clipboard {
 public:
  void write_text(const std::string& text) override;
  std::optional<std::vector<ClipboardEntry>> read() override;
};

// Opens with xdg-open, whose exit says whether a program took the file
// (Qt's opener reports only that xdg-open started).
class QtShell final : public Shell {
 public:
  void open_path(const std::filesystem::path& path, std::function<void()> failed) override;
};

class QtUrlOpener final : public UrlOpener {
 public:
  void open_url(const std::string& url) override;
};

// The prompt: window-modal over its parent, answered asynchronously, the
// buttons in the given order (the action first, where Qt's message box would
// reorder them by desktop). The second button, the cancel, is the default;
// Escape and closing answer none.
class PromptDialog final : public QDialog {
  Q_OBJECT
 public:
  PromptDialog(const PromptSpec& spec, QWidget* parent);
  std::vector<QPushButton*> buttons() const { return buttons_; }
  // The chosen button's index; none while open or when closed without one.
  std::optional<int> chosen() const { return chosen_; }

 private:
  std::vector<QPushButton*> buttons_;
  std::optional<int> chosen_;
};

class QtPrompts final : public Prompts {
 public:
  void set_parent(QWidget* parent) { parent_ = parent; }
  void ask(PromptSpec spec, Answer answer) override;

 private:
  QPointer<QWidget> parent_;
};

class QtWindowControl final : public WindowControl {
 public:
  void set_window(QWidget* window) { window_ = window; }
  void start_system_move() override;
  void toggle_maximized() override;
  void minimize() override;
  void quit() override;

 private:
  QPointer<QWidget> window_;
};

}  // namespace ostrel
