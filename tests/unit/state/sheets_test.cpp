// Opening and closing sheets.

#include "tests/support/app_state_fixture.h"

namespace ostrel {
namespace {

using testing::AppStateTest;
using namespace std::chrono_literals;

// One account with the single bucket "bkt" is added and selected, then the root listing is loaded.
// It holds two files and the folder "f/", which is the listing order the cases below rely on.
class SheetsTest : public AppStateTest {
 protected:
  SheetsTest() {
    auto ids = add_account({"bkt"});
    state->current_bucket = ids[0];
    service->queue_list_reply(page({"a.txt", "b.txt"}, {"f/"}));
    state->load_prefix("");
    // Draining the executor lets the queued reply reach load_prefix, so the listing is in place
    // before any test body runs.
    executor.run_until_idle();
  }
};

// The same selection is tried against both sheets. Share opens only when at least one file is
// selected, and "f/" alone does not open it. Rename opens for the first selected entry in listing
// order, folders included, so {"b.txt","a.txt","f/"} gives "a.txt". An empty selection opens
// neither sheet.
TEST_F(SheetsTest, ShareAndRenameFollowTheSelection) {
  struct Case {
    std::unordered_set<std::string> selected;
    bool share_opens;
    std::optional<std::string> rename_source;
  } cases[] = {
      {{"f/"}, false, "f/"},
      {{"f/", "b.txt"}, true, "b.txt"},
      {{"b.txt", "a.txt", "f/"}, true, "a.txt"},  // listing order decides
      {{}, false, std::nullopt},
  };
  for (const auto& c : cases) {
    state->active_sheet.reset();
    // Clearing rename_source first means the value checked below is the one open_rename_sheet set
    // for this case, not one left over from the case before.
    state->rename_source = "";
    state->select_keys(c.selected);
    state->open_share_sheet();
    EXPECT_EQ(state->active_sheet.has_value(), c.share_opens);
    state->active_sheet.reset();
    state->open_rename_sheet();
    if (c.rename_source) {
      EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::RenameMove{}});
      EXPECT_EQ(state->rename_source, *c.rename_source);
    } else {
      EXPECT_FALSE(state->active_sheet);
    }
  }
}

// Replacing the conflict sheet with settings keeps the held upload; only close_sheet drops it,
// clearing both its paths and its bucket.
TEST_F(SheetsTest, OnlyClosingTheConflictSheetDiscardsTheHeldUpload) {
  auto hold = [&] {
    state->pending_upload.paths = {"/tmp/x"};
    state->pending_upload.dest_prefix = "d/";
    state->pending_upload.bucket = state->current_bucket;
    state->set_sheet(ActiveSheet{ActiveSheet::UploadConflict{}});
  };
  hold();
  state->open_settings();
  EXPECT_EQ(state->pending_upload.paths.size(), 1u);
  hold();
  state->close_sheet();
  EXPECT_TRUE(state->pending_upload.paths.empty());
  EXPECT_EQ(state->pending_upload.bucket, std::nullopt);
  EXPECT_FALSE(state->active_sheet);
}

// Each deferred open fires 250 ms after its own call. AddAccount is due at 250 ms and History at
// 100+250 = 350 ms. The checks at 249 and 250 ms bracket the first delay, and the last advance
// reaches 350 ms.
TEST_F(SheetsTest, DeferredSheetsOpen250msLaterInTimerOrder) {
  state->open_settings();
  const Uuid account = state->config.profiles[0].id;
  state->open_sheet_deferred(ActiveSheet{ActiveSheet::AddAccount{account}});
  EXPECT_FALSE(state->active_sheet);
  executor.advance(100ms);
  state->open_sheet_deferred(ActiveSheet{ActiveSheet::History{}});
  executor.advance(149ms);
  EXPECT_FALSE(state->active_sheet);
  executor.advance(1ms);
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::AddAccount{account}});
  executor.advance(100ms);
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::History{}});

  // When the state is gone within the 250 ms, nothing opens.
  state->open_sheet_deferred(ActiveSheet{ActiveSheet::Settings{}});
  // The state is destroyed while the Settings timer is still pending, so when that timer fires 250
  // ms later it must find the state gone and open nothing.
  state.reset();
  executor.advance(250ms);
}

// Equality looks at the payload as well as the sheet kind. Two AddAccount sheets with different
// ids differ, and two BucketSettings sheets whose entries differ only in display_name also differ.
TEST(ActiveSheetEquality, ComparesPayloads) {
  BucketEntry a;
  a.bucket_name = "a";
  BucketEntry b = a;
  b.display_name = "other";
  const Uuid id = Uuid::random_v4();
  EXPECT_EQ(ActiveSheet{ActiveSheet::AddAccount{id}}, ActiveSheet{ActiveSheet::AddAccount{id}});
  EXPECT_NE(ActiveSheet{ActiveSheet::AddAccount{id}}, ActiveSheet{ActiveSheet::AddAccount{}});
  EXPECT_EQ(ActiveSheet{ActiveSheet::BucketSettings{a}}, ActiveSheet{ActiveSheet::BucketSettings{a}});
  EXPECT_NE(ActiveSheet{ActiveSheet::BucketSettings{a}}, ActiveSheet{ActiveSheet::BucketSettings{b}});
  EXPECT_NE(ActiveSheet{ActiveSheet::Settings{}}, ActiveSheet{ActiveSheet::History{}});
}

}  // namespace
}  // namespace ostrel
