#pragma once
// Dates as text in the user's local time and the interface language.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "core/common/types.h"

namespace ostrel {

// The local time zone's offset from UTC that applies at an instant.
using UtcOffsetAt = std::function<std::chrono::seconds(DateTime)>;

// The system's local time zone (localtime_r).
std::chrono::seconds system_utc_offset(DateTime at);

// "Just now" under a minute (future instants too), "%d min ago" under an
// hour, then "Today" / "Yesterday" (Chinese also "前天") with the time of day,
// else the full date; "-" without an instant.
std::string format_relative_time(std::optional<DateTime> instant);
// The same against a given current time and time zone.
std::string format_relative_time(std::optional<DateTime> instant, DateTime now,
                                 const UtcOffsetAt& utc_offset);

// "Mar 5, 2024 at 2:30 PM" in English, "2024年3月5日 14:30" in Chinese.
std::string format_date_time(DateTime instant);
std::string format_date_time(DateTime instant, const UtcOffsetAt& utc_offset);

}  // namespace ostrel
