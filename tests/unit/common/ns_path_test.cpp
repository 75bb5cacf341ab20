/*
 * Checks the string functions that take object keys apart and build keys from a name and a folder
 * prefix, with '/' as the separator and a trailing '/' marking a folder key. A shared helper runs
 * each single-key function over a table of input and expected output, and the join test checks the
 * folder and object forms of the same name and prefix side by side.
 */
#include "core/common/object_keys.h"

#include <gtest/gtest.h>

namespace ostrel {
namespace {

struct KeyCase {
  const char* key;
  const char* expected;
};

// Only functions of exactly the type string(string_view) can be passed. A failure prints the
// function's name and the quoted key.
void check(std::string (*fn)(std::string_view), std::initializer_list<KeyCase> cases, const char* name) {
  for (const auto& c : cases) EXPECT_EQ(fn(c.key), c.expected) << name << "(\"" << c.key << "\")";
}

TEST(KeyPaths, SingleKeyFunctions) {
  // Trailing slashes are ignored before the last segment is taken ("photos/2024/" gives "2024"),
  // but a key made only of slashes gives "/".
  check(file_name_of_key,
        {{"", ""}, {"/", "/"}, {"///", "/"}, {"photos/2024/", "2024"}, {"/a", "a"}, {"a", "a"}, {"a/b.txt", "b.txt"}},
        "file_name_of_key");
  // The extension follows the last dot of the last segment, in its original case. A dot in a
  // folder segment ("dir.old/file") does not count, and a folder key's trailing slash is skipped
  // ("folder.d/" gives "d").
  check(file_extension,
        {{"archive.tar.gz", "gz"},
         {"photo.JPG", "JPG"},
         {"README", ""},
         {".env", ""},
         {"name.", ""},
         {"dir.old/file", ""},
         {"folder.d/", "d"},
         {"\xE4\xB8\xAD.\xE6\x96\x87", "\xE6\x96\x87"}},
        "file_extension");
  check(file_stem, {{"archive.tar.gz", "archive.tar"}, {".env", ".env"}, {"README", "README"}, {"a/b.txt", "a/b"}},
        "file_stem");
  // A trailing slash is dropped first, then everything before the last separator is kept with its
  // run of slashes trimmed ("a//b" gives "a"). A key at the root gives "" and one under a leading
  // slash gives "/".
  check(parent_prefix,
        {{"a/b/c.txt", "a/b"}, {"a/b/", "a"}, {"a//b", "a"}, {"a", ""}, {"/a", "/"}, {"", ""}, {"/", "/"},
         {"//a", "/"}},
        "parent_prefix");
  check(display_name_of_key, {{"a/b/", "b"}, {"/a/", "a"}, {"a//", "a"}, {"/", "/"}, {"", ""}, {"x/y/z.txt", "z.txt"}},
        "display_name_of_key");
}

// The folder form trims the name's slashes and puts one slash between the prefix and the name and
// one after the name, but adds none for an empty prefix ("" and "" give "/"). The object form
// keeps the name as it is and only ends a non-empty prefix with '/', so "/new/" in "docs" gives
// "docs//new/".
TEST(KeyPaths, JoiningWithAPrefix) {
  struct Case {
    const char* name;
    const char* prefix;
    const char* folder;
    const char* object;
  } cases[] = {
      {"new", "", "new/", "new"},
      {"/new/", "docs", "docs/new/", "docs//new/"},
      {"new", "docs/", "docs/new/", "docs/new"},
      {"", "docs", "docs//", "docs/"},
      {"", "", "/", ""},
      {"a.txt", "docs", "docs/a.txt/", "docs/a.txt"},
      {"/a.txt", "docs/", "docs/a.txt/", "docs//a.txt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(join_folder_key(c.name, c.prefix), c.folder) << c.name << " in " << c.prefix;
    EXPECT_EQ(join_key(c.name, c.prefix), c.object) << c.name << " in " << c.prefix;
  }
}

}  // namespace
}  // namespace ostrel
