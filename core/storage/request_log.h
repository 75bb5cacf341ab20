#pragma once
// The optional debug log of the storage traffic: one time-stamped entry per
// event, appended to one file whose size is bounded by rotation.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

#include "core/storage/storage_request.h"

namespace ostrel {

// Writes one message (UTF-8, without time stamp and line end). Copies share
// the same log; an empty sink means "no log". Safe to call from any thread.
using RequestLogSink = std::function<void(std::string_view message)>;

inline constexpr std::string_view kRequestLogFileName = "quelfin.log";
inline constexpr std::uint64_t kRequestLogMaxBytes = 20971520;  // 20 MiB

// Lines longer than this are cut; reply bodies are previewed up to kPreviewBytes.
inline constexpr std::size_t kMaxLogLineBytes = 65536;
inline constexpr std::size_t kPreviewBytes = 4096;

class RequestLog {
 public:
  // Touches no file: the file is opened (created 0600) for every line.
  static RequestLogSink create(std::filesystem::path path, std::uint64_t max_bytes);

  RequestLog(std::filesystem::path path, std::uint64_t max_bytes)
      : path_(std::move(path)), max_bytes_(max_bytes) {}
  // Never fails; a line that cannot be written is lost.
  void append(std::string_view message);

 private:
  void rotate_if_needed(std::uint64_t line_bytes);

  std::filesystem::path path_;
  std::uint64_t max_bytes_;
  std::mutex lock_;
};

// "…（已截断，共 N bytes）", the marker after a shortened text of N bytes.
std::string truncation_marker(std::size_t full_length);

// The body as text when short and UTF-8; "(binary N bytes)" for short binary
// bodies; the first 4096 bytes (lossy) and the marker for longer ones.
std::string body_preview(std::span<const std::uint8_t> body);

// "name: value" per pair, sorted bytewise, joined by "; ".
std::string header_summary(const HeaderList& pairs);

// The request headers as the failure log shows them: the Authorization
// value cut to its first 48 characters and "…", so no signature is written.
HeaderList headers_for_log(const HeaderList& headers);

}  // namespace ostrel
