#pragma once
// The sheet that adds an account (a provider and region preset, the access
// key, the secret, an optional name; saved after a connection check) or
// renames one (everything else shown, locked).

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime/executor.h"
#include "app/state/settings_values.h"
#include "app/views/sheets/account_presets.h"
#include "app/views/sheets/sheet_widgets.h"
#include "app/views/view_factory.h"

class QLabel;

namespace ostrel {

struct ViewContext;
class AddAccountSheet;

// The turning arrow shown while the connection check runs: one turn every
// 0.9 s, on the shell's animation clock.
class Spinner final : public QWidget {
  Q_OBJECT
 public:
  Spinner(AnimationClock& clock, QWidget* parent);
  void set_running(bool running);
  bool running() const { return running_; }
  // The turn of the frame last painted, 0 to 1.
  double fraction() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void schedule();
  AnimationClock& clock_;
  Lifetime lifetime_;
  TaskHandle frame_;
  bool running_ = false;
  std::chrono::steady_clock::time_point started_{};
};

class AddAccountSheet final : public SheetFrame {
  Q_OBJECT
 public:
  AddAccountSheet(const ActiveSheet::AddAccount& request, const ViewContext& context, const PresetTable& presets,
                  QWidget* parent);

  void on_menu_cmd(const std::string& cmd, const std::string& arg);
  void save();
  // The check's answer: the error to show (none clears it); the sheet is idle again.
  void show_error(std::optional<std::string> text);

  std::size_t provider_index() const { return provider_index_; }
  std::size_t region_index() const { return region_index_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& error() const { return error_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void apply_opening_focus() override;

 private:
  // What AppState holds of the sheet: it forwards while the sheet lives and
  // dies with it, so the weak handle given to save_account expires then.
  class Link final : public AccountSheetHandle {
   public:
    explicit Link(AddAccountSheet* sheet) : sheet_(sheet) {}
    void show_error(std::optional<std::string> text) override {
      if (sheet_) sheet_->show_error(std::move(text));
    }

   private:
    QPointer<AddAccountSheet> sheet_;
  };

  QWidget* form_row(const std::string& label, QWidget* control);
  void refresh();

  // A copy: the context handed to build_sheet is a temporary.
  const ViewContext context_;
  const PresetTable& presets_;
  std::optional<Uuid> editing_profile_;
  bool found_ = false;
  std::size_t provider_index_ = 0;
  std::size_t region_index_ = 0;
  std::optional<std::pair<std::string, std::string>> custom_labels_;
  std::optional<std::string> error_;
  bool busy_ = false;
  std::shared_ptr<Link> link_;

  SheetDropdown* provider_ = nullptr;
  SheetDropdown* region_ = nullptr;
  SheetInput* access_key_ = nullptr;
  SheetInput* secret_ = nullptr;
  SheetInput* name_ = nullptr;
  QLabel* error_label_ = nullptr;
  Spinner* spinner_ = nullptr;
  SheetButton* save_button_ = nullptr;
};

}  // namespace ostrel
