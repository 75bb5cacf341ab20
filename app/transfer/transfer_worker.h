#pragma once
// The body of the transfer thread: runs one job by its kind against the
// storage service and reports everything as TransferEvents. Once it has seen
// the cancel flag it sends nothing more, so a cancelled job gets no outcome.

#include <cstdint>
#include <string_view>

#include "app/transfer/worker_steps.h"
#include "core/storage/multipart_uploader.h"

namespace ostrel {

// The S3 limits that decide how a file goes: one PUT carries at most 5 GiB,
// a multipart upload at most 10,000 parts of at most 5 GiB.
inline constexpr std::uint64_t kMaxSinglePutBytes = 5ull << 30;
inline constexpr std::uint64_t kMaxPartCount = 10000;
inline constexpr std::uint64_t kMaxPartBytes = 5ull << 30;


void transfer_worker(WorkerInput input, TransferEventSink events);

// The part size for a file: the configured one, raised to the smallest size
// that fits the file into 10,000 parts, and never above 5 GiB.
std::uint64_t fitting_part_size(std::uint64_t file_size, std::uint64_t configured);

// Orders keys by depth: more "/"-separated pieces first.
bool compare_path_depth(std::string_view a, std::string_view b);

// The reason text of a multipart upload that failed for good.
std::string part_failure_text(const MultipartOutcome::Failed& failed);

// The multipart callbacks: Progress with the job's bytes so far, and
// PartDone per finished part. Both may run on several threads at once.
struct MultipartProgress {
  TransferEventSink events;
  std::uint64_t size = 0;
  std::uint64_t base = 0;  // bytes of the job's earlier files
  void operator()(std::uint64_t bytes) const;
};
struct PartDoneReport {
  TransferEventSink events;
  void operator()(std::uint32_t part_number, const std::string& etag) const;
};

}  // namespace ostrel
