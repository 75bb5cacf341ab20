/*
 * UTF-8 helpers built on a strict decoder that rejects overlong forms, surrogates and values above
 * U+10FFFF. Lowering maps ASCII directly and sends other code points through towlower_l in the
 * C.UTF-8 locale; invalid bytes are copied one at a time. The lossy conversion swaps each invalid
 * byte for U+FFFD. Trimming returns views into the input, while excerpting and joining build new
 * strings.
 */
#include "core/common/text.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>

namespace ostrel {

namespace {

// Decodes one UTF-8 sequence at `i`; returns false (and leaves `i`) when the
// bytes there are not a valid, shortest-form sequence.
bool decode_one(std::string_view s, std::size_t& i, char32_t& cp) {
  auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    ++i;
    return true;
  }
  int len;
  char32_t min;
  // The lead byte's top bits give the sequence length and keep its payload bits. min is the
  // smallest code point that needs this length, and it is used to reject overlong forms.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  } else {
    return false;
  }
  // A sequence cut off at the end of the text is invalid.
  if (i + len > s.size()) return false;
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  // Example: E0 80 80 decodes to 0, which is below 0x800, so it is rejected as overlong.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  i += len;
  return true;
}

// Expects a valid code point; anything at or above 0x10000 is written as four bytes.
void encode_one(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The C.UTF-8 locale's case tables are the Unicode simple mappings and do not
// depend on the user's own locale settings.
locale_t utf8_locale() {
  // Created on the first call and kept for the life of the program. It is null when neither locale
  // name exists, and then non-ASCII characters are left unchanged.
  static locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (l == static_cast<locale_t>(0)) l = newlocale(LC_CTYPE_MASK, "C.utf8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::string unicode_lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  locale_t loc = utf8_locale();
  std::size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      // ASCII is lowered here directly, so the locale is consulted only for other characters.
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b);
      ++i;
      continue;
    }
    std::size_t start = i;
    char32_t cp;
    if (!decode_one(s, i, cp)) {
      // Copies one byte of a bad sequence and resumes at the next byte, so valid characters after
      // it are still lowered.
      out += s[start];
      i = start + 1;
      continue;
    }
    // U+0130 lowers to two code points, which the one-to-one towlower_l cannot return.
    if (cp == 0x0130) {
      // Capital I with dot above lower-cases to "i" and a combining dot.
      out += "i\xCC\x87";
      continue;
    }
    char32_t lower = cp;
    if (loc != static_cast<locale_t>(0)) lower = static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc));
    encode_one(lower, out);
  }
  return out;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  char32_t cp;
  while (i < bytes.size()) {
    if (!decode_one(bytes, i, cp)) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t start = i;
    char32_t cp;
    if (decode_one(bytes, i, cp)) {
      out.append(bytes.substr(start, i - start));
    } else {
      // Each invalid lead byte is replaced alone and decoding restarts at the next byte. For
      // example, E2 28 A1 becomes U+FFFD, "(", U+FFFD.
      out += "\xEF\xBF\xBD";
      i = start + 1;
    }
  }
  return out;
}

std::string_view trim_whitespace(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t b = 0, e = text.size();
  while (b < e && is_space(text[b])) ++b;
  while (e > b && is_space(text[e - 1])) --e;
  return text.substr(b, e - b);
}

namespace {

// Every one of these fits in at most three UTF-8 bytes, so the trimming loops never try four.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point of a well-formed sequence of `n` bytes at `p`; 0 otherwise.
char32_t decode_at(std::string_view text, std::size_t p, std::size_t n) {
  if (p + n > text.size()) return 0;
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[p + i]); };
  // The NUL byte also returns 0, but it is not white space, so using 0 to mean "none" loses
  // nothing.
  if (n == 1) return byte(0) < 0x80 ? byte(0) : 0;
  for (std::size_t i = 1; i < n; ++i)
    if ((byte(i) & 0xC0) != 0x80) return 0;
  if (n == 2 && (byte(0) & 0xE0) == 0xC0) return ((byte(0) & 0x1Fu) << 6) | (byte(1) & 0x3Fu);
  if (n == 3 && (byte(0) & 0xF0) == 0xE0)
    return ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
  return 0;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
  // Every White_Space code point takes one to three bytes.
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    for (std::size_t n = 1; n <= 3; ++n) {
      // Tries 1, 2 and then 3 bytes at the start. Each length needs its own lead-byte pattern, so
      // at most one n can match.
      if (char32_t c = decode_at(text, 0, n); c != 0 && is_unicode_space(c)) {
        text.remove_prefix(n);
        trimmed = true;
        break;
      }
    }
  }
  for (bool trimmed = true; trimmed && !text.empty();) {
    trimmed = false;
    // Going back from the end, the last n bytes must form a whole sequence. Text ending in E3 80
    // 80 (U+3000) fails at n = 1 and n = 2 on continuation bytes and is matched at n = 3.
    for (std::size_t n = 1; n <= 3 && n <= text.size(); ++n) {
      if (char32_t c = decode_at(text, text.size() - n, n); c != 0 && is_unicode_space(c)) {
        text.remove_suffix(n);
        trimmed = true;
        break;
      }
    }
  }
  return text;
}

std::string join_texts(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // There is no separator before the first part, and an empty list gives empty text.
    if (i) out += separator;
    out += parts[i];
  }
  return out;
}

std::string collapse_excerpt(std::string_view body, std::size_t limit) {
  std::string out;
  bool pending_space = false;
  // Counts characters, not bytes: each UTF-8 sequence or inserted space counts as one.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < body.size();) {
    unsigned char c = static_cast<unsigned char>(body[i]);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
      // A run of white space becomes one pending space. It is dropped at the start, where out is
      // empty, and at the end, where it is never written out.
      pending_space = !out.empty();
      ++i;
      continue;
    }
    // The length comes from the lead byte; a stray continuation byte or an invalid lead byte
    // counts as a one-byte character.
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    // A sequence truncated at the end is kept with whatever bytes remain.
    if (i + len > body.size()) len = body.size() - i;
    if (pending_space) {
      if (chars == limit) break;
      out += ' ';
      ++chars;
      pending_space = false;
    }
    if (chars == limit) break;
    out.append(body.substr(i, len));
    ++chars;
    i += len;
  }
  return out;
}

}  // namespace ostrel
