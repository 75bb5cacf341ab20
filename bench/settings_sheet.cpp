// The account, settings, bucket settings and history sheets in the real main
// window over the real Secret Service store (run it inside
// scripts/with-secret-service.sh): 20 accounts, a bucket with 10 public
// domains whose CDN keys are in the keyring, 100 history entries.
//
// Figures, one line each with its goal:
// - open to first paint: from the AppState operation that opens the sheet to
//   the end of the window update in which the sheet's root first painted
//   (goal < 16 ms, one frame); median, worst and first of the runs, after
//   the window has settled for a second.
//   The bucket settings sheet reads its keys from the keyring on every
//   opening here (the secrets cache is emptied before each), and once more
//   with the cache warm.
// - the open settings sheet's update on a notify that changes nothing, on
//   each tab once it has painted (goal < 1 ms and no widget created): the
//   update alone, as there is nothing to paint.
//
// Build a Release tree: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release.
// RUNS (default 30) sets the number of openings per sheet.

#include <QApplication>
#include <QChildEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/views/sheets/settings_sheet.h"
#include "app/views/style.h"
#include "bench/bench_support.h"
#include "bench/bench_window.h"
#include "bench/sheet_bench.h"
#include "core/config/credential_store.h"
#include "tests/support/app_state_probe.h"

namespace {

using namespace ostrel;
using bench::Steady;

constexpr double kFrameGoalMs = 16.0;
constexpr double kNotifyGoalMs = 1.0;
const std::string kBenchService = std::string(kCredentialService) + ".bench";

// Counts children added anywhere (a widget made counts once per parent it is
// given).
class Watcher final : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded && static_cast<QChildEvent*>(event)->child()->isWidgetType())
      ++widgets_added;
    return false;
  }
  long widgets_added = 0;
};

// How long the bench turns the event loop for what it waits on before it gives up.
constexpr auto kWait = std::chrono::seconds(10);

// Opens a sheet `runs` times: each time the operation, then the event loop
// until the sheet's root has painted; then it closes again.
template <class Open, class Before>
std::vector<double> time_openings(bench::BenchWindow& w, const QString& id, int runs, Open open, Before before_each) {
  bench::PaintWatch watch([&]() -> const QObject* {
    QWidget* view = w.window->sheet_view();
    return view && view->objectName() == id ? view : nullptr;
  });
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    before_each();
    watch.reset();
    const auto start = Steady::now();
    open();
    if (!bench::pump_until([&] { return watch.painted; }, kWait)) {
      std::fprintf(stderr, "settings_sheet: %s never painted\n", qPrintable(id));
      std::exit(1);
    }
    samples.push_back(bench::ms(watch.painted_at.value_or(Steady::now()) - start));
    w.state.close_sheet();
    bench::pump_until([&] { return w.window->sheet_view() == nullptr; }, kWait);
    // Whatever the closing left (deferred deletes, repaints) is not the next opening's.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
  return samples;
}

void print_opening(const char* what, const std::vector<double>& samples) {
  const double worst = bench::worst(samples);
  std::printf("%-58s median %6.2f ms  worst %6.2f ms  first %6.2f ms  over %zu paints  (goal < %.0f ms: %s)\n", what,
              bench::median(samples), worst, samples.front(), samples.size(), kFrameGoalMs,
              worst < kFrameGoalMs ? "met" : "MISSED");
}

void fill_state(bench::BenchWindow& w, CredentialStore& keyring, Uuid& bucket_id, std::vector<std::string>& keys) {
  AppState& state = w.state;
  for (int a = 0; a < 20; ++a) {
    std::vector<std::string> buckets;
    for (int b = 0; b < 5; ++b) buckets.push_back("bucket-" + std::to_string(a) + "-" + std::to_string(b));
    ostrel::testing::TestAccount()
        .name("account " + std::to_string(a))
        .endpoint("https://s3.region-" + std::to_string(a) + ".example.com")
        .access_key_id("AKID" + std::to_string(a))
        .buckets(std::move(buckets))
        .add_to(state);
  }
  const BucketEntry first = state.bucket_entries().front();
  bucket_id = first.id;
  BucketSettings settings;
  for (int d = 0; d < 10; ++d) {
    PublicDomain domain;
    domain.id = Uuid::random_v4();
    domain.scheme = "https";
    domain.host = "cdn" + std::to_string(d) + ".example.com";
    domain.has_cdn_auth_key = true;
    const std::string name = cdn_key_account(bucket_id, domain.id);
    if (auto set = keyring.set(name, "cdn-key-" + std::to_string(d)); !set) {
      std::fprintf(stderr, "settings_sheet: the keyring refused a key: %s\n", set.error().fmt().c_str());
      std::exit(1);
    }
    keys.push_back(name);
    settings.public_domains.push_back(domain);
  }
  state.config.bucket_settings[bucket_id.to_string()] = settings;
  for (int h = 0; h < 100; ++h) {
    OperationHistoryEntry entry;
    entry.id = Uuid::random_v4();
    entry.bucket_name = first.bucket_name;
    entry.action = "Upload";
    entry.detail = "file-" + std::to_string(h) + ".bin";
    entry.succeeded = h % 7 != 0;
    entry.bytes = 1048576 * (h + 1);
    entry.duration = 0.5 + h;
    state.config.history.push_back(entry);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  apply_theme(app);
  const int runs = std::max(1, std::atoi(bench::env("RUNS", "30").c_str()));

  std::shared_ptr<CredentialStore> keyring = open_secret_service_store(kBenchService);
  if (auto probe = keyring->get("s3acct|probe.invalid|r|AK"); !probe) {
    std::fprintf(stderr, "settings_sheet: no Secret Service (%s); run it inside scripts/with-secret-service.sh\n",
                 probe.error().fmt().c_str());
    return 1;
  }

  bench::BenchWindow w("ostrel-settings-sheet-bench", keyring);
  Uuid bucket_id;
  std::vector<std::string> keys;
  fill_state(w, *keyring, bucket_id, keys);
  w.open();
  bench::pump_until([&] { return w.window->isVisible(); }, kWait);
  bench::settle_for(std::chrono::seconds(1));

  Watcher watcher;
  app.installEventFilter(&watcher);
  AppState& state = w.state;
  const Uuid edited = state.config.profiles[3].id;
  auto bucket_entry = [&] {
    for (const BucketEntry& entry : state.bucket_entries())
      if (entry.id == bucket_id) return entry;
    std::fprintf(stderr, "settings_sheet: the bucket is gone\n");
    std::exit(1);
  };
  const auto nothing = [] {};
  const auto cold_keys = [&] { AppStateProbe(state).secret_cache().clear(); };

  std::printf("runs per sheet: %d; 20 accounts, 10 keyed domains, 100 history entries, real Secret Service\n", runs);
  print_opening("settings sheet (20 accounts): open to first paint",
                time_openings(w, "sheet-settings", runs, [&] { state.open_settings(); }, nothing));
  print_opening("bucket settings (10 keys from the keyring): open to paint",
                time_openings(w, "sheet-bucket-settings", runs, [&] {
                  state.set_sheet(ActiveSheet{ActiveSheet::BucketSettings{bucket_entry()}});
                }, cold_keys));
  print_opening("bucket settings (10 keys, cache warm): open to paint",
                time_openings(w, "sheet-bucket-settings", runs, [&] {
                  state.set_sheet(ActiveSheet{ActiveSheet::BucketSettings{bucket_entry()}});
                }, nothing));
  print_opening("account sheet, new account: open to first paint",
                time_openings(w, "sheet-add-account", runs, [&] { state.open_add_account(); }, nothing));
  print_opening("account sheet, editing an account: open to first paint",
                time_openings(w, "sheet-add-account", runs, [&] {
                  state.set_sheet(ActiveSheet{ActiveSheet::AddAccount{edited}});
                }, nothing));
  print_opening("history sheet (100 entries): open to first paint",
                time_openings(w, "sheet-history", runs, [&] {
                  state.set_sheet(ActiveSheet{ActiveSheet::History{}});
                }, nothing));

  // The open settings sheet, on each tab: its update on a notify that changes nothing.
  state.open_settings();
  bench::pump_until([&] { return qobject_cast<SettingsSheet*>(w.window->sheet_view()) != nullptr; }, kWait);
  auto* sheet = qobject_cast<SettingsSheet*>(w.window->sheet_view());
  for (unsigned tab = 0; tab < 5; ++tab) {
    sheet->select_tab(tab);
    // The new tab's own paints are over before the notifies.
    bench::PaintWatch tab_painted([&]() -> const QObject* { return sheet; });
    sheet->update();
    if (!bench::pump_until([&] { return tab_painted.painted; }, kWait)) {
      std::fprintf(stderr, "settings_sheet: tab %u never painted\n", tab);
      std::exit(1);
    }
    bench::drain();
    std::vector<double> samples;
    const long widgets_before = QApplication::allWidgets().size();
    watcher.widgets_added = 0;
    for (int i = 0; i < runs * 10; ++i) {
      const auto start = Steady::now();
      sheet->refresh();
      samples.push_back(bench::ms(Steady::now() - start));
    }
    const long created = QApplication::allWidgets().size() - widgets_before;
    const double worst = bench::worst(samples);
    std::printf("settings sheet, tab %u: notify that changes nothing (%d updates, no paint)  median %6.3f ms  "
                "worst %6.3f ms, widgets created %ld, children added %ld  (goal < %.0f ms and none: %s)\n",
                tab, runs * 10, bench::median(samples), worst, created, watcher.widgets_added, kNotifyGoalMs,
                worst < kNotifyGoalMs && created == 0 && watcher.widgets_added == 0 ? "met" : "MISSED");
  }
  app.removeEventFilter(&watcher);

  for (const std::string& name : keys) (void)keyring->remove(name);
  return 0;
}
