#pragma once
// One part of a multipart upload: read once from the file, sent as a signed
// PUT up to the policy's number of attempts, with stall time-outs on every
// phase, backoff between attempts and the part's request-log lines. Also the
// progress that the workers of one upload share.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/storage/http_agent.h"
#include "core/storage/progress_reader.h"
#include "core/storage/retry_policy.h"
#include "core/storage/s3_client.h"

namespace ostrel {

// What the workers of one upload know about it; borrowed for the call.
struct MultipartUploadJob {
  RetryPolicy retry_policy;
  const StorageClient& client;
  BucketEntry bucket;
  Credentials credentials;
  std::string key;
  std::string upload_id;
  std::filesystem::path path;
  const std::atomic<bool>& cancel;  // the caller's; only read
  std::uint64_t total_size = 0;
  std::uint64_t part_size = 0;
  unsigned workers = 1;
};

// Bytes done of the whole file, merged from every worker and handed to the
// caller's callback at most once per interval (forced reports always go out).
class UploadProgress {
 public:
  using Clock = std::chrono::steady_clock;
  using NowFn = std::function<Clock::time_point()>;
  static constexpr std::chrono::milliseconds kMinInterval{50};

  struct SetInFlight {
    std::size_t worker;
    std::uint64_t bytes_sent;
    std::uint64_t part_length;
  };
  struct FinishPart {
    std::size_t worker;
    std::uint64_t part_length;
  };
  struct DropInFlight {
    std::size_t worker;
  };
  using Update = std::variant<SetInFlight, FinishPart, DropInFlight>;

  static Update set_in_flight(std::size_t worker, std::uint64_t bytes_sent, std::uint64_t part_length) {
    return SetInFlight{worker, bytes_sent, part_length};
  }
  static Update finish_part(std::size_t worker, std::uint64_t part_length) { return FinishPart{worker, part_length}; }
  static Update drop_in_flight(std::size_t worker) { return DropInFlight{worker}; }

  // `now` is the clock (steady_clock when empty); the last report starts at
  // its reading at construction.
  UploadProgress(std::size_t workers, std::uint64_t base, std::uint64_t total_size, ProgressCallback callback,
                 NowFn now = {});

  // Applies the update; then calls the callback (under the lock, so calls
  // never overlap) when forced or when the interval has passed.
  void report(bool force, const Update& update);

 private:
  Clock::time_point now() const { return now_ ? now_() : Clock::now(); }

  std::mutex lock_;
  std::vector<std::uint64_t> in_flight_;
  std::uint64_t base_;
  std::uint64_t total_size_;
  ProgressCallback callback_;
  NowFn now_;
  Clock::time_point last_report_;
};

PartFailure classify_transport_fault(const TransportFault& fault, Duration stall_timeout);

// A part that failed for good, with the attempts made for it (0 when its
// bytes could not be read).
struct PartError {
  PartFailure failure;
  std::uint32_t attempts = 0;
};

inline constexpr std::size_t kMaxPartReplyBody = 1048576;

// Memory for the bytes of one part at a time. A worker keeps one for all its
// parts, and it asks for huge pages, so a part does not fault in thousands
// of fresh pages: for multi-megabyte parts that costs more CPU than reading
// the file.
class PartBuffer {
 public:
  PartBuffer() = default;
  ~PartBuffer();
  PartBuffer(const PartBuffer&) = delete;
  PartBuffer& operator=(const PartBuffer&) = delete;

  // n bytes whose contents are undefined, valid until the next call; none
  // when the memory cannot be had.
  std::optional<std::span<std::uint8_t>> take(std::size_t n);

 private:
  void release();

  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// Sends part `part_number` of the job's file on `agent`; on success the ETag
// exactly as the reply's header had it. Every phase of a request (connect,
// each send, the wait for the reply head, each read) ends once nothing has
// moved for the policy's stall timeout, or the agent's own limit when lower. `worker` is the caller's index in `progress`.
// Without a buffer the part's bytes get memory of their own.
Result<std::string, PartError> upload_part_with_retry(const MultipartUploadJob& job, HttpAgent& agent,
                                                      StopSignal& stop, std::uint32_t part_number,
                                                      std::size_t worker, UploadProgress& progress,
                                                      PartBuffer* buffer = nullptr);

// Offset and length of part `part_number` (from 1).
struct PartRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
PartRange part_range(std::uint64_t total_size, std::uint64_t part_size, std::uint32_t part_number);

}  // namespace ostrel
