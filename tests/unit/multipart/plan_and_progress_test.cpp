/*
 * Tests the parts of the multipart uploader that need no network. plan_multipart splits a file
 * into numbered parts and merges in a resume list. part_range gives each part's byte span.
 * multipart_worker_count picks how many parts run at once from the part size. UploadProgress sums
 * finished parts and bytes in flight into one throttled count. UploadProgress reads time through
 * an injected function, so ManualClock lets the test step past the throttle without sleeping.
 */
#include <gtest/gtest.h>

#include "core/storage/multipart_uploader.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t MiB = 1024 * 1024;

TEST(MultipartPlanTest, PlansPartsFromSizesAndResumeList) {
  struct Case {
    std::string name;
    std::uint64_t total;
    std::uint64_t part_size;
    std::vector<CompletedPart> resume;
    std::uint32_t part_count;
    std::vector<CompletedPart> resumed;
    std::vector<std::uint32_t> to_send;
    std::uint64_t base;
  };
  // 25 MiB in 10 MiB parts gives 3 parts, the last one 5 MiB long. base_bytes sums the resumed
  // parts' own lengths, so resuming only part 3 gives 5 MiB, not 10. Resume numbers outside
  // 1..part_count are dropped, a repeated number keeps its later ETag, and resumed comes out
  // sorted by part number. An empty file still plans one zero-length part.
  const Case cases[] = {
      {"empty file: one empty part", 0, 10 * MiB, {}, 1, {}, {1}, 0},
      {"exact multiple", 20 * MiB, 10 * MiB, {}, 2, {}, {1, 2}, 0},
      {"short last part", 25 * MiB, 10 * MiB, {}, 3, {}, {1, 2, 3}, 0},
      {"part 2 resumed", 25 * MiB, 10 * MiB, {{2, "\"b\""}}, 3, {{2, "\"b\""}}, {1, 3}, 10 * MiB},
      {"short last part resumed counts its own length", 25 * MiB, 10 * MiB, {{3, "c"}}, 3, {{3, "c"}}, {1, 2},
       5 * MiB},
      {"numbers outside the file are ignored", 25 * MiB, 10 * MiB, {{0, "z"}, {4, "x"}, {1, "a"}}, 3, {{1, "a"}},
       {2, 3}, 10 * MiB},
      {"the later of two entries wins", 25 * MiB, 10 * MiB, {{2, "old"}, {1, "a"}, {2, "new"}}, 3,
       {{1, "a"}, {2, "new"}}, {3}, 20 * MiB},
      {"everything resumed", 25 * MiB, 10 * MiB, {{3, "c"}, {1, "a"}, {2, "b"}}, 3,
       {{1, "a"}, {2, "b"}, {3, "c"}}, {}, 25 * MiB},
  };
  for (const auto& c : cases) {
    auto plan = plan_multipart(c.total, c.part_size, c.resume);
    ASSERT_TRUE(plan.has_value()) << c.name;
    EXPECT_EQ(plan->part_count, c.part_count) << c.name;
    EXPECT_EQ(plan->resumed, c.resumed) << c.name;
    EXPECT_EQ(plan->to_send, c.to_send) << c.name;
    EXPECT_EQ(plan->base_bytes, c.base) << c.name;
  }
}

TEST(MultipartPlanTest, RefusesPlansItCannotNumber) {
  // A zero part size gives no plan, and so do 2^40 one-byte parts, which are more than a 32-bit
  // part count can hold.
  EXPECT_FALSE(plan_multipart(10, 0, {}).has_value());
  EXPECT_FALSE(plan_multipart(std::uint64_t(1) << 40, 1, {}).has_value());
}

TEST(MultipartPlanTest, PartRanges) {
  EXPECT_EQ(part_range(25 * MiB, 10 * MiB, 3).offset, 20 * MiB);
  EXPECT_EQ(part_range(25 * MiB, 10 * MiB, 3).length, 5 * MiB);
  EXPECT_EQ(part_range(25 * MiB, 10 * MiB, 1).length, 10 * MiB);
  EXPECT_EQ(part_range(0, 10 * MiB, 1).length, 0u);
  // Part 2 of a 5 MiB file would start at 10 MiB, beyond the end. It gets length 0 rather than a
  // length computed by wrapping below zero.
  EXPECT_EQ(part_range(5 * MiB, 10 * MiB, 2).length, 0u);  // past the end
}

TEST(MultipartPlanTest, WorkerCountFollowsThePartSize) {
  struct Case {
    std::uint64_t part_size;
    unsigned workers;
  };
  // Larger parts get fewer workers. Up to 64 MiB gives 4, 65 MiB gives 3, 100 and 128 MiB give 2,
  // and 256 MiB or more gives 1. A part size of 0 also gives 1.
  const Case cases[] = {{5 * MiB, 4}, {64 * MiB, 4}, {65 * MiB, 3}, {100 * MiB, 2},
                        {128 * MiB, 2}, {256 * MiB, 1}, {300 * MiB, 1}, {0, 1}};
  for (const auto& c : cases) EXPECT_EQ(multipart_worker_count(c.part_size), c.workers) << c.part_size;
}

// A clock the test moves by hand.
struct ManualClock {
  // Starts at the clock's epoch. The test moves it forward and back with += and -=.
  UploadProgress::Clock::time_point now{};
  UploadProgress::NowFn fn() {
    // The function captures this, so it must not outlive the ManualClock it came from.
    return [this] { return now; };
  }
};

TEST(UploadProgressTest, BodyProgressIsThrottledAndPartEndsAlwaysReport) {
  ManualClock clock;
  std::vector<std::uint64_t> seen;
  // The values reported below add up as 100 bytes counted from the start, plus whatever is
  // finished, plus the two in-flight slots, capped at 1000.
  UploadProgress progress(2, 100, 1000, [&](std::uint64_t v) { seen.push_back(v); }, clock.fn());

  progress.report(false, UploadProgress::set_in_flight(0, 50, 400));
  EXPECT_TRUE(seen.empty()) << "less than 50 ms since the start";
  clock.now += 50ms;
  // 50 ms after the start the throttle opens: 100 + 50 + 30 = 180 is reported.
  progress.report(false, UploadProgress::set_in_flight(1, 30, 400));
  clock.now += 10ms;
  // Only 10 ms after the last report, so nothing is sent. Slot 0 now holds 400, not 500.
  progress.report(false, UploadProgress::set_in_flight(0, 500, 400));  // capped at the part length
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{180}));

  // Slot 0's 400 bytes move to the finished count: 100 + 400 + 30 = 530.
  progress.report(true, UploadProgress::finish_part(0, 400));  // forced: at once
  EXPECT_EQ(seen.back(), 530u);
  // Slot 1's 30 bytes are removed from the count, giving 500.
  progress.report(true, UploadProgress::drop_in_flight(1));  // a failed attempt goes back
  EXPECT_EQ(seen.back(), 500u);

  clock.now -= 1s;  // a clock reading before the last report
  // The clock reads earlier than the last report, so this counts as too soon and nothing new is
  // reported.
  progress.report(false, UploadProgress::set_in_flight(1, 200, 400));
  EXPECT_EQ(seen.size(), 3u);
  clock.now += 2s;
  // Two seconds later the report goes out: 100 + 400 + 300 = 800.
  progress.report(false, UploadProgress::set_in_flight(1, 300, 400));
  EXPECT_EQ(seen.back(), 800u);
}

TEST(UploadProgressTest, NeverReportsMoreThanTheTotal) {
  std::vector<std::uint64_t> seen;
  UploadProgress progress(1, 900, 1000, [&](std::uint64_t v) { seen.push_back(v); });
  // 900 + 400 = 1300 would exceed the total, so both reports are clipped to 1000.
  progress.report(true, UploadProgress::set_in_flight(0, 400, 400));
  progress.report(true, UploadProgress::finish_part(0, 400));
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{1000, 1000}));
}

}  // namespace
}  // namespace ostrel
