// Time from selecting a 50 MB object to its preview being Loaded, against a
// real S3 server, on the program's Qt executor: the first preview (the copy
// downloaded into the preview folder) and the next ones (the cached copy
// found). Not a Google Benchmark: it reports medians of whole previews.
//
//   bench_preview_bench_main [RUNS [SIZE_MIB]]
//
// The endpoint and keys come from S3_ENDPOINT, AWS_ACCESS_KEY_ID,
// AWS_SECRET_ACCESS_KEY and AWS_DEFAULT_REGION (with-s3-server.sh sets them).

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "bench/bench_support.h"
#include "bench/bench_timing.h"
#include "core/storage/url.h"
#include "tests/support/app_state_probe.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/test_account.h"

namespace {

using namespace ostrel;
using bench::median;
using bench::ms;
using bench::Steady;
using ostrel::testing::pump_until;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // RUNS defaults to 5 and SIZE_MIB to 50; the MiB count is turned into bytes, so 50 gives 50 ×
  // 1024 × 1024 = 52,428,800.
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::uint64_t size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50) * 1024 * 1024;

  const BucketEntry bucket = bench::bucket_from_env("ostrel-preview-bench");
  const Credentials credentials = bench::credentials_from_env();
  StorageClient client = StorageClient::create();

  // The bucket (an existing one is fine) and the object.
  auto bucket_url = build_object_url(bucket, "", std::nullopt);
  if (!bucket_url) return std::fprintf(stderr, "bad endpoint\n"), 1;
  // A signed PUT on the bucket URL creates the bucket; the checked response is thrown away, so a
  // bucket that already exists does not stop the bench.
  if (auto request = StorageRequest::make_signed("PUT", *bucket_url, bucket.region, credentials, {}, std::nullopt, {})) {
    if (auto sent = client.execute(*request, TransferControl::none())) (void)client.check_response(std::move(*sent), false);
  }
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "ostrel-preview-bench";
  // Anything left from an earlier run is removed before the folder is made again.
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::string key = "bench/large.txt";
  {
    std::ofstream out(work / "upload.txt", std::ios::binary);
    // Each line is 1023 'p' plus a newline, 1024 bytes, and the size is always a whole number of
    // KiB, so the file is exactly `size` bytes: 51,200 lines for 50 MiB.
    const std::string line(1023, 'p');
    for (std::uint64_t written = 0; written < size; written += 1024) out << line << '\n';
  }
  auto put = client.put_object_file(bucket, credentials, key, work / "upload.txt", {}, nullptr);
  if (!put) return std::fprintf(stderr, "upload: %s\n", put.error().fmt().c_str()), 1;

  QtExecutor executor;
  auto store = std::make_shared<MemoryCredentialStore>();
  AppState state(AppStateContext{executor, std::make_shared<StorageClient>(client), store,
                                 work / "config.json", false});
  // The app's temp dir is pointed into `work`, so the preview folder is created there and is
  // removed with it.
  AppStateProbe(state).system_temp_dir() = work;
  const Uuid bucket_id =
      ostrel::testing::TestAccount().holding(bucket).add_to(state, *store, credentials.secret_access_key).front();
  state.select_bucket(bucket_id, "bench/");
  // Selecting the bucket starts a listing; the previews only start once it has ended with at least
  // one object.
  if (!pump_until([&] { return !state.busy && !state.objects().empty(); }))
    return std::fprintf(stderr, "listing did not arrive\n"), 1;

  // Returns the milliseconds from selection to Loaded, or -1 when the preview failed or never
  // finished.
  auto preview_ms = [&](bool drop_cache) {
    // The selection is emptied first so that selecting the key again is a change and starts a
    // fresh preview.
    state.select_keys({});
    // Removing the per-user folder under `work` leaves no cached copy, so this preview has to
    // download the object.
    if (drop_cache) std::filesystem::remove_all(work / ("OstrelManager-" + std::to_string(::geteuid())));
    const auto started = Steady::now();
    state.select_keys({key});
    // The wait stops on Failed as well as Loaded, so a failed preview ends the run instead of
    // waiting on.
    const bool loaded = pump_until([&] {
      return std::holds_alternative<PreviewState::Loaded>(state.inspector.preview.value) ||
             std::holds_alternative<PreviewState::Failed>(state.inspector.preview.value);
    });
    const double taken = ms(Steady::now() - started);
    if (!loaded || !std::holds_alternative<PreviewState::Loaded>(state.inspector.preview.value)) return -1.0;
    return taken;
  };
  std::vector<double> cold, cached;
  // Each run takes one downloaded preview and then a cached one, so the cached one always finds
  // the copy the first one just made.
  for (int i = 0; i < runs; ++i) {
    const double c = preview_ms(true);
    const double w = preview_ms(false);
    if (c < 0 || w < 0) return std::fprintf(stderr, "the preview did not load\n"), 1;
    cold.push_back(c);
    cached.push_back(w);
  }
  // Throughput is MiB divided by the median in seconds: 50 MiB in a 500 ms median gives 100 MiB/s.
  std::printf("preview of %llu MiB, selection to Loaded, median of %d runs: %.1f ms downloaded (%.0f MiB/s), %.1f ms cached\n",
              static_cast<unsigned long long>(size >> 20), runs, median(cold),
              static_cast<double>(size) / 1048576.0 / (median(cold) / 1000.0), median(cached));
  std::filesystem::remove_all(work);
  return 0;
}
