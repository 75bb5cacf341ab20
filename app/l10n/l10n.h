#pragma once
// Interface texts: the process-wide interface language, the English and
// Chinese text tables, and lookup with placeholder filling. Safe to call from
// any thread (the transfer thread builds localised texts too).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace ostrel {

enum class Language { English, Chinese };

// Exactly "en" selects English; every other code ("zh", "EN", "en-US", "")
// selects Chinese.
Language language_from_code(std::string_view code);
// "en" or "zh".
std::string_view language_code(Language language);

// Sets the interface language from a language code (see language_from_code).
void set_language(std::string_view code);
void set_language(Language language);
// Chinese until something sets the language.
Language current_language();
bool is_chinese();

// The text of a key in the interface language; falls back to English, then to
// the key itself.
std::string t(std::string_view key);

// One argument of t_args: a whole number or a text, kept as its display text.
class TextArg {
 public:
  template <std::integral N>
    requires(!std::same_as<N, bool> && !std::same_as<N, char> && !std::same_as<N, char8_t> &&
             !std::same_as<N, char16_t> && !std::same_as<N, char32_t> && !std::same_as<N, wchar_t>)
  TextArg(N number)  // NOLINT(google-explicit-constructor): arguments are written inline
      : text_(std::to_string(number)) {}
  TextArg(std::string_view text) : text_(text) {}  // NOLINT(google-explicit-constructor)
  TextArg(const char* text) : text_(text) {}       // NOLINT(google-explicit-constructor)
  TextArg(std::string text) : text_(std::move(text)) {}  // NOLINT(google-explicit-constructor)

  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Fills the placeholders of a template in order: "%d", "%@", "%s" and "%u"
// (any run of "l" after the "%" is skipped) take the next argument, or nothing
// when none is left; "%%" gives "%"; a "%" at the very end stays; any other
// "%" sequence is copied unchanged. Argument texts are never scanned.
std::string fill_placeholders(std::string_view text_template, std::span<const TextArg> args);

// t (key) with its placeholders filled.
std::string t_args(std::string_view key, std::span<const TextArg> args);
std::string t_args(std::string_view key, std::initializer_list<TextArg> args);

// The text without the full stop (or "。", "!", "?") and white space it
// ends with, so that a template can close the sentence in its own language.
std::string sentence_body(std::string_view text);

// The two tables, in table order, and the maps built from them on first use.
struct TextEntry {
  std::string_view key;
  std::string_view text;
};
inline constexpr std::size_t kTextKeyCount = 288;
std::span<const TextEntry> english_table();
std::span<const TextEntry> chinese_table();
// Our own texts beyond the tables above, same keys in the same order in both
// languages; the maps below hold them too.
std::span<const TextEntry> own_english_table();
std::span<const TextEntry> own_chinese_table();

using TextMap = std::unordered_map<std::string_view, std::string_view>;
const TextMap& english_texts();
const TextMap& chinese_texts();

// The lookup behind t, over given maps: Chinese (when the language is
// Chinese), then English, then the key itself.
std::string lookup_text(std::string_view key, Language language, const TextMap& chinese,
                        const TextMap& english);

}  // namespace ostrel
