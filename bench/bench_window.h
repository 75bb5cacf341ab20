#pragma once
// The real main window over AppState on the program's Qt executor, with the
// tests' fake storage service and view services, for the view benches. The
// configuration lives in a scratch folder that goes with the object.

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "app/runtime/qt_executor.h"
#include "app/views/app_state_bridge.h"
#include "app/views/main_window.h"
#include "app/views/view_factory.h"
#include "tests/support/fake_storage_service.h"
#include "tests/support/fake_view_services.h"

namespace ostrel::bench {

struct BenchWindow {
  explicit BenchWindow(const std::string& name) : BenchWindow(name, nullptr) {}
  // Over another credential store (the real Secret Service, say) in place of `store`.
  BenchWindow(const std::string& name, std::shared_ptr<CredentialStore> keyring)
      : scratch(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))),
        made(std::filesystem::create_directories(scratch)),
        credentials(keyring ? std::move(keyring) : store) {}
  ~BenchWindow() {
    window.reset();
    std::filesystem::remove_all(scratch);
  }
  // Opens the window at the program's default size.
  void open() {
    window = std::make_unique<MainWindow>(
        state, bridge, MainWindow::Services{prompts, window_control, clock, views, urls, executor, std::nullopt});
    window->resize(1240, 800);
    window->show();
  }

  QtExecutor executor;
  std::shared_ptr<ostrel::testing::FakeStorageService> service = std::make_shared<ostrel::testing::FakeStorageService>();
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  std::filesystem::path scratch;
  bool made;
  std::shared_ptr<CredentialStore> credentials;
  AppState state{AppStateContext{executor, service, credentials, scratch / "config.json", false}};
  AppStateBridge bridge{state};
  ostrel::testing::FakePrompts prompts;
  ostrel::testing::FakeWindowControl window_control;
  ExecutorAnimationClock clock{executor};
  ostrel::testing::FakeUrlOpener urls;
  ViewFactory views;
  std::unique_ptr<MainWindow> window;
};

}  // namespace ostrel::bench
