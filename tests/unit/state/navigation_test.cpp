// Back, forward and up; the selection and its queries.

#include "tests/support/app_state_fixture.h"

namespace ostrel {
namespace {

using testing::AppStateTest;

// Fixture for the navigation and selection tests. The go helper waits for the listing to arrive,
// and requested reports which prefixes were listed.
class NavigationTest : public AppStateTest {
 protected:
  // Takes the single bucket of a new "bkt" account and makes it current, so every navigation has a
  // bucket to list.
  NavigationTest() {
    bucket = add_account({"bkt"})[0];
    state->current_bucket = bucket;
  }
  // Goes to a prefix and lets its listing arrive.
  void go(const std::string& to) {
    state->navigate_to(to);
    executor.run_until_idle();
  }
  // Collects the prefix of every list call the fake service received, in the order they were made.
  // Tests compare slices of it to see which listings a step asked for.
  std::vector<std::string> requested() const {
    std::vector<std::string> out;
    for (const auto& c : service->list_calls()) out.push_back(c.prefix);
    return out;
  }
  Uuid bucket;
};

// Trace of the stacks. After a/ and then a/b/, the back stack is ["", "a/"]. Back moves a/b/ onto
// the forward stack, forward moves it off again, and back moves it on once more. Going to c/ then
// pushes a/ and empties the forward stack.
TEST_F(NavigationTest, BackForwardAndUpMoveBetweenPrefixes) {
  go("a/");
  go("a/b/");
  state->go_back();
  executor.run_until_idle();
  EXPECT_EQ(state->prefix, "a/");
  state->go_forward();
  executor.run_until_idle();
  EXPECT_EQ(state->prefix, "a/b/");
  state->go_back();
  executor.run_until_idle();
  go("c/");
  EXPECT_TRUE(state->navigation.forward_stack.empty()) << "a new navigation after going back drops the forward stack";
  // The back stack here is the root, pushed when leaving it, followed by a/, pushed when leaving
  // it for c/.
  EXPECT_EQ(state->navigation.back_stack, (std::vector<std::string>{"", "a/"}));

  // Each case gives a parent for go_up. Doubled slashes count as part of the name, so "a//b//"
  // goes up to "a//" rather than "a/".
  struct Case {
    std::string from, parent;
  } ups[] = {{"photos/2024/", "photos/"}, {"a/", ""}, {"a//b//", "a//"}};
  for (const auto& c : ups) {
    // The prefix is assigned directly, skipping navigation, so each case starts exactly at its own
    // prefix.
    state->prefix = c.from;
    state->go_up();
    executor.run_until_idle();
    EXPECT_EQ(state->prefix, c.parent) << c.from;
  }
  // At the root with an empty forward stack, neither go_up nor go_forward may request a listing.
  // The count of list calls taken before is compared with the count after.
  state->prefix = "";
  state->navigation.forward_stack.clear();
  const auto calls = service->list_calls().size();
  state->go_up();  // at the root
  state->go_forward();  // nothing to go forward to
  executor.run_until_idle();
  EXPECT_EQ(service->list_calls().size(), calls);
}

// Navigating to the prefix already shown is a no-op. The filter, the selection, the back stack and
// the notify count all keep their values.
TEST_F(NavigationTest, NavigatingToTheCurrentPrefixChangesNothing) {
  go("a/");
  state->listing.filter_text = "x";
  state->selection = {"a/k"};
  const auto notified = state->notify_count();
  state->navigate_to("a/");
  EXPECT_EQ(state->listing.filter_text, "x");
  EXPECT_EQ(state->selection.size(), 1u);
  // The single back entry is the root, pushed by go("a/").
  EXPECT_EQ(state->navigation.back_stack.size(), 1u);
  EXPECT_EQ(state->notify_count(), notified);
}

// navigate_to clears the selection and the filter at once. The prefix and the listed keys stay as
// they were until run_until_idle lets the new listing arrive.
TEST_F(NavigationTest, NavigationClearsTheSelectionAndFilterAndKeepsTheOldListingUntilTheNewOneArrives) {
  service->queue_list_reply(page({"k1"}));
  state->load_prefix("");
  executor.run_until_idle();
  state->selection = {"k1"};
  state->listing.filter_text = "k";
  state->navigate_to("a/");
  EXPECT_TRUE(state->selection.empty());
  EXPECT_EQ(state->listing.filter_text, "");
  EXPECT_EQ(state->prefix, "");
  EXPECT_EQ(listed_keys(), std::vector<std::string>{"k1"});
  executor.run_until_idle();
  EXPECT_EQ(requested().back(), "a/") << "the cleared filter is not part of the request";
}

// A named navigation applied to a state. It receives the second bucket for actions that switch
// buckets, and lands_at is the prefix it should end on when started from start_at_a.
struct NavigationCase {
  std::string name;
  std::function<void(AppState&, const Uuid& other_bucket)> go;
  std::string lands_at;
};

// Starting at a/, with "" behind and a/b/ ahead: back and up both land at the root, and forward
// lands at a/b/.
const NavigationCase kNavigations[] = {
    {"open a folder or click a crumb", [](AppState& s, const Uuid&) { s.navigate_to("a/c/"); }, "a/c/"},
    {"back", [](AppState& s, const Uuid&) { s.go_back(); }, ""},
    {"forward", [](AppState& s, const Uuid&) { s.go_forward(); }, "a/b/"},
    {"up", [](AppState& s, const Uuid&) { s.go_up(); }, ""},
};

class NavigationRaceTest : public NavigationTest {
 protected:
  // Tests that loop over cases call start_at_a again, so each case gets its own fresh state.
  NavigationRaceTest() { start_at_a(); }
  // A fresh state at a/, with "" behind it and a/b/ ahead of it.
  void start_at_a() {
    // After make_state, both accounts are added and bucket is made current before navigating. The
    // other bucket is the target of the "another bucket" case.
    make_state();
    bucket = add_account({"bkt"})[0];
    other = add_account({"other"})[0];
    state->current_bucket = bucket;
    go("a/");
    go("a/b/");
    state->go_back();
    executor.run_until_idle();
  }
  Uuid other;
};

// A filter reload is scheduled, and 100 ms later a navigation runs. The following 1000 ms would
// let the reload fire if it were still pending. Seeing only the navigation's prefix in the new
// requests shows the reload was dropped.
TEST_F(NavigationRaceTest, ANavigationDropsTheFilterReloadStillWaiting) {
  std::vector<NavigationCase> cases(std::begin(kNavigations), std::end(kNavigations));
  // This case is added only here. It switches to the other bucket at its root.
  cases.push_back({"another bucket", [](AppState& s, const Uuid& b) { s.select_bucket(b, ""); }, ""});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_at_a();
    const auto before = requested().size();

    state->filter_changed("x");
    executor.advance(std::chrono::milliseconds(100));
    c.go(*state, other);
    executor.advance(std::chrono::milliseconds(1000));
    const auto after = requested();
    // Compares only the list calls made after this case began.
    EXPECT_EQ(std::vector<std::string>(after.begin() + static_cast<std::ptrdiff_t>(before), after.end()),
              std::vector<std::string>{c.lands_at})
        << "only the navigation's listing is asked for";
    EXPECT_EQ(state->prefix, c.lands_at);
    EXPECT_EQ(state->listing.filter_text, "");
  }
}

// Every listing fails with a 403, so no navigation may move the prefix away from a/ or touch
// either stack.
TEST_F(NavigationRaceTest, AFolderThatFailsToOpenLeavesBothStacksAsTheyWere) {
  for (const auto& c : kNavigations) {
    SCOPED_TRACE(c.name);
    const auto back = state->navigation.back_stack;
    const auto forward = state->navigation.forward_stack;
    // This handler answers every following list call, so each case in the loop fails.
    service->on_list([](const testing::FakeStorageService::ListCall&) -> StorageResult<ObjectListPage> {
      return fail(StorageError::request_failed(403, "AccessDenied"));
    });
    c.go(*state, other);
    executor.run_until_idle();
    EXPECT_EQ(state->prefix, "a/");
    EXPECT_EQ(state->navigation.back_stack, back);
    EXPECT_EQ(state->navigation.forward_stack, forward);
  }
  // Each of the four failed navigations shows exactly one toast.
  EXPECT_EQ(toasts().size(), std::size(kNavigations));

  // Back still leads to the folder shown before a/.
  service->on_list([](const testing::FakeStorageService::ListCall&) { return StorageResult<ObjectListPage>(page({})); });
  // Back from a/ empties the back stack. a/ is appended to the forward stack after a/b/, so the
  // newest entry sits at the end of the vector.
  state->go_back();
  executor.run_until_idle();
  EXPECT_EQ(state->prefix, "");
  EXPECT_TRUE(state->navigation.back_stack.empty());
  EXPECT_EQ(state->navigation.forward_stack, (std::vector<std::string>{"a/b/", "a/"}));
}

// x/ is left before its listing arrives, so it is never pushed. The back stack gains only a/, the
// prefix actually shown. The new navigation also drops a/b/ from the forward stack.
TEST_F(NavigationRaceTest, AFolderLeftBeforeItsListingArrivedIsNotRecorded) {
  state->navigate_to("x/");
  state->navigate_to("y/");
  executor.run_until_idle();
  EXPECT_EQ(state->prefix, "y/");
  EXPECT_EQ(state->navigation.back_stack, (std::vector<std::string>{"", "a/"}));
  EXPECT_TRUE(state->navigation.forward_stack.empty());
}

// select_keys compares the selections as sets, so the same keys in another order do not notify. A
// different set notifies exactly once.
TEST_F(NavigationTest, ReplacingTheSelectionByAnEqualSetDoesNotNotify) {
  state->select_keys({"a", "b"});
  const auto notified = state->notify_count();
  state->select_keys({"b", "a"});
  EXPECT_EQ(state->notify_count(), notified);
  state->select_keys({"a"});
  EXPECT_EQ(state->notify_count(), notified + 1);
}

// The d/ listing holds two objects and d/sub/. Transfer rows add a finished upload, a failed
// rename and a finished folder rename. The parent row, the failed rename and a key no longer
// listed count toward nothing.
TEST_F(NavigationTest, SelectionQueriesCountListedEntriesAndPendingRows) {
  service->queue_list_reply(page({"d/a.txt", "d/b.txt"}, {"d/sub/"}));
  go("d/");
  // The upload's final_key differs from the name it was started with. The row answers as an object
  // under final_key, with bytes_total (7) as its size.
  auto upload = TransferJob::make(TransferKind::Upload, "up.txt", "", false,
                                  UploadSpec{UploadConflictPolicy::Ask, "/tmp/up.txt", "d/"}, DateTime{});
  upload.bucket_id = bucket;
  upload.status = TransferStatus::Done;
  upload.final_key = "d/up 2.txt";
  upload.progress.bytes_total = 7;
  auto failed_rename = TransferJob::make(TransferKind::Rename, "r", "", false, RenameSpec{false, "d/x", "d/y"},
                                         DateTime{});
  failed_rename.bucket_id = bucket;
  failed_rename.status = TransferStatus::Failed;
  // The finished folder rename's row answers as a single prefix. Its destination "d/g" gains a
  // trailing slash in the query result.
  auto folder_rename = TransferJob::make(TransferKind::Rename, "r", "", true, RenameSpec{true, "d/f", "d/g"},
                                         DateTime{});
  folder_rename.bucket_id = bucket;
  folder_rename.status = TransferStatus::Done;
  state->transfer_queue.transfers.append(upload);
  state->transfer_queue.transfers.append(failed_rename);
  state->transfer_queue.transfers.append(folder_rename);

  struct Case {
    std::string name;
    std::unordered_set<std::string> ids;
    std::size_t count;
    std::optional<std::string> single_object, single_prefix;
  } cases[] = {
      {"parent row only", {".."}, 0, std::nullopt, std::nullopt},
      {"one object and one folder", {"d/a.txt", "d/sub/"}, 2, std::nullopt, std::nullopt},
      {"a finished upload's row", {upload.row_id()}, 1, "d/up 2.txt", std::nullopt},
      {"a failed rename's row", {failed_rename.row_id()}, 0, std::nullopt, std::nullopt},
      {"a renamed folder's row", {folder_rename.row_id()}, 1, std::nullopt, "d/g/"},
      {"one folder", {"d/sub/"}, 1, std::nullopt, "d/sub/"},
      {"a key no longer listed", {"d/gone.txt"}, 0, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    state->select_keys(c.ids);
    EXPECT_EQ(state->selection_count(), c.count) << c.name;
    EXPECT_EQ(state->has_selection(), c.count > 0) << c.name;
    // has_selected_object must agree with whether selected_objects is empty, in every case.
    EXPECT_EQ(state->has_selected_object(), !state->selected_objects().empty()) << c.name;
    auto object = state->single_selected_object();
    EXPECT_EQ(object ? std::optional<std::string>(object->key) : std::nullopt, c.single_object) << c.name;
    EXPECT_EQ(state->single_selected_prefix(), c.single_prefix) << c.name;
  }
  // known_size takes the finished upload's bytes_total (7) for its final key and the listed size
  // for listed objects. It returns 0 for a key it does not know.
  state->select_keys({upload.row_id()});
  EXPECT_EQ(state->single_selected_object()->size, 7);
  EXPECT_EQ(state->known_size("d/up 2.txt"), 7u);
  EXPECT_EQ(state->known_size("d/a.txt"), 1u);
  EXPECT_EQ(state->known_size("nowhere"), 0u);
}

// known_etag takes the inspected head's etag, with its quotes kept, when the head is for the same
// key. When that etag is cleared it falls back to the listed one. An unknown key gives nullopt.
TEST_F(NavigationTest, KnownEtagPrefersTheInspectedHead) {
  auto listed = page({"k"});
  listed.objects[0].etag = "listed";
  service->queue_list_reply(listed);
  state->load_prefix("");
  executor.run_until_idle();
  EXPECT_EQ(state->known_etag("k"), "listed");
  ObjectHead head;
  head.entry.key = "k";
  head.etag = "\"head\"";
  state->inspector.inspected_head = head;
  EXPECT_EQ(state->known_etag("k"), "\"head\"");
  state->inspector.inspected_head->etag.reset();
  EXPECT_EQ(state->known_etag("k"), "listed");
  EXPECT_EQ(state->known_etag("other"), std::nullopt);
}

// ensure_trailing_slash appends a slash only when one is missing, so the empty string becomes "/".
TEST(KeyFunctions, RelativeKeysAndTrailingSlashes) {
  EXPECT_EQ(ensure_trailing_slash("a"), "a/");
  EXPECT_EQ(ensure_trailing_slash("a/"), "a/");
  EXPECT_EQ(ensure_trailing_slash(""), "/");
}

// relative_key strips the current prefix only from keys that start with it. The prefix itself
// becomes "", and an empty prefix leaves keys unchanged.
TEST_F(NavigationTest, RelativeKeysDropTheCurrentPrefix) {
  state->prefix = "docs/";
  EXPECT_EQ(state->relative_key("docs/a.txt"), "a.txt");
  EXPECT_EQ(state->relative_key("other/a.txt"), "other/a.txt");
  EXPECT_EQ(state->relative_key("docs/"), "");
  state->prefix = "";
  EXPECT_EQ(state->relative_key("docs/a.txt"), "docs/a.txt");
}

}  // namespace
}  // namespace ostrel
