/*
 * Tests collect_upload_items, which turns a local file or folder and a key prefix into upload
 * items that each pair a local path with a storage key. It also tests the two helpers it relies
 * on: path_file_name and compare_file_name. Folder walks are checked for their order, the entries
 * they skip and the keys they build. A single picked file is tested on its own, because the folder
 * skip rules do not apply to it. Each test builds its tree inside a ScratchDir, so tests never
 * share files on disk.
 */
#include "app/transfer/upload_items.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Creates the parent folders first, so a nested path such as Trip/a/day/1.jpg can be written in
// one call. The temporary ofstream is closed at the end of the statement, so the content is on
// disk before the walk runs.
void touch(const fs::path& p, std::string_view content = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Keeps only the keys, in walk order, so expectations can be written as plain string lists.
std::vector<std::string> keys_of(const std::vector<UploadItem>& items) {
  std::vector<std::string> keys;
  for (const auto& i : items) keys.push_back(i.key);
  return keys;
}

TEST(UploadItems, FolderIsWalkedDepthFirstInByteOrder) {
  ScratchDir dir;
  const fs::path trip = dir.path() / "Trip";
  touch(trip / "b.txt");
  touch(trip / "A.txt");
  touch(trip / "a" / "z.jpg");
  touch(trip / "a" / "day" / "1.jpg");
  touch(trip / "ab.txt");
  // Each key is the prefix, then the folder's own name "Trip", then the relative path. "A.txt"
  // comes first because upper-case bytes sort before lower-case ones. Folder "a" is walked before
  // "ab.txt" because it is shorter and a prefix of it. Inside "a", "day" sorts before "z.jpg", so
  // day/1.jpg comes second.
  auto items = collect_upload_items(trip, "photos/");
  EXPECT_EQ(keys_of(items), (std::vector<std::string>{"photos/Trip/A.txt", "photos/Trip/a/day/1.jpg",
                                                      "photos/Trip/a/z.jpg", "photos/Trip/ab.txt",
                                                      "photos/Trip/b.txt"}));
  ASSERT_EQ(items.size(), 5u);
  // local_path keeps the real path on disk while key holds the mapped name; item 1 is the file in
  // the deepest folder.
  EXPECT_EQ(items[1].local_path, trip / "a" / "day" / "1.jpg");

  // The root prefix, a prefix without "/", and a path given with a trailing "/".
  EXPECT_EQ(keys_of(collect_upload_items(trip / "a" / "day", "")), std::vector<std::string>{"day/1.jpg"});
  // A prefix with no trailing "/" still gets one separator: "x" gives "x/day/1.jpg".
  EXPECT_EQ(keys_of(collect_upload_items(trip / "a" / "day", "x")), std::vector<std::string>{"x/day/1.jpg"});
  // A trailing "/" leaves the path with an empty filename, yet the key still starts with the
  // folder name "day".
  EXPECT_EQ(keys_of(collect_upload_items(fs::path((trip / "a" / "day").string() + "/"), "")),
            std::vector<std::string>{"day/1.jpg"});
}

TEST(UploadItems, HiddenEntriesLinksAndSpecialFilesInsideAFolderAreSkipped) {
  ScratchDir dir;
  ScratchDir outside;
  touch(outside.path() / "secret.txt");
  const fs::path root = dir.path() / "drop";
  touch(root / ".env");
  touch(root / ".git" / "config");
  touch(root / "keep.txt");
  // The links point into a different scratch folder, so following either one would leak a file
  // from outside the chosen tree.
  fs::create_symlink(outside.path() / "secret.txt", root / "file-link");
  fs::create_directory_symlink(outside.path(), root / "dir-link");
  // mkfifo makes a named pipe, a special file that the walk must not try to read.
  ASSERT_EQ(::mkfifo((root / "pipe").c_str(), 0600), 0);
  // Only keep.txt survives: dot entries with their contents, both links and the pipe are all
  // dropped.
  EXPECT_EQ(keys_of(collect_upload_items(root, "")), std::vector<std::string>{"drop/keep.txt"});
}

TEST(UploadItems, FoldersThatYieldNothing) {
  ScratchDir dir;
  ScratchDir outside;
  touch(outside.path() / "f");
  fs::create_directories(dir.path() / "empty");
  touch(dir.path() / "hidden-only" / ".a");
  fs::create_directories(dir.path() / "links-only");
  fs::create_symlink(outside.path() / "f", dir.path() / "links-only" / "l");
  // A path that does not exist gives an empty list rather than an error, just like an empty
  // folder.
  for (const char* name : {"empty", "hidden-only", "links-only", "missing"})
    EXPECT_TRUE(collect_upload_items(dir.path() / name, "p/").empty()) << name;
}

TEST(UploadItems, ARequestedFileIsOneItemEvenWhenHiddenOrALink) {
  ScratchDir dir;
  touch(dir.path() / ".profile");
  touch(dir.path() / "real.txt");
  fs::create_symlink(dir.path() / "real.txt", dir.path() / "alias.txt");
  auto hidden = collect_upload_items(dir.path() / ".profile", "home/");
  ASSERT_EQ(hidden.size(), 1u);
  // The picked dotfile is kept under its own name, although a folder walk would skip it.
  EXPECT_EQ(hidden[0], (UploadItem{dir.path() / ".profile", "home/.profile"}));
  // The user picked the link: it is followed, under its own name.
  EXPECT_EQ(keys_of(collect_upload_items(dir.path() / "alias.txt", "")), std::vector<std::string>{"alias.txt"});
}

TEST(UploadItems, FileNamesOfPaths) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"/a/b.txt", "b.txt"}, {"/a/Trip/", "Trip"}, {"/a/Trip/.", "Trip"}, {"Trip", "Trip"},
               {"/", ""},          {"", ""},             {"/a/..", ""},          {"bad\xff.txt", "bad\xEF\xBF\xBD.txt"}};
  // A trailing "/" or "/." still yields "Trip"; "/", "" and "/a/.." have no file name and give "".
  for (const auto& c : cases) EXPECT_EQ(path_file_name(c.path), c.name) << c.path;
}

TEST(UploadItems, CompareFileNameIsByteOrderShorterFirst) {
  using E = fs::directory_entry;
  // The comparison is on raw bytes, so "B" sorts before "a".
  EXPECT_TRUE(compare_file_name(E("/x/B.txt"), E("/x/a.txt")));
  // When one name is a prefix of the other, the shorter name sorts first.
  EXPECT_TRUE(compare_file_name(E("/x/ab"), E("/x/abc")));
  EXPECT_FALSE(compare_file_name(E("/x/abc"), E("/x/ab")));
  // Only the last path component is compared, so the same name in different folders is not "less"
  // in either direction.
  EXPECT_FALSE(compare_file_name(E("/x/same"), E("/y/same")));
  EXPECT_TRUE(compare_file_name(E("/x/z"), E("/x/\xC3\xA9")));  // bytes, not code points of a locale
}

}  // namespace
}  // namespace ostrel
