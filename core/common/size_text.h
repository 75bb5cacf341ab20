#pragma once
// Byte counts and transfer speeds as text, in binary units with fixed English
// unit names ("B", "KB", "MB", "GB", "TB"); never localised.

#include <cstdint>
#include <string>

namespace ostrel {

// "512 B", "1.5 KB", "2 MB"; values of 1024 TB and more stay in TB.
std::string format_size(std::int64_t bytes);

// Both counts in the unit chosen by the total: "300 / 800 B", "0.5 / 2 MB".
std::string format_progress_bytes(std::int64_t done, std::int64_t total);

// format_size of the speed, truncated to whole bytes, followed by "/s";
// negative and NaN speeds count as 0.
std::string format_speed(double bytes_per_second);

}  // namespace ostrel
