/*
 * Tests read_rfc3339, which returns a DateTime or a DateTextError, and parse_rfc3339, which must
 * agree with it but gives only an optional. It also tests date_from_unix_time. The cases separate
 * text that is no valid date or time (Malformed, whatever the year) from valid dates whose UTC
 * instant falls outside the signed 64-bit nanosecond range (OutOfRange). Edge values reached only
 * through fractions or offsets are included.
 */
#include "core/common/date.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace ostrel {
namespace {

using namespace std::chrono;
using Expected = std::variant<DateTime, DateTextError>;

constexpr DateTextError kMalformed = DateTextError::Malformed;
constexpr DateTextError kOutOfRange = DateTextError::OutOfRange;

// Renders a result for failure messages: the nanosecond count since the epoch, or the error's
// name.
std::string describe(const Result<DateTime, DateTextError>& r) {
  if (r) return std::to_string(r->time_since_epoch().count()) + " ns";
  return r.error() == kMalformed ? "Malformed" : "OutOfRange";
}

// DateTime counts nanoseconds in 64 bits: 1677-09-21T00:12:43.145224192Z to
// 2262-04-11T23:47:16.854775807Z. A real date outside is OutOfRange, never a
// wrong instant.
TEST(Rfc3339, ReadsDatesAcrossAndBeyondTheRange) {
  // Offsets are subtracted to reach UTC: 14:30 at +02:30 and 11:00 at -01:00 both give this
  // instant.
  const DateTime noon = sys_days(2025y / March / 1) + hours(12);
  // The range test applies after the offset: 00:30 at +00:30 on the first day is 00:00 UTC, before
  // the minimum's 00:12:43, so it is OutOfRange.
  const std::pair<std::string, Expected> cases[] = {
      // The accepted forms.
      {"2025-03-01T12:00:00Z", noon},
      {"2025-03-01t12:00:00z", noon},
      {"2025-03-01 12:00:00Z", noon},
      {"2025-03-01 14:30:00+02:30", noon},
      {"2025-03-01T11:00:00-01:00", noon},
      {"2025-03-01T12:00:00+00:00", noon},
      {"2025-03-01T12:00:00-00:00", noon},
      {"2025-03-01T12:00:00.5Z", noon + milliseconds(500)},
      {"2025-03-01T12:00:00.123456789Z", noon + nanoseconds(123456789)},
      {"2025-03-01T12:00:00.1234567891234Z", noon + nanoseconds(123456789)},  // digits after the ninth dropped
      {"2025-03-01T12:00:00.000Z", noon},
      {"2024-02-29T23:30:00-01:00", sys_days(2024y / March / 1) + minutes(30)},
      {"2016-12-31T23:59:60Z", sys_days(2017y / January / 1)},  // a leap second
      {"1970-01-01T00:00:00Z", DateTime{}},
      {"1970-01-01T00:00:00.000000001Z", DateTime{} + nanoseconds(1)},
      {"1969-12-31T23:59:59.5Z", DateTime{} - milliseconds(500)},
      {"1678-01-01T00:00:00Z", sys_days(1678y / January / 1)},
      // The ends of the range, with fractions and offsets.
      {"1677-09-21T00:12:43.145224192Z", DateTime::min()},
      {"1677-09-21T01:12:43.145224192+01:00", DateTime::min()},
      {"1677-09-20T23:13:43.145224192-00:59", DateTime::min()},
      {"1677-09-21T00:12:43.145224191Z", kOutOfRange},
      {"1677-09-21T00:12:43Z", kOutOfRange},
      {"1677-09-21T00:30:00+00:30", kOutOfRange},  // in range as written, not in UTC
      {"2262-04-11T23:47:16.854775807Z", DateTime::max()},
      {"2262-04-11T23:47:16.8547758079999Z", DateTime::max()},
      {"2262-04-11T22:47:16.854775807-01:00", DateTime::max()},
      {"2262-04-11T23:47:17+00:01", sys_days(2262y / April / 11) + hours(23) + minutes(46) + seconds(17)},
      {"2262-04-11T23:47:16.854775808Z", kOutOfRange},
      {"2262-04-11T23:47:17Z", kOutOfRange},
      {"2262-04-12T00:00:00Z", kOutOfRange},
      // Far outside.
      {"0000-01-01T00:00:00Z", kOutOfRange},
      {"0001-01-01T00:00:00Z", kOutOfRange},
      {"1677-01-01T00:00:00Z", kOutOfRange},
      {"9999-12-31T23:59:59Z", kOutOfRange},
      {"9999-12-31T23:59:60.999999999-23:59", kOutOfRange},
      // Not a date-time, or no such day or time: malformed whatever the year.
      {"9999-02-30T00:00:00Z", kMalformed},
      {"0001-13-01T00:00:00Z", kMalformed},
      {"2025-02-29T00:00:00Z", kMalformed},
      {"2025-03-01T24:00:00Z", kMalformed},
      {"2025-03-01T12:60:00Z", kMalformed},
      {"2025-03-01T12:00:61Z", kMalformed},
      {"2025-03-01T12:00:00+24:00", kMalformed},
      {"2025-03-01T12:00:00+02:60", kMalformed},
      {"2025-03-01T12:00:00+0200", kMalformed},
      {"2025-03-01T12:00:00", kMalformed},
      {"2025-03-01T12:00:00.Z", kMalformed},
      {"2025-03-01T12:00Z", kMalformed},
      {"2025-03-01", kMalformed},
      {"2025-03-01X12:00:00Z", kMalformed},
      {"2025-03-01T12:00:00Z ", kMalformed},
      {" 2025-03-01T12:00:00Z", kMalformed},
      {"+2025-03-01T12:00:00Z", kMalformed},
      {"12025-03-01T12:00:00Z", kMalformed},
      {"", kMalformed},
  };
  // Success rows need both functions to give the instant. Failure rows need the specific error
  // from read_rfc3339, while parse_rfc3339 simply gives no value.
  for (const auto& [text, expected] : cases) {
    Result<DateTime, DateTextError> read = read_rfc3339(text);
    if (const DateTime* instant = std::get_if<DateTime>(&expected)) {
      EXPECT_TRUE(read.ok() && *read == *instant) << text << ": " << describe(read);
      EXPECT_EQ(parse_rfc3339(text), *instant) << text;
    } else {
      EXPECT_TRUE(!read.ok() && read.error() == std::get<DateTextError>(expected)) << text << ": " << describe(read);
      EXPECT_FALSE(parse_rfc3339(text).has_value()) << text;
    }
  }
}

TEST(Rfc3339, UnixTimeFitsOnlyWhatDateTimeHolds) {
  // The 64-bit limit is 9223372036.854775807 seconds either side of the epoch, so seconds and
  // nanoseconds must be checked together rather than each on its own.
  struct Case {
    std::int64_t seconds;
    std::int64_t nanoseconds;
    std::optional<DateTime> instant;
  } cases[] = {
      {0, 0, DateTime{}},
      {-1, 500000000, DateTime{} - milliseconds(500)},
      {9223372036, 854775807, DateTime::max()},
      {9223372036, 854775808, std::nullopt},
      {9223372037, 0, std::nullopt},
      {-9223372037, 145224192, DateTime::min()},  // the whole seconds alone would not fit
      {-9223372037, 145224191, std::nullopt},
      {-9223372037, 0, std::nullopt},
      {INT64_MAX, 999999999, std::nullopt},
      {INT64_MIN, 0, std::nullopt},
      {INT64_MIN, 999999999, std::nullopt},
  };
  // Example: -9223372037 s is -9223372037000000000 ns, below INT64_MIN, yet adding 145224192 ns
  // lands exactly on -9223372036854775808, which is DateTime::min(); one nanosecond less does not
  // fit.
  for (const auto& c : cases)
    EXPECT_EQ(date_from_unix_time(c.seconds, c.nanoseconds), c.instant) << c.seconds << " s " << c.nanoseconds << " ns";
}

}  // namespace
}  // namespace ostrel
