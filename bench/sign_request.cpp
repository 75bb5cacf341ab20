// Building and signing one request, as every operation does before sending.

#include <benchmark/benchmark.h>

#include "core/storage/storage_request.h"
#include "core/storage/url.h"

namespace {

void BM_SignListRequest(benchmark::State& state) {
  ostrel::BucketEntry bucket;
  bucket.bucket_name = "bench-bucket";
  bucket.endpoint = "https://s3.example.com";
  bucket.region = "us-east-1";
  ostrel::Credentials creds{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"};
  // The URL is built once, outside the loop, so only building and signing the request is timed.
  auto url = ostrel::list_objects_v2_url(bucket, std::string("photos/2024/"), std::string("/"),
                                         std::string("1ueGcxLPRx1Tr/XYExHnhbYLgveDs2J/wm36Hy4vbOwM="));
  for (auto _ : state) {
    // A GET with no body, no content type and no extra headers: the least a signed request
    // carries.
    auto req = ostrel::StorageRequest::make_signed("GET", *url, bucket.region, creds, {}, std::nullopt, {});
    benchmark::DoNotOptimize(req);
  }
}
BENCHMARK(BM_SignListRequest)->Unit(benchmark::kMicrosecond);

// A copy onto itself with replaced metadata: four extra x-amz headers and a content type go into
// the signature, so this times signing over more headers than the list request.
void BM_SignMetadataUpdate(benchmark::State& state) {
  ostrel::Credentials creds{"AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY"};
  std::string url = "https://bench-bucket.s3.example.com/photos/2024/IMG%20100001.jpg";
  ostrel::HeaderList headers = {{"x-amz-copy-source", "/bench-bucket/photos/2024/IMG%20100001.jpg"},
                                {"x-amz-metadata-directive", "REPLACE"},
                                {"x-amz-meta-owner", "ann"},
                                {"x-amz-meta-camera", "x100"}};
  for (auto _ : state) {
    auto req = ostrel::StorageRequest::make_signed("PUT", url, "us-east-1", creds, {}, std::string("image/jpeg"),
                                                   headers);
    benchmark::DoNotOptimize(req);
  }
}
BENCHMARK(BM_SignMetadataUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace

// BENCHMARK_MAIN supplies main, which parses the benchmark flags and runs both benchmarks.
BENCHMARK_MAIN();
