// Memory of a single-PUT upload and a download of one large object against
// the real S3 server: peak RSS must not grow with the object size.
// Needs S3_ENDPOINT, AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY; the object
// size is OSTREL_BENCH_BYTES (default 1 GiB).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench/bench_support.h"
#include "core/common/digests.h"
#include "core/storage/s3_client.h"
#include "core/storage/url.h"

namespace {

using namespace ostrel;
using bench::env;

// ru_maxrss is the process's high-water mark, so it never falls: a later reading is higher only if
// that step set a new peak.
double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

// Sends one signed request with an empty key, PUT to create the bench bucket and DELETE to remove
// it; false on any failure of the URL, the signing, the send or the response check.
bool bucket_request(const StorageClient& client, const BucketEntry& bucket, const Credentials& creds,
                    std::string_view method) {
  auto url = build_object_url(bucket, "", std::nullopt);
  if (!url) return false;
  auto req = StorageRequest::make_signed(method, *url, bucket.region, creds, {}, std::nullopt, {});
  if (!req) return false;
  auto response = client.execute(*req, TransferControl::none());
  return response && client.check_response(std::move(*response), false).ok();
}

void BM_SinglePutAndDownloadMemory(benchmark::State& state) {
  if (env("S3_ENDPOINT").empty()) {
    state.SkipWithError("S3_ENDPOINT is not set: run under tools/s3-server/with-s3-server.sh");
    return;
  }
  // The default is 1 << 30 bytes, 1 GiB; a value that is not a number makes stoull throw.
  const std::uint64_t size = std::stoull(env("OSTREL_BENCH_BYTES", std::to_string(std::uint64_t{1} << 30)));

  StorageClient client = StorageClient::create();
  const Credentials creds = bench::credentials_from_env();
  // Six random bytes give a 12-character hex suffix, so the bucket and the temporary files differ
  // between runs.
  const BucketEntry bucket = bench::bucket_from_env("ostrel-bench-" + hex_lower(random_bytes(6)));
  if (!bucket_request(client, bucket, creds, "PUT")) {
    state.SkipWithError("cannot create the bench bucket");
    return;
  }

  auto dir = std::filesystem::temp_directory_path();
  auto source = dir / ("ostrel-bench-source-" + hex_lower(random_bytes(6)));
  auto target = dir / ("ostrel-bench-target-" + hex_lower(random_bytes(6)));
  {
    // O_EXCL refuses a file that already exists; ftruncate gives the file its full size, reading
    // as zeros, without the program writing any data, so making it adds nothing to RSS.
    int fd = ::open(source.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) state.SkipWithError("cannot create the source file");
    if (fd >= 0) ::close(fd);
  }

  // Taken after setup and before any transfer, so the later readings show what the transfers alone
  // added.
  double baseline = peak_rss_mib();
  double after_upload = 0, after_download = 0;
  for (auto _ : state) {
    auto put = client.put_object_file(bucket, creds, std::string("big.bin"), source, nullptr, nullptr);
    if (!put) {
      state.SkipWithError(("upload failed: " + put.error().fmt()).c_str());
      break;
    }
    after_upload = peak_rss_mib();
    auto got = client.download_object(bucket, creds, "big.bin", target, nullptr, nullptr);
    if (!got) {
      state.SkipWithError(("download failed: " + got.error().fmt()).c_str());
      break;
    }
    after_download = peak_rss_mib();
    // A download that stops short of the object size is reported, so a low RSS cannot come from a
    // partial download.
    if (std::filesystem::file_size(target) != size) state.SkipWithError("downloaded size differs");
  }

  (void)client.delete_object(bucket, creds, "big.bin");
  (void)bucket_request(client, bucket, creds, "DELETE");
  std::filesystem::remove(source);
  std::filesystem::remove(target);

  // Each iteration moves the object twice, once up and once down, hence 2 × size bytes.
  state.SetBytesProcessed(static_cast<std::int64_t>(2 * size * state.iterations()));
  state.counters["object_MiB"] = static_cast<double>(size) / 1048576.0;
  state.counters["rss_before_MiB"] = baseline;
  state.counters["peak_rss_after_put_MiB"] = after_upload;
  state.counters["peak_rss_after_get_MiB"] = after_download;
  std::printf("object %.0f MiB: peak RSS %.1f MiB before, %.1f MiB after the single PUT, %.1f MiB after the download\n",
              static_cast<double>(size) / 1048576.0, baseline, after_upload, after_download);
}
// One iteration suffices: the peak cannot fall, so a repeat would measure nothing new.
BENCHMARK(BM_SinglePutAndDownloadMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
