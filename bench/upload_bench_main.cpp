// Uploads one file with the multipart uploader, as the transfer engine does
// (create, parts, complete), for the side-by-side comparison of
// bench/upload_compare.sh. Not a Google Benchmark: the script measures the
// whole process (wall time, CPU time, peak RSS) the way it measures the peers.
//
//   bench_upload_bench_main BUCKET KEY FILE [PART_MIB [WORKERS]]
//
// The endpoint and keys come from S3_ENDPOINT, AWS_ACCESS_KEY_ID,
// AWS_SECRET_ACCESS_KEY and AWS_DEFAULT_REGION.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/bench_support.h"

int main(int argc, char** argv) {
  using namespace ostrel;
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s BUCKET KEY FILE [PART_MIB [WORKERS]]\n", argv[0]);
    return 2;
  }
  const std::uint64_t part_size = (argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 10) * 1024 * 1024;
  const unsigned workers = argc > 5 ? static_cast<unsigned>(std::strtoul(argv[5], nullptr, 10))
                                    : multipart_worker_count(part_size);
  std::error_code ec;
  const std::filesystem::path path = argv[3];
  const std::uint64_t size = std::filesystem::file_size(path, ec);
  if (ec) {
    std::fprintf(stderr, "%s: %s\n", argv[3], ec.message().c_str());
    return 1;
  }

  const BucketEntry bucket = bench::bucket_from_env(argv[1]);
  const Credentials credentials = bench::credentials_from_env();
  StorageClient client = StorageClient::create();
  const auto started = std::chrono::steady_clock::now();
  auto parts = bench::upload_multipart_file(client, bucket, credentials, argv[2], path, size, part_size, workers);
  if (!parts) {
    std::fprintf(stderr, "%s\n", parts.error().c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%llu bytes in %zu parts, %u workers: %.2f s, %.1f MiB/s\n", static_cast<unsigned long long>(size),
              *parts, workers, seconds, static_cast<double>(size) / seconds / 1048576.0);
  return 0;
}
