// Renames and moves asked for through AppState (the in-place rename and the
// rename/move sheet) on the program's Qt executor against the real S3
// server; the server's keys and bytes are checked afterwards.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "core/common/codec.h"
#include "core/config/bucket_id.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::pump_until;
using testing::qt_app;
using testing::ScratchDir;

std::string random_text(std::size_t n) {
  auto bytes = random_bytes(n);
  return std::string(bytes.begin(), bytes.end());
}

class RenameRequestIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    if (!s3.available()) GTEST_SKIP() << s3.problem();
    executor = std::make_unique<QtExecutor>();
    auto store = std::make_shared<MemoryCredentialStore>();
    const BucketEntry& b = s3.bucket();
    ASSERT_TRUE(store->set(s3_secret_account(b.endpoint, b.region, b.access_key_id), s3.credentials().secret_access_key));
    state = std::make_unique<AppState>(AppStateContext{*executor, std::make_shared<ClientStorageService>(client),
                                                       store, dir.path() / "config.json", false});
    state->system_temp_dir = dir.path() / "tmp";
    std::filesystem::create_directories(state->system_temp_dir);
    state->set_event_sink([this](const AppStateEvent& e) {
      if (const auto* t = e.get_if<AppStateEvent::Toast>()) toasts.push_back(t->text);
    });
    StorageProfile profile;
    profile.id = Uuid::random_v4();
    profile.name = "real";
    profile.endpoint = b.endpoint;
    profile.region = b.region;
    profile.access_key_id = b.access_key_id;
    profile.bucket_names = {b.bucket_name};
    state->config.profiles = {profile};
    bucket_id = bucket_id_for_endpoint(b.endpoint, b.region, b.access_key_id, b.bucket_name);
  }

  void TearDown() override {
    state.reset();
    executor.reset();
  }

  void put(const std::string& key, const std::string& content) {
    auto file = dir.write_file("put-source", content);
    auto done = client.put_object_file(file, s3.bucket(), s3.credentials(), key, {}, nullptr);
    ASSERT_TRUE(done.ok()) << key << ": " << done.error().fmt();
  }
  std::string fetch(const std::string& key) {
    auto target = dir.path() / "fetched";
    auto done = client.download_object(key, target, s3.bucket(), s3.credentials(), {}, nullptr);
    EXPECT_TRUE(done.ok()) << key << ": " << done.error().fmt();
    return ScratchDir::read_file(target);
  }
  std::set<std::string> server_keys() {
    auto listed = client.list_objects_recursive(s3.bucket(), s3.credentials(), "");
    EXPECT_TRUE(listed.ok()) << listed.error().fmt();
    std::set<std::string> keys;
    if (listed)
      for (const auto& o : *listed) keys.insert(o.key);
    return keys;
  }

  // Every job has ended, the listing it asked for has arrived, and the
  // listing shows `at`.
  bool settled(const std::string& at) {
    return !state->active_transfer && state->transfers.queue().empty() && !state->busy && state->prefix == at;
  }
  bool any_failed() const {
    for (const auto& job : state->transfers.jobs())
      if (job.status == TransferStatus::Failed) return true;
    return false;
  }
  void expect_all_done() {
    for (const auto& job : state->transfers.jobs())
      EXPECT_EQ(job.status, TransferStatus::Done) << job.title << ": " << job.error.value_or("");
  }

  ScratchDir dir;
  StorageClient client = StorageClient::create();
  testing::S3TestBucket s3{client};
  std::unique_ptr<QtExecutor> executor;
  std::unique_ptr<AppState> state;
  Uuid bucket_id;
  std::vector<std::string> toasts;
};

TEST_F(RenameRequestIntegration, AnObjectRenamedInPlaceThenMovedIntoAFolderEndsAtTheNewKeyOnly) {
  const std::string content = random_text(200000);
  put("docs/report.txt", content);
  put("docs/other.txt", "other");
  state->select_bucket(bucket_id, "docs/");
  ASSERT_TRUE(pump_until([&] { return settled("docs/") && !state->objects().empty(); }));

  state->select_keys({"docs/report.txt"});
  state->rename_inline("renamed.txt", "docs/report.txt", std::nullopt);
  ASSERT_TRUE(pump_until([&] { return settled("docs/") && (state->selection.contains("docs/renamed.txt") || any_failed()); }))
      << "the renamed object is selected once the listing is reloaded";
  expect_all_done();
  EXPECT_EQ(server_keys(), (std::set<std::string>{"docs/other.txt", "docs/renamed.txt"}));

  // Into a folder: the object keeps its name there.
  state->open_rename_sheet();
  state->submit_text_input(ActiveSheet{ActiveSheet::RenameMove{}}, "archive/");
  ASSERT_TRUE(pump_until([&] { return settled("docs/") && (!state->listing.has_key("docs/renamed.txt") || any_failed()); }));
  expect_all_done();
  EXPECT_EQ(server_keys(), (std::set<std::string>{"archive/renamed.txt", "docs/other.txt"}));
  EXPECT_EQ(fetch("archive/renamed.txt"), content);
  EXPECT_TRUE(toasts.empty()) << toasts.front();
}

TEST_F(RenameRequestIntegration, AFolderWithSubFoldersRenamedFromTheSheetMovesEveryKey) {
  std::map<std::string, std::string> tree = {{"src/", ""},
                                             {"src/a.txt", random_text(1000)},
                                             {"src/sub/", ""},
                                             {"src/sub/b.txt", random_text(70000)},
                                             {"src/sub/deeper/c.txt", random_text(10)},
                                             {"keep.txt", "keep"}};
  for (const auto& [key, content] : tree) put(key, content);
  state->select_bucket(bucket_id, "");
  ASSERT_TRUE(pump_until([&] { return settled("") && !state->common_prefixes().empty(); }));

  // Into itself: refused before any job exists.
  state->select_keys({"src/"});
  state->open_rename_sheet();
  state->submit_text_input(ActiveSheet{ActiveSheet::RenameMove{}}, "src/inner");
  EXPECT_TRUE(state->transfers.jobs().empty());
  EXPECT_EQ(toasts.size(), 1u);

  state->open_rename_sheet();
  state->submit_text_input(ActiveSheet{ActiveSheet::RenameMove{}}, "moved");
  ASSERT_EQ(state->transfers.jobs().size(), 1u);
  ASSERT_TRUE(pump_until([&] { return settled("") && (state->listing.has_prefix("moved/") || any_failed()); }));
  expect_all_done();

  // The move writes a marker for every level it walks, "deeper/" included.
  std::set<std::string> expected = {"keep.txt", "moved/sub/deeper/"};
  for (const auto& [key, content] : tree)
    if (key.starts_with("src/")) expected.insert("moved/" + key.substr(4));
  EXPECT_EQ(server_keys(), expected);
  for (const auto& [key, content] : tree) {
    if (key.starts_with("src/") && !key.ends_with('/')) {
      EXPECT_EQ(fetch("moved/" + key.substr(4)), content) << key;
    }
  }
  EXPECT_FALSE(state->listing.has_prefix("src/"));
}

}  // namespace
}  // namespace ostrel
