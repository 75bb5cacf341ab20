/*
 * Checks two storage helpers with table-driven cases: unique_upload_key, which picks a free key
 * for an upload, and local_file_size.
 */
#include <gtest/gtest.h>

#include "core/storage/s3_client.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

// A taken key gets " N" inserted before its last dot, with N the first free number from 2 up. A
// key with no dot, or only a leading dot, gets it at the end. Matching is case-sensitive, so
// "Photo.JPG" stays free beside "photo.jpg".
TEST(UniqueUploadKey, AddsTheFirstFreeNumberBeforeTheExtension) {
  struct Case {
    std::string key;
    std::unordered_set<std::string> taken;
    std::string result;
  } cases[] = {
      {"docs/photo.jpg", {"docs/photo.jpg"}, "docs/photo 2.jpg"},
      {"docs/photo.jpg", {"docs/photo.jpg", "docs/photo 2.jpg"}, "docs/photo 3.jpg"},
      {"notes", {"notes"}, "notes 2"},
      {".env", {".env"}, ".env 2"},
      {"archive.tar.gz", {"archive.tar.gz"}, "archive.tar 2.gz"},
      {"free.txt", {"other.txt"}, "free.txt"},
      {"free.txt", {}, "free.txt"},
      {"Photo.JPG", {"photo.jpg"}, "Photo.JPG"},
  };
  for (const auto& c : cases) EXPECT_EQ(unique_upload_key(c.key, c.taken), c.result) << c.key;
}

TEST(LocalFileSize, ReadsSizeAndTime) {
  testing::ScratchDir dir;
  auto info = local_file_size(dir.write_file("f", "12345"));
  EXPECT_EQ(info.size, 5u);
  EXPECT_TRUE(info.modified.has_value());
  // A missing file reports size 0 and no time rather than failing.
  auto missing = local_file_size(dir.path() / "none");
  EXPECT_EQ(missing.size, 0u);
  EXPECT_FALSE(missing.modified.has_value());
}

}  // namespace
}  // namespace ostrel
