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
#include "core/config/bucket_id.h"
#include "core/storage/url.h"

namespace {

using namespace ostrel;
using Steady = std::chrono::steady_clock;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

bool pump_until(const std::function<bool()>& done) {
  const auto deadline = Steady::now() + std::chrono::seconds(120);
  while (!done()) {
    if (Steady::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
  const std::uint64_t size = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 50) * 1024 * 1024;

  BucketEntry bucket;
  bucket.bucket_name = "ostrel-preview-bench";
  bucket.endpoint = env("S3_ENDPOINT");
  bucket.region = env("AWS_DEFAULT_REGION").empty() ? "us-east-1" : env("AWS_DEFAULT_REGION");
  const Credentials credentials{env("AWS_ACCESS_KEY_ID"), env("AWS_SECRET_ACCESS_KEY")};
  bucket.access_key_id = credentials.access_key_id;
  bucket.id = bucket_id_for_endpoint(bucket.endpoint, bucket.region, bucket.access_key_id, bucket.bucket_name);
  StorageClient client = StorageClient::create();

  // The bucket (an existing one is fine) and the object.
  auto bucket_url = build_object_url(bucket, "", std::nullopt);
  if (!bucket_url) return std::fprintf(stderr, "bad endpoint\n"), 1;
  if (auto request = StorageRequest::make_signed("PUT", *bucket_url, bucket.region, credentials, {}, std::nullopt, {})) {
    if (auto sent = client.execute(*request, TransferControl::none())) (void)client.check_response(std::move(*sent), false);
  }
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "ostrel-preview-bench";
  std::filesystem::remove_all(work);
  std::filesystem::create_directories(work);
  const std::string key = "bench/large.txt";
  {
    std::ofstream out(work / "upload.txt", std::ios::binary);
    const std::string line(1023, 'p');
    for (std::uint64_t written = 0; written < size; written += 1024) out << line << '\n';
  }
  auto put = client.put_object_file(bucket, credentials, key, work / "upload.txt", {}, nullptr);
  if (!put) return std::fprintf(stderr, "upload: %s\n", put.error().fmt().c_str()), 1;

  QtExecutor executor;
  auto store = std::make_shared<MemoryCredentialStore>();
  (void)store->set(s3_secret_account(bucket.endpoint, bucket.region, bucket.access_key_id),
                   credentials.secret_access_key);
  AppState state(
      AppStateContext{executor, std::make_shared<StorageClient>(client), store, work / "config.json", false});
  state.system_temp_dir = work;
  StorageProfile profile;
  profile.id = Uuid::random_v4();
  profile.endpoint = bucket.endpoint;
  profile.region = bucket.region;
  profile.access_key_id = bucket.access_key_id;
  profile.bucket_names = {bucket.bucket_name};
  state.config.profiles = {profile};
  state.select_bucket(bucket.id, "bench/");
  if (!pump_until([&] { return !state.busy && !state.objects().empty(); }))
    return std::fprintf(stderr, "listing did not arrive\n"), 1;

  auto preview_ms = [&](bool drop_cache) {
    state.select_keys({});
    if (drop_cache) std::filesystem::remove_all(work / ("OstrelManager-" + std::to_string(::geteuid())));
    const auto started = Steady::now();
    state.select_keys({key});
    const bool loaded = pump_until([&] {
      return std::holds_alternative<PreviewState::Loaded>(state.preview.value) ||
             std::holds_alternative<PreviewState::Failed>(state.preview.value);
    });
    const double ms = std::chrono::duration<double, std::milli>(Steady::now() - started).count();
    if (!loaded || !std::holds_alternative<PreviewState::Loaded>(state.preview.value)) return -1.0;
    return ms;
  };
  std::vector<double> cold, cached;
  for (int i = 0; i < runs; ++i) {
    const double c = preview_ms(true);
    const double w = preview_ms(false);
    if (c < 0 || w < 0) return std::fprintf(stderr, "the preview did not load\n"), 1;
    cold.push_back(c);
    cached.push_back(w);
  }
  std::printf("preview of %llu MiB, selection to Loaded, median of %d runs: %.1f ms downloaded (%.0f MiB/s), %.1f ms cached\n",
              static_cast<unsigned long long>(size >> 20), runs, median(cold),
              static_cast<double>(size) / 1048576.0 / (median(cold) / 1000.0), median(cached));
  std::filesystem::remove_all(work);
  return 0;
}
