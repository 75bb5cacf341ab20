#pragma once
// The retry rules of one multipart part: why an attempt failed, whether that
// is worth another attempt, how long to wait before it, and the stop signal
// that ends every wait of an upload at once.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/storage/storage_error.h"
#include "core/common/types.h"

namespace ostrel {

using Duration = std::chrono::nanoseconds;

struct RetryPolicy {
  // The base delay after failed attempt a (from 1) is entry min(a, size) - 1.
  std::vector<Duration> backoff{std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
  // Caps a delay the service asks for with Retry-After.
  Duration max_delay = std::chrono::seconds(30);
  // Longest time any phase of a part request may go without moving a byte.
  Duration stall_timeout = std::chrono::seconds(30);
  // A delay is stretched by up to this fraction at random.
  double jitter = 0.25;
  // Attempts of one part, the first included.
  std::uint32_t max_attempts = 4;

  static RetryPolicy defaults() { return RetryPolicy{}; }
};

enum class NetworkErrorKind { ConnectionLost, TimedOut, CannotConnect, DnsFailed, Offline, Other };

// The name the request log uses.
std::string_view network_error_kind_name(NetworkErrorKind kind);

// Why an attempt, or the whole part, failed.
struct PartFailure {
  struct LocalFile {
    std::string text;  // the I/O error's text
    bool operator==(const LocalFile&) const = default;
  };
  struct Network {
    NetworkErrorKind kind = NetworkErrorKind::Other;
    bool transient = false;
    std::string message;
    bool operator==(const Network&) const = default;
  };
  struct Stalled {
    Duration timeout{};
    bool operator==(const Stalled&) const = default;
  };
  struct Http {
    StorageError error;
    bool operator==(const Http&) const = default;
  };
  struct Cancelled {
    bool operator==(const Cancelled&) const = default;
  };

  std::variant<LocalFile, Network, Stalled, Http, Cancelled> value;

  PartFailure(LocalFile v) : value(std::move(v)) {}
  PartFailure(Network v) : value(std::move(v)) {}
  PartFailure(Stalled v) : value(v) {}
  PartFailure(Http v) : value(std::move(v)) {}
  PartFailure(Cancelled v) : value(v) {}

  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }

  // Another attempt may succeed: transient network failures, stalls and the
  // statuses 408, 429, 499 and 5xx.
  bool retryable() const;

  bool operator==(const PartFailure&) const = default;
};

// "status=... request-id=... error=..." for the request log.
std::string part_failure_summary(const PartFailure& failure, const std::optional<std::string>& request_id);

// A Retry-After value: seconds (a fraction allowed) or an RFC 2822 date,
// which counts from `now` (0 when it lies in the past). None when unusable.
std::optional<Duration> parse_retry_after(std::string_view text, DateTime now);

// An RFC 2822 date ("Sun, 06 Nov 1994 08:49:37 GMT", numeric or named zone).
std::optional<DateTime> parse_rfc2822_date(std::string_view text);

// The wait after failed attempt `attempt` (from 1), stretched by
// 1 + jitter * random_byte / 255. A Retry-After delay is capped by the max
// delay, before and after the stretch; a backoff delay is not.
Duration retry_delay(const RetryPolicy& policy, std::uint32_t attempt, std::optional<Duration> retry_after,
                     std::uint8_t random_byte);

// Shared by the workers of one upload: set once, never cleared. Every wait
// on it ends as soon as it is set.
class StopSignal {
 public:
  void trigger();
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }
  // The flag itself, for readers that poll it (request bodies).
  const std::atomic<bool>& flag() const { return stopped_; }
  // Waits until `delay` has passed or the signal is set; true when set.
  bool wait_for(Duration delay);

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::atomic<bool> stopped_{false};
};

// Seconds with a fixed number of decimals, as the request log prints them.
std::string format_seconds(Duration d, int decimals);

}  // namespace ostrel
