// Opening an object and editing its metadata through AppState on the
// program's Qt executor against the real S3 server.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/l10n/l10n.h"
#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "app/state/open_object.h"
#include "app/state/temp_folders.h"
#include "tests/support/fake_clipboard.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/server_app_state.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::pump_until;
using testing::ScratchDir;

class ObjectActionsIntegration : public testing::ServerAppStateTest {
 protected:
  void SetUp() override {
    // A GTEST_SKIP in the base SetUp only returns from that function. The IsSkipped check keeps
    // the lines below from running against a state that was never set up.
    ServerAppStateTest::SetUp();
    if (IsSkipped()) return;
    // Points the temp folder into the scratch dir, so opened copies land under dir.path().
    AppStateProbe(*state).system_temp_dir() = dir.path();
    // FakeShell records the paths it is asked to open instead of launching anything, which the
    // open test reads.
    state->shell = shell;
  }

  StorageResult<ObjectHead> head_of(const std::string& key) {
    ObjectEntry entry;
    entry.key = key;
    // get_object_metadata takes an ObjectEntry, of which only the key is filled here.
    return client.get_object_metadata(s3.bucket(), s3.credentials(), entry);
  }
  // Recorded entries, pending or already merged by the batched save.
  std::vector<OperationHistoryEntry> history() const {
    // The batched save may have moved entries from pending into config.history, so both are joined
    // and a recorded entry is found wherever it is.
    auto all = AppStateProbe(*state).pending_history();
    all.insert(all.end(), state->config.history.begin(), state->config.history.end());
    return all;
  }
  // Opens the bucket at `prefix` and waits for its listing.
  void browse(const std::string& prefix) {
    state->select_bucket(bucket_id, prefix);
    // Waiting for a non-empty listing as well as busy clearing ensures the objects are shown
    // before any key is selected.
    ASSERT_TRUE(pump_until([&] { return !state->busy && !state->objects().empty(); }));
  }

  std::shared_ptr<testing::FakeShell> shell = std::make_shared<testing::FakeShell>();
};

TEST_F(ObjectActionsIntegration, SavingMetadataReplacesItAndKeepsTheTypeAndStandardHeaders) {
  server->put("notes.md", "# notes\n");
  const HeaderList standard = {{"Cache-Control", "max-age=60"},
                               {"Content-Disposition", "attachment; filename=\"n.md\""},
                               {"Content-Encoding", "gzip"},
                               {"Content-Language", "de"},
                               {"Expires", "Thu, 01 Jan 2037 00:00:00 GMT"}};
  // Sets the starting state on the server directly: user metadata old=1, type text/markdown and
  // the five standard headers.
  ASSERT_TRUE(client
                  .update_object_metadata_with_headers(s3.bucket(), s3.credentials(), "notes.md", {{"old", "1"}},
                                                       std::string("text/markdown"), standard)
                  .ok());
  auto before = head_of("notes.md");
  ASSERT_TRUE(before.ok()) << before.error().fmt();
  ASSERT_EQ(before->object_headers, standard) << "the server keeps what a copy sends";

  browse("");
  state->select_keys({"notes.md"});
  // The sheet is opened only once the inspector holds the head; its rows must then show the stored
  // pair old=1.
  ASSERT_TRUE(pump_until([&] { return state->inspector.inspected_head.has_value(); }));
  state->open_metadata_sheet();
  ASSERT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::Metadata{}});
  EXPECT_EQ(state->metadata_editing.metadata_rows, (std::vector<std::pair<std::string, std::string>>{{"old", "1"}}));

  // The key " team " is saved as "team", as the check on the server's copy below expects.
  state->save_metadata({{"owner", "ann"}, {" team ", "blue"}});
  // Waits for a history entry too, so the save has been recorded and not merely started.
  ASSERT_TRUE(pump_until([&] { return !state->busy && !history().empty(); }));
  EXPECT_TRUE(toasts.empty());

  auto after = head_of("notes.md");
  ASSERT_TRUE(after.ok()) << after.error().fmt();
  // Metadata is replaced, not merged: old=1 is gone, while the content type, the standard headers
  // and the body stay as they were.
  EXPECT_EQ(after->metadata, (ObjectMetadata{{"owner", "ann"}, {"team", "blue"}}));
  EXPECT_EQ(after->content_type, "text/markdown");
  EXPECT_EQ(after->object_headers, standard);
  EXPECT_EQ(server->fetch("notes.md"), "# notes\n");

  // The inspector reads the head again and shows the new metadata.
  ASSERT_TRUE(pump_until(
      [&] { return state->inspector.inspected_head && state->inspector.inspected_head->metadata.contains("owner"); }));
}

TEST_F(ObjectActionsIntegration, OpeningWritesTheObjectIntoTheBucketsFolderAndHandsItOver) {
  server->put("docs/report.txt", "quarterly numbers\n");
  // This object's text starts with a #! line.
  server->put("docs/tool.txt", "#!/bin/sh\necho hi\n");
  browse("docs/");

  state->select_and_open_object("docs/report.txt");
  ASSERT_TRUE(pump_until([&] { return !state->busy && !shell->opened.empty(); }));
  // The copy is named after the last part of the key, here report.txt without docs/, inside the
  // bucket's temp folder.
  const auto expected = temp_bucket_dir(dir.path(), bucket_id) / "report.txt";
  ASSERT_EQ(shell->opened, std::vector<std::filesystem::path>{expected});
  EXPECT_EQ(ScratchDir::read_file(expected), "quarterly numbers\n");
  struct stat st {};
  ASSERT_EQ(::stat(expected.c_str(), &st), 0);
  // 0111 masks the execute bits for owner, group and others, and all three must be clear.
  EXPECT_EQ(st.st_mode & 0111, 0u) << "never executable";
  ASSERT_EQ(history().size(), 1u);
  EXPECT_EQ(history()[0].detail, "docs/report.txt");
  EXPECT_TRUE(toasts.empty());

  // A script is fetched but not handed over.
  state->select_and_open_object("docs/tool.txt");
  // For the script the wait is for a toast, since the shell is never called.
  ASSERT_TRUE(pump_until([&] { return !state->busy && !toasts.empty(); }));
  EXPECT_EQ(toasts, std::vector<std::string>{t("open_would_run_program")});
  // Still one path: only report.txt was handed over.
  EXPECT_EQ(shell->opened.size(), 1u);
}

}  // namespace
}  // namespace ostrel
