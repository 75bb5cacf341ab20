// What the sidebar lists and the brand logo's geometry and fade, as pure
// functions of the state, the width and the time.

#include <gtest/gtest.h>

#include "app/views/home_page.h"
#include "app/views/sidebar/sidebar_model.h"
#include "tests/support/app_state_fixture.h"
#include "tests/support/fake_view_services.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

using SidebarGroupsTest = AppStateTest;

// Gathers each group's header key in list order, so one comparison checks both which groups exist
// and their order.
std::vector<std::string> keys_of(const std::vector<SidebarGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.header.key);
  return out;
}

// An account with an empty bucket list still gets its own group, keyed by the profile's id rather
// than its name, with the name as the title and no rows.
TEST_F(SidebarGroupsTest, NoAccountsGiveNoGroupsAndAnAccountWithoutBucketsItsHeaderAlone) {
  EXPECT_TRUE(sidebar_groups(*state).empty());
  add_account({});
  const auto groups = sidebar_groups(*state);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].header.key, state->config.profiles[0].id.to_string());
  EXPECT_EQ(groups[0].header.title, "acct");
  EXPECT_TRUE(groups[0].items.empty());
}

TEST_F(SidebarGroupsTest, FavouritesComeFirstInTheirOrderAndGoneBucketsAreLeftOut) {
  LanguageGuard english(Language::English);
  const auto first = add_account({"a", "b"});
  const auto second = add_account({"c"});
  // The middle id belongs to no bucket. The expected favourites keep this list's order, second[0]
  // before first[1], and simply drop the unknown id.
  state->config.favorite_bucket_ids = {second[0], Uuid::random_v4(), first[1]};
  state->config.favorite_directories = {FavoriteDirectory{first[0], "a", "docs/x/"},
                                        FavoriteDirectory{Uuid::random_v4(), "gone", "p/"}};
  const auto groups = sidebar_groups(*state);
  // The expected order is bucket favourites, then favourite folders, then one group per account in
  // profile order.
  EXPECT_EQ(keys_of(groups), (std::vector<std::string>{"__fav", "__favdir", state->config.profiles[0].id.to_string(),
                                                         state->config.profiles[1].id.to_string()}));
  EXPECT_EQ(groups[0].header.title, "Favorites");
  ASSERT_EQ(groups[0].items.size(), 2u);
  EXPECT_EQ(std::get<SidebarItem::Bucket>(groups[0].items[0].value).entry.id, second[0]);
  EXPECT_EQ(std::get<SidebarItem::Bucket>(groups[0].items[1].value).entry.id, first[1]);
  EXPECT_EQ(groups[1].header.title, "Favorite Folders");
  ASSERT_EQ(groups[1].items.size(), 1u);
  const auto& folder = std::get<SidebarItem::FavoriteFolder>(groups[1].items[0].value);
  // A folder's id is the bucket id, a colon and the prefix. Its label is the bucket name and the
  // prefix's last segment: "a" with "docs/x/" gives "a / x".
  EXPECT_EQ(favorite_folder_id(folder.folder), first[0].to_string() + ":docs/x/");
  EXPECT_EQ(favorite_folder_label(folder.folder, folder.entry), "a / x");
  EXPECT_EQ(groups[2].items.size(), 2u);
  EXPECT_EQ(groups[3].items.size(), 1u);
}

// When every marked favourite points at a missing bucket, both favourite groups are left out
// instead of being shown with no rows.
TEST_F(SidebarGroupsTest, FavouriteGroupsAreMissingWhenOnlyGoneBucketsAreMarked) {
  add_account({"a"});
  state->config.favorite_bucket_ids = {Uuid::random_v4()};
  state->config.favorite_directories = {FavoriteDirectory{Uuid::random_v4(), "gone", "p/"}};
  EXPECT_EQ(keys_of(sidebar_groups(*state)), (std::vector<std::string>{state->config.profiles[0].id.to_string()}));
}

TEST(SidebarTitles, GroupTitlesUseTheFullUpperCaseMapping) {
  const std::pair<std::string, std::string> cases[] = {
      {"Favorites", "FAVORITES"}, {"ß", "SS"}, {"Straße", "STRASSE"}, {"\xEF\xAC\x81le", "FILE"},  // ﬁ ligature
      {"收藏夹", "收藏夹"},       {"čaj", "ČAJ"}, {"", ""}};
  for (const auto& [title, shown] : cases) EXPECT_EQ(group_title_upper(title), shown) << title;
}

TEST(BrandLogo, GeometryByWidth) {
  struct Case {
    float width, left, logo_width, logo_height;
  };
  // The expected values fit this pattern. The left margin is a tenth of the width but at least 20
  // and at most half the width, and the logo fills what remains. Width 100 gives left 20 and logo
  // 100 − 40 = 60. Width 400 would give a 320 logo, so it is capped at 250 and centred: (400 −
  // 250) / 2 = 75. Height is about 0.2954 of the logo width, so 240 gives 70.89.
  const Case cases[] = {
      {300, 30, 240, 70.89f}, {220, 22, 176, 51.99f}, {400, 75, 250, 73.85f},  // capped at 250
      {100, 20, 60, 17.72f},  {40, 20, 0, 0},         {0, 0, 0, 0},           {-10, -5, 0, 0},
  };
  for (const Case& c : cases) {
    const LogoGeometry g = brand_logo_geometry(c.width);
    EXPECT_NEAR(g.left, c.left, 0.01) << c.width;
    EXPECT_NEAR(g.width, c.logo_width, 0.01) << c.width;
    EXPECT_NEAR(g.height, c.logo_height, 0.01) << c.width;
  }
}

TEST(BrandLogo, OpacityFadesOverHalfASecondAndRestsWithoutAChange) {
  using namespace std::chrono_literals;
  const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
  // With no hover time recorded, the logo rests at 0.03.
  EXPECT_DOUBLE_EQ(logo_opacity(false, std::nullopt, t0), 0.03);
  struct Case {
    bool hovered;
    std::chrono::milliseconds since;
    double opacity;
  };
  // The fade is linear between 0.03 and 0.15 over 500 ms, so 250 ms is halfway at 0.09. Past 500
  // ms the value holds. A time before the change reads as the starting value.
  const Case cases[] = {{true, 0ms, 0.03},    {true, 250ms, 0.09},  {true, 500ms, 0.15}, {true, 5000ms, 0.15},
                        {false, 0ms, 0.15},   {false, 250ms, 0.09}, {false, 500ms, 0.03}, {true, -20ms, 0.03}};
  for (const Case& c : cases)
    EXPECT_NEAR(logo_opacity(c.hovered, t0, t0 + c.since), c.opacity, 1e-9) << c.hovered << " " << c.since.count();
}

// With the built-in address empty, the call reports false and the opener is never called. A given
// address is passed to the opener exactly once.
TEST(HomePage, EmptyOpensNothingAndAnAddressIsHandedOn) {
  FakeUrlOpener urls;
  EXPECT_TRUE(kHomePageUrl.empty());
  EXPECT_FALSE(open_home_page(urls));
  EXPECT_TRUE(urls.opened.empty());
  EXPECT_TRUE(open_home_page(urls, "https://example.org/"));
  EXPECT_EQ(urls.opened, (std::vector<std::string>{"https://example.org/"}));
}

}  // namespace
}  // namespace ostrel::testing
