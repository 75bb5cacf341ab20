// Upload requests through AppState on the program's Qt executor against the
// real S3 server: a folder and a file go into a prefix that already holds
// some of their names, under each conflict policy, and the server's keys
// and bytes are checked afterwards.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <map>
#include <set>

#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/server_app_state.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::pump_until;
using testing::ScratchDir;

using Contents = std::map<std::string, std::string>;  // key below the prefix -> bytes

// Builds on ServerAppStateTest, which provides the state, the server helper, the scratch folder,
// the bucket id and the collected toasts used below.
class UploadPoliciesIntegration : public testing::ServerAppStateTest {
 protected:
  void SetUp() override {
    ServerAppStateTest::SetUp();
    // When the base class skipped the test, the local tree is not built.
    if (IsSkipped()) return;
    trip = dir.path() / "local" / "Trip";
    fs::create_directories(trip / "sub");
    dir.write_file("local/Trip/a.txt", "new a");
    dir.write_file("local/Trip/b.txt", "new b");
    dir.write_file("local/Trip/sub/c.txt", "new c");
    note = dir.write_file("local/note.txt", "new note");
  }

  // The prefix holds old versions of some of the names before the upload.
  void prepare(const std::string& prefix) {
    // b.txt has no old version, so every policy uploads it.
    const Contents old = {{"Trip/a.txt", "old a"}, {"Trip/sub/c.txt", "old c"}, {"note.txt", "old note"}};
    for (const auto& [name, content] : old) server->put(prefix + name, content);
  }

  Contents server_contents(const std::string& prefix) {
    Contents found;
    // Keys are stored with the prefix cut off, so one expected table can describe any prefix.
    for (const std::string& key : server->keys(prefix)) found[key.substr(prefix.size())] = server->fetch(key);
    return found;
  }

  bool all_jobs_finished(std::size_t count) {
    // Needs at least count jobs, nothing running and nothing queued, then every job must be Done
    // or Failed.
    if (state->transfer_queue.transfers.jobs().size() < count || AppStateProbe(*state).active_transfer() ||
        !state->transfer_queue.transfers.queue().empty())
      return false;
    for (const auto& job : state->transfer_queue.transfers.jobs())
      if (job.status != TransferStatus::Done && job.status != TransferStatus::Failed) return false;
    return true;
  }

  fs::path trip, note;
};

TEST_F(UploadPoliciesIntegration, EachPolicyLeavesTheServerAsItPromises) {
  const struct {
    const char* prefix;
    UploadConflictPolicy policy;
    Contents expected;
  } cases[] = {
      {"replace/",
       UploadConflictPolicy::Replace,
       {{"Trip/a.txt", "new a"}, {"Trip/b.txt", "new b"}, {"Trip/sub/c.txt", "new c"}, {"note.txt", "new note"}}},
      {"rename/",
       UploadConflictPolicy::AutoRename,
       {{"Trip/a.txt", "old a"},
        {"Trip/a 2.txt", "new a"},
        {"Trip/b.txt", "new b"},
        {"Trip/sub/c.txt", "old c"},
        {"Trip/sub/c 2.txt", "new c"},
        {"note.txt", "old note"},
        {"note 2.txt", "new note"}}},
      {"skip/",
       UploadConflictPolicy::Skip,
       {{"Trip/a.txt", "old a"}, {"Trip/b.txt", "new b"}, {"Trip/sub/c.txt", "old c"}, {"note.txt", "old note"}}},
  };
  // Each case uses its own prefix, so cases sharing the bucket do not see each other's keys.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    prepare(c.prefix);
    state->select_bucket(bucket_id, c.prefix);
    // Waits for the bucket selection to finish loading before uploading.
    ASSERT_TRUE(pump_until([&] { return !state->busy; }));
    // Empties the job list, so the counts below refer only to this case.
    state->transfer_queue.transfers.retain([](const TransferJob&) { return false; });

    state->upload_paths({trip, note}, c.policy);
    // Under Skip the note has nothing new: only the folder gets a job.
    const std::size_t jobs = c.policy == UploadConflictPolicy::Skip ? 1 : 2;
    ASSERT_TRUE(pump_until([&] { return all_jobs_finished(jobs); }));
    ASSERT_EQ(state->transfer_queue.transfers.jobs().size(), jobs);
    for (const auto& job : state->transfer_queue.transfers.jobs())
      EXPECT_EQ(job.status, TransferStatus::Done) << job.title << ": " << job.error.value_or("");
    // AutoRename keeps the old object and inserts " 2" before the extension, as in Trip/a 2.txt.
    EXPECT_EQ(server_contents(c.prefix), c.expected);
  }
  EXPECT_TRUE(toasts.empty()) << toasts.front();
}

TEST_F(UploadPoliciesIntegration, AskFindsTheExistingNamesAndWaitsForTheUser) {
  prepare("ask/");
  state->select_bucket(bucket_id, "ask/");
  ASSERT_TRUE(pump_until([&] { return !state->busy; }));
  state->upload_paths({trip, note}, UploadConflictPolicy::Ask);
  // Ask starts no job; it opens the conflict sheet and waits.
  ASSERT_TRUE(pump_until([&] { return state->active_sheet.has_value(); }));
  EXPECT_TRUE(state->active_sheet->is<ActiveSheet::UploadConflict>());
  EXPECT_TRUE(state->transfer_queue.transfers.jobs().empty());
  // The folder's keys are found below it, the file's beside it.
  EXPECT_EQ(state->pending_upload.existing_keys,
            (std::set<std::string>{"ask/Trip/a.txt", "ask/Trip/sub/c.txt", "ask/note.txt"}));

  // Resolving with Skip leaves the note without a job, so only the folder's job runs.
  state->resolve_upload_conflict(UploadConflictPolicy::Skip);
  ASSERT_TRUE(pump_until([&] { return all_jobs_finished(1); }));
  EXPECT_EQ(server_contents("ask/"),
            (Contents{{"Trip/a.txt", "old a"}, {"Trip/b.txt", "new b"}, {"Trip/sub/c.txt", "old c"},
                      {"note.txt", "old note"}}));
}

}  // namespace
}  // namespace ostrel
