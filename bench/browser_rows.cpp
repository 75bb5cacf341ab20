// build_rows, the browser's pure row merge: one 1000-key page with a few
// transfers in the prefix (goal: under 2 ms), and a 100,000-key listing, the
// work behind a notify that changes the listing at that size; and at that
// size the work behind an upload queued into the prefix and removed again,
// which edits the rows instead (two notifies per iteration).

#include <benchmark/benchmark.h>

#include "app/views/browser/browser_rows.h"

namespace {

using namespace ostrel;

// One bucket id for the whole run: every transfer job is tagged with it and every RowSources names
// it, so the jobs belong to the bucket whose rows are built.
const Uuid kBucket = Uuid::random_v4();

struct Listing {
  std::vector<std::string> prefixes;
  ObjectEntries objects;
  std::vector<TransferJob> jobs;
};

// Twenty folder prefixes, then `objects` keys under photos/2024/ (i = 0 gives
// photos/2024/IMG_100000.jpeg, 1000 bytes, each next key one second later), then three uploads
// whose names match the first three keys and two renames of keys 100010 and 100011.
Listing make_listing(int objects) {
  Listing l;
  for (int i = 0; i < 20; ++i) l.prefixes.push_back("photos/2024/folder-" + std::to_string(i) + "/");
  for (int i = 0; i < objects; ++i) {
    ObjectEntry e;
    e.key = "photos/2024/IMG_" + std::to_string(100000 + i) + ".jpeg";
    e.size = 1000 + i;
    e.etag = "0123456789abcdef0123456789abcdef";
    e.last_modified = DateTime{} + std::chrono::seconds(i);
    l.objects.push_back(std::move(e));
  }
  const DateTime now = DateTime{} + std::chrono::hours(1);
  for (int i = 0; i < 3; ++i) {
    UploadSpec spec;
    spec.dest_prefix = "photos/2024/";
    // Only the first upload replaces; the other two ask, so both conflict policies go through the
    // merge.
    spec.conflict_policy = i == 0 ? UploadConflictPolicy::Replace : UploadConflictPolicy::Ask;
    TransferJob up = TransferJob::make(TransferKind::Upload, "IMG_" + std::to_string(100000 + i) + ".jpeg", "", false,
                                       spec, now);
    up.bucket_id = kBucket;
    l.jobs.push_back(std::move(up));
  }
  for (int i = 0; i < 2; ++i) {
    const std::string from = "photos/2024/IMG_" + std::to_string(100010 + i) + ".jpeg";
    TransferJob rn = TransferJob::make(TransferKind::Rename, "renamed", "", false, RenameSpec{false, from, from + ".old"}, now);
    rn.bucket_id = kBucket;
    l.jobs.push_back(std::move(rn));
  }
  return l;
}

// Each iteration builds the rows from nothing; the row count comes from one more build after the
// timed loop.
void run(benchmark::State& state, int objects) {
  const Listing l = make_listing(objects);
  for (auto _ : state) {
    auto rows = build_rows(RowSources{"photos/2024/", kBucket, l.prefixes, l.objects, l.jobs});
    benchmark::DoNotOptimize(&rows.back());
  }
  state.counters["rows"] = static_cast<double>(build_rows(RowSources{"photos/2024/", kBucket, l.prefixes, l.objects, l.jobs}).size());
}

void BM_UploadQueuedAndRemoved100000(benchmark::State& state) {
  Listing l = make_listing(100000);
  ListingIndex index;
  index.assign(std::vector<ObjectEntry>(l.objects.begin(), l.objects.end()), l.prefixes);
  // Made afresh on each call, so rejob sees the job list as it stands after the push or the pop.
  auto sources = [&] { return RowSources{"photos/2024/", kBucket, index.prefixes(), index.objects(), l.jobs}; };
  RowBuilder builder;
  BrowserRows rows = builder.build(sources());
  UploadSpec spec;
  spec.dest_prefix = "photos/2024/";
  for (auto _ : state) {
    TransferJob queued = TransferJob::make(TransferKind::Upload, "queued.bin", "", false, spec, DateTime{});
    queued.bucket_id = kBucket;
    l.jobs.push_back(std::move(queued));
    // The queued upload is added and then taken away, each step followed by rejob with its edits
    // applied to the kept rows, so every iteration starts from the same rows and job list.
    apply_edits(rows, *builder.rejob(sources(), index, rows));
    l.jobs.pop_back();
    apply_edits(rows, *builder.rejob(sources(), index, rows));
    benchmark::DoNotOptimize(&rows.back());
  }
  state.counters["rows"] = static_cast<double>(rows.size());
}

void BM_BuildRows1000WithTransfers(benchmark::State& state) { run(state, 1000); }
void BM_BuildRows100000WithTransfers(benchmark::State& state) { run(state, 100000); }

// Reported in milliseconds, the unit of the 2 ms goal.
BENCHMARK(BM_BuildRows1000WithTransfers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildRows100000WithTransfers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadQueuedAndRemoved100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
