#pragma once
// The reader through which the HTTP client pulls a request body: from memory
// or from a range of a local file, with progress reports and a cancel check
// before every read.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "core/storage/storage_request.h"

namespace ostrel {

// Cumulative count of body bytes moved so far.
using ProgressCallback = std::function<void(std::uint64_t)>;

// Progress is reported at most once per this many bytes, plus once at the end.
inline constexpr std::uint64_t kProgressStep = 262144;

struct ProgressReadError {
  bool cancelled = false;  // the cancel flag was set
  std::string text;        // "cancelled", or the file's read error
};

class ProgressReader {
 public:
  // Over bytes that must outlive the reader.
  ProgressReader(std::span<const std::uint8_t> bytes, ProgressCallback progress,
                 const std::atomic<bool>* cancel);
  // Opens the file read-only at `offset`; Io on failure.
  static StorageResult<ProgressReader> open_file(const BodyFileRange& range, ProgressCallback progress,
                                                 const std::atomic<bool>* cancel);
  // The reader for any request body; Bytes are read in place.
  static StorageResult<ProgressReader> for_body(const RequestBody& body, ProgressCallback progress,
                                                const std::atomic<bool>* cancel);

  ProgressReader(ProgressReader&& other) noexcept;
  ProgressReader& operator=(ProgressReader&& other) noexcept;
  ProgressReader(const ProgressReader&) = delete;
  ProgressReader& operator=(const ProgressReader&) = delete;
  ~ProgressReader();

  // Up to out.size() bytes; 0 at the end of the body.
  Result<std::size_t, ProgressReadError> read(std::span<std::uint8_t> out);
  // Back to `position` bytes from the body's start (a resend after a dropped
  // connection); false when that is not possible.
  bool rewind(std::uint64_t position);

  std::uint64_t expected_total() const { return expected_total_; }
  std::uint64_t total_read() const { return total_read_; }
  bool finished() const { return total_read_ >= expected_total_; }
  bool cancel_requested() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }

 private:
  ProgressReader() = default;
  void report(std::size_t k);

  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  int fd_ = -1;
  std::uint64_t file_offset_ = 0;
  std::uint64_t remaining_ = 0;
  std::uint64_t total_read_ = 0;
  std::uint64_t last_reported_ = 0;
  std::uint64_t expected_total_ = 0;
  ProgressCallback progress_;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace ostrel
