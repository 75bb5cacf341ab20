// The actions and the MenuCmd route from the focused widget upwards.

#include <QWidget>

#include "app/views/actions.h"
#include "tests/gui/gui_fixture.h"

namespace ostrel::testing {
namespace {

// Each case pairs an action name with a JSON value; built is the expected Action, or none when
// build_action must fail. For the plain actions, null, an object, a number and a string all yield
// the same action, while MenuCmd and unknown names yield none.
TEST(Actions, BuiltByNameFromJsonExceptMenuCmd) {
  struct Case {
    const char* name;
    nlohmann::json value;
    std::optional<Action> built;
  };
  const Case cases[] = {
      {"ostrel::Quit", nullptr, Action{QuitAction{}}},
      {"ostrel::Quit", nlohmann::json::object({{"x", 1}}), Action{QuitAction{}}},
      {"ostrel::Hide", 7, Action{HideAction{}}},
      {"ostrel::CloseWindow", "any", Action{CloseWindowAction{}}},
      {"ostrel::MenuCmd", nlohmann::json::object({{"cmd", "delete"}, {"arg", ""}}), std::nullopt},
      {"ostrel::Unknown", nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    auto built = build_action(c.name, c.value);
    // The assert ends the test on a mismatch, so *c.built below is read only when both sides hold
    // an action.
    ASSERT_EQ(static_cast<bool>(built), c.built.has_value()) << c.name;
    if (built) {
      EXPECT_EQ(*built, *c.built) << c.name;
      // The name must come back from the built action unchanged.
      EXPECT_EQ(action_name(*built), c.name);
    }
  }
  // MenuCmd fails with this exact text even when its value is null.
  EXPECT_EQ(build_action("ostrel::MenuCmd", nullptr).error(), "ostrel::MenuCmd cannot be built from JSON");
}

TEST(Actions, MenuCommandsCompareByNameAndArgument) {
  EXPECT_EQ(menu_cmd("copy_key", "a/b"), menu_cmd("copy_key", "a/b"));
  EXPECT_NE(menu_cmd("copy_key", "a/b"), menu_cmd("copy_key", "a/c"));
  EXPECT_NE(menu_cmd("copy_key", "a"), menu_cmd("open_prefix", "a"));
  EXPECT_EQ(action_name(Action{menu_cmd("x", "y")}), "ostrel::MenuCmd");
}

// Takes the commands whose name it knows.
class Handler final : public QWidget {
 public:
  Handler(std::string knows, QWidget* parent) : QWidget(parent), knows_(std::move(knows)) {}
  std::vector<MenuCmd> handled;

 protected:
  bool event(QEvent* e) override {
    if (e->type() == MenuCmdEvent::type()) {
      auto* command = static_cast<MenuCmdEvent*>(e);
      // Only commands whose cmd equals knows_ are taken; accepting and returning true stops the
      // event here, and anything else falls through to QWidget::event.
      if (command->command().cmd == knows_) {
        handled.push_back(command->command());
        e->accept();
        return true;
      }
    }
    return QWidget::event(e);
  }

 private:
  std::string knows_;
};

TEST(Actions, TheNearestHandlerTakesTheCommandAndTheRestGoesFurther) {
  Handler root("open_prefix", nullptr);
  Handler sheet("provider", &root);
  QWidget input(&sheet);
  // input takes nothing, so the command climbs to sheet, the nearest widget that knows "provider",
  // and never reaches root.
  EXPECT_TRUE(dispatch_menu_cmd(&input, menu_cmd("provider", "2")));
  EXPECT_EQ(sheet.handled, std::vector<MenuCmd>{menu_cmd("provider", "2")});
  EXPECT_TRUE(root.handled.empty());
  EXPECT_TRUE(dispatch_menu_cmd(&input, menu_cmd("open_prefix", "docs/")));
  EXPECT_EQ(root.handled, std::vector<MenuCmd>{menu_cmd("open_prefix", "docs/")});
  // No widget between input and root takes "nobody", so dispatch reports false.
  EXPECT_FALSE(dispatch_menu_cmd(&input, menu_cmd("nobody", "")));
}

}  // namespace
}  // namespace ostrel::testing
