#pragma once
// Where the main window gets its pane views and sheets. The default builds
// plain panes and sheets that carry their element ids and draw nothing yet;
// the real views and sheets replace them here.

#include <string>

#include "app/state/app_state.h"

class QWidget;

namespace ostrel {

class ViewFactory {
 public:
  virtual ~ViewFactory() = default;
  // Each pane view reads `state` on its own; the sidebar takes the keyboard
  // focus when it is created.
  virtual QWidget* make_sidebar(AppState& state, QWidget* parent);
  virtual QWidget* make_browser(AppState& state, QWidget* parent);
  virtual QWidget* make_inspector(AppState& state, QWidget* parent);
  // The sheet view for one ActiveSheet value; its size hint gives its width.
  virtual QWidget* build_sheet(const ActiveSheet& sheet, AppState& state, QWidget* parent);
  // Scrolls the browser to the row of `key`.
  virtual void reveal_row(QWidget* browser, const std::string& key);
  // The width the sidebar is laid out at.
  virtual void set_sidebar_width(QWidget* sidebar, float width);
};

// The element id of a sheet's root: "sheet-" and the variant's name.
std::string sheet_element_id(const ActiveSheet& sheet);

}  // namespace ostrel
