#pragma once
// GUI tests: the one QApplication of the program (made by the environment
// in gui_environment.cpp, on the offscreen platform), and a main window over
// AppState on the manual executor, so timers and animation frames run on
// virtual time. XDG_CONFIG_HOME and TMPDIR point into a scratch folder.

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <cstdlib>
#include <memory>

#include "app/views/app_state_bridge.h"
#include "app/views/main_window.h"
#include "app/views/toolbar.h"
#include "app/views/view_factory.h"
#include "tests/support/app_state_fixture.h"
#include "tests/support/fake_view_services.h"

namespace ostrel::testing {

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class GuiTest : public AppStateTest {
 protected:
  GuiTest()
      : config_home_("XDG_CONFIG_HOME", (dir.path() / "config").string()),
        temp_home_("TMPDIR", (dir.path() / "tmp").string()) {
    std::filesystem::create_directories(dir.path() / "tmp");
  }
  ~GuiTest() override {
    window.reset();
    bridge.reset();
    // Widgets given to deleteLater go now, before the state they read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }

  // The window over the current state, shown at `width` × `height`.
  void open_window(int width = 1240, int height = 800) {
    // The old bridge first: going, it unhooks whatever observes the state.
    window.reset();
    bridge.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bridge = std::make_unique<AppStateBridge>(*state);
    window = std::make_unique<MainWindow>(
        *state, *bridge, MainWindow::Services{prompts, window_control, clock, views, urls, executor, window_file()});
    window->resize(width, height);
    window->show();
    settle();
  }

  std::filesystem::path window_file() const { return dir.path() / "config" / "OstrelManager" / "window.json"; }

  // Runs what is due now: posted changes and events, then renders.
  void settle() {
    executor.run_until_idle();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  void advance(Millis by) {
    executor.advance(by);
    settle();
  }

  template <class W = QWidget>
  W* find(const QString& id) const {
    return window->findChild<W*>(id);
  }

  // A press and release at the centre of `widget` (or at `at`).
  static void click(QWidget* widget, std::optional<QPoint> at = std::nullopt) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, at.value_or(widget->rect().center()));
  }

  ScopedEnv config_home_;
  ScopedEnv temp_home_;
  FakePrompts prompts;
  FakeWindowControl window_control;
  ExecutorAnimationClock clock{executor};
  FakeUrlOpener urls;
  ViewFactory views;
  std::unique_ptr<AppStateBridge> bridge;
  std::unique_ptr<MainWindow> window;
};

}  // namespace ostrel::testing
