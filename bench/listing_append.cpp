// Paging a 100,000-object folder into AppState: what appending one page of
// 1,000 costs when it is the 1st and when it is the 100th (duplicate check
// included), and the memory that 100,000 listed entries take.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "bench/idle_executor.h"

namespace {

using namespace ostrel;

// Both benchmarks use 100 pages of 1,000, so the full listing is 100,000 entries.
constexpr int kPageSize = 1000;
constexpr int kPages = 100;

using bench::IdleExecutor;

// Keys, ETags and classes as a photo folder's listing holds them.
ObjectListPage make_page(int index) {
  ObjectListPage page;
  page.objects.reserve(kPageSize);
  for (int i = 0; i < kPageSize; ++i) {
    char key[64];
    // Keys are numbered index × 1,000 + i and padded to seven digits. Page 99 holds IMG_0099000 to
    // IMG_0099999, so no key repeats across pages and the duplicate check finds nothing to drop.
    std::snprintf(key, sizeof key, "photos/2024/summer/IMG_%07d.jpg", index * kPageSize + i);
    ObjectEntry e;
    e.key = key;
    e.size = 1048576 + i;
    e.last_modified = DateTime(std::chrono::seconds(1717236030 + i));
    e.etag = "9b2cf535f27731c974343645a3985328";
    e.storage_class = "STANDARD";
    page.objects.push_back(std::move(e));
  }
  // Only the last page (index 99) ends the listing. Every other page carries a token naming the
  // next one.
  page.is_truncated = index + 1 < kPages;
  if (page.is_truncated) page.next_continuation_token = "token-" + std::to_string(index + 1);
  return page;
}

std::unique_ptr<AppState> make_state(IdleExecutor& executor) {
  // There is no storage service, no credential store and no readable config. The IdleExecutor runs
  // nothing that is posted, so only the append's own work is measured.
  return std::make_unique<AppState>(AppStateContext{executor, nullptr, nullptr, "/nonexistent/config.json", false});
}

// A state whose listing holds the first `pages` pages.
std::unique_ptr<AppState> state_with_pages(IdleExecutor& executor, const std::vector<ObjectListPage>& all, int pages) {
  auto state = make_state(executor);
  for (int p = 0; p < pages; ++p) {
    state->listing.page_loading = true;
    state->append_page(0, all[p]);
  }
  return state;
}

const std::vector<ObjectListPage>& all_pages() {
  // The pages are built once, on first use, and both benchmarks share them. Building the pages
  // never falls inside a timed region.
  static const std::vector<ObjectListPage> pages = [] {
    std::vector<ObjectListPage> v;
    for (int p = 0; p < kPages; ++p) v.push_back(make_page(p));
    return v;
  }();
  return pages;
}

void BM_AppendPage(benchmark::State& bench) {
  // With 100, the state first takes pages 0 to 98 (99,000 entries), and the timed call appends
  // pages[99].
  const int nth = static_cast<int>(bench.range(0));  // 1-based
  const auto& pages = all_pages();
  IdleExecutor executor;
  for (auto _ : bench) {
    bench.PauseTiming();
    auto state = state_with_pages(executor, pages, nth - 1);
    // The page is copied while timing is paused. The timed call only moves it in.
    StorageResult<ObjectListPage> next = pages[nth - 1];
    state->listing.page_loading = true;
    bench.ResumeTiming();
    state->append_page(0, std::move(next));
    bench.PauseTiming();
    // A correct append leaves nth × 1,000 entries, for example 100,000 for page 100. The state is
    // destroyed while timing is paused, so tearing down 100,000 entries is not counted.
    if (state->objects().size() != static_cast<std::size_t>(nth * kPageSize)) bench.SkipWithError("wrong count");
    state.reset();
    bench.ResumeTiming();
  }
  bench.SetLabel("page " + std::to_string(nth) + " onto " + std::to_string((nth - 1) * kPageSize) + " entries");
}
BENCHMARK(BM_AppendPage)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond)->Iterations(30);

void BM_MemoryOf100kEntries(benchmark::State& bench) {
  const auto& pages = all_pages();
  IdleExecutor executor;
  double megabytes = 0;
  for (auto _ : bench) {
    // uordblks is the number of bytes glibc malloc has handed out. The difference covers the
    // AppState and all 100 pages appended to it. It is divided by 1e6, so the counter is in
    // decimal megabytes, and it reports the last iteration.
    const auto before = mallinfo2().uordblks;
    auto state = state_with_pages(executor, pages, kPages);
    const auto after = mallinfo2().uordblks;
    megabytes = static_cast<double>(after - before) / 1e6;
    if (state->objects().size() != static_cast<std::size_t>(kPages * kPageSize)) bench.SkipWithError("wrong count");
  }
  bench.counters["MB_for_100k_entries"] = megabytes;
}
BENCHMARK(BM_MemoryOf100kEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
