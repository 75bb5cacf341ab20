#pragma once
// The browser's context menus as data: which items, with which command and
// argument. Labels are looked up when the menu opens, in the language then.

#include <optional>
#include <string>
#include <vector>

#include "app/views/actions.h"
#include "app/views/browser/browser_rows.h"

class QMenu;
class QPoint;
class QWidget;

namespace ostrel {

// One item, or a separator (empty label key).
struct MenuItem {
  std::string label_key;
  MenuCmd command;
  bool separator() const { return label_key.empty(); }
  bool operator==(const MenuItem&) const = default;
};

std::vector<MenuItem> folder_menu_items(const std::string& key);
std::vector<MenuItem> object_menu_items(const std::string& key);
std::vector<MenuItem> background_menu_items();

// The menu a row opens, by its kind; none for the parent row, unfinished
// transfers and finished renames without a target.
std::optional<std::vector<MenuItem>> row_menu_items(const BrowserRow& row);

// A popup menu with the items, deleted when it closes; each item dispatches
// its command from `origin`.
QMenu* popup_menu(const std::vector<MenuItem>& items, QWidget* origin, const QPoint& global_position);

}  // namespace ostrel
