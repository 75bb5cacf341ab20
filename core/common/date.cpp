/*
 * Turns RFC 3339 text into a DateTime counted in nanoseconds since the Unix epoch. read_rfc3339
 * walks the text once with a shared cursor, using read_digits for fixed-width numbers and expect
 * for separators. It then checks ranges, folds the offset into whole seconds, and passes seconds
 * plus fraction to date_from_unix_time, whose overflow checks decide between an instant and
 * OutOfRange. parse_rfc3339 only drops the error kind.
 */
#include "core/common/date.h"

#include <chrono>

namespace ostrel {

namespace {

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Reads exactly `count` digits at `at`. The cursor moves only on success; on failure `out` may
// hold a partial value, and every caller then refuses the whole text.
bool read_digits(std::string_view text, std::size_t& at, std::size_t count, int& out) {
  if (at + count > text.size()) return false;
  out = 0;
  for (std::size_t i = 0; i < count; ++i) {
    char c = text[at + i];
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  at += count;
  return true;
}

// Consumes one character if it is any of `one_of`; "Tt " lets the date-time separator take three
// spellings.
bool expect(std::string_view text, std::size_t& at, std::string_view one_of) {
  if (at >= text.size() || one_of.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<DateTime> date_from_unix_time(std::int64_t seconds, std::int64_t nanoseconds) {
  // Before 1970 the whole seconds alone can overflow where the instant does
  // not (the earliest one is -9223372037 s + 145224192 ns): lend one second.
  if (seconds < 0 && nanoseconds > 0) {
    seconds += 1;
    nanoseconds -= kNanosPerSecond;
  }
  std::int64_t total = 0;
  // Each step is checked: any seconds value above 9223372036 already overflows the product with
  // 1e9, so none is returned.
  if (__builtin_mul_overflow(seconds, kNanosPerSecond, &total) || __builtin_add_overflow(total, nanoseconds, &total))
    return std::nullopt;
  return DateTime{std::chrono::nanoseconds(total)};
}

Result<DateTime, DateTextError> read_rfc3339(std::string_view text) {
  using namespace std::chrono;
  const auto malformed = fail(DateTextError::Malformed);
  std::size_t at = 0;
  int y, mo, d, h, mi, s;
  if (!read_digits(text, at, 4, y) || !expect(text, at, "-") || !read_digits(text, at, 2, mo) ||
      !expect(text, at, "-") || !read_digits(text, at, 2, d) || !expect(text, at, "Tt ") ||
      !read_digits(text, at, 2, h) || !expect(text, at, ":") || !read_digits(text, at, 2, mi) ||
      !expect(text, at, ":") || !read_digits(text, at, 2, s)) {
    return malformed;
  }
  std::int64_t nanoseconds = 0;
  // A fraction may have any length, but only its first nine digits are kept: ".1234567891" gives
  // 123456789.
  if (at < text.size() && text[at] == '.') {
    ++at;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      if (digits < 9) nanoseconds = nanoseconds * 10 + (text[at] - '0');
      ++digits;
      ++at;
    }
    // A dot with no digit after it is refused.
    if (digits == 0) return malformed;
    // Shorter fractions are scaled up: ".5" gives 5, then eight multiplications by 10, which is
    // 500000000 ns.
    for (std::size_t i = digits; i < 9; ++i) nanoseconds *= 10;
  }
  int offset_seconds = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int oh, om;
    if (!read_digits(text, at, 2, oh) || !expect(text, at, ":") || !read_digits(text, at, 2, om)) return malformed;
    if (oh > 23 || om > 59) return malformed;
    // The offset is subtracted below, so "12:00:00+02:00" (offset 7200) becomes 10:00:00Z.
    offset_seconds = sign * (oh * 3600 + om * 60);
  } else {
    return malformed;
  }
  if (at != text.size()) return malformed;
  // A seconds value of 60 passes and simply adds into the sum, so "23:59:60Z" lands on 00:00:00 of
  // the next day.
  if (h > 23 || mi > 59 || s > 60) return malformed;
  year_month_day date{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
  // ok() refuses days that do not exist, such as 2023-02-29, and months 0 or 13.
  if (!date.ok()) return malformed;
  // Whole seconds first: years 0000 to 9999 stay far inside 64 bits here, and
  // only the step to nanoseconds can leave DateTime's range.
  std::int64_t seconds = static_cast<std::int64_t>(sys_days(date).time_since_epoch().count()) * 86400 +
                         h * 3600 + mi * 60 + s - offset_seconds;
  if (std::optional<DateTime> instant = date_from_unix_time(seconds, nanoseconds)) return *instant;
  return fail(DateTextError::OutOfRange);
}

std::optional<DateTime> parse_rfc3339(std::string_view text) {
  Result<DateTime, DateTextError> read = read_rfc3339(text);
  if (!read) return std::nullopt;
  return *read;
}

}  // namespace ostrel
