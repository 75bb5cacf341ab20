// The text of a preview copy: lossy UTF-8, cut at 400,000 bytes on a
// character boundary, read through a one-entry cache and never read whole.

#include "app/views/inspector/text_preview.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/l10n/l10n.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::ScratchDir;

const std::string kFffd = "\xEF\xBF\xBD";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out.append(piece);
  return out;
}

struct TextCase {
  const char* name;
  std::string content;
  std::string expected;
};

TEST(LoadTextPreview, DecodesAndCutsOnACharacterBoundary) {
  const std::string a = "a";
  const std::string emoji = "\xF0\x9F\x98\x80";  // 4 bytes
  const std::vector<TextCase> cases = {
      {"short text as it is", "hello\nworld", "hello\nworld"},
      {"exactly the limit", repeat(a, 400000), repeat(a, 400000)},
      {"one byte over", repeat(a, 400001), repeat(a, 400000)},
      // 500,000 bytes of a 3-byte character: 133,333 whole characters.
      {"three-byte characters", repeat("\xE4\xB8\xAD", 166667), repeat("\xE4\xB8\xAD", 133333)},
      {"a character across byte 400,000", repeat(a, 399998) + emoji + "bbbb", repeat(a, 399998)},
      {"a character ending at byte 400,000", repeat(a, 399996) + emoji + "bbbb", repeat(a, 399996) + emoji},
      // U+FFFD is 3 bytes for the 1 invalid byte: the cut counts shown bytes.
      {"an invalid byte just before the cut", repeat(a, 399996) + "\xFF" + "bbbbbbbb",
       repeat(a, 399996) + kFffd + "b"},
      {"invalid bytes crossing the cut", repeat(a, 399998) + "\xFF\xFF" + "bbbb", repeat(a, 399998)},
      // One U+FFFD for a truncated sequence, not one per byte.
      {"a truncated sequence before the cut", repeat(a, 399990) + "\xE4\xB8" + repeat("x", 20),
       repeat(a, 399990) + kFffd + repeat("x", 7)},
      {"truncated sequence", "a\xE4\xB8z", "a" + kFffd + "z"},
      {"lone continuation bytes", "\x80\xBFz", kFffd + kFffd + "z"},
      {"overlong form", "\xC0\xAF", kFffd + kFffd},
      {"surrogate", "\xED\xA0\x80", kFffd + kFffd + kFffd},
      {"past U+10FFFF", "\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},
      {"truncated 4-byte sequence at the end", "ok\xF0\x9F\x98", "ok" + kFffd},
      {"empty file", "", ""},
  };
  ScratchDir dir;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto path = dir.write_file("case" + std::to_string(i) + ".txt", cases[i].content);
    TextPreviewCache cache;
    const std::string text = load_text_preview(cache, path.string());
    EXPECT_EQ(text.size(), cases[i].expected.size());
    EXPECT_TRUE(text == cases[i].expected);
  }
}

TEST(LoadTextPreview, AnUnreadablePathGivesTheFailureText) {
  ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "folder");
  for (const auto& path : {dir.path() / "missing.txt", dir.path() / "folder"}) {
    SCOPED_TRACE(path.string());
    TextPreviewCache cache;
    EXPECT_EQ(load_text_preview(cache, path.string()), t("preview_text_failed"));
  }
}

TEST(LoadTextPreview, TheCacheHoldsOnePathAndItsFailureToo) {
  ScratchDir dir;
  const auto first = dir.write_file("first.txt", "one");
  const auto second = dir.path() / "second.txt";
  TextPreviewCache cache;
  EXPECT_EQ(load_text_preview(cache, first.string()), "one");
  // Not read again for the same path.
  dir.write_file("first.txt", "changed");
  EXPECT_EQ(load_text_preview(cache, first.string()), "one");

  // A failure is kept until another path is previewed.
  EXPECT_EQ(load_text_preview(cache, second.string()), t("preview_text_failed"));
  dir.write_file("second.txt", "two");
  EXPECT_EQ(load_text_preview(cache, second.string()), t("preview_text_failed"));

  EXPECT_EQ(load_text_preview(cache, first.string()), "changed");
  EXPECT_EQ(load_text_preview(cache, second.string()), "two");
  ASSERT_TRUE(cache.has_value());
  EXPECT_EQ(cache->path, second.string());
}

TEST(LoadTextPreview, AHugeCopyIsNotReadWhole) {
  // 64 GiB of holes: reading it whole would take the machine's memory.
  ScratchDir dir;
  const auto path = dir.path() / "huge.log";
  { std::ofstream(path) << "start "; }
  std::filesystem::resize_file(path, std::uintmax_t{64} << 30);
  TextPreviewCache cache;
  const std::string text = load_text_preview(cache, path.string());
  ASSERT_EQ(text.size(), kTextPreviewBytes);
  EXPECT_TRUE(text.starts_with("start "));
  EXPECT_EQ(text.back(), '\0');
}

}  // namespace
}  // namespace ostrel
