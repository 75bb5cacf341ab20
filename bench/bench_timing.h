#pragma once
// The figures the bench programs print of their timings: a duration in
// milliseconds, the median, a percentile and the worst of a list of them,
// and the two summaries several benches print in the same words.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace ostrel::bench {

using Steady = std::chrono::steady_clock;

inline double ms(Steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The middle value, or the mean of the two middle ones; 0 of none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// `p` in [0, 1] of the sorted values (the nearest rank below).
inline double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1));
  return values[at];
}

inline double worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// "worst W ms, p99 P ms, median M ms" of frame times in milliseconds.
inline std::string worst_p99_median(const std::vector<double>& frames) {
  char text[96];
  std::snprintf(text, sizeof text, "worst %.2f ms, p99 %.2f ms, median %.2f ms", worst(frames), percentile(frames, 0.99),
                percentile(frames, 0.5));
  return text;
}

// "median M ms, worst W ms" of times in milliseconds (the median as
// percentile(0.5) reads it: of an even count, the lower middle value).
inline std::string median_worst(const std::vector<double>& times) {
  char text[64];
  std::snprintf(text, sizeof text, "median %.2f ms, worst %.2f ms", percentile(times, 0.5), worst(times));
  return text;
}

}  // namespace ostrel::bench
