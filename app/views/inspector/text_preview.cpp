#include "app/views/inspector/text_preview.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "app/l10n/l10n.h"

namespace ostrel {

namespace {

// The number of bytes of the well-formed sequence at `at`, or, when none
// starts there, of its maximal invalid subpart (at least 1).
struct Step {
  std::size_t length;
  bool valid;
};

Step next_sequence(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {1, true};
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
  } else {
    return {1, false};
  }
  std::size_t taken = 1;
  for (std::size_t k = 0; k < need; ++k) {
    const std::size_t i = at + taken;
    if (i >= s.size()) return {taken, false};
    const unsigned char b = byte(i);
    const bool ok = k == 0 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
    if (!ok) return {taken, false};
    ++taken;
  }
  return {taken, true};
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The file's first `limit` bytes; none on any read error.
std::optional<std::string> read_prefix(const std::string& path, std::size_t limit) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t got = 0;
  while (got < limit) {
    const ssize_t n = ::read(fd, bytes.data() + got, limit - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return bytes;
}

}  // namespace

std::string decode_text_prefix(std::string_view bytes, std::size_t max_bytes) {
  std::string out;
  out.reserve(std::min(bytes.size(), max_bytes));
  std::size_t at = 0;
  while (at < bytes.size()) {
    const Step step = next_sequence(bytes, at);
    const std::string_view piece = step.valid ? bytes.substr(at, step.length) : kReplacement;
    // A character that would cross the limit is left out whole.
    if (out.size() + piece.size() > max_bytes) break;
    out.append(piece);
    at += step.length;
  }
  return out;
}

std::string load_text_preview(TextPreviewCache& cache, const std::string& path) {
  if (cache && cache->path == path) return cache->text;
  auto bytes = read_prefix(path, kTextPreviewReadBytes);
  std::string text = bytes ? decode_text_prefix(*bytes, kTextPreviewBytes) : t("preview_text_failed");
  cache = TextPreviewEntry{path, text};
  return text;
}

}  // namespace ostrel
