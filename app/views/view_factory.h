#pragma once
// Where the main window gets its pane views and sheets. Tests replace single
// builders to watch what the window does with them.

#include <string>

#include "app/runtime/executor.h"
#include "app/state/app_state.h"
#include "app/views/platform.h"
#include "app/views/sheets/account_presets.h"

class QWidget;

namespace ostrel {

class AppStateBridge;

// What every view is built over: the state it reads, the bridge whose
// changed() tells it to update in place, and the desktop services it may use.
// All outlive the views.
struct ViewContext {
  AppState& state;
  AppStateBridge& bridge;
  Prompts& prompts;
  WindowControl& window;
  UrlOpener& urls;
  AnimationClock& clock;
  // Background work (image decoding) and timers.
  Executor& executor;
};

class ViewFactory {
 public:
  // The account sheet offers provider_presets().
  ViewFactory();
  // Tests only: the account sheet offers this copy of the table instead (an
  // endpoint on a loopback server, say). The program never calls it.
  explicit ViewFactory(PresetTable presets);
  virtual ~ViewFactory() = default;
  // Each pane view reads the state on its own; the sidebar takes the
  // keyboard focus when it is created.
  virtual QWidget* make_sidebar(const ViewContext& context, QWidget* parent);
  virtual QWidget* make_browser(const ViewContext& context, QWidget* parent);
  virtual QWidget* make_inspector(const ViewContext& context, QWidget* parent);
  // The sheet view for one ActiveSheet value; its size hint gives its width.
  virtual QWidget* build_sheet(const ActiveSheet& sheet, const ViewContext& context, QWidget* parent);
  // Scrolls the browser to the row of `key`.
  virtual void reveal_row(QWidget* browser, const std::string& key);
  // The width the sidebar is laid out at.
  virtual void set_sidebar_width(QWidget* sidebar, float width);

 private:
  PresetTable presets_;
};

// The element id of a sheet's root: "sheet-" and the variant's name.
std::string sheet_element_id(const ActiveSheet& sheet);

}  // namespace ostrel
