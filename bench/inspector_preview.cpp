// The inspector's previews, measured in the real main window on the
// program's Qt executor (offscreen or under Xvfb):
//   - a 400,000-byte text preview, as many short lines and as one line, from
//     selection to the text box painted (goal: under 100 ms each);
//   - a 24-megapixel JPEG from selection to the image painted, and the
//     longest stretch the UI thread stayed busy meanwhile (goal: at most
//     16 ms: the decode runs in the background).

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include "app/views/inspector/inspector_widgets.h"
#include "app/views/style.h"
#include "bench/bench_timing.h"
#include "bench/bench_window.h"
#include "tests/support/qt_event_loop.h"

namespace {

using namespace ostrel;
using bench::ms;
using bench::Steady;

// Paints of one widget (those that show what `ready` asks for, when set),
// and the longest gap between the ticks of a 1 ms timer: how long the UI
// thread stayed busy at a stretch.
class Watch final : public QObject {
 public:
  Watch() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    connect(&ticker_, &QTimer::timeout, this, [this] {
      const auto now = Steady::now();
      if (last_tick_) longest_gap = std::max(longest_gap, now - *last_tick_);
      last_tick_ = now;
    });
    ticker_.start();
  }
  void reset() {
    painted = false;
    longest_gap = {};
    last_tick_.reset();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched == target && (!ready || ready())) painted = true;
    return false;
  }
  QObject* target = nullptr;
  std::function<bool()> ready;
  bool painted = false;
  Steady::duration longest_gap{};

 private:
  QTimer ticker_;
  std::optional<Steady::time_point> last_tick_;
};

std::string text_of_lines(std::size_t bytes, std::size_t line) {
  std::string out;
  out.reserve(bytes);
  std::size_t n = 0;
  while (out.size() < bytes) {
    if (line > 0 && ++n % line == 0) {
      out.push_back('\n');
    } else {
      out.push_back(static_cast<char>('a' + n % 26));
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  apply_theme(app);
  bench::BenchWindow bench("ostrel-inspector");
  AppState& state = bench.state;
  const std::filesystem::path& scratch = bench.scratch;
  bench.open();
  MainWindow& window = *bench.window;
  Watch watch;
  app.installEventFilter(&watch);

  constexpr int kRuns = 7;
  std::vector<ObjectEntry> objects;
  for (int i = 0; i < kRuns; ++i)
    for (const char* kind : {"lines", "one-line"}) {
      ObjectEntry e;
      e.key = std::string(kind) + std::to_string(i) + ".txt";
      e.size = 400000;
      objects.push_back(e);
    }
  ObjectEntry photo;
  photo.key = "photo.jpg";
  photo.size = 1;
  objects.push_back(photo);
  state.listing.index.assign(objects, {});

  // Selects `key` with its copy at `path` loaded and runs the event loop
  // until `done` holds; the time taken.
  auto show = [&](const std::string& key, const std::filesystem::path& path, auto done) {
    watch.reset();
    const auto started = Steady::now();
    state.selection = {key};
    state.inspector.preview = PreviewState{PreviewState::Loaded{key, path.string()}};
    state.notify();
    ostrel::testing::pump_until(done);
    return Steady::now() - started;
  };
  QCoreApplication::processEvents();

  auto* text_box = window.findChild<QPlainTextEdit*>(QStringLiteral("text-preview"));
  watch.target = text_box->viewport();
  for (const auto& [kind, line] : {std::pair{"many short lines", std::size_t{40}}, std::pair{"one line", std::size_t{0}}}) {
    std::vector<double> times;
    for (int i = 0; i < kRuns; ++i) {
      const std::string key = std::string(line ? "lines" : "one-line") + std::to_string(i) + ".txt";
      const auto path = scratch / key;
      std::ofstream(path, std::ios::binary) << text_of_lines(400000, line);
      times.push_back(ms(show(key, path, [&] { return watch.painted; })));
    }
    std::printf("text preview, 400,000 bytes as %s: median %.1f ms, worst %.1f ms over %zu paints (goal < 100 ms)\n",
                kind, bench::median(times), bench::worst(times), times.size());
  }

  // A 24-megapixel photo-like JPEG: smooth gradients with noise.
  QImage big(6000, 4000, QImage::Format_RGB32);
  auto* random = QRandomGenerator::global();
  for (int y = 0; y < big.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(big.scanLine(y));
    for (int x = 0; x < big.width(); ++x) {
      const int noise = static_cast<int>(random->bounded(24));
      row[x] = qRgb((x / 24 + noise) & 255, (y / 16 + noise) & 255, ((x + y) / 40) & 255);
    }
  }
  const auto photo_path = scratch / "photo.jpg";
  big.save(QString::fromStdString(photo_path.string()), "JPEG", 90);
  big = QImage();
  auto* image_box = window.findChild<ImageBox*>(QStringLiteral("preview-image"));
  watch.target = image_box;
  // A paint of the empty box before the decode is done is not the image's.
  watch.ready = [&] { return !image_box->image().isNull(); };
  const auto shown_in = show("photo.jpg", photo_path, [&] { return watch.painted; });
  std::printf("24-megapixel JPEG: shown after %.1f ms (1 paint); longest UI-thread stall %.1f ms (the longest gap between ticks of a 1 ms timer; goal <= 16 ms)\n",
              ms(shown_in), ms(watch.longest_gap));

  return 0;
}
