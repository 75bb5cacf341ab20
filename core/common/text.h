#pragma once
// Small UTF-8 text helpers.

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Unicode lower-case mapping of a UTF-8 text; invalid sequences are kept as
// they are.
std::string unicode_lower(std::string_view utf8);

// ASCII-only case folding and comparison.
std::string ascii_lower(std::string_view text);
bool ascii_iequals(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view bytes);
// Invalid sequences become U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// ASCII white space off both ends.
std::string_view trim_whitespace(std::string_view text);
// Unicode White_Space (U+3000, U+00A0, ... as well as ASCII) off both ends.
std::string_view trim_unicode_whitespace(std::string_view text);

// White space runs as one space, trimmed, at most `limit` characters
// (UTF-8 sequences are kept whole).
std::string collapse_excerpt(std::string_view text, std::size_t limit);

// The parts with `separator` between them (none before or after).
std::string join_texts(const std::vector<std::string>& parts, std::string_view separator);

}  // namespace ostrel
