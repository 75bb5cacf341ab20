#pragma once
// The text the inspector shows for a downloaded preview copy: the file's
// start decoded as UTF-8 (each invalid sequence becomes U+FFFD) and cut at
// 400,000 bytes on a character boundary. Only the first 400,004 bytes are
// ever read, so a copy of tens of MB costs no more than a small one; the
// few bytes past the cut settle the character that straddles it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

inline constexpr std::size_t kTextPreviewBytes = 400000;
// The longest UTF-8 sequence is 4 bytes.
inline constexpr std::size_t kTextPreviewReadBytes = kTextPreviewBytes + 4;

// The last text read and the path it came from.
struct TextPreviewEntry {
  std::string path;
  std::string text;
};
using TextPreviewCache = std::optional<TextPreviewEntry>;

// The text for `path`: the cached one when the cache holds exactly this path,
// otherwise read (at most kTextPreviewReadBytes), decoded, cut and cached. A
// file that cannot be read gives the `preview_text_failed` text, cached too.
std::string load_text_preview(TextPreviewCache& cache, const std::string& path);

// `bytes` decoded with U+FFFD for each maximal invalid subpart (the Unicode
// recommended practice), then cut to at most `max_bytes` without splitting a
// character.
std::string decode_text_prefix(std::string_view bytes, std::size_t max_bytes);

}  // namespace ostrel
