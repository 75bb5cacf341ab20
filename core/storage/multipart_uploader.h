#pragma once
// Sends the parts of one local file that the service does not have yet, on
// a few worker threads that live only for the call, for a multipart upload
// that already exists. Stops everything on the first part that fails for
// good or on the caller's cancel.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/storage/multipart_outcome.h"
#include "core/storage/part_upload.h"

namespace ostrel {

// What is left to do for a file, given the parts an earlier run finished.
struct MultipartPlan {
  std::uint32_t part_count = 0;         // an empty file has one empty part
  std::vector<CompletedPart> resumed;   // by part number, one per number, the later entry winning
  std::vector<std::uint32_t> to_send;   // ascending
  std::uint64_t base_bytes = 0;         // bytes of the resumed parts
};

// None when the part size is 0 or the file would need more parts than a
// part number can count.
std::optional<MultipartPlan> plan_multipart(std::uint64_t total_size, std::uint64_t part_size,
                                            const std::vector<CompletedPart>& resume);

// Workers for a part size: min(4, 256 MiB / part size), at least 1.
unsigned multipart_worker_count(std::uint64_t part_size);

MultipartOutcome upload_multipart_parts(const MultipartUploadJob& job, const std::vector<CompletedPart>& resume,
                                        const ProgressCallback& progress, const PartDoneCallback& part_done);

}  // namespace ostrel
