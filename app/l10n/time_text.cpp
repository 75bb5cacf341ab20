/*
 * Formats instants for display in local time and the current interface language. Each formatter
 * breaks the instant down through to_local with a supplied UTC-offset function, then builds text
 * from small snprintf helpers. format_relative_time measures the age against `now` first and
 * compares local calendar days only beyond an hour. The overloads without these arguments use the
 * system clock and system_utc_offset; the others let fixed values be passed.
 */
#include "app/l10n/time_text.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "app/l10n/l10n.h"

namespace ostrel {
namespace {

using std::chrono::days;
using std::chrono::duration_cast;
using std::chrono::floor;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Indexed by month - 1; the month comes from year_month_day, so it is 1-12.
constexpr std::array<const char*, 12> kMonthAbbreviations = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An instant broken down in local time.
struct LocalTime {
  // floor<days>, so an instant before 1970 lands on the earlier day and gives a negative count.
  days day;  // local calendar day, counted from 1970-01-01
  int year;
  unsigned month;  // 1-12
  unsigned day_of_month;
  int hour;
  int minute;
};

// The offset is added before the day is taken, so the calendar day is local: 2024-03-05 23:30 UTC
// at +8h becomes March 6, 07:30.
LocalTime to_local(DateTime instant, const UtcOffsetAt& utc_offset) {
  // In whole seconds, so that no instant overflows when the offset is added.
  const auto local = floor<seconds>(instant) + utc_offset(instant);
  const auto day = floor<days>(local);
  const std::chrono::year_month_day ymd{day};
  // local - day is the seconds since local midnight, 0 to 86399; 27000 s gives 450 minutes, hour 7
  // and minute 30.
  const auto total_minutes = (local - day).count() / 60;
  return LocalTime{day.time_since_epoch(),
                   static_cast<int>(ymd.year()),
                   static_cast<unsigned>(ymd.month()),
                   static_cast<unsigned>(ymd.day()),
                   static_cast<int>(total_minutes / 60),
                   static_cast<int>(total_minutes % 60)};
}

template <typename... Args>
std::string printed(const char* format, Args... args) {
  std::array<char, 96> buffer{};
  const int n = std::snprintf(buffer.data(), buffer.size(), format, args...);
  // A negative snprintf result (an encoding error) gives an empty string.
  return std::string(buffer.data(), n < 0 ? 0 : static_cast<std::size_t>(n));
}

// "09:05"
std::string clock_24h(const LocalTime& lt) { return printed("%02d:%02d", lt.hour, lt.minute); }

// "09点05分"
std::string clock_chinese(const LocalTime& lt) {
  return printed("%02d点%02d分", lt.hour, lt.minute);
}

// "2024年3月5日"
std::string date_chinese(const LocalTime& lt) {
  return printed("%d年%u月%u日", lt.year, lt.month, lt.day_of_month);
}

// "Mar 5, 2024"
std::string date_english(const LocalTime& lt) {
  // The year is zero-padded to four digits; month and day are not padded.
  return printed("%s %u, %04d", kMonthAbbreviations[lt.month - 1], lt.day_of_month, lt.year);
}

// now - instant in whole milliseconds (truncated toward zero), without
// overflowing for instants at the ends of the representable range.
std::int64_t elapsed_milliseconds(DateTime now, DateTime instant) {
  std::int64_t diff_ns = 0;
  if (!__builtin_sub_overflow(now.time_since_epoch().count(),
                              instant.time_since_epoch().count(), &diff_ns)) {
    // Exact path: the tick counts are subtracted only when the difference fits in 64 bits.
    return duration_cast<milliseconds>(nanoseconds(diff_ns)).count();
  }
  // On overflow each side is first reduced to milliseconds, so the result may differ from exact
  // truncation by one millisecond.
  return duration_cast<milliseconds>(now.time_since_epoch()).count() -
         duration_cast<milliseconds>(instant.time_since_epoch()).count();
}

}  // namespace

seconds system_utc_offset(DateTime at) {
  // tm_gmtoff is a BSD/glibc field of struct tm; if localtime_r fails, the offset is zero and
  // times show as UTC.
  const std::time_t t = static_cast<std::time_t>(floor<seconds>(at).time_since_epoch().count());
  std::tm tm{};
  if (localtime_r(&t, &tm) == nullptr) return seconds(0);
  return seconds(tm.tm_gmtoff);
}

std::string format_relative_time(std::optional<DateTime> instant) {
  return format_relative_time(instant, std::chrono::system_clock::now(), system_utc_offset);
}

std::string format_relative_time(std::optional<DateTime> instant, DateTime now,
                                 const UtcOffsetAt& utc_offset) {
  if (!instant) return "-";
  // Negative for future instants, so those fall under "just now".
  const double elapsed = static_cast<double>(elapsed_milliseconds(now, *instant)) / 1000.0;
  if (elapsed < 60.0) return t("time_just_now");
  if (elapsed < 3600.0) {
    // Truncated: 119.9 s gives 1 minute.
    return t_args("time_minutes_ago", {static_cast<std::int64_t>(elapsed / 60.0)});
  }

  const LocalTime then = to_local(*instant, utc_offset);
  const LocalTime today = to_local(now, utc_offset);
  // Counted in local calendar days, not 24-hour spans: 22:00 yesterday seen at 01:30 today is 3.5
  // hours old but one day back.
  const auto days_back = (today.day - then.day).count();
  if (is_chinese()) {
    switch (days_back) {
      case 0: return t("time_today") + " " + clock_chinese(then);
      case 1: return t("time_yesterday") + " " + clock_chinese(then);
      case 2: return t("time_before_yesterday") + " " + clock_chinese(then);
      // Three or more days back, or a negative count for an instant over an hour ahead, gives the
      // full date with a 24-hour clock.
      default: return date_chinese(then) + " " + clock_24h(then);
    }
  }
  switch (days_back) {
    case 0: return t("time_today") + " " + clock_24h(then);
    case 1: return t("time_yesterday") + " " + clock_24h(then);
    // English has no day-before-yesterday text, so two days back already shows the full date.
    default: return date_english(then) + " " + clock_24h(then);
  }
}

std::string format_date_time(DateTime instant) {
  return format_date_time(instant, system_utc_offset);
}

std::string format_date_time(DateTime instant, const UtcOffsetAt& utc_offset) {
  const LocalTime lt = to_local(instant, utc_offset);
  if (is_chinese()) return date_chinese(lt) + " " + clock_24h(lt);
  // Hour 0 gives 12 AM, 12 gives 12 PM, 14 gives 2 PM.
  const int hour12 = lt.hour % 12 == 0 ? 12 : lt.hour % 12;
  return date_english(lt) + " at " +
         printed("%d:%02d %s", hour12, lt.minute, lt.hour < 12 ? "AM" : "PM");
}

}  // namespace ostrel
