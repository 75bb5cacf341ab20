// The inspector preview on the program's Qt executor against the real S3
// server: a copy downloaded into the private preview folder and reused while
// its length matches, a rendition streamed under the size limit, and the
// usage of the bucket summed from its listing.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <thread>

#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "app/state/temp_folders.h"
#include "core/config/bucket_id.h"
#include "tests/support/s3_app_state.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/storage_fixtures.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::pump_until;
using testing::qt_app;

using testing::ScratchDir;

// lstat does not follow a symlink. An unchanged inode shows the file was not replaced by a new
// one. If the call fails, st_ino stays zero and the EXPECT reports the path.
ino_t inode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

class PreviewIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Makes sure the Qt application object exists before the executor is built.
    qt_app();
    if (!s3.available()) GTEST_SKIP() << s3.problem();
    std::string text;
    for (int i = 0; text.size() < 700000; ++i) text += "line " + std::to_string(i) + "\n";
    big_text = text;
    const std::string scan(5000, 's');
    for (auto& [key, content] : std::vector<std::pair<std::string, std::string>>{
             {"docs/big.txt", big_text}, {"docs/small.json", "{\"a\": 1}"}, {"scan.heic", scan}}) {
      // The one scratch file "upload" is rewritten for each key before it is put.
      auto file = dir.write_file("upload", content);
      ASSERT_TRUE(client.put_object_file(s3.bucket(), s3.credentials(), key, file, {}, nullptr).ok());
    }

    executor = std::make_unique<QtExecutor>();
    auto made = testing::make_s3_app_state(*executor, client, s3, dir.path() / "config.json");
    state = std::move(made.state);
    bucket_id = made.bucket_id;
    // Moves the temp folder into the scratch dir, so preview copies land under dir.path().
    AppStateProbe(*state).system_temp_dir() = dir.path();
  }
  void TearDown() override {
    // state was built on *executor, so it is destroyed first.
    state.reset();
    executor.reset();
  }

  bool settled() {
    // Only the two loading states count as unsettled, so a failed preview ends the wait as well as
    // a loaded one.
    return !std::holds_alternative<PreviewState::Loading>(state->inspector.preview.value) &&
           !std::holds_alternative<PreviewState::LoadingLarge>(state->inspector.preview.value);
  }
  // Selects one listed key and waits for its preview.
  void preview(const std::string& key) {
    // Clearing the selection first makes choosing the same key again start a new preview.
    state->select_keys({});
    state->select_keys({key});
    ASSERT_TRUE(pump_until([&] { return settled(); }));
  }
  std::string loaded_path() {
    // get_if gives null when the preview is not Loaded; the EXPECT reports it and an empty path is
    // returned.
    const auto* loaded = std::get_if<PreviewState::Loaded>(&state->inspector.preview.value);
    EXPECT_NE(loaded, nullptr);
    return loaded ? loaded->path : std::string();
  }

  ScratchDir dir;
  StorageClient client = StorageClient::create();
  testing::S3TestBucket s3{client};
  std::unique_ptr<QtExecutor> executor;
  std::unique_ptr<AppState> state;
  Uuid bucket_id;
  std::string big_text;
};

TEST_F(PreviewIntegration, ACopyIsDownloadedOnceAndReusedWhileItsLengthMatches) {
  state->select_bucket(bucket_id, "docs/");
  // docs/ holds two objects, big.txt and small.json.
  ASSERT_TRUE(pump_until([&] { return !state->busy && state->objects().size() == 2; }));
  std::vector<double> progress;
  // Records progress only while the large-download state is shown.
  state->set_observer([&] {
    if (std::holds_alternative<PreviewState::LoadingLarge>(state->inspector.preview.value))
      progress.push_back(state->inspector.preview_progress);
  });

  preview("docs/big.txt");
  const std::string path = loaded_path();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(ScratchDir::read_file(path), big_text);
  EXPECT_EQ(std::filesystem::path(path).parent_path(), temp_bucket_dir(dir.path(), bucket_id) / "_preview");
  ASSERT_FALSE(progress.empty()) << "a copy over 512,000 bytes shows its progress";
  EXPECT_EQ(progress.front(), 0.0);
  EXPECT_DOUBLE_EQ(progress.back(), 1.0);
  ASSERT_TRUE(state->inspector.inspected_head.has_value());
  EXPECT_TRUE(state->inspector.inspected_head->etag.has_value());

  // The same version again: the very same file, no new download.
  const ino_t first = inode_of(path);
  // Previewing another object in between means the second preview of big.txt starts from scratch
  // and must find the copy on disk.
  preview("docs/small.json");
  EXPECT_EQ(ScratchDir::read_file(loaded_path()), "{\"a\": 1}");
  preview("docs/big.txt");
  EXPECT_EQ(loaded_path(), path);
  // The same inode means the file was kept, not rewritten.
  EXPECT_EQ(inode_of(path), first);

  // A copy cut short is fetched again whole.
  std::filesystem::resize_file(path, 10);
  preview("docs/big.txt");
  EXPECT_EQ(loaded_path(), path);
  EXPECT_EQ(ScratchDir::read_file(path), big_text);
}

TEST_F(PreviewIntegration, ARenditionIsStreamedAndStoppedAtTheSizeLimit) {
  testing::LanguageGuard english(Language::English);  // the English error text is asserted
  state->select_bucket(bucket_id, "");
  ASSERT_TRUE(pump_until([&] { return !state->busy && !state->objects().empty(); }));

  // This server ignores the rendition pair and sends the whole object.
  preview("scan.heic");
  const std::string path = loaded_path();
  // The copy is stored under a name ending in _w1000.jpg.
  EXPECT_TRUE(path.ends_with("_w1000.jpg")) << path;
  EXPECT_EQ(ScratchDir::read_file(path), std::string(5000, 's'));

  // 4096 bytes is below the 5000-byte object, so streaming must stop at the limit.
  state->config.preview_size_limit_bytes = 4096;
  // The earlier copy is removed so the next preview has to download again.
  std::filesystem::remove(path);
  preview("scan.heic");
  ASSERT_TRUE(std::holds_alternative<PreviewState::Failed>(state->inspector.preview.value));
  EXPECT_EQ(std::get<PreviewState::Failed>(state->inspector.preview.value).message,
            "Network error: reply body larger than the limit of 4096 bytes");
  // The aborted download leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(PreviewIntegration, UsageIsTheCountAndSumOfEveryObject) {
  state->select_bucket(bucket_id, "");
  ASSERT_TRUE(pump_until([&] { return state->bucket_usage.current_usage.has_value(); }));
  // Three objects; the sum is the big text plus 8 bytes for {"a": 1} plus the 5000-byte scan.
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{3, static_cast<std::int64_t>(big_text.size() + 8 + 5000)}));
}

}  // namespace
}  // namespace ostrel
