// The sidebar with 20 accounts of 50 buckets each (ten of them favourites,
// five favourite folders): the cost of a notify that changes nothing, and
// the widgets it creates (goal: under 2 ms, none), timed once the sidebar
// has painted. Offscreen Qt, virtual time; the render is what the bridge's
// changed() runs, with nothing to paint after it.

#include <QApplication>
#include <QChildEvent>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <unistd.h>

#include "app/views/app_state_bridge.h"
#include "app/views/sidebar/sidebar_rows.h"
#include "app/views/sidebar/sidebar_view.h"
#include "app/views/style.h"
#include "bench/sheet_bench.h"
#include "tests/support/fake_storage_service.h"
#include "tests/support/fake_view_services.h"
#include "tests/support/manual_executor.h"

namespace {

using namespace ostrel;

// Counts every QObject child added anywhere in the application.
class CreationCounter final : public QObject {
 public:
  // Installed on qApp, this sees every event sent to any object, and Qt sends ChildAdded to a
  // parent whenever an object is given it as parent, so an object created without a parent is not
  // counted. Returning false lets each event go on to its object unchanged.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::ChildAdded) ++added;
    return false;
  }
  long added = 0;
};

// Members are built in declaration order, and the order matters: scratch and executor must exist
// before state, which takes both, and state before bridge and the view context that refer to it.
struct Fixture {
  ostrel::testing::ManualExecutor executor;
  std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("ostrel-sidebar-bench-" + std::to_string(::getpid()));
  AppState state{AppStateContext{executor, std::make_shared<ostrel::testing::FakeStorageService>(),
                                 std::make_shared<MemoryCredentialStore>(), scratch / "config.json", false}};
  AppStateBridge bridge{state};
  ostrel::testing::FakePrompts prompts;
  ostrel::testing::FakeWindowControl window;
  ostrel::testing::FakeUrlOpener urls;
  ExecutorAnimationClock clock{executor};
  QWidget host;
  SidebarView* view = nullptr;

  Fixture() {
    // 20 accounts of 50 buckets give 1000 bucket entries.
    for (int a = 0; a < 20; ++a) {
      std::vector<std::string> buckets;
      for (int b = 0; b < 50; ++b) buckets.push_back("bucket-" + std::to_string(a) + "-" + std::to_string(b));
      ostrel::testing::TestAccount()
          .name("account " + std::to_string(a))
          .access_key_id("AKID" + std::to_string(a))
          .buckets(std::move(buckets))
          .add_to(state);
    }
    const auto entries = state.bucket_entries();
    // Favourites sit at entries 0, 97, …, 873 and favourite folders at entries 0, 131, …, 524, so
    // every index stays below the 1000 entries.
    for (int i = 0; i < 10; ++i) state.config.favorite_bucket_ids.push_back(entries[i * 97].id);
    for (int i = 0; i < 5; ++i)
      state.config.favorite_directories.push_back(
          FavoriteDirectory{entries[i * 131].id, entries[i * 131].bucket_name, "folder/" + std::to_string(i) + "/"});
    state.current_bucket = entries[500].id;
    host.resize(300, 800);
    view = new SidebarView(ViewContext{state, bridge, prompts, window, urls, clock, executor}, &host);
    view->setGeometry(0, 0, 300, 800);
    // The watch is made before show() so the first paint of the view is caught, and the
    // constructor returns only after it, so no timing includes the first layout and paint.
    bench::PaintWatch watch([this]() -> const QObject* { return view; });
    host.show();
    watch.wait();
    bench::drain();
  }
  ~Fixture() {
    // Deleting the view first takes it out of host's children, so host's own destruction later
    // does not delete it again, and it goes while the state and bridge it refers to still exist.
    delete view;
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
  }
};

// Benchmark functions get only their State, so the fixture is reached through this pointer; it is
// set in main before any benchmark runs.
Fixture* fixture = nullptr;

void BM_SidebarNotifyThatChangesNothing(benchmark::State& run) {
  CreationCounter counter;
  // The filter is installed only around the timed loop, so the widgets built by the fixture are
  // not counted; a render that creates nothing leaves widgets_created at 0.
  qApp->installEventFilter(&counter);
  for (auto _ : run) {
    fixture->view->render();
    benchmark::ClobberMemory();
  }
  qApp->removeEventFilter(&counter);
  run.counters["widgets_created"] = static_cast<double>(counter.added);
}
BENCHMARK(BM_SidebarNotifyThatChangesNothing)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The platform is read when QApplication is constructed, so this must come first; a platform set
  // by the caller, such as xcb under Xvfb, is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  apply_theme(app);
  // Declared after app, the fixture and its widgets are destroyed before the QApplication, as Qt
  // requires of widgets.
  Fixture f;
  fixture = &f;
  std::printf("rows: %d, painted once before the timing; the notifies time the render alone\n",
              static_cast<int>(f.view->findChildren<BucketRow*>().size()));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixture = nullptr;
  return 0;
}
