/*
 * Keeps the process-wide interface language behind a reader-writer lock and resolves text keys
 * against two maps, English and Chinese. Each map is built on first use by merging a table with
 * the program's own table. t reads the language and looks the key up; t_args then passes the
 * looked-up text through fill_placeholders, which substitutes arguments in order. Function-local
 * statics give the setting and the maps one thread-safe initialisation each.
 */
#include "app/l10n/l10n.h"

#include <mutex>
#include <shared_mutex>

namespace ostrel {
namespace {

// Many threads may read the language at once under the shared lock, while set_language takes it
// exclusively; Chinese until set.
struct LanguageSetting {
  std::shared_mutex lock;
  Language value = Language::Chinese;
};

LanguageSetting& language_setting() {
  static LanguageSetting setting;
  return setting;
}

// emplace keeps the first text seen for a key, so if `own` repeats a key of `table`, the table's
// text stays.
TextMap build_map(std::span<const TextEntry> table, std::span<const TextEntry> own) {
  TextMap map;
  map.reserve(table.size() + own.size());
  for (const TextEntry& entry : table) map.emplace(entry.key, entry.text);
  for (const TextEntry& entry : own) map.emplace(entry.key, entry.text);
  return map;
}

// Only these conversion letters consume an argument; any other letter after '%' leaves the
// arguments untouched.
bool takes_argument(char c) { return c == '@' || c == 'd' || c == 's' || c == 'u'; }

}  // namespace

Language language_from_code(std::string_view code) {
  // Case-sensitive exact match: "EN" or "en-US" give Chinese.
  return code == "en" ? Language::English : Language::Chinese;
}

std::string_view language_code(Language language) {
  return language == Language::English ? "en" : "zh";
}

void set_language(std::string_view code) { set_language(language_from_code(code)); }

void set_language(Language language) {
  LanguageSetting& setting = language_setting();
  std::unique_lock guard(setting.lock);
  setting.value = language;
}

Language current_language() {
  LanguageSetting& setting = language_setting();
  std::shared_lock guard(setting.lock);
  return setting.value;
}

bool is_chinese() { return current_language() == Language::Chinese; }

const TextMap& english_texts() {
  // Built at the first call; concurrent first callers wait for that single construction.
  static const TextMap map = build_map(english_table(), own_english_table());
  return map;
}

const TextMap& chinese_texts() {
  static const TextMap map = build_map(chinese_table(), own_chinese_table());
  return map;
}

// A key missing from the Chinese map still shows its English text; missing from both, the key
// itself is returned, so t("no_such_key") gives "no_such_key".
std::string lookup_text(std::string_view key, Language language, const TextMap& chinese,
                        const TextMap& english) {
  if (language == Language::Chinese) {
    if (auto it = chinese.find(key); it != chinese.end()) return std::string(it->second);
  }
  if (auto it = english.find(key); it != english.end()) return std::string(it->second);
  return std::string(key);
}

std::string t(std::string_view key) {
  const Language language = current_language();
  // The Chinese map is built only once Chinese is in use.
  static const TextMap kNone;
  // For English an empty map stands in, so chinese_texts() is never called.
  return lookup_text(key, language, language == Language::Chinese ? chinese_texts() : kNone,
                     english_texts());
}

std::string fill_placeholders(std::string_view text_template, std::span<const TextArg> args) {
  std::string out;
  out.reserve(text_template.size());
  std::size_t next_arg = 0;
  std::size_t i = 0;
  const std::size_t n = text_template.size();
  while (i < n) {
    const char c = text_template[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    std::size_t j = i + 1;
    while (j < n && text_template[j] == 'l') ++j;
    // A trailing "%" or "%ll" emits a single '%' and drops the l's: "50%" stays "50%".
    if (j == n) {
      out.push_back('%');
      break;
    }
    const char letter = text_template[j];
    if (takes_argument(letter)) {
      // The index advances even past the last argument, so "%d of %d" with {3} gives "3 of ".
      if (next_arg < args.size()) out += args[next_arg].text();
      ++next_arg;
    } else if (letter == '%') {
      out.push_back('%');
    } else {
      // Copies the whole sequence including its l's: "%x" and "%lx" stay as written.
      out.append(text_template, i, j + 1 - i);
    }
    i = j + 1;
  }
  return out;
}

std::string sentence_body(std::string_view text) {
  // Suffixes are compared as byte sequences, so the full-width marks match as whole UTF-8
  // sequences.
  static constexpr std::string_view kEnds[] = {".", "!", "?", " ", "\n", "\t", "。", "！", "？"};
  bool trimmed = true;
  // Passes repeat until one removes nothing, so "Done. \n" loses "\n", then " ", then "." and
  // becomes "Done"; empty text stays empty.
  while (trimmed) {
    trimmed = false;
    for (std::string_view end : kEnds) {
      if (text.size() >= end.size() && text.substr(text.size() - end.size()) == end) {
        text.remove_suffix(end.size());
        trimmed = true;
      }
    }
  }
  return std::string(text);
}

std::string t_args(std::string_view key, std::span<const TextArg> args) {
  return fill_placeholders(t(key), args);
}

std::string t_args(std::string_view key, std::initializer_list<TextArg> args) {
  return t_args(key, std::span<const TextArg>(args.begin(), args.size()));
}

}  // namespace ostrel
