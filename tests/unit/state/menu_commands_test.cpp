// The context-menu dispatcher, the connection test, favourite folders and
// the clipboard writes, on virtual time.

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::AppStateTest;

// The fixture has buckets alpha and beta in one account, with alpha current, and a listing of
// docs/a.txt, b.txt and prefix docs/ already assigned.
class MenuCommandsTest : public AppStateTest {
 protected:
  MenuCommandsTest() {
    ids = add_account({"alpha", "beta"});
    state->current_bucket = ids[0];
    state->listing.index.assign({object("docs/a.txt"), object("b.txt")}, {"docs/"});
  }
  std::string id_text(std::size_t i) const { return ids[i].to_string(); }
  std::vector<std::pair<std::string, bool>> toast_pairs() const {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& e : events)
      if (const auto* t = e.get_if<AppStateEvent::Toast>()) out.emplace_back(t->text, t->success);
    return out;
  }
  std::vector<std::string> favorite_prefixes() const {
    std::vector<std::string> out;
    for (const auto& f : state->config.favorite_directories) out.push_back(f.prefix);
    return out;
  }

  testing::LanguageGuard language{Language::English};
  std::vector<Uuid> ids;
};

TEST_F(MenuCommandsTest, UnknownCommandsChangeNothing) {
  // Command names must match exactly: other letter cases, a trailing space, the empty text and
  // names no handler knows all fall through.
  for (const char* cmd : {"Delete", "DELETE", "share_kind", "provider", "scheme_3", "", "delete "}) {
    SCOPED_TRACE(cmd);
    state->select_keys({"b.txt"});
    executor.run_until_idle();
    const auto notified = state->notify_count();
    const auto before = state->status_text;
    events.clear();
    state->handle_menu_command(cmd, "b.txt");
    executor.run_until_idle();
    // The notify count, status line, events, open sheet and clipboard together show that the
    // command had no effect.
    EXPECT_EQ(state->notify_count(), notified);
    EXPECT_EQ(state->status_text, before);
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(state->active_sheet);
    EXPECT_TRUE(clipboard->written.empty());
  }
}

TEST_F(MenuCommandsTest, CommandsReachTheirOperations) {
  state->select_keys({"b.txt"});
  // delete ignores its argument and asks, through one ConfirmDelete event, to delete the current
  // selection.
  state->handle_menu_command("delete", "");
  ASSERT_EQ(events.size(), 1u);
  const auto* confirm = events[0].get_if<AppStateEvent::ConfirmDelete>();
  ASSERT_NE(confirm, nullptr);
  EXPECT_EQ(confirm->request.keys, std::vector<std::string>{"b.txt"});

  state->handle_menu_command("new_folder", "");
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::NewFolder{}});

  state->handle_menu_command("download", "");
  EXPECT_EQ(dialogs->folders.size(), 1u);
  state->handle_menu_command("upload", "");
  EXPECT_EQ(dialogs->uploads.size(), 1u);

  state->handle_menu_command("open_prefix", "docs/");
  executor.run_until_idle();
  EXPECT_EQ(state->prefix, "docs/");
  // refresh ignores its argument and relists the current prefix, docs/.
  state->handle_menu_command("refresh", "ignored/");
  executor.run_until_idle();
  EXPECT_EQ(service->calls_of("list_objects_page").back().arg, "docs/");

  // Bucket commands take a bucket id as text and act on that bucket rather than the current one.
  state->handle_menu_command("bucket_settings", id_text(1));
  ASSERT_TRUE(state->active_sheet && state->active_sheet->is<ActiveSheet::BucketSettings>());
  EXPECT_EQ(std::get<ActiveSheet::BucketSettings>(state->active_sheet->value).bucket.id, ids[1]);

  state->handle_menu_command("bucket_favorite", id_text(1));
  EXPECT_EQ(state->config.favorite_bucket_ids, std::vector<Uuid>{ids[1]});
  // bucket_favorite toggles, so a second call with the same id removes it.
  state->handle_menu_command("bucket_favorite", id_text(1));
  EXPECT_TRUE(state->config.favorite_bucket_ids.empty());
}

TEST_F(MenuCommandsTest, BucketIdTextsMatchOnlyTheirExactForm) {
  std::string upper = id_text(0);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The uppercase, braced, shortened and empty forms all fail to match, so the settings sheet
  // stays closed for each.
  for (const std::string& text : {upper, "{" + id_text(0) + "}", id_text(0).substr(1), std::string()}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(state->find_bucket_by_id_text(text));
    state->handle_menu_command("bucket_settings", text);
    EXPECT_FALSE(state->active_sheet);
  }
  auto found = state->find_bucket_by_id_text(id_text(1));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->bucket_name, "beta");
}

TEST_F(MenuCommandsTest, CopyKeyPutsTheArgumentOnTheClipboardAndKeepsTheSelection) {
  state->select_keys({"b.txt"});
  // The argument is copied, not the selection, and the selection is left as it was.
  state->handle_menu_command("copy_key", "docs/");
  EXPECT_EQ(clipboard->written, std::vector<std::string>{"docs/"});
  EXPECT_EQ(state->status_text, "Copied");
  EXPECT_EQ(state->selection, (std::unordered_set<std::string>{"b.txt"}));
}

TEST_F(MenuCommandsTest, SelectedKeysGoOnePerLine) {
  state->copy_selected_keys({"docs/a.txt", "b.txt"});
  state->copy_selected_keys({"b.txt"});
  // Each call makes one clipboard write, with keys joined by newlines and no trailing newline.
  EXPECT_EQ(clipboard->written, (std::vector<std::string>{"docs/a.txt\nb.txt", "b.txt"}));
}

TEST_F(MenuCommandsTest, FavoriteFolderTogglesAndRemoval) {
  state->handle_menu_command("favorite_dir", "docs/");
  state->handle_menu_command("favorite_dir", "img/");
  // New favourites go to the front, so img/ precedes docs/. Each one records the current bucket's
  // name.
  EXPECT_EQ(favorite_prefixes(), (std::vector<std::string>{"img/", "docs/"}));
  EXPECT_EQ(state->config.favorite_directories[0].bucket_name, "alpha");
  state->handle_menu_command("favorite_dir", "docs/");
  EXPECT_EQ(favorite_prefixes(), std::vector<std::string>{"img/"});
  // Adding docs/ again puts it back at the front.
  state->handle_menu_command("favorite_dir", "docs/");
  EXPECT_EQ(favorite_prefixes(), (std::vector<std::string>{"docs/", "img/"}));

  // The top level is never a favourite; no bucket, no change.
  state->handle_menu_command("favorite_dir", "");
  state->current_bucket.reset();
  state->handle_menu_command("favorite_dir", "x/");
  EXPECT_EQ(favorite_prefixes(), (std::vector<std::string>{"docs/", "img/"}));

  // Duplicates: the toggle removes the first, the removal every one.
  state->current_bucket = ids[0];
  // Duplicating the first entry gives docs/, img/, docs/. The toggle removes only the first docs/,
  // leaving img/, docs/.
  state->config.favorite_directories.push_back(state->config.favorite_directories[0]);
  state->handle_menu_command("favorite_dir", "docs/");
  EXPECT_EQ(favorite_prefixes(), (std::vector<std::string>{"img/", "docs/"}));
  state->config.favorite_directories.push_back(state->config.favorite_directories[1]);
  // The argument is the bucket id text, a colon, then the prefix. Every matching entry is removed,
  // so both copies of docs/ go.
  state->handle_menu_command("unfavorite_dir", id_text(0) + ":docs/");
  EXPECT_EQ(favorite_prefixes(), std::vector<std::string>{"img/"});
  // img/ was saved under the first bucket, so the second bucket's id removes nothing.
  state->handle_menu_command("unfavorite_dir", id_text(1) + ":img/");
  EXPECT_EQ(favorite_prefixes(), std::vector<std::string>{"img/"});
}

TEST_F(MenuCommandsTest, ConnectionTestListsEveryPageAndToastsTheOutcome) {
  std::vector<std::optional<std::string>> delimiters;
  // The connection test lists every page of the named bucket from the top, with delimiter /,
  // exactly once. On success it toasts with the success flag set.
  service->list_all_pages_handler = [&](const BucketEntry& bucket, std::string_view prefix,
                                        const std::optional<std::string>& delimiter) -> StorageResult<ObjectListPage> {
    EXPECT_EQ(bucket.bucket_name, "beta");
    EXPECT_EQ(prefix, "");
    delimiters.push_back(delimiter);
    return ObjectListPage{};
  };
  state->handle_menu_command("bucket_test", id_text(1));
  EXPECT_TRUE(state->busy);
  EXPECT_EQ(state->status_text, "Loading objects...");
  executor.run_until_idle();
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(state->status_text, "Ready");
  EXPECT_EQ(delimiters, std::vector<std::optional<std::string>>{std::string("/")});
  EXPECT_EQ(toast_pairs(), (std::vector<std::pair<std::string, bool>>{{"Connection succeeded", true}}));

  events.clear();
  service->list_all_pages_handler = [](const BucketEntry&, std::string_view,
                                       const std::optional<std::string>&) -> StorageResult<ObjectListPage> {
    return fail(StorageError::request_failed(403, "denied"));
  };
  state->handle_menu_command("bucket_test", id_text(1));
  executor.run_until_idle();
  // A failure toasts the same text error_text gives for the error, marked unsuccessful.
  EXPECT_EQ(toast_pairs(),
            (std::vector<std::pair<std::string, bool>>{{error_text(StorageError::request_failed(403, "denied")), false}}));

  // No secret: a toast, nothing sent, the status line untouched.
  events.clear();
  (void)store->inner.remove("s3acct|s3.example.com|us-east-1|AKID0");
  // Both the stored secret and the state's cached copy are cleared, so no copy of the secret is
  // left for the test to use.
  AppStateProbe(*state).secret_cache().clear();
  const auto asked = service->calls_of("list_objects_all_pages").size();
  state->handle_menu_command("bucket_test", id_text(1));
  EXPECT_FALSE(state->busy);
  executor.run_until_idle();
  EXPECT_EQ(service->calls_of("list_objects_all_pages").size(), asked);
  ASSERT_EQ(toast_pairs().size(), 1u);
  EXPECT_FALSE(toast_pairs()[0].second);
  EXPECT_EQ(state->status_text, "Ready");
}

TEST_F(MenuCommandsTest, InspectorActions) {
  state->select_keys({"b.txt"});
  // Inspector actions work on the selection: rename opens the rename/move sheet, download asks for
  // a folder, and delete asks for confirmation.
  state->inspector_action("rename");
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::RenameMove{}});
  state->close_sheet();
  state->inspector_action("download");
  EXPECT_EQ(dialogs->folders.size(), 1u);
  state->inspector_action("delete");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].get_if<AppStateEvent::ConfirmDelete>(), nullptr);

  // An id no button sends does not ask to delete the selection.
  events.clear();
  // Ids must match exactly, so other names and the empty id send no event.
  for (const char* id : {"remove", "Delete", ""}) state->inspector_action(id);
  EXPECT_TRUE(events.empty());

  state->select_keys({"docs/"});
  // open on a selected prefix navigates into that prefix.
  state->inspector_action("open");
  executor.run_until_idle();
  EXPECT_EQ(state->prefix, "docs/");
}

}  // namespace
}  // namespace ostrel
