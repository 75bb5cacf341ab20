/*
 * Starts the program: it sets the interface language from the configuration file before Qt exists,
 * then builds the QApplication with the theme, the executor, AppState with its platform services,
 * the bridge and the main window, and runs the event loop. In demo mode the credentials live in
 * memory, the configuration path points into the temporary folder, and the demo data loads at
 * once. Otherwise the start-up load is handed to the executor. The window's rectangle comes from
 * the saved geometry fitted to the screens, and an event filter fires the optional first-paint
 * hook.
 */
#include "app/views/startup.h"

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <memory>

#include "app/l10n/l10n.h"
#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "app/state/demo_mode.h"
#include "core/storage/s3_client.h"
#include "app/views/app_state_bridge.h"
#include "app/views/main_window.h"
#include "app/views/qt_platform.h"
#include "app/views/qt_translations.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "app/views/window_geometry.h"
#include "core/config/config_file.h"
#include "core/config/credential_store.h"

namespace ostrel {

namespace {

// Puts the primary screen first in the list handed to initial_window_bounds; the comma expression
// moves it to the front only when a primary screen exists. Each entry is the screen's available
// geometry, the part not taken by panels.
std::vector<WindowBounds> screen_rects() {
  std::vector<WindowBounds> out;
  QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) screens.removeAll(primary), screens.prepend(primary);
  for (QScreen* screen : screens) {
    const QRect r = screen->availableGeometry();
    out.push_back({static_cast<float>(r.x()), static_cast<float>(r.y()), static_cast<float>(r.width()),
                   static_cast<float>(r.height())});
  }
  return out;
}

// Calls the hook after the first paint of the window it watches.
class FirstPaintWatcher final : public QObject {
 public:
  explicit FirstPaintWatcher(std::function<void()> hook) : hook_(std::move(hook)) {}

 protected:
  // The hook is moved out and cleared, so only the first paint event does anything and later
  // paints pass through. It is queued on this object rather than called here. Returning the base
  // result never swallows the event.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && hook_) {
      // After the paint has been handled and flushed.
      auto hook = std::move(hook_);
      hook_ = nullptr;
      QMetaObject::invokeMethod(this, [hook] { hook(); }, Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> hook_;
};

}  // namespace

void set_language_from_config_file() {
  auto loaded = load_config_file(config_file_path());
  if (loaded) set_language(loaded->language_code());
}

int run_program(int argc, char** argv, const StartupHooks& hooks) {
  // Runs before QApplication is built, so use_qt_translations below already sees the language from
  // the file.
  set_language_from_config_file();

  QApplication app(argc, argv);
  QGuiApplication::setDesktopFileName(QStringLiteral("app.OstrelManager.client"));
  QCoreApplication::setApplicationName(QStringLiteral("OstrelManager"));
  use_qt_translations(current_language());
  apply_theme(app);

  QtExecutor executor;
  const bool demo = demo_mode_from_environment();
  std::shared_ptr<CredentialStore> credentials;
  if (demo) {
    // Demo mode never touches the user's keyring.
    credentials = std::make_shared<MemoryCredentialStore>();
  } else {
    credentials = open_secret_service_store();
  }
  AppState state(AppStateContext{executor, std::make_shared<StorageClient>(StorageClient::create()), credentials,
                                 demo ? demo_config_path(system_known_folders().temp()) : config_file_path(), demo});

  auto dialogs = std::make_shared<QtFileDialogs>();
  state.file_dialogs = dialogs;
  state.clipboard = std::make_shared<QtClipboard>();
  state.shell = std::make_shared<QtShell>();

  AppStateBridge bridge(state);
  QtPrompts prompts;
  QtWindowControl window_control;
  ExecutorAnimationClock clock(executor);
  QtUrlOpener urls;
  ViewFactory views;

  if (demo) {
    state.load_demo_data();
  } else {
    // Handed to the executor instead of called here, so the start-up load is not run inline while
    // the main window is still unbuilt.
    executor.post(state.token(), [&state] { state.load_on_start(); });
  }

  const std::optional<std::filesystem::path> geometry_file = window_state_path();
  const WindowBounds bounds = initial_window_bounds(read_window_bounds(geometry_file), screen_rects());
  MainWindow window(state, bridge, MainWindow::Services{prompts, window_control, clock, views, urls, executor, geometry_file});
  // The dialogs, prompts and window control were built before the window because MainWindow's
  // Services refer to them. They get the window as parent or target only now that it exists.
  dialogs->set_parent(&window);
  prompts.set_parent(&window);
  window_control.set_window(&window);

  // hooks.on_first_paint may be empty; the filter then never queues anything.
  FirstPaintWatcher watcher(hooks.on_first_paint);
  window.installEventFilter(&watcher);

  window.setGeometry(static_cast<int>(bounds.x), static_cast<int>(bounds.y), static_cast<int>(bounds.width),
                     static_cast<int>(bounds.height));
  window.show();
  // Without a native window handle after show() there is nothing on screen, so a message goes to
  // stderr and the program returns 1 instead of entering the loop.
  if (!window.windowHandle()) {
    std::fputs("无法创建主窗口\n", stderr);
    return 1;
  }
  // Best effort: the window manager decides whether we may come to the front.
  window.raise();
  window.activateWindow();
  return QApplication::exec();
}

}  // namespace ostrel
