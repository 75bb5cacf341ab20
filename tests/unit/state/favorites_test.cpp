// Favourite buckets and folders, the recent list, and the sidebar's clicks.

#include "core/config/config_file.h"
#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::AppStateTest;

// Adds saved(), which reads back the file at the configuration path, and listed_prefixes(), the
// prefixes asked of the fake service in call order.
class FavoritesTest : public AppStateTest {
  // The texts asserted here are the English ones.
  testing::LanguageGuard english_{Language::English};

 protected:
  AppConfigRaw saved() const {
    auto loaded = load_config_file(AppStateProbe(*state).config_path());
    EXPECT_TRUE(loaded.ok());
    // A failed load has already failed the test; the defaults only let the comparison go on.
    return loaded.ok() ? std::get<AppConfigRaw>(loaded->value) : AppConfigRaw::defaults();
  }
  std::vector<std::string> listed_prefixes() const {
    std::vector<std::string> out;
    for (const auto& c : service->list_calls()) out.push_back(c.prefix);
    return out;
  }
};

// Each toggle of an absent id puts it at the front, so three toggles leave the ids reversed.
// Toggling a present id removes just that one.
TEST_F(FavoritesTest, ToggleAddsInFrontAndRemovesKeepingTheOthersInOrder) {
  auto ids = add_account({"a", "b", "c"});
  state->toggle_favorite_bucket(ids[0]);
  state->toggle_favorite_bucket(ids[1]);
  state->toggle_favorite_bucket(ids[2]);
  EXPECT_EQ(state->config.favorite_bucket_ids, (std::vector<Uuid>{ids[2], ids[1], ids[0]}));
  state->toggle_favorite_bucket(ids[1]);
  EXPECT_EQ(state->config.favorite_bucket_ids, (std::vector<Uuid>{ids[2], ids[0]}));
  EXPECT_EQ(saved().favorite_bucket_ids, state->config.favorite_bucket_ids);

  // A failed save says so and keeps the change.
  AppStateProbe(*state).config_path() = dir.write_file("blocker", "") / "config.json";
  state->toggle_favorite_bucket(ids[1]);
  // The id is back at the front even though its save failed.
  EXPECT_EQ(state->config.favorite_bucket_ids.front(), ids[1]);
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_TRUE(toasts()[0].starts_with("Config I/O error: ")) << toasts()[0];
}

// favorite_directory_entries pairs each favourite, in stored order, with the listed bucket of the
// same id, and skips ids that have no bucket entry.
TEST_F(FavoritesTest, FavouriteFoldersArePairedWithBucketsStillListed) {
  auto ids = add_account({"a", "b"});
  state->config.favorite_directories = {
      {ids[1], "b", "photos/"}, {Uuid::random_v4(), "gone", "x/"}, {ids[0], "a", "docs/2024/"}};
  auto entries = state->favorite_directory_entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first.prefix, "photos/");
  EXPECT_EQ(entries[0].second.bucket_name, "b");
  EXPECT_EQ(entries[1].first.prefix, "docs/2024/");
  EXPECT_EQ(entries[1].second.id, ids[0]);
  EXPECT_EQ(state->config.favorite_directories.size(), 3u) << "the unmatched favourite stays";

  state->open_favorite_directory(entries[1]);
  EXPECT_EQ(state->current_bucket, ids[0]);
  EXPECT_EQ(state->prefix, "docs/2024/");
  state->navigation.back_stack = {"x/"};
  // Reopening a favourite in the current bucket clears the back stack and lists again, so the same
  // prefix is listed twice.
  state->open_favorite_directory(entries[1]);  // the current bucket: listed again from there
  EXPECT_TRUE(state->navigation.back_stack.empty());
  executor.run_until_idle();
  EXPECT_EQ(listed_prefixes(), (std::vector<std::string>{"docs/2024/", "docs/2024/"}));
}

// open_bucket_root resets the prefix and both stacks on every call; it closes the open sheet only
// when switching to another bucket.
TEST_F(FavoritesTest, ReopeningTheCurrentBucketKeepsItsSheetsAnotherClosesThem) {
  auto ids = add_account({"a", "b"});
  state->open_bucket_root(ids[0]);
  state->prefix = "deep/";
  state->navigation.back_stack = {"", "x/"};
  state->navigation.forward_stack = {"y/"};
  state->active_sheet = ActiveSheet{ActiveSheet::Share{}};

  state->open_bucket_root(ids[0]);
  EXPECT_EQ(state->prefix, "");
  EXPECT_TRUE(state->navigation.back_stack.empty());
  EXPECT_TRUE(state->navigation.forward_stack.empty());
  EXPECT_EQ(state->active_sheet, (ActiveSheet{ActiveSheet::Share{}}));

  state->open_bucket_root(ids[1]);
  EXPECT_EQ(state->current_bucket, ids[1]);
  EXPECT_EQ(state->active_sheet, std::nullopt);
}

TEST_F(FavoritesTest, RecentBucketsKeepTheEightNewestWithoutDuplicates) {
  std::vector<std::string> names;
  for (int i = 0; i < 9; ++i) names.push_back("b" + std::to_string(i));
  auto ids = add_account(names);
  for (const auto& id : ids) state->open_bucket_root(id);
  // Nine buckets opened in turn keep the last eight, newest first: ids[8] leads and ids[0] drops
  // out.
  std::vector<Uuid> expected(ids.rbegin(), ids.rbegin() + 8);
  EXPECT_EQ(state->config.recent_bucket_ids, expected);

  // ids[6] moves from position 2 to the front instead of appearing twice, so the list stays at
  // eight.
  state->open_bucket_root(ids[6]);  // the third most recent
  expected.erase(expected.begin() + 2);
  expected.insert(expected.begin(), ids[6]);
  EXPECT_EQ(state->config.recent_bucket_ids, expected);
  EXPECT_EQ(saved().recent_bucket_ids, expected);
}

}  // namespace
}  // namespace ostrel
