// The sidebar in the main window: presses against a storage service that
// counts listing requests, the star, gear and menus, collapsing, updates in
// place, the focused look, the logo and the footer.

#include <QMenu>
#include <QPointer>

#include "app/views/view_helpers.h"
#include "tests/gui/sidebar/sidebar_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

using namespace std::chrono_literals;

// One account with buckets alpha and beta. Alpha's root is opened before the window exists, so the
// sidebar starts with ids[0] selected.
class SidebarPressTest : public SidebarTest {
 protected:
  void SetUp() override {
    ids = add_account({"alpha", "beta"});
    state->open_bucket_root(ids[0]);
    settle();
    open();
  }
  std::vector<Uuid> ids;
};

// A press on the bucket already shown must not re-list or reset the "docs/" prefix; it only moves
// the focus to the pane. A press on the other bucket lists exactly once and starts at its root.
TEST_F(SidebarPressTest, APressOnAnotherBucketOpensItsRootAndOnTheCurrentOneOnlyTakesTheFocus) {
  state->navigate_to("docs/");
  settle();
  window->browser()->setFocus();
  // listings() counts listing requests on the fake storage service, so comparing it before and
  // after a press shows whether the press re-listed.
  const std::size_t before = listings();

  press(bucket_row(account_key(0), ids[0]));
  settle();
  EXPECT_EQ(listings(), before);
  EXPECT_EQ(state->prefix, "docs/");
  EXPECT_TRUE(sidebar()->pane_focused());

  press(bucket_row(account_key(0), ids[1]));
  settle();
  EXPECT_EQ(listings(), before + 1);
  EXPECT_EQ(state->current_bucket, ids[1]);
  EXPECT_EQ(state->prefix, "");
}

TEST_F(SidebarPressTest, StarAndGearNeitherOpenTheBucketNorMoveTheFocus) {
  window->browser()->setFocus();
  const std::size_t before = listings();
  BucketRow* row = bucket_row(account_key(0), ids[1]);
  ASSERT_NE(row, nullptr);

  // The star marks ids[1] as the only favourite. The current bucket stays ids[0], and the browser
  // keeps the focus.
  press(row->star());
  settle();
  EXPECT_EQ(state->config.favorite_bucket_ids, std::vector<Uuid>{ids[1]});
  EXPECT_EQ(state->current_bucket, ids[0]);
  EXPECT_EQ(QApplication::focusWidget(), window->browser());
  EXPECT_TRUE(row->look().favorite);
  // The favourite's second row, in the favourites group, acts the same.
  BucketRow* favorite = bucket_row("__fav", ids[1]);
  ASSERT_NE(favorite, nullptr);
  // The favourite is shown by a separate row widget in "__fav", while the account's own row
  // remains.
  EXPECT_NE(favorite, row);

  // The gear opens the bucket's settings sheet with no listing and no change of bucket.
  press(favorite->gear());
  settle();
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::BucketSettings{*state->find_bucket(ids[1])}});
  EXPECT_EQ(listings(), before);
  EXPECT_EQ(state->current_bucket, ids[0]);
  state->close_sheet();
  settle();

  // Unstarring from the favourite row empties the favourites and removes the whole "__fav" group.
  // It also clears the favourite look on the account's row.
  press(favorite->star());
  settle();
  EXPECT_TRUE(state->config.favorite_bucket_ids.empty());
  EXPECT_EQ(sidebar()->group("__fav"), nullptr);
  EXPECT_FALSE(row->look().favorite);
}

TEST_F(SidebarPressTest, ButtonsHeadersLogoStripAndFooterLeaveTheFocusWhereItIs) {
  const std::vector<std::string> targets = {"sb-add",         "sb-settings",    "brand-logo",
                                            "sidebar-titlebar", "sidebar-footer", "sb-g-" + account_key(0)};
  for (const std::string& id : targets) {
    window->browser()->setFocus();
    QWidget* target = find(QString::fromStdString(id));
    ASSERT_NE(target, nullptr) << id;
    // Checked at the press: the sheets the footer opens take the focus later.
    QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), window->browser()) << id;
    QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, target->rect().center());
    settle();
    // "sb-add" and "sb-settings" open sheets, so each pass closes any sheet to start the next one
    // from a plain window.
    state->close_sheet();
    settle();
  }
}

// The menu's action texts in display order, for comparing whole menus at once.
std::vector<std::string> labels_of(QMenu* menu) {
  std::vector<std::string> out;
  for (QAction* action : menu->actions()) out.push_back(action->text().toStdString());
  return out;
}

// A right press focuses the pane but neither selects the bucket nor lists it. The sidebar keeps
// the menu it opened, available through open_menu().
TEST_F(SidebarPressTest, TheBucketMenuSendsItsCommandsWithTheBucketIdText) {
  LanguageGuard english(Language::English);
  window->browser()->setFocus();
  const std::size_t before = listings();
  press(bucket_row(account_key(0), ids[1]), Qt::RightButton);
  settle();
  EXPECT_TRUE(sidebar()->pane_focused());
  EXPECT_EQ(state->current_bucket, ids[0]);
  EXPECT_EQ(listings(), before);
  // A QPointer turns null when the menu is deleted, which is how the test sees that closing
  // destroys the menu.
  QPointer<QMenu> menu = sidebar()->open_menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(labels_of(menu), (std::vector<std::string>{"Settings", "Favorite", "Test Connection"}));

  // Action 1 is "Favorite". Triggering it stars ids[1] exactly as the star button does.
  menu->actions()[1]->trigger();
  settle();
  EXPECT_EQ(state->config.favorite_bucket_ids, std::vector<Uuid>{ids[1]});
  menu->close();
  settle();
  EXPECT_TRUE(menu.isNull());

  // The labels stay the same for a favourite; "Settings" opens its sheet.
  press(bucket_row("__fav", ids[1]), Qt::RightButton);
  ASSERT_NE(sidebar()->open_menu(), nullptr);
  EXPECT_EQ(labels_of(sidebar()->open_menu()), (std::vector<std::string>{"Settings", "Favorite", "Test Connection"}));
  sidebar()->open_menu()->actions()[0]->trigger();
  settle();
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::BucketSettings{*state->find_bucket(ids[1])}});
}

TEST_F(SidebarPressTest, AFavouriteFolderAlwaysOpensAndItsMenuUnfavoritesIt) {
  LanguageGuard english(Language::English);
  state->config.favorite_directories = {FavoriteDirectory{ids[1], "beta", "photos/2024/"}};
  // The config is edited directly, so notify() is needed for the views to pick up the new folder.
  state->notify();
  settle();
  const std::string folder_id = ids[1].to_string() + ":photos/2024/";
  FavoriteFolderRow* row = folder_row(folder_id);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->label()->text().toStdString(), "beta / 2024");

  window->browser()->setFocus();
  std::size_t before = listings();
  press(row);
  settle();
  EXPECT_EQ(state->current_bucket, ids[1]);
  EXPECT_EQ(state->prefix, "photos/2024/");
  EXPECT_EQ(listings(), before + 1);
  EXPECT_TRUE(sidebar()->pane_focused());
  // Already there: it opens again all the same.
  before = listings();
  press(row);
  settle();
  EXPECT_EQ(listings(), before + 1);

  press(row, Qt::RightButton);
  ASSERT_NE(sidebar()->open_menu(), nullptr);
  EXPECT_EQ(labels_of(sidebar()->open_menu()), (std::vector<std::string>{"Unfavorite Folder"}));
  // The only action, "Unfavorite Folder", removes the folder. Its group, now empty, disappears as
  // well.
  sidebar()->open_menu()->actions()[0]->trigger();
  settle();
  EXPECT_TRUE(state->config.favorite_directories.empty());
  EXPECT_EQ(sidebar()->group("__favdir"), nullptr);
}

TEST_F(SidebarPressTest, HeadersCollapseTheirGroupAndTheKeyOutlivesARename) {
  GroupView* group = sidebar()->group(account_key(0));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->row_count(), 2);
  press(group->header());
  settle();
  EXPECT_TRUE(group->header()->collapsed());
  EXPECT_EQ(group->row_count(), 0);
  // Collapsing destroys the group's row widgets rather than hiding them.
  EXPECT_EQ(group->findChildren<BucketRow*>().size(), 0);

  state->config.profiles[0].name = "renamed";
  state->config.profiles[0].bucket_names.push_back("gamma");
  state->notify();
  settle();
  // Groups are keyed by profile id, so after a rename the same GroupView stays collapsed and shows
  // the new name in upper case. The bucket added meanwhile stays hidden until the group is
  // expanded.
  EXPECT_EQ(sidebar()->group(account_key(0)), group);
  EXPECT_EQ(group->row_count(), 0);
  EXPECT_EQ(group->header()->title_label()->text(), "RENAMED");

  press(group->header());
  settle();
  EXPECT_FALSE(group->header()->collapsed());
  // Expanding builds rows for all three buckets, including "gamma", added while the group was
  // collapsed.
  EXPECT_EQ(group->row_count(), 3);
}

TEST_F(SidebarPressTest, ANotifyUpdatesRowsInPlace) {
  QPointer<BucketRow> alpha = bucket_row(account_key(0), ids[0]);
  QPointer<BucketRow> beta = bucket_row(account_key(0), ids[1]);
  ASSERT_TRUE(alpha && beta);
  // An unchanged notify must rebuild nothing: the widget count and the row objects stay the same.
  const auto widgets = sidebar()->findChildren<QWidget*>().size();
  state->notify();
  settle();
  EXPECT_EQ(sidebar()->findChildren<QWidget*>().size(), widgets);
  EXPECT_EQ(bucket_row(account_key(0), ids[0]), alpha.data());

  // A new display name and a selection change reach the same rows.
  state->config.bucket_settings[ids[1].to_string()].display_name = "Beta Prime";
  // No separate notify follows the display-name edit, yet the existing beta row shows it after
  // this call, along with the new selection.
  state->open_bucket_root(ids[1]);
  settle();
  ASSERT_TRUE(alpha && beta);
  EXPECT_EQ(bucket_row(account_key(0), ids[1]), beta.data());
  EXPECT_EQ(beta->name_label()->text(), "Beta Prime");
  EXPECT_TRUE(beta->look().selected);
  EXPECT_FALSE(alpha->look().selected);

  // A bucket no longer listed goes; its neighbour stays.
  state->config.profiles[0].bucket_names = {"beta"};
  state->notify();
  settle();
  // The QPointer going null shows the removed bucket's row was deleted, while beta's widget
  // survives.
  EXPECT_TRUE(alpha.isNull());
  EXPECT_EQ(bucket_row(account_key(0), ids[1]), beta.data());
}

TEST_F(SidebarPressTest, ABucketNameListedTwiceKeepsBothRows) {
  // Listing the same name twice still yields two rows, both in the row count and as widgets.
  state->config.profiles[0].bucket_names = {"alpha", "alpha"};
  state->notify();
  settle();
  EXPECT_EQ(sidebar()->group(account_key(0))->row_count(), 2);
  EXPECT_EQ(sidebar()->group(account_key(0))->findChildren<BucketRow*>().size(), 2);
}

TEST_F(SidebarPressTest, TheSelectedRowsShowTheFocusedLookOnlyWhileThePaneHasTheFocusInAnActiveWindow) {
  state->config.favorite_bucket_ids = {ids[0]};
  state->notify();
  settle();
  BucketRow* listed = bucket_row(account_key(0), ids[0]);
  BucketRow* favorite = bucket_row("__fav", ids[0]);
  ASSERT_TRUE(listed && favorite);
  const QColor focused = sidebar_colors::focused_selection();
  const QColor unfocused = sidebar_colors::unfocused_selection();
  ASSERT_TRUE(sidebar()->pane_focused());
  EXPECT_EQ(listed->background(), focused);
  EXPECT_EQ(favorite->background(), focused);
  // Both rows of one bucket use the same child names, so the rows are told apart by the group they
  // are looked up in.
  EXPECT_EQ(favorite->star()->objectName(), listed->star()->objectName());
  // An unselected row has no background at all, not a third colour.
  EXPECT_EQ(bucket_row(account_key(0), ids[1])->background(), std::nullopt);

  window->browser()->setFocus();
  EXPECT_EQ(listed->background(), unfocused);
  EXPECT_EQ(favorite->background(), unfocused);

  sidebar()->setFocus();
  EXPECT_EQ(listed->background(), focused);
  // Deactivating the window alone turns pane_focused() false and gives the unfocused colour.
  // Reactivating restores the focused colour without setting the focus again.
  QApplication::setActiveWindow(nullptr);
  EXPECT_FALSE(sidebar()->pane_focused());
  EXPECT_EQ(listed->background(), unfocused);
  QApplication::setActiveWindow(window.get());
  EXPECT_EQ(listed->background(), focused);
}

TEST_F(SidebarPressTest, ALongNameIsCutAtTheEndAndTheButtonsStayInTheRow) {
  state->config.profiles[0].bucket_names.push_back(std::string(200, 'n'));
  state->notify();
  settle();
  // The 200-character name is the profile's third bucket, index 2, so its id comes from the
  // entries built from the profile.
  const Uuid long_id = bucket_entries_from_profile(state->config.profiles[0], state->config).at(2).id;
  BucketRow* row = bucket_row(account_key(0), long_id);
  ASSERT_NE(row, nullptr);
  // The name is cut with a trailing ellipsis and ends before the star. The star sits before the
  // gear, and the gear keeps at least 20 px clear of the row's right edge.
  EXPECT_TRUE(row->name_label()->shown_text().endsWith(QStringLiteral("\u2026")));
  EXPECT_LE(row->name_label()->geometry().right(), row->star()->geometry().left());
  EXPECT_LT(row->star()->geometry().right(), row->gear()->geometry().left());
  EXPECT_LE(row->gear()->geometry().right(), row->width() - 20);
  EXPECT_TRUE(row->star()->isVisible());
  EXPECT_TRUE(row->gear()->isVisible());
}

// With no accounts no GroupView is built, yet the strip, the scroll list, the logo and both footer
// buttons show. The pane takes the focus on opening.
TEST_F(SidebarTest, WithNoAccountsThePaneHasItsStripListLogoAndFooterOnly) {
  open();
  EXPECT_TRUE(sidebar()->findChildren<GroupView*>().isEmpty());
  for (const char* id : {"sidebar-titlebar", "sidebar-scroll", "brand-logo", "sb-add", "sb-settings"})
    EXPECT_TRUE(find(id) && find(id)->isVisible()) << id;
  EXPECT_EQ(find("sidebar-titlebar")->height(), 52);
  EXPECT_TRUE(sidebar()->hasFocus());
}

TEST_F(SidebarTest, GroupTitlesAreUpperCased) {
  LanguageGuard english(Language::English);
  auto ids = add_account({"a"});
  state->config.profiles[0].name = "Straße";
  state->config.favorite_bucket_ids = {ids[0]};
  open();
  // The live header uses the same full mapping, so "Straße" becomes "STRASSE".
  EXPECT_EQ(sidebar()->group(account_key(0))->header()->title_label()->text(), "STRASSE");
  EXPECT_EQ(sidebar()->group("__fav")->header()->title_label()->text(), "FAVORITES");
}

TEST_F(SidebarTest, TheFooterOpensTheAccountAndSettingsSheets) {
  open();
  press(find("sb-add"));
  settle();
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::AddAccount{}});
  state->close_sheet();
  settle();
  press(find("sb-settings"));
  settle();
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::Settings{}});
}

TEST_F(SidebarTest, TheAddButtonShowsItsWholeTextInEitherLanguage) {
  for (Language language : {Language::English, Language::Chinese}) {
    LanguageGuard guard(language);
    open();
    auto* add = qobject_cast<SidebarButton*>(find("sb-add"));
    ASSERT_NE(add, nullptr);
    // The shown text must equal the whole translation, so the button is wide enough for either
    // language.
    EXPECT_EQ(add->shown_text(), QString::fromStdString(t("add_bucket")));
  }
}

// A press alone requests no move. A 10 px drag with its release leads to exactly one, and a
// double-click toggles maximising once.
TEST_F(SidebarTest, TheStripMovesAndMaximisesTheWindow) {
  open();
  QWidget* strip = find("sidebar-titlebar");
  const QPoint at = strip->rect().center();
  QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(window_control.moves, 0);
  QTest::mouseMove(strip, at + QPoint(10, 0));
  QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, at + QPoint(10, 0));
  EXPECT_EQ(window_control.moves, 1);
  QTest::mouseDClick(strip, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(window_control.maximize_toggles, 1);
}

struct LogoCase {
  float width;
  QRect geometry;  // in a pane 800 px high
};

class SidebarLogoTest : public SidebarTest, public ::testing::WithParamInterface<LogoCase> {};

TEST_P(SidebarLogoTest, TheLogoFollowsTheWidthTheWindowSets) {
  open();
  // The width is set through the view factory, the same route the window takes.
  views.set_sidebar_width(sidebar(), GetParam().width);
  EXPECT_EQ(find("brand-logo")->geometry(), GetParam().geometry);
  // It never covers the footer.
  EXPECT_LE(find("brand-logo")->geometry().bottom(), find("sidebar-footer")->geometry().top());
}

INSTANTIATE_TEST_SUITE_P(Widths, SidebarLogoTest,
                         ::testing::Values(LogoCase{300, QRect(30, 657, 240, 71)},   // 800 − 72 − 70.89
                                           LogoCase{220, QRect(22, 676, 176, 52)},   // 800 − 72 − 51.99
                                           LogoCase{260, QRect(26, 667, 208, 61)}),
                         [](const ::testing::TestParamInfo<LogoCase>& info) {
                           // Names each instance after its whole-pixel width, as in "width_300".
                           return "width_" + std::to_string(static_cast<int>(info.param.width));
                         });

TEST_F(SidebarTest, TheLogoFadesOnHoverOnVirtualTimeAndItsClickOpensNoSite) {
  open();
  SidebarView* view = sidebar();
  QWidget* logo = find("brand-logo");
  EXPECT_DOUBLE_EQ(view->logo_opacity_now(), 0.03);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(logo, &enter);
  EXPECT_TRUE(view->logo_hovered());
  EXPECT_NEAR(view->logo_opacity_now(), 0.03, 1e-9);
  // advance() moves the virtual clock. Halfway through the fade the value is checked only to 0.01,
  // since it depends on the last frame drawn.
  advance(250ms);
  EXPECT_NEAR(view->logo_opacity_now(), 0.09, 0.01);
  advance(300ms);
  EXPECT_NEAR(view->logo_opacity_now(), 0.15, 1e-9);
  // The frames stop once the fade is over.
  const auto timers = executor.pending_timers();
  advance(100ms);
  EXPECT_LE(executor.pending_timers(), timers);

  QEnterEvent again(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(logo, &again);
  advance(200ms);
  // Leaving before the fade-in ends starts the fade-out from 0.15.
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(logo, &leave);
  EXPECT_NEAR(view->logo_opacity_now(), 0.15, 1e-9);
  // A full 500 ms of fade-out brings the logo back to its resting 0.03.
  advance(500ms);
  EXPECT_NEAR(view->logo_opacity_now(), 0.03, 1e-9);

  press(logo);
  settle();
  // With the home page address empty, a press on the logo opens nothing.
  EXPECT_TRUE(urls.opened.empty());
  // Without a page to open it promises none: no pointing hand.
  EXPECT_NE(logo->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(SidebarTest, ALanguageChangeBuildsAnExpandedSidebar) {
  add_account({"a"});
  open();
  press(sidebar()->group(account_key(0))->header());
  ASSERT_FALSE(sidebar()->collapsed_groups().empty());
  {
    LanguageGuard english(Language::English);
    // The guard restores the global language when the block ends. Collapsed groups do not survive
    // the rebuild, so the one account row shows again.
    state->set_language("en");
    settle();
    EXPECT_TRUE(sidebar()->collapsed_groups().empty());
    EXPECT_FALSE(sidebar()->group(account_key(0))->header()->collapsed());
    EXPECT_EQ(sidebar()->group(account_key(0))->row_count(), 1);
  }
}

}  // namespace
}  // namespace ostrel::testing
