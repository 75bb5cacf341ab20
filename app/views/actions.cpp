/*
 * Names the Action variant's alternatives, builds the field-less ones from a name, and carries
 * MenuCmd through a Qt event type registered once. A menu item made by add_menu_cmd sends its
 * command to the focused widget when chosen, then up its parents until one accepts.
 */
#include "app/views/actions.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QWidget>

namespace ostrel {

namespace {

constexpr std::string_view kQuit = "ostrel::Quit";
constexpr std::string_view kHide = "ostrel::Hide";
constexpr std::string_view kCloseWindow = "ostrel::CloseWindow";
constexpr std::string_view kMenuCmd = "ostrel::MenuCmd";

}  // namespace

// Relies on the variant's order: index 0 is QuitAction, 1 HideAction, 2 CloseWindowAction,
// anything else MenuCmd.
std::string_view action_name(const Action& action) {
  switch (action.index()) {
    case 0:
      return kQuit;
    case 1:
      return kHide;
    case 2:
      return kCloseWindow;
    default:
      return kMenuCmd;
  }
}

Result<Action, std::string> build_action(std::string_view name, const nlohmann::json&) {
  if (name == kQuit) return Action{QuitAction{}};
  if (name == kHide) return Action{HideAction{}};
  if (name == kCloseWindow) return Action{CloseWindowAction{}};
  if (name == kMenuCmd) return fail(std::string("ostrel::MenuCmd cannot be built from JSON"));
  return fail("no action named " + std::string(name));
}

// The arguments are moved into the command.
MenuCmd menu_cmd(std::string cmd, std::string arg) { return MenuCmd{std::move(cmd), std::move(arg)}; }

QEvent::Type MenuCmdEvent::type() {
  // The static local registers the type once, so every MenuCmdEvent shares one type.
  static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
  return registered;
}

bool dispatch_menu_cmd(QWidget* origin, const MenuCmd& command) {
  for (QWidget* widget = origin; widget; widget = widget->parentWidget()) {
    // A fresh event per widget starts unaccepted, as its constructor sets it.
    MenuCmdEvent event(command);
    QCoreApplication::sendEvent(widget, &event);
    if (event.isAccepted()) return true;
  }
  return false;
}

QAction* add_menu_cmd(QMenu& menu, const QString& label, MenuCmd command, QWidget* fallback) {
  QAction* action = menu.addAction(label);
  // QPointer turns a destroyed fallback into null; a null origin means the loop dispatches to
  // nobody.
  QPointer<QWidget> fallback_widget(fallback);
  QObject::connect(action, &QAction::triggered, action, [command = std::move(command), fallback_widget] {
    // The focus is read when the item is chosen, not when the menu was built.
    QWidget* origin = QApplication::focusWidget();
    dispatch_menu_cmd(origin ? origin : fallback_widget.data(), command);
  });
  return action;
}

}  // namespace ostrel
