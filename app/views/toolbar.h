#pragma once
// The toolbar over the browser and inspector panes: five pill-shaped groups
// of segment buttons. Its background is the window's title bar (a press
// moves the window, a double click maximises); presses on the segments,
// enabled or not, never reach it. Buttons are rebuilt from AppState on every
// render and update their segments in place.

#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/views/widgets/clickable.h"
#include "app/views/widgets/window_drag_strip.h"
#include "assets/icon_ids.h"

namespace ostrel {

struct ToolbarButton {
  std::string tooltip;
  std::string id;
  std::function<void(AppState&)> handler;
  bool enabled = false;
  AppIcon icon = AppIcon::ChevronLeft;
};

struct ToolbarGroupSpec {
  const char* id;
  float width;
  std::vector<const char*> buttons;
};
const std::vector<ToolbarGroupSpec>& toolbar_groups();

// Every button, in group order, with its enable rule and handler.
std::vector<ToolbarButton> toolbar_buttons(const AppState& state);

// One segment of a group. A press on it, enabled or not, is taken: it must
// never move the window.
class ToolbarSegment final : public Clickable {
  Q_OBJECT
 public:
  ToolbarSegment(const char* id, bool first, bool last, QWidget* parent);
  void set_button(const ToolbarButton& button);
  bool button_enabled() const { return enabled_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool takes_press() const override { return enabled_; }

 private:
  bool first_;
  bool last_;
  bool enabled_ = false;
  AppIcon icon_ = AppIcon::ChevronLeft;
};

class Toolbar final : public WindowDragStrip {
  Q_OBJECT
 public:
  Toolbar(AppState& state, WindowControl& window, QWidget* parent);
  // Updates enabled states, tooltips and handlers; repaints only what changed.
  void set_buttons(std::vector<ToolbarButton> buttons);
  ToolbarSegment* segment(const std::string& id) const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void run(const std::string& id);
  void lay_out();

  AppState& state_;
  std::vector<QWidget*> groups_;
  std::map<std::string, ToolbarSegment*> segments_;
  std::map<std::string, ToolbarButton> buttons_;
};

}  // namespace ostrel
