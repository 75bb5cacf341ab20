/*
 * Implements the decisions around retrying a multipart part. A PartFailure is classified as
 * retryable or not and summarised as a request-log line. A Retry-After header becomes a delay,
 * read either as seconds or as an RFC 2822 date through a small tokenizer, and retry_delay
 * combines it with the backoff table and a caller-supplied random byte for jitter. StopSignal
 * pairs an atomic flag with a condition variable, so that one trigger ends every pending wait_for
 * and every reader polling the flag.
 */
#include "core/storage/retry_policy.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <span>

#include "core/common/text.h"
#include "core/storage/xml_reply.h"

namespace ostrel {

namespace {

using namespace std::chrono;

// Seconds as f64 back to a duration, rounded to the nanosecond; values past
// the representable range saturate (they are capped by the policy anyway).
Duration from_seconds(double seconds) {
  // The negated test also maps NaN, zero and negative values to zero.
  if (!(seconds > 0)) return Duration::zero();
  double ns = std::round(seconds * 1e9);
  if (ns >= static_cast<double>(Duration::max().count())) return Duration::max();
  return Duration(static_cast<Duration::rep>(ns));
}

double to_seconds(Duration d) { return duration<double>(d).count(); }

// The first `n` characters of a UTF-8 text (continuation bytes do not count).
std::string first_chars(const std::string& text, std::size_t n) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      // Returns at the start of character n+1; for example, with n 200, a 300-character text keeps
      // 200 characters.
      if (chars == n) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

std::string http_error_text(const StorageError& error) {
  // Only RequestFailed carries S3 code and message; the code and message are joined by a space,
  // each cut to 200 characters.
  if (!error.is(StorageError::Kind::RequestFailed)) return "-";
  std::string out;
  for (const std::string& text : {error.s3_code(), error.s3_message()}) {
    if (!text.empty()) {
      if (!out.empty()) out += ' ';
      out += first_chars(text, 200);
    }
  }
  return out.empty() ? "-" : out;
}

// --- RFC 2822 dates -------------------------------------------------------

bool parse_uint(std::string_view s, int& out) {
  // At most nine digits keeps the value within int.
  if (s.empty() || s.size() > 9) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

int index_of(std::string_view name, std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i)
    if (ascii_iequals(name, names[i])) return static_cast<int>(i);
  return -1;
}

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};

// Offset east of UTC in minutes.
std::optional<int> zone_offset_minutes(std::string_view zone) {
  // Numeric zones: "+0530" gives 330 and "-0800" gives -480.
  if (zone.size() == 5 && (zone[0] == '+' || zone[0] == '-')) {
    int hh = 0, mm = 0;
    if (!parse_uint(zone.substr(1, 2), hh) || !parse_uint(zone.substr(3, 2), mm) || mm > 59) return std::nullopt;
    int offset = hh * 60 + mm;
    return zone[0] == '-' ? -offset : offset;
  }
  struct Named {
    std::string_view name;
    int hours;
  };
  static constexpr Named kNamed[] = {{"UT", 0},   {"GMT", 0},  {"Z", 0},    {"EST", -5}, {"EDT", -4},
                                     {"CST", -6}, {"CDT", -5}, {"MST", -7}, {"MDT", -6}, {"PST", -8},
                                     {"PDT", -7}};
  for (const auto& n : kNamed)
    if (ascii_iequals(zone, n.name)) return n.hours * 60;
  // Obsolete military zones carry no reliable meaning: read as UTC.
  if (zone.size() == 1 && std::isalpha(static_cast<unsigned char>(zone[0])) && zone[0] != 'j' && zone[0] != 'J')
    return 0;
  return std::nullopt;
}

std::vector<std::string_view> date_tokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Whitespace separates tokens and a comma becomes a token of its own, so "Sun, 06 Nov 1994
    // 08:49:37 GMT" yields seven tokens.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == ',') {
      tokens.push_back(text.substr(i, 1));
      ++i;
    } else {
      std::size_t j = i;
      while (j < text.size() && text[j] != ' ' && text[j] != '\t' && text[j] != '\r' && text[j] != '\n' &&
             text[j] != ',')
        ++j;
      tokens.push_back(text.substr(i, j - i));
      i = j;
    }
  }
  return tokens;
}

}  // namespace

std::string_view network_error_kind_name(NetworkErrorKind kind) {
  // The return after the switch covers values outside the listed enumerators.
  switch (kind) {
    case NetworkErrorKind::ConnectionLost: return "ConnectionLost";
    case NetworkErrorKind::TimedOut: return "TimedOut";
    case NetworkErrorKind::CannotConnect: return "CannotConnect";
    case NetworkErrorKind::DnsFailed: return "DnsFailed";
    case NetworkErrorKind::Offline: return "Offline";
    case NetworkErrorKind::Other: return "Other";
  }
  return "Other";
}

bool PartFailure::retryable() const {
  // Network failures are retried only if they are flagged transient; stalls always are, and
  // LocalFile and Cancelled never are.
  if (const auto* n = get_if<Network>()) return n->transient;
  if (is<Stalled>()) return true;
  if (const auto* h = get_if<Http>()) {
    if (!h->error.is(StorageError::Kind::RequestFailed)) return false;
    auto s = h->error.status();
    return s == 408 || s == 429 || s == 499 || (s >= 500 && s <= 599);
  }
  return false;
}

std::string format_seconds(Duration d, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, to_seconds(d));
  return buf;
}

std::string part_failure_summary(const PartFailure& failure, const std::optional<std::string>& request_id) {
  const std::string rid = request_id ? *request_id : "-";
  if (const auto* f = failure.get_if<PartFailure::LocalFile>())
    return "status=- request-id=- error=LocalFile " + f->text;
  // The arrow separates the kind name from the network message.
  if (const auto* f = failure.get_if<PartFailure::Network>())
    return "status=- request-id=" + rid + " error=" + std::string(network_error_kind_name(f->kind)) + " ← " +
           f->message;
  if (const auto* f = failure.get_if<PartFailure::Stalled>())
    return "status=- request-id=" + rid + " error=PartStalled 连续 " + format_seconds(f->timeout, 1) + "s 没有进展";
  if (const auto* f = failure.get_if<PartFailure::Http>()) {
    std::string status =
        f->error.is(StorageError::Kind::RequestFailed) ? std::to_string(f->error.status()) : std::string("-");
    return "status=" + status + " request-id=" + rid + " error=" + http_error_text(f->error);
  }
  // Every other alternative has been handled above, so only Cancelled reaches this line.
  return "status=- request-id=- error=Cancelled";
}

std::optional<DateTime> parse_rfc2822_date(std::string_view text) {
  auto t = date_tokens(text);
  std::size_t i = 0;
  // The weekday is optional; when a comma follows the first token, that token must name a weekday
  // and parsing starts after it.
  if (t.size() >= 2 && t[1] == ",") {
    if (index_of(t[0], kWeekdays) < 0) return std::nullopt;
    i = 2;
  }
  // day month year time zone
  if (t.size() != i + 5) return std::nullopt;
  int day = 0, year = 0;
  if (t[i].size() > 2 || !parse_uint(t[i], day)) return std::nullopt;
  int month = index_of(t[i + 1], kMonths);
  if (month < 0) return std::nullopt;
  std::string_view year_text = t[i + 2];
  if (year_text.size() < 2 || !parse_uint(year_text, year)) return std::nullopt;
  // Two-digit years: "94" gives 1994 and "49" gives 2049; three digits add 1900, so "094" gives
  // 1994.
  if (year_text.size() == 2) year += year < 50 ? 2000 : 1900;  // obsolete two-digit years
  else if (year_text.size() == 3) year += 1900;

  std::string_view clock = t[i + 3];
  int hh = 0, mm = 0, ss = 0;
  auto c1 = clock.find(':');
  if (c1 == std::string_view::npos) return std::nullopt;
  auto c2 = clock.find(':', c1 + 1);
  std::string_view h = clock.substr(0, c1);
  // Minutes end at a second colon if there is one; seconds are optional, and 60 is allowed below
  // for a leap second.
  std::string_view m = clock.substr(c1 + 1, c2 == std::string_view::npos ? std::string_view::npos : c2 - c1 - 1);
  if (h.size() != 2 || m.size() != 2 || !parse_uint(h, hh) || !parse_uint(m, mm)) return std::nullopt;
  if (c2 != std::string_view::npos) {
    std::string_view s = clock.substr(c2 + 1);
    if (s.size() != 2 || !parse_uint(s, ss)) return std::nullopt;
  }
  if (hh > 23 || mm > 59 || ss > 60) return std::nullopt;

  auto offset = zone_offset_minutes(t[i + 4]);
  if (!offset) return std::nullopt;

  year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month + 1)),
                     std::chrono::day(static_cast<unsigned>(day))};
  // ok() rejects impossible dates such as 31 Feb, which the range checks above let through.
  if (!ymd.ok()) return std::nullopt;
  // The zone offset is subtracted to reach UTC: 08:49:37 +0200 becomes 06:49:37.
  auto at = sys_days(ymd) + hours(hh) + minutes(mm) + seconds(ss) - minutes(*offset);
  // A date beyond what a nanosecond clock holds (after 2262) is simply far
  // away: saturate instead of overflowing.
  constexpr auto kLatest = floor<seconds>(DateTime::max());
  constexpr auto kEarliest = ceil<seconds>(DateTime::min());
  if (at.time_since_epoch() > kLatest.time_since_epoch()) return DateTime::max();
  if (at.time_since_epoch() < kEarliest.time_since_epoch()) return DateTime::min();
  return time_point_cast<Duration>(at);
}

std::optional<Duration> parse_retry_after(std::string_view text, DateTime now) {
  std::string_view s = trim_whitespace(text);
  if (s.empty()) return std::nullopt;
  std::string_view number = s;
  // fixed format takes no exponent; a leading plus is allowed by dropping it before parsing.
  if (number.front() == '+') number.remove_prefix(1);
  double seconds = 0;
  auto [p, ec] = std::from_chars(number.data(), number.data() + number.size(), seconds, std::chars_format::fixed);
  // Only a fully consumed number counts; "12abc" falls through to the date parser and fails there.
  if (!number.empty() && ec == std::errc() && p == number.data() + number.size()) {
    // Values that are negative, NaN, infinite or at least 2^64 are unusable rather than clamped.
    if (std::isnan(seconds) || std::isinf(seconds) || seconds < 0 || seconds >= 18446744073709551616.0)
      return std::nullopt;
    return from_seconds(seconds);
  }
  if (ec == std::errc::result_out_of_range) return std::nullopt;
  // The whole trimmed text is tried as a date; a past date gives zero instead of a negative delay.
  if (auto date = parse_rfc2822_date(s)) return *date > now ? *date - now : Duration::zero();
  return std::nullopt;
}

Duration retry_delay(const RetryPolicy& policy, std::uint32_t attempt, std::optional<Duration> retry_after,
                     std::uint8_t random_byte) {
  // factor lies between 1 and 1 + jitter: with jitter 0.25, byte 0 gives 1.0 and byte 255 gives
  // 1.25.
  double factor = 1.0 + policy.jitter * static_cast<double>(random_byte) / 255.0;
  if (retry_after) {
    Duration ra = std::min(*retry_after, policy.max_delay);
    // 40 s with a 30 s cap becomes 30 s, stretched to 37.5 s, then capped at 30 s again.
    return std::min(from_seconds(to_seconds(ra) * factor), policy.max_delay);
  }
  if (policy.backoff.empty()) return Duration::zero();
  // Attempt 0 is treated as 1, and attempts past the table reuse its last entry; attempt 5 with
  // three entries uses 4 s, up to 5 s after jitter.
  std::size_t index = std::min<std::size_t>(std::max<std::uint32_t>(attempt, 1), policy.backoff.size()) - 1;
  return from_seconds(to_seconds(policy.backoff[index]) * factor);
}

void StopSignal::trigger() {
  // Setting the flag under the lock means a waiter between its stopped() check and its wait cannot
  // miss the notification.
  std::lock_guard<std::mutex> guard(lock_);
  stopped_.store(true, std::memory_order_release);
  wake_.notify_all();
}

bool StopSignal::wait_for(Duration delay) {
  auto start = steady_clock::now();
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    if (stopped()) return true;
    // Measured from start on each pass, so spurious or early wakeups only shorten the next wait.
    auto remaining = delay - (steady_clock::now() - start);
    if (remaining <= Duration::zero()) return false;
    // Rounding up to whole milliseconds keeps each wait from ending before the remaining time has
    // passed.
    wake_.wait_for(guard, ceil<milliseconds>(remaining));
  }
}

}  // namespace ostrel
