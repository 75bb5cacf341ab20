#pragma once
// The one main window: the sidebar, browser and inspector panes with their
// dividers, the toolbar over the top of the browser and inspector, the
// toasts and the flash bubble, the prompts, and the sheet over a darkened
// window. It renders from AppState after every changed() of the bridge and
// after each animation frame; every button, key and menu command runs an
// AppState operation.
//
// Nothing here is deleted inside its own handler: closing, dismissing and
// rebuilding go through AppState and the next render, or through timers.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/executor.h"
#include "app/state/app_state.h"
#include "app/views/platform.h"
#include "app/views/view_factory.h"
#include "app/views/window_geometry.h"
#include "app/views/window_layout.h"

class QAction;

namespace ostrel {

class AppStateBridge;
class SheetOverlay;
class Toolbar;
class ToastWidget;
class FlashBubble;

struct Toast {
  std::string text;
  bool success = false;
  std::optional<std::chrono::steady_clock::time_point> fading_since;
  std::uint64_t id = 0;
  std::chrono::steady_clock::time_point shown_at;  // start of the fade-in
};

struct FlashMessage {
  std::string text;
  std::chrono::steady_clock::time_point shown_at;
};

// Process-wide: each new toast takes the next id, starting at 1.
std::uint64_t take_next_toast_id();

class MainWindow final : public QWidget {
  Q_OBJECT
 public:
  struct Services {
    Prompts& prompts;
    WindowControl& window;
    AnimationClock& clock;
    ViewFactory& views;
    UrlOpener& urls;
    Executor& executor;
    // Where the window's rectangle is saved; none: nowhere.
    std::optional<std::filesystem::path> window_state_file;
  };

  MainWindow(AppState& state, AppStateBridge& bridge, Services services);
  ~MainWindow() override;

  // One frame: the inspector's slide, the sheet cache, widths, toolbar,
  // geometry, toasts and flash; asks for another frame while anything moves.
  void render();

  // What the window holds (read by tests and the benchmarks).
  float inspector_shown() const { return inspector_shown_; }
  float stored_width(ResizePanel panel) const { return pane_widths_[static_cast<int>(panel)]; }
  float effective_sidebar() const { return effective_sidebar_width_; }
  float effective_inspector() const { return effective_inspector_width_; }
  const std::vector<Toast>& toasts() const { return toasts_; }
  const std::optional<FlashMessage>& flash() const { return flash_; }
  QWidget* sidebar() const { return sidebar_; }
  QWidget* browser() const { return browser_; }
  QWidget* inspector() const { return inspector_; }
  QWidget* sheet_view() const;
  Toolbar* toolbar() const { return toolbar_; }
  std::uint64_t renders() const { return renders_; }

  void push_toast(std::string text, bool success);
  void dismiss_toast(std::uint64_t id);
  void remove_toast(std::uint64_t id);
  void show_flash(std::string text);
  void expire_flash();

  void begin_panel_resize(ResizePanel panel, float pointer_x);
  void drag_panel_resize(float pointer_x);
  void end_panel_resize();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void changeEvent(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Closing the main window quits the program, also while the Transfers
  // window (a window of its own) is still open.
  void closeEvent(QCloseEvent* event) override;

 private:
  void on_app_state_changed();
  void on_app_state_event(const AppStateEvent& event);
  void ask(PromptSpec spec, std::function<void(AppState&, std::optional<int>)> then);
  // Quits, after asking while a transfer is running or queued.
  void request_quit();
  bool transfers_pending() const;
  void rebuild_views();
  void create_panes();
  void step_inspector_animation();
  // The width the side panes give way to: the browser's columns whole.
  static float browser_floor();
  void sync_sheet();
  void lay_out_panes();
  void restack();
  void lay_out_toasts();
  void lay_out_flash();
  void request_frame_if_moving();
  bool animating() const;
  void schedule_bounds_save();
  // Readies the copy a sheet opening dims, when the window has settled.
  void schedule_sheet_copy_prepare();
  void save_window_bounds();
  void keep_focus_in_sheet(QWidget* now);
  ViewContext view_context();

  AppState& state_;
  AppStateBridge& bridge_;
  Services services_;
  Lifetime lifetime_;

  QWidget* sidebar_ = nullptr;
  QWidget* browser_ = nullptr;
  QWidget* inspector_ = nullptr;
  QWidget* sidebar_divider_ = nullptr;
  QWidget* inspector_divider_ = nullptr;
  QWidget* sidebar_strip_ = nullptr;
  QWidget* inspector_strip_ = nullptr;
  QWidget* inspector_clip_ = nullptr;
  Toolbar* toolbar_ = nullptr;
  FlashBubble* flash_bubble_ = nullptr;

  std::vector<Toast> toasts_;
  std::map<std::uint64_t, ToastWidget*> toast_widgets_;
  std::optional<FlashMessage> flash_;

  struct CachedSheet {
    ActiveSheet sheet;
    SheetOverlay* overlay = nullptr;
    QPointer<QWidget> focus_before;
  };
  std::optional<CachedSheet> cached_sheet_;
  QPointer<QWidget> rebuilt_sheet_focus_;

  float pane_widths_[2] = {kInitialSidebarWidth, kInitialInspectorWidth};
  float effective_sidebar_width_ = kInitialSidebarWidth;
  float effective_inspector_width_ = kInitialInspectorWidth;
  float sidebar_width_sent_ = -1;
  std::optional<ResizePanel> drag_panel_;
  float drag_start_x_ = 0;
  float drag_start_width_ = 0;
  float inspector_shown_ = 1;
  std::optional<InspectorAnimation> inspector_animation_;

  TaskHandle frame_task_;
  TaskHandle bounds_task_;
  TaskHandle sheet_copy_task_;
  TaskHandle sheet_copy_buffer_task_;
  std::uint64_t renders_ = 0;
  QMetaObject::Connection focus_watch_;
  QAction* quit_action_ = nullptr;
  QAction* hide_action_ = nullptr;
  // The quit question is open: a second Ctrl+Q asks no second one.
  bool quit_asked_ = false;
};

}  // namespace ostrel
