// Renames and moves asked for through AppState (the in-place rename and the
// rename/move sheet) on the program's Qt executor against the real S3
// server; the server's keys and bytes are checked afterwards.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "tests/support/server_app_state.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::pump_until;
using testing::random_text;

class RenameRequestIntegration : public testing::ServerAppStateTest {
 protected:
  // These wrappers act on the server double directly, bypassing AppState.
  void put(const std::string& key, const std::string& content) { server->put(key, content); }
  std::string fetch(const std::string& key) { return server->fetch(key); }
  std::set<std::string> server_keys() { return server->keys(); }
  void select_bucket(const std::string& at) { state->select_bucket(server->bucket_id, at); }

  // Every job has ended, the listing it asked for has arrived, and the
  // listing shows `at`.
  bool settled(const std::string& at) {
    // Settled means no active transfer, an empty queue, no pending work and the listing showing
    // `at`; together these show the job's reload has landed.
    return !AppStateProbe(*state).active_transfer() && state->transfer_queue.transfers.queue().empty() &&
           !state->busy && state->prefix == at;
  }
  // Each wait also ends on a failed job, so a failure stops the wait at once and expect_all_done
  // then reports the job's error.
  bool any_failed() const {
    for (const auto& job : state->transfer_queue.transfers.jobs())
      if (job.status == TransferStatus::Failed) return true;
    return false;
  }
  void expect_all_done() {
    for (const auto& job : state->transfer_queue.transfers.jobs())
      EXPECT_EQ(job.status, TransferStatus::Done) << job.title << ": " << job.error.value_or("");
  }
};

TEST_F(RenameRequestIntegration, AnObjectRenamedInPlaceThenMovedIntoAFolderEndsAtTheNewKeyOnly) {
  // 200,000 random bytes, checked whole after the move.
  const std::string content = random_text(200000);
  put("docs/report.txt", content);
  put("docs/other.txt", "other");
  select_bucket("docs/");
  ASSERT_TRUE(pump_until([&] { return settled("docs/") && !state->objects().empty(); }));

  state->select_keys({"docs/report.txt"});
  // The new name is relative to the object's folder, so docs/report.txt becomes docs/renamed.txt.
  state->rename_inline("renamed.txt", "docs/report.txt", std::nullopt);
  // The wait ends when the new key is selected after the reload, which also proves the reload
  // happened.
  ASSERT_TRUE(pump_until([&] { return settled("docs/") && (state->selection.contains("docs/renamed.txt") || any_failed()); }))
      << "the renamed object is selected once the listing is reloaded";
  expect_all_done();
  EXPECT_EQ(server_keys(), (std::set<std::string>{"docs/other.txt", "docs/renamed.txt"}));

  // Into a folder: the object keeps its name there.
  state->open_rename_sheet();
  // A target ending in / is a folder, and it is taken from the bucket root, not from docs/: the
  // object ends at archive/renamed.txt.
  state->submit_text_input(ActiveSheet{ActiveSheet::RenameMove{}}, "archive/");
  ASSERT_TRUE(pump_until(
      [&] { return settled("docs/") && (!state->listing.index.has_key("docs/renamed.txt") || any_failed()); }));
  expect_all_done();
  EXPECT_EQ(server_keys(), (std::set<std::string>{"archive/renamed.txt", "docs/other.txt"}));
  EXPECT_EQ(fetch("archive/renamed.txt"), content);
  EXPECT_TRUE(toasts.empty()) << toasts.front();
}

TEST_F(RenameRequestIntegration, AFolderWithSubFoldersRenamedFromTheSheetMovesEveryKey) {
  // Markers exist for src/ and src/sub/ but not for src/sub/deeper/.
  std::map<std::string, std::string> tree = {{"src/", ""},
                                             {"src/a.txt", random_text(1000)},
                                             {"src/sub/", ""},
                                             {"src/sub/b.txt", random_text(70000)},
                                             {"src/sub/deeper/c.txt", random_text(10)},
                                             {"keep.txt", "keep"}};
  for (const auto& [key, content] : tree) put(key, content);
  select_bucket("");
  ASSERT_TRUE(pump_until([&] { return settled("") && !state->common_prefixes().empty(); }));

  // Into itself: refused before any job exists.
  state->select_keys({"src/"});
  state->open_rename_sheet();
  // src/inner lies inside src/, so the move is refused with one toast and no job.
  state->submit_text_input(ActiveSheet{ActiveSheet::RenameMove{}}, "src/inner");
  EXPECT_TRUE(state->transfer_queue.transfers.jobs().empty());
  EXPECT_EQ(toasts.size(), 1u);

  state->open_rename_sheet();
  // "moved" without a slash renames the folder as a whole to moved/.
  state->submit_text_input(ActiveSheet{ActiveSheet::RenameMove{}}, "moved");
  // The whole folder is one job.
  ASSERT_EQ(state->transfer_queue.transfers.jobs().size(), 1u);
  ASSERT_TRUE(pump_until([&] { return settled("") && (state->listing.index.has_prefix("moved/") || any_failed()); }));
  expect_all_done();

  // The move writes a marker for every level it walks, "deeper/" included.
  std::set<std::string> expected = {"keep.txt", "moved/sub/deeper/"};
  for (const auto& [key, content] : tree)
    if (key.starts_with("src/")) expected.insert("moved/" + key.substr(4));
  EXPECT_EQ(server_keys(), expected);
  for (const auto& [key, content] : tree) {
    // Markers have no content worth comparing, so only objects are fetched.
    if (key.starts_with("src/") && !key.ends_with('/')) {
      EXPECT_EQ(fetch("moved/" + key.substr(4)), content) << key;
    }
  }
  // The reloaded listing no longer shows src/.
  EXPECT_FALSE(state->listing.index.has_prefix("src/"));
}

}  // namespace
}  // namespace ostrel
