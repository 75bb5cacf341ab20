#pragma once
// For the GUI tests over the real servers: the program's main window over an
// AppState that runs on the program's Qt executor, with fake desktop
// services (prompts, window control, URL opener), and the lookups and presses
// the tests make in the open sheet. Header-only: only programs that link the
// views include it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <memory>

#include "app/views/app_state_bridge.h"
#include "app/views/main_window.h"
#include "app/views/view_factory.h"
#include "tests/support/fake_view_services.h"

namespace ostrel::testing {

class ServerWindowTest : public ::testing::Test {
 protected:
  // Shows the window at the program's default size, active.
  void open_window(AppState& state, Executor& executor, ViewFactory& views) {
    clock = std::make_unique<ExecutorAnimationClock>(executor);
    bridge = std::make_unique<AppStateBridge>(state);
    window = std::make_unique<MainWindow>(
        state, *bridge, MainWindow::Services{prompts, window_control, *clock, views, urls, executor, std::nullopt});
    window->resize(1240, 800);
    window->show();
    QApplication::setActiveWindow(window.get());
  }
  // Before the state and the executor go; widgets given to deleteLater go too.
  void close_window() {
    window.reset();
    bridge.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    clock.reset();
  }

  // Ids repeat across sheets ("cancel"): looked up within the open one.
  template <class W = QWidget>
  W* in_sheet(const QString& id) const {
    QWidget* view = window->sheet_view();
    return view ? view->findChild<W*>(id) : nullptr;
  }
  static void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
  }

  FakePrompts prompts;
  FakeWindowControl window_control;
  FakeUrlOpener urls;
  std::unique_ptr<ExecutorAnimationClock> clock;
  std::unique_ptr<AppStateBridge> bridge;
  std::unique_ptr<MainWindow> window;
};

}  // namespace ostrel::testing
