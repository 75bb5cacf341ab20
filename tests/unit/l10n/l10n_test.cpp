/*
 * Tests the localisation layer. It checks the base English and Chinese text tables and the
 * program's own tables on top of them. It also covers key lookup with fallback, choosing the
 * language from a code, filling placeholders, and lookups while another thread switches the
 * language. Tables are compared index by index, so both languages must list their keys in the same
 * order. The language is process-wide state changed by set_language. Most tests fix it with a
 * LanguageGuard, while the two static values at the top record the default before any test runs.
 */
#include "app/l10n/l10n.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/common/text.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel {
namespace {

using testing::LanguageGuard;

// Taken during static initialisation, before any test can set the language.
const Language kLanguageAtStart = current_language();
// t is called during static initialisation here, so the text tables must already be usable by
// then.
const std::string kReadyTextAtStart = t("status_ready");

// The placeholders of a text as their letters, in order ("%lld" counts as "d").
std::string placeholder_letters(std::string_view text) {
  std::string letters;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    std::size_t j = i + 1;
    while (j < text.size() && text[j] == 'l') ++j;
    // The text ends in '%' or its modifiers, so no letter follows.
    if (j == text.size()) break;
    const char c = text[j];
    if (c == '@' || c == 'd' || c == 's' || c == 'u') letters.push_back(c);
    // Jumping past the letter makes "%%d" count as a literal "%" and a plain "d", with no
    // placeholder.
    if (c == '@' || c == 'd' || c == 's' || c == 'u' || c == '%') i = j;
  }
  return letters;
}

// Accepts only lowercase ASCII letters, digits and underscores, with no underscore at either end.
bool is_key_name(std::string_view key) {
  if (key.empty() || key.front() == '_' || key.back() == '_') return false;
  for (char c : key) {
    // The cast to unsigned char keeps bytes above 0x7F from reaching islower as negative values.
    if (!(std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
          c == '_'))
      return false;
  }
  return true;
}

TEST(TextTables, SameKeysInSameOrderWithoutDuplicates) {
  const auto en = english_table();
  const auto zh = chinese_table();
  // Both base tables hold exactly 288 keys. Adding a key means changing this count and the sums
  // below.
  ASSERT_EQ(en.size(), 288u);
  ASSERT_EQ(zh.size(), 288u);
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < en.size(); ++i) {
    SCOPED_TRACE(en[i].key);
    // Keys must match at the same index, because other code pairs the tables by position.
    EXPECT_EQ(en[i].key, zh[i].key) << "at index " << i;
    EXPECT_TRUE(seen.insert(en[i].key).second) << "duplicate key";
    // The two share-kind keys keep the camel-case names of the kinds.
    if (en[i].key != "share_kind_cdnAnonymous" && en[i].key != "share_kind_cdnToken") {
      // The two share-kind keys are exempt from this check because of the camel case in their
      // names.
      EXPECT_TRUE(is_key_name(en[i].key)) << "not snake_case";
    }
  }
  // Our own keys come on top, each new.
  const auto own_en = own_english_table();
  const auto own_zh = own_chinese_table();
  ASSERT_EQ(own_en.size(), own_zh.size());
  for (std::size_t i = 0; i < own_en.size(); ++i) {
    SCOPED_TRACE(own_en[i].key);
    EXPECT_EQ(own_en[i].key, own_zh[i].key) << "at index " << i;
    // seen still holds the base keys, so an own key that repeats a base key fails here.
    EXPECT_TRUE(seen.insert(own_en[i].key).second) << "duplicate key";
    EXPECT_TRUE(is_key_name(own_en[i].key)) << "not snake_case";
  }
  // The merged maps have exactly 288 + own entries. Any overlap between the tables would make them
  // smaller.
  EXPECT_EQ(english_texts().size(), 288u + own_en.size());
  EXPECT_EQ(chinese_texts().size(), 288u + own_en.size());
  // Checking the first and last keys pins both ends of the base table.
  EXPECT_EQ(english_table().front().key, "app_name");
  EXPECT_EQ(english_table().back().key, "copy_upload_id");
}

TEST(TextTables, BothLanguagesCarryTheSamePlaceholdersInOrder) {
  // Base and own tables are compared separately, each pair index by index.
  for (auto [en, zh] : {std::pair{english_table(), chinese_table()}, std::pair{own_english_table(), own_chinese_table()}}) {
    for (std::size_t i = 0; i < en.size(); ++i) {
      // Comparing letters lets a translation neither drop, add nor reorder placeholders. The
      // length modifiers may still differ.
      EXPECT_EQ(placeholder_letters(en[i].text), placeholder_letters(zh[i].text))
          << en[i].key << ": \"" << en[i].text << "\" vs \"" << zh[i].text << "\"";
    }
  }
}

TEST(TextTables, TextsAreNonEmptyUtf8AndNameNoOtherPlatform) {
  for (auto table : {english_table(), chinese_table(), own_english_table(), own_chinese_table()}) {
    for (const TextEntry& entry : table) {
      SCOPED_TRACE(entry.key);
      EXPECT_FALSE(entry.text.empty());
      EXPECT_TRUE(is_valid_utf8(entry.text));
      // The banned words are checked in both languages and in all four tables.
      for (std::string_view word : {"Mac", "Keychain", "Finder", "钥匙串", "访达"}) {
        EXPECT_EQ(entry.text.find(word), std::string_view::npos) << "names " << word;
      }
    }
  }
}

TEST(TextTables, KnownTexts) {
  struct Case {
    const char* key;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"app_name", "OstrelManager", "OstrelManager"},
      {"status_ready", "Ready", "就绪"},
      {"clipboard_file", "Clipboard", "剪切板"},
      {"time_just_now", "Just now", "刚刚"},
      {"time_minutes_ago", "%d min ago", "%d 分钟前"},
      {"time_before_yesterday", "2 days ago", "前天"},
      {"request_failed_detail", "Storage request failed (%@): %@", "存储请求失败（%@）：%@"},
      {"invalid_name", "Invalid name: it cannot contain \"/\", nor be \".\" or \"..\"",
       "名称无效：不能包含 \"/\"，也不能是 \".\" 或 \"..\""},
      {"empty_message", "Your S3 and Quelfin Ostrel buckets are stored locally on this computer.",
       "S3 和 Quelfin Ostrel 配置只保存在这台电脑本地。"},
      // The browser's loading state; one of our own keys.
      {"loading", "Loading…", "加载中…"},
  };
  for (const Case& c : cases) {
    // at() throws on a missing key, so a renamed key fails loudly instead of comparing against an
    // empty value.
    EXPECT_EQ(english_texts().at(c.key), c.english) << c.key;
    EXPECT_EQ(chinese_texts().at(c.key), c.chinese) << c.key;
  }
  // Sample host names are the same in both languages.
  for (const char* key : {"cdn_domain_host", "domain_host_placeholder"}) {
    // These two keys hold sample host names, which must not differ between the languages.
    EXPECT_EQ(english_texts().at(key), chinese_texts().at(key)) << key;
  }
}

TEST(Language, ChineseBeforeAnythingSetsIt) {
  // With nothing set, the language is Chinese, and lookups give Chinese text.
  EXPECT_EQ(kLanguageAtStart, Language::Chinese);
  EXPECT_EQ(kReadyTextAtStart, "就绪");
}

TEST(Language, OnlyExactlyEnSelectsEnglish) {
  LanguageGuard guard(Language::Chinese);
  struct Case {
    const char* code;
    Language expected;
  };
  // Only the exact, case-sensitive "en", with no region or spaces, gives English. Every other code
  // here, including the empty string and "fr", gives Chinese.
  const Case cases[] = {
      {"en", Language::English}, {"zh", Language::Chinese},    {"EN", Language::Chinese},
      {"en-US", Language::Chinese}, {"", Language::Chinese}, {"en ", Language::Chinese},
      {"fr", Language::Chinese},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(language_from_code(c.code), c.expected);
    // Switching to the other language first shows that set_language really changed it. For "en",
    // the language is first set to "zh", so English can only come from the second call.
    set_language(Language::English == c.expected ? "zh" : "en");  // start from the other one
    set_language(c.code);
    EXPECT_EQ(current_language(), c.expected);
    EXPECT_EQ(is_chinese(), c.expected == Language::Chinese);
    // language_code turns the chosen language back into "en" or "zh".
    EXPECT_EQ(language_code(current_language()), c.expected == Language::English ? "en" : "zh");
  }
}

TEST(Lookup, FollowsTheInterfaceLanguage) {
  {
    LanguageGuard guard(Language::English);
    EXPECT_EQ(t("status_ready"), "Ready");
    // A missing key gives the key itself, so an empty key gives an empty text.
    EXPECT_EQ(t("no_such_key"), "no_such_key");
  }
  {
    LanguageGuard guard(Language::Chinese);
    EXPECT_EQ(t("status_ready"), "就绪");
    EXPECT_EQ(t("no_such_key"), "no_such_key");
    EXPECT_EQ(t(""), "");
  }
}

TEST(Lookup, FallsBackFromChineseToEnglishToTheKey) {
  // lookup_text takes its maps as arguments, so the fallback can be tested without the global
  // tables.
  const TextMap chinese = {{"both", "两者"}};
  const TextMap english = {{"both", "Both"}, {"english_only", "English only"}};
  struct Case {
    Language language;
    const char* key;
    const char* expected;
  };
  const Case cases[] = {
      {Language::Chinese, "both", "两者"},
      {Language::Chinese, "english_only", "English only"},
      {Language::Chinese, "neither", "neither"},
      {Language::English, "both", "Both"},
      {Language::English, "english_only", "English only"},
      {Language::English, "neither", "neither"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lookup_text(c.key, c.language, chinese, english), c.expected)
        << c.key << " in " << language_code(c.language);
  }
}

TEST(Placeholders, FillRules) {
  struct Case {
    const char* text_template;
    std::vector<TextArg> args;
    const char* expected;
  };
  // Arguments are used in order, whatever the placeholder letter. A missing argument gives an
  // empty string and extra arguments are ignored. "%%" becomes "%", and an unknown letter after
  // '%' is kept as written. When a text ends in '%' with only 'l' modifiers after it, a single "%"
  // is left, as it is for "%ll%". Inserted arguments are not scanned again. The 64-bit limits are
  // printed exactly.
  const Case cases[] = {
      {"no placeholders", {1, "x"}, "no placeholders"},
      {"%d of %d", {3, 10}, "3 of 10"},
      {"%@ / %@", {"a", "b"}, "a / b"},
      {"%s and %u", {"text", 7u}, "text and 7"},
      {"%lld, %ld, %lu, %ls, %l@", {1, 2, 3, "four", "five"}, "1, 2, 3, four, five"},
      {"in order: %@ %d %@", {"first", -2, std::string("third")}, "in order: first -2 third"},
      {"missing [%d] [%@]", {5}, "missing [5] []"},
      {"%d%d%d", {}, ""},
      {"extra %d", {1, 2, 3}, "extra 1"},
      {"100%% done", {}, "100% done"},
      {"%ll% and %l%", {}, "% and %"},
      {"%%d keeps %d", {9}, "%d keeps 9"},
      {"50%x", {1}, "50%x"},
      {"%lx %lz", {}, "%lx %lz"},
      {"ends in %", {}, "ends in %"},
      {"ends in %l", {}, "ends in %"},
      {"ends in %lll", {}, "ends in %"},
      {"%", {}, "%"},
      {"arg kept: %@", {"%@ and %d"}, "arg kept: %@ and %d"},
      {"%@ %@", {"%", "d"}, "% d"},
      {"中文 %d 项", {42}, "中文 42 项"},
      {"%d", {std::int64_t{-9223372036854775807LL - 1}}, "-9223372036854775808"},
      {"%u", {std::uint64_t{18446744073709551615ULL}}, "18446744073709551615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fill_placeholders(c.text_template, c.args), c.expected) << c.text_template;
  }
}

TEST(Placeholders, FilledTextsOfKeysInBothLanguages) {
  {
    LanguageGuard guard(Language::English);
    EXPECT_EQ(t_args("upload_progress", {3, 10}), "Uploading 3 of 10");
    // The text has three placeholders but gets one argument, so the other two are filled with
    // empty strings, which leaves the double space.
    EXPECT_EQ(t_args("upload_part_failed", {7}), "Part 7 failed after  attempt(s): ");
    EXPECT_EQ(t_args("temp_files_count", {2, "1.5 KB"}), "2 files · 1.5 KB");
    // A key with no entry is used as its own template, so its placeholders are filled too.
    EXPECT_EQ(t_args("no_such_key %d", {1}), "no_such_key 1");
  }
  {
    LanguageGuard guard(Language::Chinese);
    EXPECT_EQ(t_args("upload_progress", {3, 10}), "正在上传 3 / 10");
    EXPECT_EQ(t_args("batch_delete_mixed_message", {5, 3, 2}),
              "这会从远程 Bucket 删除选中的 5 项，其中包含 3 个文件和 2 个文件夹。");
    const std::vector<TextArg> args = {"503 SlowDown", "Please reduce your request rate."};
    EXPECT_EQ(t_args("request_failed_detail", args),
              "存储请求失败（503 SlowDown）：Please reduce your request rate.");
  }
}

// Four readers each build a filled text while the main thread switches the language 2000 times.
// Every result must be a complete text in one language, never a broken or mixed one.
TEST(Lookup, ConcurrentLookupsWhileTheLanguageChanges) {
  LanguageGuard guard(Language::Chinese);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const std::string text = t_args("upload_progress", {1, 2});
        // A counter is used instead of EXPECT inside the threads, and it is checked once after the
        // join.
        if (text != "Uploading 1 of 2" && text != "正在上传 1 / 2") bad.fetch_add(1);
      }
    });
  }
  // Even steps choose English and odd steps choose Chinese, so the language changes on every step.
  for (int i = 0; i < 2000; ++i) set_language(i % 2 == 0 ? "en" : "zh");
  stop.store(true);
  // Joining after setting stop makes sure the count is read only once no reader can still add to
  // it.
  for (std::thread& reader : readers) reader.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace ostrel
