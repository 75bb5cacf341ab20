// The incomplete-uploads sheet over 1,000 uploads listed by the fake storage
// service, in the real main window on the program's Qt executor:
//   - the frame in which the reply arrives: from the service's reply to the
//     end of the first paint of the filled list (the sheet opened on its
//     placeholder first, as the toolbar button opens it), 30 openings;
//   - every frame of a scroll from top to bottom, one screen per frame, from
//     the scroll to the end of the list's paint, three passes.
// Worst and 99th percentile of each (goal: every frame under 16 ms).
// Offscreen unless a display is set.

#include <QApplication>
#include <QScrollBar>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/views/sheets/multipart_sheet.h"
#include "app/views/style.h"
#include "bench/sheet_bench.h"

namespace {

using namespace ostrel;
using namespace ostrel::bench;

constexpr int kUploads = 1000;
constexpr int kOpenings = 30;
constexpr int kScrollPasses = 3;

MultipartUploadPage upload_page() {
  MultipartUploadPage page;
  for (int i = 0; i < kUploads; ++i) {
    MultipartUploadInfo upload;
    // Long enough that some keys are cut in the middle.
    upload.key = "backups/2024/host-" + std::to_string(i % 17) + "/" + std::string(static_cast<std::size_t>(i % 5) * 14, 'x') +
                 "disk-image-" + std::to_string(i) + ".qcow2";
    upload.upload_id = "2~" + std::to_string(1000000 + i) + "-abcdefghijklmnopqrstuvwxyz";
    if (i % 10 != 0) upload.initiated = DateTime{} + std::chrono::hours(24 * 365 * 54) + std::chrono::minutes(i);
    page.uploads.push_back(std::move(upload));
  }
  return page;
}

// The service's reply waits until the bench lets it go, so the sheet's
// placeholder frame is over before it arrives; the time it was handed back.
class HeldReply {
 public:
  MultipartUploadPage wait_and_reply() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_.wait(lock, [this] { return open_; });
    open_ = false;
    replied_at_.store(Steady::now().time_since_epoch().count());
    return page_;
  }
  void release() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      open_ = true;
    }
    released_.notify_one();
  }
  Steady::time_point replied_at() const { return Steady::time_point(Steady::duration(replied_at_.load())); }

 private:
  const MultipartUploadPage page_ = upload_page();
  std::mutex mutex_;
  std::condition_variable released_;
  bool open_ = false;
  std::atomic<Steady::rep> replied_at_{0};
};

}  // namespace

int main(int argc, char** argv) {
  SheetBench setup(argc, argv, "ostrel-multipart-sheet", {"backups"});
  BenchWindow& bench = setup.window;
  AppState& state = bench.state;
  const Uuid bucket = setup.bucket;
  auto held = std::make_shared<HeldReply>();
  bench.service->list_multipart_handler = [held](const auto&, const auto&) -> StorageResult<MultipartUploadPage> {
    return held->wait_and_reply();
  };
  bench.open();
  MainWindow& window = *bench.window;
  state.open_bucket_root(bucket);
  pump_until([&] { return !state.busy; });
  drain();

  auto sheet = [&] { return qobject_cast<MultipartSheet*>(window.sheet_view()); };
  PaintWatch watch([&]() -> const QObject* { return sheet() ? sheet()->list() : nullptr; });

  std::vector<double> arrivals;
  for (int run = 0; run < kOpenings; ++run) {
    watch.reset();
    state.open_multipart_sheet();
    watch.wait();
    if (!sheet() || !sheet()->list()->showing_placeholder()) {
      std::fprintf(stderr, "the sheet did not open on its placeholder\n");
      return 1;
    }
    drain();
    watch.reset();
    held->release();
    pump_until([&] { return !state.multipart.multipart_loading; });
    const Steady::time_point painted = watch.wait();
    arrivals.push_back(ms(painted - held->replied_at()));
    if (state.multipart.multipart_uploads.size() != kUploads || sheet()->list()->showing_placeholder()) {
      std::fprintf(stderr, "the reply did not fill the list\n");
      return 1;
    }
    if (run + 1 < kOpenings) {
      state.close_sheet();
      pump_until([&] { return window.sheet_view() == nullptr; });
      drain();
    }
  }

  QScrollBar* bar = sheet()->scroll_area()->verticalScrollBar();
  const int screen = sheet()->scroll_area()->viewport()->height();
  std::vector<double> frames;
  for (int pass = 0; pass < kScrollPasses; ++pass) {
    bar->setValue(0);
    drain();
    while (bar->value() < bar->maximum()) {
      watch.reset();
      const Steady::time_point started = Steady::now();
      bar->setValue(bar->value() + screen);
      frames.push_back(ms(watch.wait() - started));
    }
  }

  std::printf("multipart sheet, %d uploads: reply arrival frame (%zu paints) %s (goal < 16 ms)\n", kUploads,
              arrivals.size(), worst_p99_median(arrivals).c_str());
  std::printf("multipart sheet, %d uploads: scroll frame (%zu paints, one screen each) %s (goal < 16 ms)\n", kUploads,
              frames.size(), worst_p99_median(frames).c_str());
  return 0;
}
