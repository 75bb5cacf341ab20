// The program's folders under the shared temporary folder: made private,
// and refused when what is there is a link, a file or another user's.

#include "app/state/temp_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::ScratchDir;

// Uses lstat, so a link's own permission bits are read rather than its target's. A failed call is
// recorded as a failed expectation and yields 0, since the stat buffer starts zeroed.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 0777;
}

// Byte values 1 to 16, giving the predictable text form "01020304-0506-…" checked below.
Uuid some_bucket() {
  Uuid id;
  for (std::size_t i = 0; i < id.bytes.size(); ++i) id.bytes[i] = static_cast<std::uint8_t>(i + 1);
  return id;
}

TEST(TempFolders, BucketFolderLayoutIsPerUserAndPerBucketId) {
  ScratchDir dir;
  const fs::path root = user_temp_root(dir.path());
  // The root name carries the effective uid, so each user of the shared folder gets a separate
  // root.
  EXPECT_EQ(root, dir.path() / ("OstrelManager-" + std::to_string(::geteuid())));
  EXPECT_EQ(temp_bucket_dir(dir.path(), some_bucket()), root / "01020304-0506-0708-090a-0b0c0d0e0f10");
  EXPECT_FALSE(fs::exists(root)) << "building the path creates nothing";
}

TEST(TempFolders, PreparedFoldersArePrivateAtEveryLevel) {
  ScratchDir dir;
  // With umask 0, folders would keep whatever mode they are created with. Every level still being
  // 0700 shows that prepare sets the mode itself. The old mask is restored right after the call.
  const mode_t old_mask = ::umask(0);  // even a permissive umask leaves them private
  auto made = prepare_temp_bucket_dir(dir.path(), some_bucket(), kPreviewFolderName);
  ::umask(old_mask);
  ASSERT_TRUE(made) << made.error().fmt();
  EXPECT_EQ(*made, temp_bucket_dir(dir.path(), some_bucket()) / "_preview");
  // Walks up from the "_preview" folder to the bucket folder and the per-user root, stopping
  // before the scratch folder, and checks every level.
  for (fs::path level = *made; level != dir.path(); level = level.parent_path()) EXPECT_EQ(mode_of(level), 0700u);

  // A second call finds everything in place.
  auto again = prepare_temp_bucket_dir(dir.path(), some_bucket(), kPreviewFolderName);
  ASSERT_TRUE(again) << again.error().fmt();
  EXPECT_EQ(*again, *made);
}

TEST(TempFolders, AnOwnFolderOpenToOthersIsClosedAgain) {
  ScratchDir dir;
  const fs::path root = user_temp_root(dir.path());
  // An existing root of our own opened to 0777 is accepted and narrowed to 0700 rather than
  // refused.
  fs::create_directory(root);
  ::chmod(root.c_str(), 0777);
  auto made = prepare_temp_bucket_dir(dir.path(), some_bucket());
  ASSERT_TRUE(made) << made.error().fmt();
  EXPECT_EQ(mode_of(root), 0700u);
}

// Each case plants a link, a file or a folder owned by someone else at the root or at the bucket
// level. Every case must fail with an Io error whose text names the planted path.
TEST(TempFolders, WhatIsNotOurRealFolderIsRefused) {
  struct Case {
    std::string name;
    // Puts something at `level` (the per-user root or the bucket folder).
    std::function<void(const fs::path& level, const fs::path& elsewhere)> plant;
    bool at_bucket_level;
  } cases[] = {
      {"link to a folder at the root", [](auto& level, auto& elsewhere) { fs::create_directory_symlink(elsewhere, level); },
       false},
      {"link to a folder at the bucket", [](auto& level, auto& elsewhere) { fs::create_directory_symlink(elsewhere, level); },
       true},
      {"file at the root", [](auto& level, auto&) { std::ofstream(level) << "x"; }, false},
      {"another user's root",
       [](auto& level, auto&) {
         fs::create_directory(level);
         // Hands the folder to a uid other than the test's own; only root may do this, hence the
         // skip below.
         ASSERT_EQ(::chown(level.c_str(), 65534, 65534), 0);
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.name == "another user's root" && ::geteuid() != 0) continue;  // only root can give a folder away
    ScratchDir dir;
    const fs::path elsewhere = dir.path() / "elsewhere";
    fs::create_directory(elsewhere);
    const fs::path root = user_temp_root(dir.path());
    fs::path level = root;
    // For the bucket-level cases a real private root is made first, so the refusal happens at the
    // bucket folder and not at the root.
    if (c.at_bucket_level) {
      fs::create_directory(root);
      ::chmod(root.c_str(), 0700);
      level = temp_bucket_dir(dir.path(), some_bucket());
    }
    c.plant(level, elsewhere);

    auto made = prepare_temp_bucket_dir(dir.path(), some_bucket(), kPreviewFolderName);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().kind(), StorageError::Kind::Io);
    EXPECT_NE(made.error().fmt().find(level.string()), std::string::npos) << made.error().fmt();
    // The link's target staying empty shows that no folder was made through the link.
    EXPECT_TRUE(fs::is_empty(elsewhere)) << "nothing was created through the link";
  }
}

TEST(TempFolders, SubfolderMustBeOnePlainName) {
  ScratchDir dir;
  // Names with a separator, or names that are "." or "..", would leave the bucket folder or point
  // at it, and each is refused.
  for (std::string_view bad : {"..", "a/b", "../x", "."}) {
    auto made = prepare_temp_bucket_dir(dir.path(), some_bucket(), bad);
    EXPECT_FALSE(made) << bad;
  }
  // Sibling paths, neither inside the other, make ensure_private_dir fail.
  auto outside = ensure_private_dir(dir.path() / "a", dir.path() / "b");
  EXPECT_FALSE(outside);
}

}  // namespace
}  // namespace ostrel
