/*
 * Checks the text of byte counts, progress pairs and transfer speeds in binary units named B, KB,
 * MB, GB and TB, each 1024 times the one before. The tables cover unit boundaries, rounding of the
 * single decimal, negative and extreme values, and the clamping of speeds that are not finite.
 */
#include "core/common/size_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace ostrel {
namespace {

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = KiB * 1024;
constexpr std::int64_t GiB = MiB * 1024;
constexpr std::int64_t TiB = GiB * 1024;

TEST(SizeText, FormatSize) {
  struct Case {
    std::int64_t bytes;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0 B"},
      {1, "1 B"},
      {512, "512 B"},
      {1023, "1023 B"},
      {-5, "-5 B"},
      {-2048, "-2048 B"},
      {1024, "1 KB"},
      {1280, "1.2 KB"},  // 1.25: tie to even
      {1536, "1.5 KB"},
      {1792, "1.8 KB"},  // 1.75: tie to even
      {1075, "1.0 KB"},  // 1.0498…: rounds to a whole number but keeps its decimal
      {MiB - 1, "1024.0 KB"},
      {MiB, "1 MB"},
      {5 * MiB / 2, "2.5 MB"},
      {GiB, "1 GB"},
      {GiB + GiB / 10, "1.1 GB"},
      {TiB, "1 TB"},
      {1024 * TiB, "1024 TB"},
      {std::numeric_limits<std::int64_t>::max(), "8388608 TB"},
      {std::numeric_limits<std::int64_t>::min(), "-9223372036854775808 B"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_size(c.bytes), c.expected) << c.bytes;
}

// The unit comes from the total and the done count is scaled into it: 1536 bytes of 3 MiB is about
// 0.0015 MB and prints "0.0", and 0 of 1024 prints a whole "0".
TEST(SizeText, FormatProgressBytes) {
  struct Case {
    std::int64_t done;
    std::int64_t total;
    const char* expected;
  };
  const Case cases[] = {
      {300, 800, "300 / 800 B"},
      {512, 1023, "512 / 1023 B"},
      {0, 0, "0 / 0 B"},
      {0, 1024, "0 / 1 KB"},
      {0, 1536, "0 / 1.5 KB"},
      {MiB / 2, 2 * MiB, "0.5 / 2 MB"},
      {1536, 3 * MiB, "0.0 / 3 MB"},  // done scaled by the total's unit
      {MiB - 1, MiB - 1, "1024.0 / 1024.0 KB"},
      {GiB, 2 * GiB, "1 / 2 GB"},
      {TiB, 2048 * TiB, "1 / 2048 TB"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_progress_bytes(c.done, c.total), c.expected) << c.done << " of " << c.total;
  }
}

// Negative, NaN and negative infinite rates print 0. Other rates are truncated to whole bytes
// (1023.9 gives 1023) and formatted as sizes with "/s"; infinity and 1e300 end at the same 8388608
// TB as INT64_MAX.
TEST(SizeText, FormatSpeed) {
  struct Case {
    double bytes_per_second;
    const char* expected;
  };
  const Case cases[] = {
      {0.0, "0 B/s"},
      {-3.0, "0 B/s"},
      {std::nan(""), "0 B/s"},
      {-std::numeric_limits<double>::infinity(), "0 B/s"},
      {1023.9, "1023 B/s"},  // truncated before formatting
      {1024.0, "1 KB/s"},
      {1.5 * MiB, "1.5 MB/s"},
      {std::numeric_limits<double>::infinity(), "8388608 TB/s"},
      {1e300, "8388608 TB/s"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_speed(c.bytes_per_second), c.expected) << c.bytes_per_second;
  }
}

}  // namespace
}  // namespace ostrel
