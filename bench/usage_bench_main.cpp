// The bucket usage fetch as the browser header gets it for a plain S3
// endpoint: every object listed and summed page by page. For the
// side-by-side comparison of bench/usage_compare.sh, which measures the
// whole process (wall time, peak RSS) the way it measures the peers.
//
//   bench_usage_bench_main BUCKET                 prints "COUNT BYTES"
//   bench_usage_bench_main BUCKET --fill N FROM   writes keys obj/FROM..FROM+N-1 (small bodies, 16 threads)
//
// The endpoint and keys come from S3_ENDPOINT, AWS_ACCESS_KEY_ID,
// AWS_SECRET_ACCESS_KEY and AWS_DEFAULT_REGION.

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/state/bucket_usage.h"
#include "bench/bench_support.h"
#include "core/storage/s3_client.h"

namespace {

int fill(ostrel::StorageClient& client, const ostrel::BucketEntry& bucket, const ostrel::Credentials& credentials,
         long count, long from) {
  char body_path[] = "/tmp/usage-bench-body.XXXXXX";
  int fd = ::mkstemp(body_path);
  if (fd < 0) return 1;
  const std::string body(100, 'u');
  const bool written = ::write(fd, body.data(), body.size()) == static_cast<ssize_t>(body.size());
  ::close(fd);
  if (!written) return 1;
  std::atomic<long> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (long i; (i = next.fetch_add(1)) < count;) {
        char key[64];
        std::snprintf(key, sizeof key, "obj/%08ld", from + i);
        if (!client.put_object_file(bucket, credentials, std::string(key), body_path, {}, nullptr)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  ::unlink(body_path);
  if (failures) std::fprintf(stderr, "%d uploads failed\n", failures.load());
  return failures ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ostrel;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s BUCKET [--fill N FROM]\n", argv[0]);
    return 2;
  }
  const BucketEntry bucket = bench::bucket_from_env(argv[1]);
  const Credentials credentials = bench::credentials_from_env();
  StorageClient client = StorageClient::create();
  if (argc >= 5 && std::string(argv[2]) == "--fill")
    return fill(client, bucket, credentials, std::strtol(argv[3], nullptr, 10), std::strtol(argv[4], nullptr, 10));

  StorageClient service = client;
  auto usage = sum_bucket_usage(service, bucket, credentials);
  if (!usage) {
    std::fprintf(stderr, "usage: %s\n", usage.error().fmt().c_str());
    return 1;
  }
  std::printf("%lld %lld\n", static_cast<long long>(usage->object_count), static_cast<long long>(usage->total_bytes));
  return 0;
}
