/*
 * Tests the localized time text: format_relative_time turns an optional instant into "-", "Just
 * now", minutes ago, today or yesterday with a time, or a full date, and format_date_time prints a
 * full date and time, both in English and Chinese. The time zone is passed as a UtcOffsetAt
 * callback, so fixed_offset and a hand-written switching callback make each zone exact. The
 * SystemTimeZone and SystemClock tests instead use the default arguments, which read TZ and the
 * system clock. LanguageGuard and TimeZoneGuard each restore the process-wide setting they change,
 * so no test leaves global state behind for the next.
 */
#include "app/l10n/time_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "tests/unit/l10n/language_guard.h"

namespace ostrel {
namespace {

using namespace std::chrono;
using testing::LanguageGuard;

// Returns the same offset for every instant, so a zone built with it never has a daylight saving
// change.
UtcOffsetAt fixed_offset(hours offset) {
  return [offset](DateTime) -> seconds { return offset; };
}

// A UTC instant from a calendar date and a time of day.
DateTime utc(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
  // Month and day go through the std::chrono calendar types, and the time of day is added as
  // durations. For example, utc(2024, 3, 5, 14, 30) is 2024-03-05 14:30:00 UTC.
  return DateTime{sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss}};
}

// The instant at which a clock in the given zone shows that local time.
DateTime local(hours offset, int y, unsigned m, unsigned d, int hh, int mm) {
  // A zone ahead of UTC shows a later clock, so its offset is subtracted. At UTC+8, local 14:30 is
  // 06:30 UTC, so local(hours{8}, 2024, 3, 5, 14, 30) equals utc(2024, 3, 5, 6, 30).
  return utc(y, m, d, hh, mm) - offset;
}

// The fixed "now" of the RecentInstants table, read at offset zero there.
const DateTime kNow = utc(2024, 3, 5, 14, 30);

// Runs a formatting call in each interface language and checks both results.
template <typename Format>
void expect_in_both_languages(Format format, const char* english, const char* chinese) {
  {
    // Each language has its own guard in its own block, so one language is restored before the
    // next is set. format is called again each time, so the text follows the language that is
    // current.
    LanguageGuard guard(Language::English);
    EXPECT_EQ(format(), english);
  }
  {
    LanguageGuard guard(Language::Chinese);
    EXPECT_EQ(format(), chinese);
  }
}

TEST(RelativeTime, RecentInstants) {
  struct Case {
    std::optional<DateTime> instant;
    const char* english;
    const char* chinese;
  };
  // Anything under 60 s is "Just now", even 59.999999 s. Minutes are rounded down: 60 s and 119 s
  // both give 1 min, and 3,599.9 s gives 59 min. An absent instant prints "-". Instants after now,
  // up to DateTime::max(), count as "Just now" instead of giving a negative age.
  const Case cases[] = {
      {std::nullopt, "-", "-"},
      {kNow, "Just now", "刚刚"},
      {kNow - milliseconds{59'999}, "Just now", "刚刚"},
      {kNow - milliseconds{59'999} - microseconds{999}, "Just now", "刚刚"},  // whole milliseconds
      {kNow - seconds{60}, "1 min ago", "1 分钟前"},
      {kNow - seconds{119}, "1 min ago", "1 分钟前"},
      {kNow - milliseconds{3'599'900}, "59 min ago", "59 分钟前"},
      {kNow + hours{48}, "Just now", "刚刚"},  // the future
      {DateTime::max(), "Just now", "刚刚"},
  };
  for (const Case& c : cases) {
    // The trace shows each row's age in milliseconds, or -1 for the absent instant, so a failing
    // row can be identified.
    SCOPED_TRACE(c.instant ? duration_cast<milliseconds>(kNow - *c.instant).count() : -1);
    expect_in_both_languages(
        [&] { return format_relative_time(c.instant, kNow, fixed_offset(hours{0})); }, c.english,
        c.chinese);
  }
}

TEST(RelativeTime, CalendarDaysInLocalTime) {
  const hours zone{8};
  const DateTime now = local(zone, 2024, 3, 5, 14, 30);
  struct Case {
    DateTime now;
    DateTime instant;
    const char* english;
    const char* chinese;
  };
  // The zone is UTC+8 and now is 14:30 local on 5 March. The same local date gives "Today" and the
  // date before gives "Yesterday". Two days back, English switches to the full date, while Chinese
  // still has its own word for that day. From three days back, Chinese also uses a year-month-day
  // date with a plain HH:MM. The last three rows count days by calendar date, not by 24-hour
  // spans: 90 minutes back across midnight is already yesterday, and the count carries across a
  // year end.
  const Case cases[] = {
      {now, now - hours{1}, "Today 13:30", "今天 13点30分"},
      {now, local(zone, 2024, 3, 5, 9, 5), "Today 09:05", "今天 09点05分"},
      {now, local(zone, 2024, 3, 5, 0, 0), "Today 00:00", "今天 00点00分"},
      {now, local(zone, 2024, 3, 4, 23, 59), "Yesterday 23:59", "昨天 23点59分"},
      {now, local(zone, 2024, 3, 4, 0, 0), "Yesterday 00:00", "昨天 00点00分"},
      {now, local(zone, 2024, 3, 3, 9, 5), "Mar 3, 2024 09:05", "前天 09点05分"},
      {now, local(zone, 2024, 3, 2, 23, 59), "Mar 2, 2024 23:59", "2024年3月2日 23:59"},
      {now, local(zone, 2023, 12, 25, 7, 0), "Dec 25, 2023 07:00", "2023年12月25日 07:00"},
      // 90 minutes across midnight
      {local(zone, 2024, 3, 5, 0, 30), local(zone, 2024, 3, 4, 23, 0), "Yesterday 23:00",
       "昨天 23点00分"},
      // across a year end
      {local(zone, 2024, 1, 1, 1, 0), local(zone, 2023, 12, 31, 23, 0), "Yesterday 23:00",
       "昨天 23点00分"},
      {local(zone, 2024, 1, 1, 1, 0), local(zone, 2023, 12, 30, 12, 0), "Dec 30, 2023 12:00",
       "前天 12点00分"},
  };
  for (const Case& c : cases) {
    expect_in_both_languages(
        [&] { return format_relative_time(c.instant, c.now, fixed_offset(zone)); }, c.english,
        c.chinese);
  }
}

TEST(RelativeTime, TheTimeZoneDecidesTheDay) {
  LanguageGuard guard(Language::English);
  // Two instants five hours apart that fall on the same or on different local dates depending on
  // the zone.
  const DateTime instant = utc(2024, 3, 5, 20, 0);
  const DateTime now = utc(2024, 3, 6, 1, 0);
  // At UTC+0 the instant is 20:00 on 5 March and now is 01:00 on 6 March. At UTC+8 they are 04:00
  // and 09:00 on 6 March. At UTC-5 they are 15:00 and 20:00 on 5 March.
  EXPECT_EQ(format_relative_time(instant, now, fixed_offset(hours{0})), "Yesterday 20:00");
  EXPECT_EQ(format_relative_time(instant, now, fixed_offset(hours{8})), "Today 04:00");
  EXPECT_EQ(format_relative_time(instant, now, fixed_offset(hours{-5})), "Today 15:00");
}

TEST(RelativeTime, EachInstantUsesTheOffsetThatAppliesAtIt) {
  LanguageGuard guard(Language::English);
  // UTC+0 until 2024-03-31 01:00 UTC, UTC+1 from then on.
  const DateTime change = utc(2024, 3, 31, 1, 0);
  // The offset depends on the instant passed in, so the instant and now can each get a different
  // offset.
  const UtcOffsetAt summer_time = [change](DateTime at) -> seconds {
    return at < change ? hours{0} : hours{1};
  };
  // 22:50 local before the change, seen at 01:10 local after it (80 minutes later).
  EXPECT_EQ(format_relative_time(utc(2024, 3, 30, 22, 50), utc(2024, 3, 31, 0, 10), summer_time),
            "Yesterday 22:50");
  // The instant, 00:30 UTC, falls before the change and keeps offset 0, so it shows 00:30. Now,
  // 03:00 UTC, uses +1 and becomes 04:00 local. Using now's offset for both would print 01:30.
  EXPECT_EQ(format_relative_time(utc(2024, 3, 31, 0, 30), utc(2024, 3, 31, 3, 0), summer_time),
            "Today 00:30");
}

TEST(DateTimeText, EnglishAndChinese) {
  struct Case {
    DateTime instant;
    hours zone;
    const char* english;
    const char* chinese;
  };
  // English uses a 12-hour clock with no leading zero: 00:05 is 12:05 AM and noon is 12:00 PM.
  // Chinese uses a zero-padded 24-hour clock. Seconds are dropped, not rounded, so 11:59:59 prints
  // 11:59. The offset can move the date across a year end: 23:09 UTC on 31 December is 07:09 on 1
  // January at UTC+8. The 1969 row lies before the Unix epoch.
  const Case cases[] = {
      {utc(2024, 3, 5, 14, 30), hours{0}, "Mar 5, 2024 at 2:30 PM", "2024年3月5日 14:30"},
      {utc(2024, 3, 5, 0, 5), hours{0}, "Mar 5, 2024 at 12:05 AM", "2024年3月5日 00:05"},
      {utc(2024, 3, 5, 12, 0), hours{0}, "Mar 5, 2024 at 12:00 PM", "2024年3月5日 12:00"},
      {utc(2024, 3, 5, 11, 59, 59), hours{0}, "Mar 5, 2024 at 11:59 AM", "2024年3月5日 11:59"},
      {utc(2024, 12, 31, 23, 9), hours{0}, "Dec 31, 2024 at 11:09 PM", "2024年12月31日 23:09"},
      // the same instant in other time zones
      {utc(2024, 12, 31, 23, 9), hours{8}, "Jan 1, 2025 at 7:09 AM", "2025年1月1日 07:09"},
      {utc(2024, 12, 31, 3, 9), hours{-5}, "Dec 30, 2024 at 10:09 PM", "2024年12月30日 22:09"},
      {utc(1969, 7, 20, 20, 17), hours{0}, "Jul 20, 1969 at 8:17 PM", "1969年7月20日 20:17"},
  };
  for (const Case& c : cases) {
    expect_in_both_languages([&] { return format_date_time(c.instant, fixed_offset(c.zone)); },
                             c.english, c.chinese);
  }
}

// Sets TZ for one test and puts the old value back.
class TimeZoneGuard {
 public:
  explicit TimeZoneGuard(const char* tz) {
    // TZ is saved only when it is set. This lets the destructor tell an unset TZ apart from any
    // value it had.
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Restores or removes TZ, then calls tzset again so that later local-time conversions in the
  // process see the zone that was there before.
  ~TimeZoneGuard() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

 private:
  // Empty when TZ was not set at all.
  std::optional<std::string> saved_;
};

TEST(SystemTimeZone, OffsetAtTheInstant) {
  {
    TimeZoneGuard tz("UTC0");
    // With the POSIX form of TZ, the number is the amount to add to local time to get UTC. That is
    // why the sign is the opposite of the offset the function returns.
    EXPECT_EQ(system_utc_offset(utc(2024, 7, 1, 12, 0)), seconds{0});
  }
  {
    TimeZoneGuard tz("CST-8");  // eight hours east, no daylight saving time
    EXPECT_EQ(system_utc_offset(utc(2024, 7, 1, 12, 0)), hours{8});
    LanguageGuard guard(Language::Chinese);
    // The one-argument format_date_time takes its offset from the system zone, so TZ alone moves
    // 23:09 UTC to the next day and year.
    EXPECT_EQ(format_date_time(utc(2024, 12, 31, 23, 9)), "2025年1月1日 07:09");
  }
  {
    TimeZoneGuard tz("EST5EDT,M3.2.0,M11.1.0");
    // A zone with a daylight saving rule gives -5 h in January and -4 h in July, so the offset is
    // looked up for the instant given, not for the present moment.
    EXPECT_EQ(system_utc_offset(utc(2024, 1, 15, 12, 0)), hours{-5});
    EXPECT_EQ(system_utc_offset(utc(2024, 7, 15, 12, 0)), hours{-4});
  }
}

TEST(SystemClock, DefaultsUseTheCurrentTime) {
  LanguageGuard guard(Language::English);
  // The defaults take the present from system_clock. 5 min 10 s ago rounds down to 5 min, and the
  // microseconds between the two now() calls do not reach a minute boundary.
  EXPECT_EQ(format_relative_time(std::nullopt), "-");
  EXPECT_EQ(format_relative_time(system_clock::now()), "Just now");
  EXPECT_EQ(format_relative_time(system_clock::now() - minutes{5} - seconds{10}), "5 min ago");
}

}  // namespace
}  // namespace ostrel
