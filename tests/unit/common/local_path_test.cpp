/*
 * Tests safe_local_path, which joins an object key onto a base folder or refuses it with an
 * UnsafeLocalPath naming the reason and the exact key. Keys are split on '/' only. Empty, "." and
 * ".." segments, a leading slash and control characters are refused, while backslashes and
 * drive-like prefixes stay ordinary name characters. A key that passes through a link under the
 * base leading outside is refused, even when the parts past the link do not exist yet.
 */
#include "core/common/local_path.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Reason = UnsafeLocalPath::Reason;
using testing::ScratchDir;

TEST(SafeLocalPath, AcceptsPlainKeysInsideTheBase) {
  ScratchDir dir;
  const struct {
    const char* key;
    const char* relative;
  } cases[] = {
      {"a.txt", "a.txt"},
      {"photos/2024/a.jpg", "photos/2024/a.jpg"},
      {"...", "..."},                 // only exactly "." and ".." are special
      {"..a/b..", "..a/b.."},
      {"a\\..\\b", "a\\..\\b"},       // a backslash is a name character here
      {"\xE4\xB8\xAD\xE6\x96\x87/x", "\xE4\xB8\xAD\xE6\x96\x87/x"},
      {"C:/x", "C:/x"},               // no drive letters on this platform
  };
  for (const auto& c : cases) {
    auto path = safe_local_path(dir.path(), c.key);
    ASSERT_TRUE(path.ok()) << c.key << ": " << path.error().fmt();
    // An accepted key comes back as base / key, unchanged and not resolved.
    EXPECT_EQ(*path, dir.path() / c.relative) << c.key;
  }
}

TEST(SafeLocalPath, RefusesHostileKeys) {
  ScratchDir dir;
  const struct {
    std::string key;
    Reason reason;
  } cases[] = {
      {"", Reason::EmptySegment},
      {"a//b", Reason::EmptySegment},
      {"a/", Reason::EmptySegment},
      {".", Reason::DotSegment},
      {"..", Reason::DotSegment},
      {"../../x", Reason::DotSegment},
      {"a/../../x", Reason::DotSegment},
      {"a/./b", Reason::DotSegment},
      {"/tmp/x", Reason::Absolute},
      {"/", Reason::Absolute},
      {std::string("a\0b", 3), Reason::ControlChar},
      {"a\nb", Reason::ControlChar},
      {"dir\x1f/x", Reason::ControlChar},
      {"x\x7f", Reason::ControlChar},
  };
  for (const auto& c : cases) {
    auto path = safe_local_path(dir.path(), c.key);
    ASSERT_FALSE(path.ok()) << "accepted: " << c.key;
    EXPECT_EQ(path.error().reason, c.reason) << c.key;
    // The error keeps the key exactly as given, with an embedded NUL included.
    EXPECT_EQ(path.error().key, c.key);
  }
}

TEST(SafeLocalPath, RefusesLinksInsideTheBaseThatLeadOut) {
  ScratchDir outside;
  ScratchDir dir;
  fs::create_directory(dir.path() / "real");
  // out leads to a folder outside the base, in leads to one inside it, and file-out leads to a
  // file outside that is never created.
  fs::create_directory_symlink(outside.path(), dir.path() / "out");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "in");
  fs::create_symlink(outside.path() / "target.txt", dir.path() / "file-out");

  auto through_out = safe_local_path(dir.path(), "out/x.txt");
  ASSERT_FALSE(through_out.ok());
  EXPECT_EQ(through_out.error().reason, Reason::LeavesBase);
  // The parts past the link need not exist: the link alone takes the path outside.
  auto deeper = safe_local_path(dir.path(), "out/new/deeper/x.txt");
  ASSERT_FALSE(deeper.ok());
  EXPECT_EQ(deeper.error().reason, Reason::LeavesBase);
  auto file_link = safe_local_path(dir.path(), "file-out");
  ASSERT_FALSE(file_link.ok());
  EXPECT_EQ(file_link.error().reason, Reason::LeavesBase);

  // A link that stays inside is only a folder.
  auto through_in = safe_local_path(dir.path(), "in/x.txt");
  ASSERT_TRUE(through_in.ok());
  // The result keeps the link's name rather than the folder it points to.
  EXPECT_EQ(*through_in, dir.path() / "in" / "x.txt");
}

TEST(SafeLocalPath, BaseGivenThroughALinkOrNotYetCreated) {
  ScratchDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "alias");
  // A base reached through a link is accepted, and the result keeps the alias.
  auto via_alias = safe_local_path(dir.path() / "alias", "a/b.txt");
  ASSERT_TRUE(via_alias.ok());
  EXPECT_EQ(*via_alias, dir.path() / "alias" / "a" / "b.txt");

  // A base that does not exist yet is still accepted.
  auto fresh = safe_local_path(dir.path() / "new" / "folder", "x.txt");
  ASSERT_TRUE(fresh.ok());
  EXPECT_EQ(*fresh, dir.path() / "new" / "folder" / "x.txt");

  // A relative base stays relative in the result.
  auto relative_base = safe_local_path(fs::path("downloads"), "x/y");
  ASSERT_TRUE(relative_base.ok());
  EXPECT_EQ(*relative_base, fs::path("downloads") / "x" / "y");
}

TEST(SafeLocalPath, TextsNameTheKeyWithControlCharactersEscaped) {
  UnsafeLocalPath refused{Reason::ControlChar, "a\nb"};
  // The newline is shown as \x0A in uppercase hex, and the reason's text follows in parentheses.
  EXPECT_EQ(refused.fmt(), "Not a safe local name: \"a\\x0Ab\" (it holds a control character).");
  EXPECT_EQ(unsafe_keys_summary(2, UnsafeLocalPath{Reason::DotSegment, "../x"}),
            "2 object(s) skipped, their keys are not safe local paths; first: Not a safe local name: \"../x\" (it has "
            "a \".\" or \"..\" segment).");
}

}  // namespace
}  // namespace ostrel
