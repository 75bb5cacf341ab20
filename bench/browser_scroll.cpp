// The browser over a 100,000-object folder fed through the fake storage
// service in 1000-key pages, in the real main window, scrolled from top to
// bottom one screen per frame. Each frame is timed from its change to the end
// of the list's next paint: the scroll, the page the scroll asks for (asked,
// replied, applied and its rows added in that same frame, the executor being
// the tests' manual one), and now and then an upload queued into the folder
// or removed again. Prints the number of paints timed, the worst frame of
// each kind, how many took 16 ms or more, the load, and the peak RSS with
// the RSS before the listing came. Offscreen unless a display is set.

#include <QApplication>
#include <QScrollBar>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/views/app_state_bridge.h"
#include "app/views/browser/browser_view.h"
#include "app/views/main_window.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "bench/sheet_bench.h"
#include "tests/support/fake_storage_service.h"
#include "tests/support/fake_view_services.h"
#include "tests/support/manual_executor.h"
#include "tests/support/storage_fixtures.h"

namespace {

using namespace ostrel;
using namespace ostrel::bench;
using namespace ostrel::testing;

constexpr int kObjects = 100000;
constexpr int kPage = 1000;
// An upload is queued into the folder every this many scroll frames, and
// removed again half-way to the next one.
constexpr int kJobEvery = 96;

std::vector<ObjectListPage> make_pages() {
  std::vector<ObjectListPage> pages;
  for (int start = 0; start < kObjects; start += kPage) {
    ObjectListPage page;
    for (int i = start; i < std::min(start + kPage, kObjects); ++i) {
      ObjectEntry e;
      e.key = "IMG_" + std::to_string(1000000 + i) + ".jpeg";
      e.size = 2'000'000 + i;
      e.etag = "0123456789abcdef0123456789abcdef";
      e.last_modified = DateTime{} + std::chrono::hours(24 * 365 * 54) + std::chrono::seconds(i);
      page.objects.push_back(std::move(e));
    }
    page.is_truncated = start + kPage < kObjects;
    if (page.is_truncated) page.next_continuation_token = std::to_string(pages.size() + 1);
    pages.push_back(std::move(page));
  }
  return pages;
}

// A field of /proc/self/status in MB.
double status_mb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string name = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.starts_with(name)) return std::stod(line.substr(name.size())) / 1024.0;
  return 0;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct Figures {
  std::vector<double> frames;
  void print(const char* what) const {
    const auto slow = std::count_if(frames.begin(), frames.end(), [](double f) { return f >= 16; });
    std::printf("%s: %zu frames, %s, %ld of 16 ms or more (goal: < 16)\n", what, frames.size(),
                worst_p99_median(frames).c_str(), static_cast<long>(slow));
  }
};

}  // namespace

int main(int argc, char** argv) {
  SheetBench::offscreen_unless_display();
  QApplication app(argc, argv);
  apply_theme(app);
  std::printf("load average at start: %s\n", load_average().c_str());
  ScratchDir dir;
  ManualExecutor executor;
  auto service = std::make_shared<FakeStorageService>();
  // Made beforehand: the frames time the browser, not the making of pages.
  auto pages = std::make_shared<std::vector<ObjectListPage>>(make_pages());
  service->on_list([pages](const FakeStorageService::ListCall& call) {
    const std::size_t at = call.token ? std::stoul(*call.token) : 0;
    return FakeStorageService::ListReply(std::move((*pages)[at]));
  });
  auto store = std::make_shared<MemoryCredentialStore>();
  AppState state(AppStateContext{executor, service, store, dir.path() / "config.json", false});

  const Uuid bucket = TestAccount().name("bench").buckets({"photos"}).add_to(state, *store, "secret").front();

  AppStateBridge bridge(state);
  FakePrompts prompts;
  FakeWindowControl window_control;
  ExecutorAnimationClock clock(executor);
  FakeUrlOpener urls;
  ViewFactory views;
  MainWindow window(state, bridge, MainWindow::Services{prompts, window_control, clock, views, urls, executor, std::nullopt});
  window.resize(1240, 800);
  window.show();
  auto* browser = qobject_cast<BrowserView*>(window.browser());
  QScrollBar* bar = browser->list()->verticalScrollBar();
  QWidget* viewport = browser->list()->viewport();
  PaintWatch watch([viewport] { return viewport; });

  // One frame: `change`, what it set off on the executor, then the event
  // loop until the list has painted; the time to the end of that paint.
  int unpainted = 0;
  auto frame = [&](const std::function<void()>& change) {
    watch.reset();
    const Steady::time_point start = Steady::now();
    change();
    executor.run_until_idle();
    // A frame that never paints is a fault of the bench, not a fast frame.
    if (!pump_until([&] { return watch.painted; }, std::chrono::seconds(10))) ++unpainted;
    return ms(watch.painted_at.value_or(Steady::now()) - start);
  };

  // The window exposed and the empty bucket painted before anything is timed.
  frame([] {});
  drain();
  const double rss_before = status_mb("VmRSS");
  frame([&] { state.open_bucket_root(bucket); });

  Figures scrolls, with_page, queued, removed;
  std::optional<TransferId> job;
  int pages_seen = static_cast<int>(service->list_calls().size());
  for (int n = 1; n < 1'000'000; ++n) {
    const bool at_end = bar->value() >= bar->maximum();
    if (at_end && !state.listing.has_more && !state.listing.page_loading) break;
    if (n % kJobEvery == 0) {
      UploadSpec spec;
      TransferJob upload = TransferJob::make(TransferKind::Upload, "queued-" + std::to_string(n) + ".bin", "", false,
                                             spec, DateTime{});
      upload.bucket_id = bucket;
      job = upload.id;
      queued.frames.push_back(frame([&] {
        state.transfer_queue.transfers.jobs().push_back(std::move(upload));
        state.notify();
      }));
      continue;
    }
    if (job && n % kJobEvery == kJobEvery / 2) {
      removed.frames.push_back(frame([&] { state.remove_transfer(*job); }));
      job.reset();
      continue;
    }
    const double f = frame([&] { bar->setValue(bar->value() + viewport->height()); });
    const int now = static_cast<int>(service->list_calls().size());
    (now != pages_seen ? with_page : scrolls).frames.push_back(f);
    pages_seen = now;
  }

  const std::size_t timed = scrolls.frames.size() + with_page.frames.size() + queued.frames.size() + removed.frames.size();
  std::printf("rows: %zu, pages: %d, paints timed: %zu of %zu frames\n", browser->rows().size(), pages_seen,
              timed - static_cast<std::size_t>(unpainted), timed);
  scrolls.print("scroll by one screen");
  with_page.print("scroll with a page arrival");
  queued.print("an upload queued into the folder");
  removed.print("that upload removed");
  Figures all;
  for (const Figures* f : {&scrolls, &with_page, &queued, &removed})
    all.frames.insert(all.frames.end(), f->frames.begin(), f->frames.end());
  all.print("every frame");
  std::printf("row size: %zu bytes; RSS before the listing %.1f MB, at the end %.1f MB\n", sizeof(BrowserRow), rss_before,
              status_mb("VmRSS"));
  std::printf("peak RSS: %.1f MB (goal: <= 120)\n", status_mb("VmHWM"));
  std::printf("load average at the end: %s\n", load_average().c_str());
  if (unpainted != 0) {
    std::fprintf(stderr, "%d frames never painted the list\n", unpainted);
    return 1;
  }
  return 0;
}
