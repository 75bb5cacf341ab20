// The browser over a 100,000-object folder fed through the fake storage
// service in 1000-key pages: scrolled from top to bottom one screen per
// frame, each frame timed from the scroll to the painted list, the page
// arrivals the scroll asks for included. Prints the worst and 99th-percentile
// frame, the peak RSS of the process, and the per-notify rebuild of the rows
// at 100,000 rows: for a transfer's progress in the prefix (the rows stay,
// the job's row takes the new progress) and for a job that comes and goes
// (every row built again). Offscreen platform.

#include <sys/resource.h>

#include <QApplication>
#include <QScrollBar>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/views/app_state_bridge.h"
#include "app/views/browser/browser_view.h"
#include "app/views/main_window.h"
#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "tests/support/fake_storage_service.h"
#include "tests/support/fake_view_services.h"
#include "tests/support/manual_executor.h"
#include "tests/support/storage_fixtures.h"

namespace {

using namespace ostrel;
using namespace ostrel::testing;
using Steady = std::chrono::steady_clock;

constexpr int kObjects = 100000;
constexpr int kPage = 1000;

ObjectListPage page_after(const std::optional<std::string>& token) {
  const int start = token ? std::stoi(*token) : 0;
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
  if (page.is_truncated) page.next_continuation_token = std::to_string(start + kPage);
  return page;
}

double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[at];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  apply_theme(app);
  ScratchDir dir;
  ManualExecutor executor;
  auto service = std::make_shared<FakeStorageService>();
  service->on_list([](const FakeStorageService::ListCall& call) { return FakeStorageService::ListReply(page_after(call.token)); });
  auto store = std::make_shared<MemoryCredentialStore>();
  AppState state(AppStateContext{executor, service, store, dir.path() / "config.json", false});

  StorageProfile profile;
  profile.id = Uuid::random_v4();
  profile.name = "bench";
  profile.endpoint = "https://s3.example.com";
  profile.region = "us-east-1";
  profile.access_key_id = "AKID";
  profile.bucket_names = {"photos"};
  (void)store->set(s3_secret_account(profile.endpoint, profile.region, profile.access_key_id), "secret");
  state.config.profiles.push_back(profile);
  const Uuid bucket = bucket_entries_from_profile(profile, state.config).front().id;

  AppStateBridge bridge(state);
  FakePrompts prompts;
  FakeWindowControl window_control;
  ExecutorAnimationClock clock(executor);
  FakeUrlOpener urls;
  ViewFactory views;
  MainWindow window(state, bridge, MainWindow::Services{prompts, window_control, clock, views, urls, executor, std::nullopt});
  window.resize(1240, 800);
  window.show();
  auto settle = [&] {
    executor.run_until_idle();
    QCoreApplication::sendPostedEvents();
  };
  state.open_bucket_root(bucket);
  settle();
  auto* browser = qobject_cast<BrowserView*>(window.browser());
  QScrollBar* bar = browser->list()->verticalScrollBar();
  QWidget* viewport = browser->list()->viewport();

  std::vector<double> frames;
  int pages_seen = 1;
  double worst_page_frame = 0;
  for (int guard = 0; guard < 1'000'000; ++guard) {
    const bool at_end = bar->value() >= bar->maximum();
    if (at_end && !state.has_more && !state.page_loading) break;
    const auto start = Steady::now();
    bar->setValue(bar->value() + viewport->height());
    settle();
    viewport->repaint();
    const double frame = ms(Steady::now() - start);
    frames.push_back(frame);
    const int pages = static_cast<int>(service->list_calls().size());
    if (pages != pages_seen) worst_page_frame = std::max(worst_page_frame, frame);
    pages_seen = pages;
  }

  // The rows rebuilt for a notify that changes one row: a transfer's
  // progress in this prefix.
  UploadSpec spec;
  TransferJob job = TransferJob::make(TransferKind::Upload, "new.bin", "", false, spec, DateTime{});
  job.bucket_id = bucket;
  job.status = TransferStatus::Running;
  state.transfers.jobs().push_back(job);
  browser->rebuild_rows();  // the job's row comes: a full build, measured below
  std::vector<double> rebuilds;
  for (int i = 0; i < 30; ++i) {
    state.transfers.jobs().back().progress.bytes_done = static_cast<std::uint64_t>(i + 1);
    const auto start = Steady::now();
    browser->rebuild_rows();
    rebuilds.push_back(ms(Steady::now() - start));
  }

  // A job queued and removed again: the rows change shape, a full build.
  std::vector<double> full_builds;
  for (int i = 0; i < 30; ++i) {
    if (i % 2 == 0) {
      TransferJob queued = TransferJob::make(TransferKind::Upload, "queued-" + std::to_string(i) + ".bin", "", false,
                                             spec, DateTime{});
      queued.bucket_id = bucket;
      state.transfers.jobs().push_back(std::move(queued));
    } else {
      state.transfers.jobs().pop_back();
    }
    const auto start = Steady::now();
    browser->rebuild_rows();
    full_builds.push_back(ms(Steady::now() - start));
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("rows: %zu, pages: %d, frames: %zu\n", browser->rows().size(), pages_seen, frames.size());
  const auto slow = std::count_if(frames.begin(), frames.end(), [](double f) { return f >= 16; });
  std::printf("frames of 16 ms or more: %ld\n", static_cast<long>(slow));
  std::printf("frame worst: %.2f ms, p99: %.2f ms, median: %.2f ms, worst with a page arrival: %.2f ms (goal: < 16)\n",
              *std::max_element(frames.begin(), frames.end()), percentile(frames, 0.99), percentile(frames, 0.5),
              worst_page_frame);
  std::printf("rebuild at %zu rows for a job's progress: median %.2f ms, worst %.2f ms\n", browser->rows().size(),
              percentile(rebuilds, 0.5), *std::max_element(rebuilds.begin(), rebuilds.end()));
  std::printf("rebuild at %zu rows for a job queued or removed: median %.2f ms, worst %.2f ms\n",
              browser->rows().size(), percentile(full_builds, 0.5),
              *std::max_element(full_builds.begin(), full_builds.end()));
  std::printf("peak RSS: %.1f MB (goal: <= 120)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
