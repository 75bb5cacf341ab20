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
#include "assets/icon_ids.h"

namespace ostrel {

class WindowControl;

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

// One segment of a group.
class ToolbarSegment final : public QWidget {
  Q_OBJECT
 public:
  ToolbarSegment(const char* id, bool first, bool last, QWidget* parent);
  void set_button(const ToolbarButton& button);
  bool button_enabled() const { return enabled_; }
  // Runs the handler, as a click does.
  std::function<void()> on_click;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  bool first_;
  bool last_;
  bool enabled_ = false;
  bool pressed_ = false;
  AppIcon icon_ = AppIcon::ChevronLeft;
};

class Toolbar final : public QWidget {
  Q_OBJECT
 public:
  Toolbar(AppState& state, WindowControl& window, QWidget* parent);
  // Updates enabled states, tooltips and handlers; repaints only what changed.
  void set_buttons(std::vector<ToolbarButton> buttons);
  ToolbarSegment* segment(const std::string& id) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // A press on the background waits for the pointer to move before the
  // window moves: a move started at the press would swallow a double click.
  bool move_pending_ = false;
  void run(const std::string& id);
  void lay_out();

  AppState& state_;
  WindowControl& window_;
  std::vector<QWidget*> groups_;
  std::map<std::string, ToolbarSegment*> segments_;
  std::map<std::string, ToolbarButton> buttons_;
};

}  // namespace ostrel
