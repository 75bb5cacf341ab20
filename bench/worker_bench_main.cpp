// One transfer job run by the transfer worker, as the transfer thread runs
// it, for the side-by-side comparisons of bench/transfer_compare.sh, which
// measure the whole process (wall time, CPU time, peak RSS) the way they
// measure the peers. Not a Google Benchmark.
//
//   bench_worker_bench_main download BUCKET KEY TARGET     one object into the file TARGET
//   bench_worker_bench_main upload BUCKET FOLDER PREFIX    the folder as one job below PREFIX
//
// The endpoint and keys come from S3_ENDPOINT, AWS_ACCESS_KEY_ID,
// AWS_SECRET_ACCESS_KEY and AWS_DEFAULT_REGION.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>

#include "app/transfer/transfer_worker.h"
#include "bench/bench_support.h"

namespace {

using namespace ostrel;

// The part size AppState hands the worker with the default settings.
constexpr std::uint64_t kPartSize = 10ull << 20;

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || (std::string(argv[1]) != "download" && std::string(argv[1]) != "upload")) {
    std::fprintf(stderr, "usage: %s download BUCKET KEY TARGET\n       %s upload BUCKET FOLDER PREFIX\n", argv[0],
                 argv[0]);
    return 2;
  }
  const bool download = std::string(argv[1]) == "download";
  WorkerInput input;
  input.bucket = bench::bucket_from_env(argv[2]);
  input.credentials = bench::credentials_from_env();
  input.storage = std::make_shared<StorageClient>(StorageClient::create());
  input.cancel = std::make_shared<std::atomic<bool>>(false);
  input.part_size = kPartSize;
  if (download) {
    input.job = TransferJob::make(TransferKind::Download, argv[3], "", false, DownloadSpec{false, argv[3], argv[4]},
                                  DateTime{});
  } else {
    std::string prefix = argv[4];
    if (!prefix.empty() && !prefix.ends_with('/')) prefix += '/';
    input.job = TransferJob::make(TransferKind::Upload, argv[3], "", true,
                                  UploadSpec{UploadConflictPolicy::Replace, argv[3], prefix}, DateTime{});
  }

  // The multipart workers report too, so the sink is locked as the program's
  // channel is.
  std::mutex lock;
  std::uint64_t events = 0;
  std::uint64_t files_done = 0;
  std::uint64_t bytes_done = 0;
  std::optional<TransferEvent::Finished> finished;
  transfer_worker(std::move(input), [&](TransferEvent event) {
    std::lock_guard guard(lock);
    ++events;
    if (const auto* p = std::get_if<TransferEvent::Progress>(&event.value)) {
      if (p->files_done) files_done = *p->files_done;
      if (p->bytes_done) bytes_done = *p->bytes_done;
    } else if (auto* f = std::get_if<TransferEvent::Finished>(&event.value)) {
      finished = std::move(*f);
    }
  });
  if (!finished) return std::fprintf(stderr, "the job ended without an outcome\n"), 1;
  if (!finished->succeeded) return std::fprintf(stderr, "failed: %s\n", finished->error.value_or("").c_str()), 1;
  std::printf("%s: %llu files, %llu bytes, %llu events\n", argv[1], static_cast<unsigned long long>(files_done),
              static_cast<unsigned long long>(bytes_done), static_cast<unsigned long long>(events));
  return 0;
}
