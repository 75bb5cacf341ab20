// Repaints of the main window: at most one per widget and event-loop turn,
// and during a transfer (a fake storage service reporting progress every
// 3 ms for 5 s) at most 10 repaints of each pane a second (a turn in which
// anything inside the pane painted counts once). Runs the program's Qt
// executor and the real main window; under Xvfb (bench/shell_bench.sh) or
// QT_QPA_PLATFORM=offscreen.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <unistd.h>

#include "app/views/style.h"
#include "bench/bench_window.h"
#include "bench/sheet_bench.h"
#include "tests/support/app_state_probe.h"

namespace {

using namespace ostrel;
using bench::Steady;

// Counts paints per widget, per turn of the event loop and in total for
// everything inside the three panes.
class PaintCounter final : public QObject {
 public:
  explicit PaintCounter(MainWindow& window) : window_(window) {
    auto* dispatcher = QAbstractEventDispatcher::instance();
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] {
      turn_.clear();
      panes_this_turn_.clear();
    });
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->window() == &window_) {
        max_per_turn = std::max(max_per_turn, ++turn_[widget]);
        if (QWidget* pane = pane_of(widget); pane && panes_this_turn_.insert(pane).second) ++pane_paints[pane];
        ++paints;
      }
    }
    return false;
  }
  // The pane that holds `widget`, if any.
  QWidget* pane_of(QWidget* widget) const {
    for (QWidget* pane : {window_.sidebar(), window_.browser(), window_.inspector()})
      if (widget == pane || pane->isAncestorOf(widget)) return pane;
    return nullptr;
  }
  int max_per_turn = 0;
  // Per pane, the event-loop turns in which anything inside it painted.
  std::map<QWidget*, long> pane_paints;
  long paints = 0;

 private:
  MainWindow& window_;
  std::map<QWidget*, int> turn_;
  std::set<QWidget*> panes_this_turn_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  apply_theme(app);
  bench::BenchWindow bench("ostrel-repaints");
  AppState& state = bench.state;
  auto& service = bench.service;
  auto& store = bench.store;
  const std::filesystem::path& scratch = bench.scratch;

  state.current_bucket =
      ostrel::testing::TestAccount().name("bench").buckets({"bench"}).add_to(state, *store, "secret").front();

  constexpr auto kTransfer = std::chrono::seconds(5);
  service->download_object_handler = [&](std::string_view, const std::filesystem::path&,
                                         const ProgressCallback& progress, const std::atomic<bool>*) {
    const auto end = Steady::now() + kTransfer;
    std::uint64_t done = 0;
    while (Steady::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
      done += 64 * 1024;
      progress(done);
    }
    return StorageResult<void>{};
  };

  auto first_paint = std::make_unique<bench::PaintWatch>([&]() -> const QObject* { return bench.window.get(); });
  bench.open();
  MainWindow& window = *bench.window;
  PaintCounter counter(window);
  app.installEventFilter(&counter);
  // The window on screen before anything is counted against a goal.
  first_paint->wait();
  first_paint.reset();

  // A burst of notifies in one turn is one render.
  QTimer::singleShot(300, [&] {
    const auto renders = window.renders();
    for (int i = 0; i < 1000; ++i) state.notify();
    QTimer::singleShot(50, [&, renders] {
      std::printf("renders after 1000 notifies in one turn: %llu (goal 1)\n",
                  static_cast<unsigned long long>(window.renders() - renders));
      const std::map<QWidget*, long> pane_before = counter.pane_paints;
      const auto started = Steady::now();
      state.transfer_queue.transfers.append(TransferJob::make(TransferKind::Download, "big.bin", "", false,
                                                              DownloadSpec{false, "big.bin", scratch / "big.bin"},
                                                              DateTime{}));
      state.transfer_queue.transfers.jobs().back().bucket_id = state.current_bucket;
      state.start_next_transfer();
      auto* poll = new QTimer(&app);
      QObject::connect(poll, &QTimer::timeout, [&, pane_before, started, poll] {
        if (AppStateProbe(state).active_transfer()) return;
        poll->stop();
        const double seconds = std::chrono::duration<double>(Steady::now() - started).count();
        const std::pair<const char*, QWidget*> panes[] = {
            {"sidebar", window.sidebar()}, {"browser", window.browser()}, {"inspector", window.inspector()}};
        for (const auto& [name, pane] : panes) {
          const auto before = pane_before.find(pane);
          const long painted = counter.pane_paints[pane] - (before == pane_before.end() ? 0 : before->second);
          std::printf("%s repaints per second during a %.1f s transfer: %.1f, %ld turns with a paint (goal <= 10)\n",
                      name, seconds, static_cast<double>(painted) / seconds, painted);
        }
        std::printf("most repaints of one widget in one event-loop turn: %d (goal <= 1)\n", counter.max_per_turn);
        QCoreApplication::quit();
      });
      poll->start(20);
    });
  });
  return QApplication::exec();
}
