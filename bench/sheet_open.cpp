// Each of the ten sheets opened through AppState's own operation, as the
// user's click runs it, in the real main window on the program's Qt executor:
// the time from the operation to the end of the first paint of the sheet's
// view in its card (goal: within one frame, 16 ms). Median, worst and first
// of 30 openings each, after the window has settled for a second. The
// settings sheet lists 20 accounts (secrets in memory), the bucket settings
// sheet shows 10 public domains, the history sheet 100 entries. Offscreen
// unless a display is set.

#include <QApplication>
#include <cstdio>
#include <fstream>

#include "app/views/style.h"
#include "app/views/view_factory.h"
#include "bench/sheet_bench.h"
#include "core/config/credential_store.h"

namespace {

using namespace ostrel;
using namespace ostrel::bench;

constexpr int kRuns = 30;
constexpr int kAccounts = 20;
constexpr int kDomains = 10;
constexpr int kHistory = 100;
constexpr const char* kSelected = "reports/2024/q3-summary.pdf";

ObjectListPage listing_page() {
  ObjectListPage page;
  for (int i = 0; i < 40; ++i) {
    ObjectEntry e;
    e.key = i == 0 ? kSelected : "reports/2024/file-" + std::to_string(i) + ".pdf";
    e.size = 100000 + i;
    e.etag = "0123456789abcdef0123456789abcdef";
    page.objects.push_back(std::move(e));
  }
  return page;
}

struct Opener {
  const char* name;
  // Runs the user's operation; returns when it has returned.
  std::function<void()> open;
  // The operation opens the sheet later (a timer): timing starts when the
  // active sheet changes instead.
  bool deferred = false;
};

}  // namespace

int main(int argc, char** argv) {
  SheetBench setup(argc, argv, "ostrel-sheet-open", {"reports", "photos"});
  BenchWindow& bench = setup.window;
  AppState& state = bench.state;
  const Uuid bucket = setup.bucket;
  for (int a = 1; a < kAccounts; ++a) add_bench_account(bench, a, {"bucket-" + std::to_string(a)});
  std::vector<PublicDomain> domains;
  for (int d = 0; d < kDomains; ++d) {
    PublicDomain domain;
    domain.id = Uuid::random_v4();
    domain.scheme = "https";
    domain.host = "cdn" + std::to_string(d) + ".example.com";
    domain.has_cdn_auth_key = d % 2 == 0;
    if (domain.has_cdn_auth_key) (void)bench.store->set(cdn_key_account(bucket, domain.id), "cdn-key");
    domains.push_back(domain);
  }
  state.config.bucket_settings[bucket.to_string()].public_domains = domains;
  for (int i = 0; i < kHistory; ++i) {
    OperationHistoryEntry entry;
    entry.id = Uuid::random_v4();
    entry.date = DateTime{} + std::chrono::hours(24 * 365 * 54) + std::chrono::minutes(i);
    entry.bucket_name = "reports";
    entry.action = i % 3 == 0 ? "upload" : "download";
    entry.detail = "reports/2024/file-" + std::to_string(i) + ".pdf";
    entry.succeeded = i % 7 != 0;
    entry.bytes = 100000 + i;
    entry.duration = 1.5;
    state.config.history.push_back(entry);
  }
  bench.service->on_list([](const auto&) { return ostrel::testing::FakeStorageService::ListReply(listing_page()); });
  bench.service->get_metadata_handler = [](const ObjectEntry& entry) -> StorageResult<ObjectHead> {
    ObjectHead head;
    head.entry = entry;
    head.etag = entry.etag;
    head.content_type = "application/pdf";
    head.metadata = {{"author", "ann"}, {"department", "finance"}, {"quarter", "q3"}, {"reviewed", "yes"}};
    return head;
  };
  bench.open();
  MainWindow& window = *bench.window;

  state.open_bucket_root(bucket);
  pump_until([&] { return !state.busy && state.listing.index.has_key(kSelected); });
  state.select_keys({kSelected});
  pump_until([&] { return state.inspector.inspected_head && state.inspector.inspected_head->entry.key == kSelected; });
  settle_for(std::chrono::seconds(1));

  const auto upload_source = bench.scratch / "q3-summary.pdf";
  std::ofstream(upload_source) << "local copy";
  const std::string bucket_text = bucket.to_string();
  const std::vector<Opener> openers = {
      {"new folder", [&] { state.handle_menu_command("new_folder", ""); }},
      {"rename / move", [&] { state.open_rename_sheet(); }},
      {"add account", [&] { state.open_add_account(); }},
      {"bucket settings, 10 domains", [&] { state.handle_menu_command("bucket_settings", bucket_text); }},
      {"settings, 20 accounts", [&] { state.open_settings(); }},
      {"history, 100 entries", [&] { state.open_history(); }, true},
      {"share", [&] { state.open_share_sheet(); }},
      {"metadata", [&] { state.open_metadata_sheet(); }},
      {"multipart", [&] { state.open_multipart_sheet(); }},
      {"upload conflict",
       [&] {
         state.enqueue_uploads({upload_source}, state.prefix, UploadConflictPolicy::Ask, {"q3-summary.pdf"}, bucket);
       }},
  };

  PaintWatch watch([&]() -> const QObject* { return window.sheet_view(); });
  for (const Opener& opener : openers) {
    std::vector<double> times;
    for (int run = 0; run < kRuns; ++run) {
      watch.reset();
      Steady::time_point started = Steady::now();
      opener.open();
      if (opener.deferred) {
        pump_until([&] { return state.active_sheet.has_value(); });
        started = Steady::now();
        if (window.sheet_view() != nullptr) {
          std::fprintf(stderr, "%s: the sheet was built before its opening was seen\n", opener.name);
          return 1;
        }
      }
      const Steady::time_point painted = watch.wait();
      times.push_back(ms(painted - started));
      if (!state.active_sheet ||
          window.sheet_view()->objectName().toStdString() != sheet_element_id(*state.active_sheet)) {
        std::fprintf(stderr, "%s: the wrong sheet opened\n", opener.name);
        return 1;
      }
      state.close_sheet();
      pump_until([&] { return window.sheet_view() == nullptr; });
      drain();
    }
    std::printf("sheet open %s: %s, first %.2f ms over %zu paints (goal < 16 ms)\n", opener.name,
                median_worst(times).c_str(), times.front(), times.size());
  }
  return 0;
}
