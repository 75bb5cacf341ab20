/*
 * Appends time-stamped lines to a single log file and renames the file aside before a line would
 * push it past its limit. create places one RequestLog behind a shared pointer inside a sink, so
 * every copy of the sink writes through the same instance and mutex. Lines that are too long are
 * cut at a UTF-8 boundary and followed by a marker giving the full length. Free helpers format
 * reply bodies and header lists for the entries and shorten Authorization values.
 */
#include "core/storage/request_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <memory>
#include <system_error>

#include "core/common/text.h"

namespace ostrel {

namespace {

// Used only to tell a file left by a larger limit from one that merely reached the current limit.
constexpr std::uint64_t kLegacyMargin = 1048576;  // 1 MiB over the limit

std::string utc_stamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32];
  // The stamp always has 20 characters, well within the 32-byte buffer.
  std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return std::string(buf, n);
}

bool path_exists(const std::filesystem::path& p) {
  std::error_code ec;
  // Any status error counts as absence, so the legacy name search stops at the first name that
  // cannot be examined.
  [[maybe_unused]] auto status = std::filesystem::status(p, ec);
  return !ec;
}

// The longest prefix of at most `limit` bytes that does not split a UTF-8
// character.
std::size_t utf8_cut(std::string_view text, std::size_t limit) {
  // With limit 5 and a 3-byte character at bytes 4 to 6, text[5] is a continuation byte, so cut
  // steps back to 4.
  if (text.size() <= limit) return text.size();
  std::size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    // Partial writes loop until the data is gone; an error other than EINTR drops the rest of the
    // line.
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

std::string truncation_marker(std::size_t full_length) {
  return "…（已截断，共 " + std::to_string(full_length) + " bytes）";
}

RequestLogSink RequestLog::create(std::filesystem::path path, std::uint64_t max_bytes) {
  auto log = std::make_shared<RequestLog>(std::move(path), max_bytes);
  return [log](std::string_view message) { log->append(message); };
}

void RequestLog::rotate_if_needed(std::uint64_t line_bytes) {
  std::error_code ec;
  std::uint64_t size = std::filesystem::file_size(path_, ec);
  // An empty file is never rotated, so a single line larger than max_bytes_ is still written.
  if (ec || size == 0 || size + line_bytes <= max_bytes_) return;
  std::filesystem::path target;
  if (size > max_bytes_ + kLegacyMargin) {
    // Written under a larger limit: set aside under a name never reused.
    target = path_.string() + ".legacy";
    // Tries .legacy, then .legacy.1, .legacy.2 and so on, so earlier legacy files are kept.
    for (std::uint64_t n = 1; path_exists(target); ++n) target = path_.string() + ".legacy." + std::to_string(n);
  } else {
    // rename replaces an existing target, so only one older generation survives.
    target = path_.string() + ".1";
  }
  std::filesystem::rename(path_, target, ec);  // on failure the line goes on into the old file
}

void RequestLog::append(std::string_view message) {
  // The lock spans rotation and writing, so lines from different threads don't interleave and only
  // one thread renames the file.
  std::lock_guard<std::mutex> guard(lock_);
  std::string line = "[" + utc_stamp() + "] ";
  line.append(message);
  // The limit counts the time stamp as well; a cut line is up to 65536 bytes plus the marker.
  if (line.size() > kMaxLogLineBytes) {
    std::size_t full = line.size();
    line.resize(utf8_cut(line, kMaxLogLineBytes));
    line += truncation_marker(full);
  }
  line += '\n';
  // Measured with the newline, because that is what the file grows by.
  rotate_if_needed(line.size());
  // Opening the file for each line means a rename by rotation takes effect at once: the next open
  // creates a fresh file, and mode 0600 applies only at creation.
  int fd = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  write_all(fd, line);
  ::close(fd);
}

std::string body_preview(std::span<const std::uint8_t> body) {
  std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
  if (text.size() <= kPreviewBytes) {
    if (is_valid_utf8(text)) return std::string(text);
    return "(binary " + std::to_string(text.size()) + " bytes)";
  }
  // Unlike short bodies, long ones are not tested for UTF-8; the first 4096 bytes go through
  // utf8_lossy.
  return utf8_lossy(text.substr(0, kPreviewBytes)) + truncation_marker(text.size());
}

std::string header_summary(const HeaderList& pairs) {
  std::vector<std::string> items;
  items.reserve(pairs.size());
  for (const auto& [name, value] : pairs) items.push_back(name + ": " + value);
  // The whole "name: value" strings are sorted, so repeated header names end up ordered by value.
  std::sort(items.begin(), items.end());
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += "; ";
    out += item;
  }
  return out;
}

HeaderList headers_for_log(const HeaderList& headers) {
  constexpr std::size_t kShownChars = 48;
  HeaderList out = headers;
  for (auto& [name, value] : out) {
    // Names are matched with ascii_iequals; other headers pass through unchanged.
    if (!ascii_iequals(name, "authorization")) continue;
    std::size_t end = 0;
    // Counts characters, not bytes: each step skips a lead byte and its continuation bytes, so no
    // character is split at 48.
    for (std::size_t chars = 0; end < value.size() && chars < kShownChars; ++chars) {
      ++end;
      while (end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) ++end;
    }
    // The ellipsis is appended even when the value is shorter than 48 characters.
    value = value.substr(0, end) + "…";
  }
  return out;
}

}  // namespace ostrel
