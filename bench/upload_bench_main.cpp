// Uploads one file with the multipart uploader, as the transfer engine does
// (create, parts, complete), for the side-by-side comparison of
// bench/upload_compare.sh. Not a Google Benchmark: the script measures the
// whole process (wall time, CPU time, peak RSS) the way it measures the peers.
//
//   bench_upload_bench_main BUCKET KEY FILE [PART_MIB [WORKERS]]
//
// The endpoint and keys come from S3_ENDPOINT, AWS_ACCESS_KEY_ID,
// AWS_SECRET_ACCESS_KEY and AWS_DEFAULT_REGION.

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/storage/multipart_uploader.h"

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

}  // namespace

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

  BucketEntry bucket;
  bucket.bucket_name = argv[1];
  bucket.endpoint = env("S3_ENDPOINT");
  bucket.region = env("AWS_DEFAULT_REGION").empty() ? "us-east-1" : env("AWS_DEFAULT_REGION");
  const Credentials credentials{env("AWS_ACCESS_KEY_ID"), env("AWS_SECRET_ACCESS_KEY")};
  bucket.access_key_id = credentials.access_key_id;
  const std::string key = argv[2];

  StorageClient client = StorageClient::create();
  const auto started = std::chrono::steady_clock::now();
  auto upload_id = client.create_multipart_upload(key, bucket, credentials, std::nullopt);
  if (!upload_id) {
    std::fprintf(stderr, "create: %s\n", upload_id.error().fmt().c_str());
    return 1;
  }
  std::atomic<bool> cancel{false};
  MultipartUploadJob job{.retry_policy = RetryPolicy::defaults(),
                         .client = client,
                         .bucket = bucket,
                         .credentials = credentials,
                         .key = key,
                         .upload_id = *upload_id,
                         .path = path,
                         .cancel = cancel,
                         .total_size = size,
                         .part_size = part_size,
                         .workers = workers};
  auto outcome = upload_multipart_parts(job, {}, {}, {});
  const auto* completed = outcome.get_if<MultipartOutcome::Completed>();
  if (completed == nullptr) {
    const auto* failed = outcome.get_if<MultipartOutcome::Failed>();
    std::fprintf(stderr, "upload: %s\n",
                 failed ? ("part " + std::to_string(failed->part_number) + ": " +
                           part_failure_summary(failed->failure, std::nullopt))
                              .c_str()
                        : "cancelled");
    (void)client.abort_multipart_upload(key, *upload_id, bucket, credentials);
    return 1;
  }
  auto done = client.complete_multipart_upload(key, *upload_id, completed->parts, bucket, credentials);
  if (!done) {
    std::fprintf(stderr, "complete: %s\n", done.error().fmt().c_str());
    return 1;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("%llu bytes in %zu parts, %u workers: %.2f s, %.1f MiB/s\n", static_cast<unsigned long long>(size),
              completed->parts.size(), workers, seconds, static_cast<double>(size) / seconds / 1048576.0);
  return 0;
}
