#pragma once
// What the sheet benches share: an account with one listed bucket in the
// bench window and a watch for the first paint of a widget; with them come
// the timing figures (bench_timing.h) and the tests' pump_until.

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/views/style.h"
#include "bench/bench_timing.h"
#include "bench/bench_window.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/test_account.h"

namespace ostrel::bench {

using ostrel::testing::pump_until;

// An account "bench <n>" with its secret stored and the given buckets; the
// id of its first bucket.
inline Uuid add_bench_account(BenchWindow& bench, int n, std::vector<std::string> buckets) {
  return ostrel::testing::TestAccount()
      .name("bench " + std::to_string(n))
      .access_key_id("AKIDBENCH" + std::to_string(n))
      .buckets(std::move(buckets))
      .add_to(bench.state, *bench.store, "bench-secret-key")
      .front();
}

// The program's application with its theme, on the offscreen platform
// unless a display is set, and the bench window over it with the account
// "bench 0" of `buckets` (bucket: the first of them).
struct SheetBench {
  SheetBench(int& argc, char** argv, const std::string& name, std::vector<std::string> buckets)
      : offscreen(offscreen_unless_display()), app(argc, argv), window(name) {
    apply_theme(app);
    bucket = add_bench_account(window, 0, std::move(buckets));
  }
  static bool offscreen_unless_display() {
    if (qEnvironmentVariableIsSet("QT_QPA_PLATFORM") || qEnvironmentVariableIsSet("DISPLAY")) return false;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return true;
  }
  bool offscreen;
  QApplication app;
  BenchWindow window;
  Uuid bucket;
};

// Runs the event loop for `span`: the window settles (its timers run) as it
// would before a user's first click.
inline void settle_for(std::chrono::milliseconds span) {
  const auto until = Steady::now() + span;
  while (Steady::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Lets what is due now run (deleted widgets go, repaints happen) without
// waiting for timers.
inline void drain() {
  for (int i = 0; i < 4; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

// Set on the first paint event of whatever `target` names at that moment
// (installed on the application, so it sees widgets made after it), with the
// time that frame was painted and flushed: the end of the window's update
// request that painted it, so work the same turn of the loop does after the
// frame (a timer due at once) is not counted in it.
class PaintWatch final : public QObject {
 public:
  explicit PaintWatch(std::function<const QObject*()> target) : target_(std::move(target)) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  ~PaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }
  void reset() {
    painted = false;
    painted_at.reset();
  }
  // Runs the event loop until the target has painted once since reset();
  // when that frame was done (else when that turn of the loop was over).
  Steady::time_point wait() {
    pump_until([this] { return painted; });
    return painted_at.value_or(Steady::now());
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && !painted && watched == target_()) painted = true;
    if (event->type() == QEvent::UpdateRequest && !delivering_ && watched->isWidgetType()) {
      // Delivered here, so its end can be seen; the original goes no further.
      delivering_ = true;
      const bool before = painted;
      QCoreApplication::sendEvent(watched, event);
      delivering_ = false;
      if (!before && painted) painted_at = Steady::now();
      return true;
    }
    return false;
  }
  bool painted = false;
  std::optional<Steady::time_point> painted_at;

 private:
  std::function<const QObject*()> target_;
  bool delivering_ = false;
};

}  // namespace ostrel::bench
