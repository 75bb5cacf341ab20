#pragma once
// RFC 3339 date-time texts, read one way wherever the program meets them:
// the dates of the storage service's replies and the history dates of the
// configuration file.

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/common/result.h"
#include "core/common/types.h"

namespace ostrel {

// Why a text gave no instant.
enum class DateTextError {
  Malformed,   // not an RFC 3339 date-time, or a day or time that does not exist
  OutOfRange,  // a real instant that DateTime cannot hold (before 1677-09-21T00:12:43.145224192Z
               // or after 2262-04-11T23:47:16.854775807Z)
};

// Full date, "T" (or "t" or a space), full time with seconds, an optional
// fraction of any length (digits after the ninth are dropped), then "Z" (or
// "z") or "+hh:mm" / "-hh:mm"; converted to UTC. A leap second (60) counts as
// the first second of the next minute.
Result<DateTime, DateTextError> read_rfc3339(std::string_view text);

// read_rfc3339, with none for either error.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// `seconds` after 1970-01-01T00:00:00Z plus `nanoseconds` (0 to 999999999),
// or none when DateTime cannot hold that instant.
std::optional<DateTime> date_from_unix_time(std::int64_t seconds, std::int64_t nanoseconds);

}  // namespace ostrel
