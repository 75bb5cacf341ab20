// The share sheet builds its links on the UI thread: one generation for
// 1,000 selected objects, per link kind. Goal: under 50 ms each.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_set>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "bench/idle_executor.h"
#include "bench/photo_objects.h"
#include "app/state/share_link_builder.h"
#include "core/config/credential_store.h"
#include "tests/support/test_account.h"

namespace {

using namespace ostrel;

// The object count is both the selection's size and the number of link lines the check below
// expects.
constexpr int kObjects = 1000;

using bench::IdleExecutor;

struct Fixture {
  IdleExecutor executor;
  std::unique_ptr<AppState> state;

  Fixture() {
    auto store = std::make_shared<MemoryCredentialStore>();
    // There is no storage client, and the config path does not exist, so link generation only
    // reads the in-memory state set up here.
    state = std::make_unique<AppState>(
        AppStateContext{executor, nullptr, store, "/nonexistent/config.json", false});
    ostrel::testing::TestAccount()
        .name("bench")
        .access_key_id("AKIDBENCH")
        .buckets({"photos"})
        .add_to(*state, *store, "bench-secret-key");
    const BucketEntry bucket = state->bucket_entries().at(0);

    PublicDomain cdn;
    cdn.id = Uuid::random_v4();
    cdn.scheme = "https";
    cdn.host = "cdn.example.com";
    cdn.has_cdn_auth_key = true;
    // One CDN domain with an auth key, stored under the name built from the bucket and domain ids,
    // so the kinds that use it can sign.
    state->config.bucket_settings[bucket.id.to_string()].public_domains = {cdn};
    (void)store->set(cdn_key_account(bucket.id, cdn.id), "bench-cdn-key");

    std::vector<ObjectEntry> objects = bench::photo_objects(kObjects);
    std::unordered_set<std::string> selected;
    for (const ObjectEntry& e : objects) selected.insert(e.key);
    // All 1,000 keys are both listed and selected, so generation builds one link per object.
    state->listing.index.assign(std::move(objects), {});
    state->current_bucket = bucket.id;
    state->selection = std::move(selected);
  }
};

void BM_GenerateLinks(benchmark::State& bench) {
  // The DenseRange(0, 3) argument picks each of the four link kinds in turn.
  const auto kind = static_cast<ShareLinkKind>(bench.range(0));
  Fixture fixture;
  ShareSheetState sheet;
  sheet.kind = kind;
  sheet.max_requests = "10";
  for (auto _ : bench) {
    sheet.generate_links(*fixture.state);
    benchmark::DoNotOptimize(sheet.link_text.data());
  }
  // Lines are counted as newlines plus one: 1,000 links joined by 999 newlines give 1,000.
  const auto lines = static_cast<std::size_t>(std::count(sheet.link_text.begin(), sheet.link_text.end(), '\n')) + 1;
  // The run also fails if any line holds the unavailable-link text instead of a link.
  if (lines != kObjects || sheet.link_text.find(t("share_link_unavailable")) != std::string::npos)
    bench.SkipWithError("not one link per object");
  bench.SetLabel(std::string(share_link_kind_name(kind)) + ", " + std::to_string(kObjects) + " objects (goal < 50 ms)");
}
BENCHMARK(BM_GenerateLinks)
    ->ArgName("kind")
    ->DenseRange(0, 3)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace

BENCHMARK_MAIN();
