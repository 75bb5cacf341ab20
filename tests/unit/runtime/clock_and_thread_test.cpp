#include <gtest/gtest.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>

#include <future>
#include <memory>
#include <optional>
#include <string>

#include "app/runtime/executor.h"

namespace ostrel {
namespace {

using namespace std::chrono;

// Sets TZ for one test and puts the old value back.
class TzGuard {
 public:
  explicit TzGuard(const char* tz) {
    if (const char* old = getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TzGuard() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

DateTime utc(int y, unsigned m, unsigned d, int hh) { return DateTime{sys_days{year{y} / month{m} / day{d}} + hours{hh}}; }

// Central European rules written out, so the test needs no time zone files.
TEST(SystemClock, UtcOffsetFollowsTheLocalZoneAtEachInstant) {
  TzGuard tz("CET-1CEST,M3.5.0,M10.5.0/3");
  SystemClock clock;
  const std::pair<DateTime, seconds> cases[] = {
      {utc(2024, 1, 15, 12), hours(1)},
      {utc(2024, 7, 15, 12), hours(2)},
      {utc(2024, 3, 31, 0), hours(1)},  // an hour before the switch to summer time
      {utc(2024, 3, 31, 1), hours(2)},  // at the switch
      {utc(2024, 10, 27, 1), hours(1)},
  };
  for (const auto& [at, offset] : cases) {
    EXPECT_EQ(clock.utc_offset_at(at), offset) << at.time_since_epoch().count();
    EXPECT_EQ(clock.local_at(at).time_since_epoch(), at.time_since_epoch() + offset);
  }
}

TEST(SystemClock, ReadsTheMachineClocks) {
  SystemClock clock;
  const auto before = system_clock::now();
  const DateTime now = clock.utc_now();
  EXPECT_GE(now, before);
  EXPECT_LE(now, system_clock::now());
  const auto mono = clock.monotonic_now();
  EXPECT_LE(mono, steady_clock::now());
}

std::string name_of_thread_started_as(const std::string& name) {
  // Shared: the detached thread may still be inside set_value() when get() returns.
  auto seen = std::make_shared<std::promise<std::string>>();
  auto result = seen->get_future();
  start_named_thread(name, [seen] {
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof buffer);
    seen->set_value(buffer);
  });
  return result.get();
}

TEST(NamedThread, CarriesItsNameCutToTheKernelLimit) {
  const std::pair<std::string, std::string> cases[] = {
      {"ostrel-transfer", "ostrel-transfer"},
      {"ostrel-transfer-worker", "ostrel-transfer"},
      {"short", "short"},
  };
  for (const auto& [name, seen] : cases) EXPECT_EQ(name_of_thread_started_as(name), seen) << name;
}

}  // namespace
}  // namespace ostrel
