#pragma once
// The program's actions. Quit and Hide are application commands with keys
// (Ctrl+Q quits, Ctrl+H minimises the window); CloseWindow exists but does
// nothing; MenuCmd carries every command chosen in a popup menu, from the
// focused widget up its parents until one handles it: a sheet handles its
// own dropdown commands, the main window hands the rest to AppState.

#include <QEvent>
#include <QString>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/common/result.h"

class QAction;
class QMenu;
class QWidget;

namespace ostrel {

struct QuitAction {
  bool operator==(const QuitAction&) const = default;
};
struct HideAction {
  bool operator==(const HideAction&) const = default;
};
struct CloseWindowAction {
  bool operator==(const CloseWindowAction&) const = default;
};
// One popup-menu command: the command name and its argument (a key, a
// prefix, an id or a decimal option index).
struct MenuCmd {
  std::string cmd;
  std::string arg;
  bool operator==(const MenuCmd&) const = default;
};

using Action = std::variant<QuitAction, HideAction, CloseWindowAction, MenuCmd>;

// "ostrel::Quit", "ostrel::Hide", "ostrel::CloseWindow", "ostrel::MenuCmd".
std::string_view action_name(const Action& action);
// What a key map or menu naming an action builds. The commands without
// fields take any value (ignored); MenuCmd comes from code only.
Result<Action, std::string> build_action(std::string_view name, const nlohmann::json& value);

MenuCmd menu_cmd(std::string cmd, std::string arg);

// The event a MenuCmd travels in; accepted by the widget that handled it.
class MenuCmdEvent final : public QEvent {
 public:
  static QEvent::Type type();
  explicit MenuCmdEvent(MenuCmd command) : QEvent(type()), command_(std::move(command)) { setAccepted(false); }
  const MenuCmd& command() const { return command_; }

 private:
  MenuCmd command_;
};

// Offers the command to `origin` and then to each of its parents until one
// accepts it; true when one did.
bool dispatch_menu_cmd(QWidget* origin, const MenuCmd& command);
// A menu item that dispatches `command` from the widget that has the focus
// when it is chosen (else from `fallback`).
QAction* add_menu_cmd(QMenu& menu, const QString& label, MenuCmd command, QWidget* fallback);

}  // namespace ostrel
