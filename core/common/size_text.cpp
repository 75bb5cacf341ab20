#include "core/common/size_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace ostrel {
namespace {

constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};

template <typename... Format>
std::string chars(auto value, Format... format) {
  std::array<char, 64> buffer{};
  auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format...);
  (void)ec;  // 64 characters hold any int64 and any one-decimal value of one
  return std::string(buffer.data(), end);
}

// Whole values without decimals, others with one decimal rounded to the
// nearest tenth (to_chars rounds the exact binary value, ties to even).
// Locale-independent, unlike printf.
std::string number_text(double v) {
  if (v == std::round(v) && std::abs(v) < 9.2e18) return chars(static_cast<std::int64_t>(v));
  return chars(v, std::chars_format::fixed, 1);
}

}  // namespace

std::string format_size(std::int64_t bytes) {
  if (bytes <= 1023) return chars(bytes) + " B";
  double v = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (v >= 1024.0 && unit + 1 < kUnits.size()) {
    v /= 1024.0;
    ++unit;
  }
  return number_text(v) + " " + kUnits[unit];
}

std::string format_progress_bytes(std::int64_t done, std::int64_t total) {
  if (total < 1024) return chars(done) + " / " + chars(total) + " B";
  std::size_t unit = 0;
  double factor = 1024.0;
  while (unit + 1 < kUnits.size() && static_cast<double>(total) / factor >= 1024.0) {
    factor *= 1024.0;
    ++unit;
  }
  return number_text(static_cast<double>(done) / factor) + " / " +
         number_text(static_cast<double>(total) / factor) + " " + kUnits[unit];
}

std::string format_speed(double bytes_per_second) {
  std::int64_t whole = 0;
  if (bytes_per_second >= 9223372036854775808.0) {  // 2^63: beyond int64
    whole = std::numeric_limits<std::int64_t>::max();
  } else if (bytes_per_second > 0) {  // false for NaN too
    whole = static_cast<std::int64_t>(bytes_per_second);
  }
  return format_size(whole) + "/s";
}

}  // namespace ostrel
