// The CPU cost of the transfer engine around the multipart uploader: one file
// uploaded by the multipart uploader alone (create, parts, complete, as
// bench_upload_bench_main does it) and the same file as an upload job through
// the whole engine (AppState's queue on the program's Qt executor, the
// transfer thread, the worker, its events back on the UI thread), the two
// interleaved in one process, several runs each. Prints the median CPU time
// (user + sys of the whole process over the upload) and wall time of each,
// and the ratio of the engine's CPU time to the uploader's. After every run
// both objects are fetched back and checked by their SHA-256.
//
//   bench_engine_upload_main BUCKET FILE [RUNS]
//
// The endpoint and keys come from S3_ENDPOINT, AWS_ACCESS_KEY_ID,
// AWS_SECRET_ACCESS_KEY and AWS_DEFAULT_REGION; the bucket must exist.

#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "app/transfer/transfer_worker.h"
#include "bench/bench_support.h"
#include "bench/bench_timing.h"
#include "core/common/digests.h"
#include "tests/support/app_state_probe.h"
#include "tests/support/test_account.h"

namespace {

using namespace ostrel;
using bench::Steady;

// The part size AppState uses with the default settings.
constexpr std::uint64_t kPartSize = 10ull << 20;
constexpr auto kRunLimit = std::chrono::minutes(10);

// User + system CPU seconds of every thread of this process so far.
double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& tv) { return static_cast<double>(tv.tv_sec) + tv.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The SHA-256 of the file's bytes in hex; empty when it cannot be read.
std::string sha256_of_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  Sha256 hash;
  std::vector<char> piece(1 << 20);
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0)
    hash.update(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
  if (in.bad()) return {};
  return hex_lower(hash.finish());
}

// Where the objects are fetched back to: memory when there is a tmpfs, so
// the check writes nothing to the disk the next run may use.
std::filesystem::path fetch_folder(const std::filesystem::path& fallback) {
  std::error_code ec;
  const std::filesystem::path shm = "/dev/shm";
  return std::filesystem::is_directory(shm, ec) ? shm : fallback;
}

struct Sample {
  double cpu = 0;
  double wall = 0;
};

// Runs `upload` and measures it; false (with a message) when it failed.
template <typename Upload>
bool measure(const char* what, Upload upload, std::vector<Sample>& into) {
  const double cpu_before = process_cpu_seconds();
  const auto started = Steady::now();
  std::string problem = upload();
  const double wall = std::chrono::duration<double>(Steady::now() - started).count();
  const double cpu = process_cpu_seconds() - cpu_before;
  if (!problem.empty()) {
    std::fprintf(stderr, "%s: %s\n", what, problem.c_str());
    return false;
  }
  into.push_back({cpu, wall});
  return true;
}

class Bench {
 public:
  Bench(BucketEntry bucket, Credentials credentials, std::filesystem::path file, std::filesystem::path work)
      : bucket_(std::move(bucket)),
        credentials_(std::move(credentials)),
        file_(std::move(file)),
        size_(std::filesystem::file_size(file_)),
        sum_(sha256_of_file(file_)),
        fetched_(fetch_folder(work) / ("ostrel-engine-bench-" + std::to_string(::getpid()) + ".bin")),
        part_size_(fitting_part_size(size_, kPartSize)),
        service_(std::make_shared<StorageClient>(client_)),
        store_(std::make_shared<MemoryCredentialStore>()),
        state_(AppStateContext{executor_, service_, store_, work / "config.json", false}) {
    state_.config.multipart_part_size_mb = static_cast<std::int64_t>(kPartSize >> 20);
    bucket_id_ = ostrel::testing::TestAccount()
                     .name("bench")
                     .holding(bucket_)
                     .add_to(state_, *store_, credentials_.secret_access_key)
                     .at(0);
  }

  std::uint64_t size() const { return size_; }
  std::uint64_t part_size() const { return part_size_; }
  unsigned workers() const { return multipart_worker_count(part_size_); }

  // The multipart uploader on its own, with no progress or part callbacks.
  std::string upload_alone() {
    auto parts = bench::upload_multipart_file(client_, bucket_, credentials_, "engine-bench/alone.bin", file_, size_,
                                              part_size_, workers());
    return parts ? std::string() : parts.error();
  }

  // One upload job through AppState, run until the queue is idle again.
  std::string upload_through_engine() {
    auto job = TransferJob::make(TransferKind::Upload, file_.filename().string(), "", false,
                                 UploadSpec{UploadConflictPolicy::Replace, file_, "engine-bench/"},
                                 executor_.clock().utc_now());
    job.bucket_id = bucket_id_;
    job.progress.bytes_total = size_;  // as the upload request counts it
    const TransferId id = job.id;
    state_.transfer_queue.transfers.append(std::move(job));

    QEventLoop loop;
    auto idle = [&] {
      return !AppStateProbe(state_).active_transfer() && state_.transfer_queue.transfers.queue().empty();
    };
    state_.set_observer([&] {
      if (idle()) loop.quit();
    });
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kRunLimit), &loop, &QEventLoop::quit);
    state_.start_next_transfer();
    if (!idle()) loop.exec();
    state_.set_observer({});

    const TransferJob* done = state_.transfer_queue.transfers.get(id);
    if (done == nullptr) return "the job is gone";
    if (done->status != TransferStatus::Done) {
      return done->status == TransferStatus::Failed ? done->error.value_or("failed") : "did not finish in time";
    }
    if (done->progress.bytes_done != size_) return "the job counted " + std::to_string(done->progress.bytes_done) + " bytes";
    return {};
  }

  // Both keys checked for the file's size and bytes, then removed.
  std::string check_and_remove() {
    if (sum_.empty()) return file_.string() + " cannot be read";
    const std::vector<std::string> keys = {"engine-bench/alone.bin", "engine-bench/" + file_.filename().string()};
    auto listed = client_.list_objects_recursive(bucket_, credentials_, "engine-bench/");
    if (!listed) return "list: " + listed.error().fmt();
    std::string problem;
    for (const auto& key : keys) {
      auto found = std::find_if(listed->begin(), listed->end(), [&](const ObjectEntry& o) { return o.key == key; });
      if (!problem.empty()) {
        // Only removed: one fault is enough to fail the run.
      } else if (found == listed->end()) {
        problem = key + " is missing";
      } else if (found->size != static_cast<std::int64_t>(size_)) {
        problem = key + " holds " + std::to_string(found->size) + " bytes";
      } else if (auto fetched = client_.download_object(bucket_, credentials_, key, fetched_, {}, nullptr); !fetched) {
        problem = key + " cannot be fetched back: " + fetched.error().fmt();
      } else if (const std::string sum = sha256_of_file(fetched_); sum != sum_) {
        problem = key + " holds other bytes than the file (sha256 " + sum + ", not " + sum_ + ")";
      }
      std::error_code ec;
      std::filesystem::remove(fetched_, ec);
      (void)client_.delete_object(bucket_, credentials_, key);
    }
    return problem;
  }

 private:
  BucketEntry bucket_;
  Credentials credentials_;
  std::filesystem::path file_;
  std::uint64_t size_;
  std::string sum_;
  std::filesystem::path fetched_;
  std::uint64_t part_size_;
  StorageClient client_ = StorageClient::create();
  QtExecutor executor_;
  std::shared_ptr<StorageClient> service_;
  std::shared_ptr<MemoryCredentialStore> store_;
  AppState state_;
  Uuid bucket_id_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s BUCKET FILE [RUNS]\n", argv[0]);
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  std::error_code ec;
  const std::filesystem::path file = argv[2];
  if (!std::filesystem::is_regular_file(file, ec)) return std::fprintf(stderr, "%s: not a readable file\n", argv[2]), 1;

  const BucketEntry bucket = bench::bucket_from_env(argv[1]);
  const Credentials credentials = bench::credentials_from_env();
  const std::filesystem::path work = std::filesystem::temp_directory_path() / "ostrel-engine-bench";
  std::filesystem::create_directories(work, ec);

  Bench bench(bucket, credentials, file, work);
  std::vector<Sample> alone, engine;
  for (int i = 0; i < runs; ++i) {
    std::fprintf(stderr, "engine_upload: run %d of %d\n", i + 1, runs);
    // Alternating which goes first, so neither always meets a warmer server.
    const bool engine_first = i % 2 == 1;
    for (int turn = 0; turn < 2; ++turn) {
      const bool ok = (turn == 0) == engine_first
                          ? measure("engine", [&] { return bench.upload_through_engine(); }, engine)
                          : measure("uploader alone", [&] { return bench.upload_alone(); }, alone);
      if (!ok) return 1;
    }
    if (auto problem = bench.check_and_remove(); !problem.empty())
      return std::fprintf(stderr, "check: %s\n", problem.c_str()), 1;
  }
  std::filesystem::remove_all(work, ec);

  auto pick = [](const std::vector<Sample>& samples, double Sample::*field) {
    std::vector<double> v;
    for (const auto& s : samples) v.push_back(s.*field);
    return bench::median(v);
  };
  const double alone_cpu = pick(alone, &Sample::cpu);
  const double engine_cpu = pick(engine, &Sample::cpu);
  const double ratio = engine_cpu / alone_cpu;
  std::printf("upload of %llu MiB, %llu MiB parts, %u workers, median of %d runs\n",
              static_cast<unsigned long long>(bench.size() >> 20),
              static_cast<unsigned long long>(bench.part_size() >> 20), bench.workers(), runs);
  std::printf("%-16s %10s %10s\n", "path", "cpu s", "wall s");
  std::printf("%-16s %10.2f %10.2f\n", "uploader alone", alone_cpu, pick(alone, &Sample::wall));
  std::printf("%-16s %10.2f %10.2f\n", "whole engine", engine_cpu, pick(engine, &Sample::wall));
  std::printf("cpu ratio engine vs uploader alone: %.3f\n", ratio);
  std::printf("goal engine cpu <= 1.05 x the uploader alone: %s\n", ratio <= 1.05 ? "met" : "MISSED");
  return 0;
}
