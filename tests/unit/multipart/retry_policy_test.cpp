/*
 * Tests the retry rules applied to each part. It checks which PartFailure kinds are retryable and
 * the one-line summary logged for a failure. It checks Retry-After parsing, as delay-seconds or as
 * an HTTP date measured from a given now. It checks the delay built from backoff, jitter and
 * Retry-After, and StopSignal, the wait that a stop cuts short. retry_delay takes its randomness
 * as a byte argument, so every expected delay can be exact.
 */
#include "core/storage/retry_policy.h"
#include "core/storage/xml_reply.h"

#include <gtest/gtest.h>

#include <thread>

namespace ostrel {
namespace {

using namespace std::chrono_literals;

DateTime at(int y, unsigned m, unsigned d, int hh, int mm, int ss) {
  using namespace std::chrono;
  // Builds the "now" against which Retry-After dates are measured.
  return time_point_cast<Duration>(sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss));
}

// The error the client makes of a reply with this status and body.
StorageError failed_reply(std::uint16_t status, std::string body = "") {
  // Hands the body to reply_failure as raw bytes, the form in which the client receives it.
  return reply_failure(status,
                       std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
}

TEST(RetryPolicyTest, DefaultsAreTheProgramsRules) {
  RetryPolicy p = RetryPolicy::defaults();
  EXPECT_EQ(p.backoff, (std::vector<Duration>{1s, 2s, 4s}));
  EXPECT_EQ(p.max_delay, 30s);
  EXPECT_EQ(p.stall_timeout, 30s);
  EXPECT_DOUBLE_EQ(p.jitter, 0.25);
  EXPECT_EQ(p.max_attempts, 4u);
}

TEST(RetryPolicyTest, WhichFailuresAreRetried) {
  struct Case {
    PartFailure failure;
    bool retried;
  };
  // Network failures follow the flag they carry, and stalls are retried. HTTP 408, 429, 499 and
  // 500 through 599 are retried, while 400, 403 and 600 are not. Errors without a status, local
  // file problems and cancels are not retried.
  const Case cases[] = {
      {PartFailure::LocalFile{"gone"}, false},
      {PartFailure::Network{NetworkErrorKind::ConnectionLost, true, "x"}, true},
      {PartFailure::Network{NetworkErrorKind::Other, false, "x"}, false},
      {PartFailure::Stalled{30s}, true},
      {PartFailure::Http{failed_reply(408)}, true},
      {PartFailure::Http{failed_reply(429)}, true},
      {PartFailure::Http{failed_reply(499)}, true},
      {PartFailure::Http{failed_reply(500)}, true},
      {PartFailure::Http{failed_reply(599)}, true},
      {PartFailure::Http{failed_reply(400)}, false},
      {PartFailure::Http{failed_reply(403)}, false},
      {PartFailure::Http{failed_reply(600)}, false},
      {PartFailure::Http{StorageError::unexpected_response()}, false},
      {PartFailure::Http{StorageError::invalid_endpoint()}, false},
      {PartFailure::Cancelled{}, false},
  };
  // The summary is printed only when a row fails, to identify it.
  for (const auto& c : cases) EXPECT_EQ(c.failure.retryable(), c.retried) << part_failure_summary(c.failure, {});
}

TEST(RetryPolicyTest, FailureSummaries) {
  const std::string error_xml =
      "<?xml version=\"1.0\"?><Error><Code>SlowDown</Code><Message>Please reduce your request rate.</Message></Error>";
  struct Case {
    PartFailure failure;
    std::optional<std::string> request_id;
    std::string expected;
  };
  // Each part shows "-" when it is absent. Network details follow an arrow. HTTP failures show
  // Code and Message from the XML error body: the Message is left out when empty, and error=- is
  // shown when the body is not S3 XML. LocalFile and Cancelled drop the request id even when one
  // is given. Stall times print with one decimal, so 1500 ms becomes 1.5s.
  const Case cases[] = {
      {PartFailure::LocalFile{"file changed during upload"}, "ignored",
       "status=- request-id=- error=LocalFile file changed during upload"},
      {PartFailure::Network{NetworkErrorKind::DnsFailed, true, "curl host not found"}, std::nullopt,
       "status=- request-id=- error=DnsFailed ← curl host not found"},
      {PartFailure::Network{NetworkErrorKind::ConnectionLost, true, "io BrokenPipe code=32 \"Broken pipe\""}, "r1",
       "status=- request-id=r1 error=ConnectionLost ← io BrokenPipe code=32 \"Broken pipe\""},
      {PartFailure::Stalled{30s}, std::nullopt, "status=- request-id=- error=PartStalled 连续 30.0s 没有进展"},
      {PartFailure::Stalled{1500ms}, "r2", "status=- request-id=r2 error=PartStalled 连续 1.5s 没有进展"},
      {PartFailure::Http{failed_reply(503, error_xml)}, "tx1",
       "status=503 request-id=tx1 error=SlowDown Please reduce your request rate."},
      {PartFailure::Http{failed_reply(500, "<Error><Code>InternalError</Code><Message></Message></Error>")},
       std::nullopt, "status=500 request-id=- error=InternalError"},
      {PartFailure::Http{failed_reply(502, "<html>bad gateway</html>")}, std::nullopt,
       "status=502 request-id=- error=-"},
      {PartFailure::Http{StorageError::unexpected_response()}, "tx2", "status=- request-id=tx2 error=-"},
      {PartFailure::Cancelled{}, "tx3", "status=- request-id=- error=Cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(part_failure_summary(c.failure, c.request_id), c.expected);
}

TEST(RetryPolicyTest, SummaryCutsTheMessageToTwoHundredCharacters) {
  std::string message;
  // Each "é" takes more than one byte in UTF-8, so cutting 250 of them down to 200 shows the limit
  // counts characters and does not split one.
  for (int i = 0; i < 250; ++i) message += "é";
  auto summary = part_failure_summary(
      PartFailure::Http{failed_reply(500, "<Error><Code>E</Code><Message>" + message + "</Message></Error>")}, {});
  std::string expected_message;
  for (int i = 0; i < 200; ++i) expected_message += "é";
  EXPECT_EQ(summary, "status=500 request-id=- error=E " + expected_message);
}

TEST(RetryPolicyTest, ParsesRetryAfter) {
  const DateTime now = at(2025, 3, 1, 12, 0, 0);
  struct Case {
    std::string text;
    std::optional<Duration> expected;
  };
  // Delay-seconds accept surrounding whitespace, a plus sign and fractions down to a nanosecond.
  // Negatives, inf, NaN, exponents, empty text, words and 2^64 are rejected. Dates are measured
  // from 12:00:00 UTC and clamped at zero. A numeric zone is applied, so 07:02 -0500 is 12:02 UTC,
  // 120 s away. EST adds five hours. The weekday is optional and case is ignored. Impossible
  // dates, hour 25 and a missing zone are rejected.
  const Case cases[] = {
      {"10", 10s},
      {"  7 \t", 7s},
      {"0", 0s},
      {"1.5", 1500ms},
      {"0.000000001", 1ns},
      {"+3", 3s},
      {"-1", std::nullopt},
      {"inf", std::nullopt},
      {"NaN", std::nullopt},
      {"18446744073709551616", std::nullopt},  // 2^64 seconds
      {"1e3", std::nullopt},
      {"", std::nullopt},
      {"soon", std::nullopt},
      {"Sat, 01 Mar 2025 12:00:30 GMT", 30s},
      {"Sat, 01 Mar 2025 11:59:00 GMT", 0s},    // in the past
      {"1 Mar 2025 13:00:00 +0100", 0s},        // the same instant as now
      {"Sat, 01 Mar 2025 07:02:00 -0500", 120s},
      {"Sat, 1 Mar 2025 12:01 UT", 60s},        // no seconds, one-digit day
      {"sat, 01 mar 2025 12:00:05 EST", 5h + 5s},
      {"Sat, 31 Feb 2025 12:00:00 GMT", std::nullopt},
      {"Sat, 01 Mar 2025 25:00:00 GMT", std::nullopt},
      {"Sat, 01 Mar 2025 12:00:00", std::nullopt},  // no zone
  };
  for (const auto& c : cases) EXPECT_EQ(parse_retry_after(c.text, now), c.expected) << "'" << c.text << "'";
}

TEST(RetryPolicyTest, HugeRetryAfterIsCappedLikeAnyOther) {
  // 99999999999999999 seconds is below 2^64 and parses. Even with the largest jitter, the delay is
  // cut to max_delay, 30 s.
  auto ra = parse_retry_after("99999999999999999", at(2025, 1, 1, 0, 0, 0));
  ASSERT_TRUE(ra.has_value());
  EXPECT_EQ(retry_delay(RetryPolicy::defaults(), 1, ra, 255), 30s);

  // A date past what a nanosecond clock holds saturates instead of wrapping.
  auto far = parse_retry_after("Fri, 31 Dec 9999 23:59:59 GMT", at(2025, 1, 1, 0, 0, 0));
  ASSERT_TRUE(far.has_value());
  // A signed 64-bit nanosecond count spans roughly 292 years, far short of 2025 to 9999. The
  // result only has to be very large, and the delay is capped as usual.
  EXPECT_GT(*far, 24h * 365 * 200);
  EXPECT_EQ(retry_delay(RetryPolicy::defaults(), 1, far, 0), 30s);
}

TEST(RetryPolicyTest, RetryDelays) {
  RetryPolicy p = RetryPolicy::defaults();
  RetryPolicy no_backoff = p;
  no_backoff.backoff.clear();
  struct Case {
    const RetryPolicy& policy;
    std::uint32_t attempt;
    std::optional<Duration> retry_after;
    std::uint8_t random;
    Duration expected;
  };
  // Attempt 1 uses the first backoff entry, 1 s. Jitter adds up to 25%, scaled by random/255: 255
  // gives 1.25 s and 51 gives 5%, 1.05 s. Attempt 9 uses the last entry. Retry-After replaces the
  // backoff and gets the same jitter, so 10 s becomes 12.5 s. 100 s is capped to 30 s, and 28 s ×
  // 1.25 = 35 s is capped to 30 s as well. A Retry-After of 0 stays 0, and an empty backoff list
  // gives 0.
  const Case cases[] = {
      {p, 1, std::nullopt, 0, 1s},
      {p, 1, std::nullopt, 255, 1250ms},
      {p, 2, std::nullopt, 0, 2s},
      {p, 2, std::nullopt, 255, 2500ms},
      {p, 3, std::nullopt, 255, 5s},
      {p, 9, std::nullopt, 0, 4s},  // past the list: its last entry
      {p, 0, std::nullopt, 0, 1s},  // counts as the first
      {p, 1, std::nullopt, 51, 1050ms},
      {p, 1, 10s, 0, 10s},
      {p, 1, 10s, 255, 12500ms},
      {p, 1, 100s, 0, 30s},
      {p, 1, 28s, 255, 30s},  // stretched past the cap: capped again
      {p, 3, 0s, 255, 0s},
      {no_backoff, 2, std::nullopt, 255, 0s},
  };
  for (const auto& c : cases)
    EXPECT_EQ(retry_delay(c.policy, c.attempt, c.retry_after, c.random), c.expected)
        << "attempt " << c.attempt << " random " << int(c.random);
}

TEST(RetryPolicyTest, BackoffIsNotCappedByTheMaxDelay) {
  RetryPolicy p = RetryPolicy::defaults();
  // max_delay bounds delays that come from Retry-After. A backoff entry of 60 s passes through
  // unchanged.
  p.backoff = {60s};
  EXPECT_EQ(retry_delay(p, 1, std::nullopt, 0), 60s);
}

TEST(StopSignalTest, WaitRunsItsCourseWhenNotStopped) {
  StopSignal stop;
  auto start = std::chrono::steady_clock::now();
  // wait_for returns false after the full wait when nothing triggers the signal.
  EXPECT_FALSE(stop.wait_for(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  EXPECT_FALSE(stop.stopped());
}

TEST(StopSignalTest, TriggerEndsEveryWaitAtOnce) {
  StopSignal stop;
  std::vector<std::thread> waiters;
  std::atomic<int> woken{0};
  auto start = std::chrono::steady_clock::now();
  // Three threads wait 60 s each. A trigger 20 ms later must wake every one with true. The 10 s
  // bound leaves room for a slow machine while staying far below 60 s.
  for (int i = 0; i < 3; ++i)
    waiters.emplace_back([&] {
      if (stop.wait_for(60s)) ++woken;
    });
  std::this_thread::sleep_for(20ms);
  stop.trigger();
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woken.load(), 3);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // flag() exposes the same state as an atomic for code that polls rather than waits.
  EXPECT_TRUE(stop.flag().load());
  // Once set it stays set: later waits return at once.
  EXPECT_TRUE(stop.wait_for(60s));
}

}  // namespace
}  // namespace ostrel
