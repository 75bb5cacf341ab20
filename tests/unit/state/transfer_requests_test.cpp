// Download, delete and rename requests on AppState: which jobs they queue,
// what the jobs carry, and what they refuse.

#include <algorithm>
#include <filesystem>
#include <mutex>

#include "app/transfer/upload_items.h"
#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::AppStateTest;

// Tests AppState's download, delete and rename requests. The fixture gives AppState one account
// with two buckets and selects the first. It puts the temp folder and a Downloads folder under the
// test directory. It also stubs out the transfer sleep. Each test stages a listing with show(),
// sets the selection, calls a request method, then checks the queued jobs and the Flash, Toast and
// ConfirmDelete events. A download waits on an asynchronous folder dialog and queues nothing until
// answer_folder replies. A delete takes two steps: request_delete_selection emits a prompt, and
// enqueue_delete queues the job that the executor later runs.
class TransferRequestsTest : public AppStateTest {
 protected:
  TransferRequestsTest() {
    buckets = add_account({"bkt", "other"});
    state->current_bucket = buckets[0];
    // The probe only sets the path; the next line creates that folder on disk, so anything written
    // there has a real place to go.
    AppStateProbe(*state).system_temp_dir() = dir.path() / "tmp";
    fs::create_directories(AppStateProbe(*state).system_temp_dir());
    // A no-op sleep means any waiting inside transfer work costs no real time in the test.
    AppStateProbe(*state).transfer_sleep() = [](std::chrono::milliseconds) {};
    fs::create_directories(downloads);
  }

  // The current prefix shows these entries (no listing request).
  void show(const std::string& at, std::vector<ObjectEntry> objects, std::vector<std::string> prefixes = {}) {
    // Setting the prefix and filling the index directly makes the entries visible, with no storage
    // call, to every request that reads objects() or common_prefixes().
    state->prefix = at;
    state->listing.index.assign(std::move(objects), std::move(prefixes));
  }
  static ObjectEntry tagged(std::string key, std::int64_t size, std::string etag) {
    ObjectEntry e = object(std::move(key), size);
    e.etag = std::move(etag);
    return e;
  }
  // This returns a reference into the live queue, so tests index it right after each request
  // rather than holding it across later changes.
  const std::vector<TransferJob>& jobs() const { return state->transfer_queue.transfers.jobs(); }
  // This keeps the Flash texts in the order they were emitted and drops every other event kind.
  std::vector<std::string> flashes() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (const auto* f = e.get_if<AppStateEvent::Flash>()) out.push_back(f->text);
    return out;
  }
  std::vector<DeleteRequest> delete_prompts() const {
    std::vector<DeleteRequest> out;
    for (const auto& e : events)
      if (const auto* d = e.get_if<AppStateEvent::ConfirmDelete>()) out.push_back(d->request);
    return out;
  }

  // The guard pins the language to English, so the exact flash and toast strings below can be
  // compared.
  testing::LanguageGuard english{Language::English};
  std::vector<Uuid> buckets;
  fs::path downloads = dir.path() / "Downloads";
};

// ---- downloads -----------------------------------------------------------

TEST_F(TransferRequestsTest, ADownloadOfTwoObjectsAndAFolderQueuesThreeJobsIntoTheChosenFolder) {
  // Only a.txt has an etag and "d/sub/" is a prefix, so the three jobs differ in etag, folder flag
  // and byte count.
  show("d/", {tagged("d/a.txt", 5, "e1"), object("d/b.txt", 7)}, {"d/sub/"});
  state->selection = {"d/a.txt", "d/b.txt", "d/sub/"};
  state->download_selection();
  ASSERT_EQ(dialogs->folders.size(), 1u);
  EXPECT_TRUE(jobs().empty()) << "nothing is queued before the folder is chosen";

  // Only the first answered folder is used. So a.txt lands at downloads / "a.txt", and every
  // subtitle is "Downloads", the chosen folder's own name.
  dialogs->answer_folder({downloads, dir.path() / "second"});
  ASSERT_EQ(jobs().size(), 3u);
  // A prefix job carries 0 total bytes and no etag. An object job carries the listed size and the
  // etag it was listed with, if any.
  struct Expected {
    std::string title, key;
    bool is_prefix;
    fs::path dest;
    std::uint64_t bytes;
    std::optional<std::string> etag;
  } expected[] = {{"a.txt", "d/a.txt", false, downloads / "a.txt", 5, "e1"},
                  {"b.txt", "d/b.txt", false, downloads / "b.txt", 7, std::nullopt},
                  {"sub", "d/sub/", true, downloads / "sub", 0, std::nullopt}};
  for (std::size_t i = 0; i < 3; ++i) {
    const TransferJob& job = jobs()[i];
    SCOPED_TRACE(expected[i].key);
    EXPECT_EQ(job.kind, TransferKind::Download);
    EXPECT_EQ(job.title, expected[i].title);
    EXPECT_EQ(job.subtitle, path_file_name(downloads));
    EXPECT_EQ(job.is_folder, expected[i].is_prefix);
    EXPECT_EQ(job.bucket_id, buckets[0]);
    EXPECT_EQ(job.progress.bytes_total, expected[i].bytes);
    EXPECT_EQ(job.etag, expected[i].etag);
    ASSERT_NE(job.download(), nullptr);
    EXPECT_EQ(*job.download(), (DownloadSpec{expected[i].is_prefix, expected[i].key, expected[i].dest}));
  }
  // A single flash reports the whole batch instead of one flash per job.
  EXPECT_EQ(flashes(), std::vector<std::string>{"Downloading 3 item(s)"});
  EXPECT_TRUE(AppStateProbe(*state).active_transfer()) << "the first job starts at once";
}

// The selection and bucket are captured when the request is made. Switching buckets and
// reselecting before the dialog is answered must not change the queued job.
TEST_F(TransferRequestsTest, TheDownloadUsesWhatWasSelectedInWhichBucketWhenAsked) {
  show("", {object("a.txt", 3)});
  state->selection = {"a.txt"};
  state->download_selection();
  state->select_bucket(buckets[1], "");
  state->selection = {"elsewhere.txt"};
  dialogs->answer_folder({downloads});
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].download()->key, "a.txt");
  EXPECT_EQ(jobs()[0].bucket_id, buckets[0]);
}

TEST_F(TransferRequestsTest, DownloadRequestsThatEndSilently) {
  show("", {object("a.txt")});
  // No selection, then no current bucket: no prompt at all.
  state->download_selection();
  state->selection = {"a.txt"};
  state->current_bucket.reset();
  state->download_selection();
  EXPECT_TRUE(dialogs->folders.empty());

  state->current_bucket = buckets[0];
  state->download_selection();
  // An empty answer counts as a dismissal and must queue nothing and emit nothing.
  dialogs->answer_folder({});  // dismissed
  state->download_selection();
  // Destroying AppState while a dialog is pending checks that the late answer does not reach the
  // destroyed state and emits no event.
  state.reset();
  dialogs->answer_folder({downloads});  // answered after AppState is gone
  EXPECT_TRUE(events.empty());
}

TEST_F(TransferRequestsTest, NamesThatAreNotSafeLocalNamesGetNoJobAndTheRestGoesOn) {
  // A name that resolves through a link leading out of the chosen folder.
  fs::create_directories(dir.path() / "outside");
  fs::create_symlink(dir.path() / "outside", downloads / "linked");
  // Six of these eight names are refused: "p/..", the \x01 name, the empty key, "p/linked" (which
  // resolves out of Downloads) and the prefixes "p/../" and "p/\x1f/". Only "p/ok.txt" and
  // "p/fine/" remain.
  show("p/",
       {object("p/.."), object("p/ok.txt"), object("p/bad\x01name"), object(""), object("p/linked")},
       {"p/../", "p/\x1f/", "p/fine/"});
  const std::vector<ObjectEntry> listed(state->objects().begin(), state->objects().end());
  state->enqueue_downloads(downloads, listed, state->common_prefixes(), buckets[0]);

  std::vector<std::string> keys;
  for (const auto& job : jobs()) keys.push_back(job.download()->key);
  EXPECT_EQ(keys, (std::vector<std::string>{"p/ok.txt", "p/fine/"}));
  for (const auto& job : jobs()) EXPECT_EQ(job.download()->dest_path.parent_path(), downloads);
  EXPECT_EQ(flashes(), std::vector<std::string>{"Downloading 2 item(s)"});
  ASSERT_EQ(toasts().size(), 1u);
  // With several refusals the toast gives the count and then the reason for the first refused name
  // in listing order, which here is "p/..".
  EXPECT_EQ(toasts()[0],
            "6 object(s) skipped, their keys are not safe local paths; first: Not a safe local name: \"p/..\" "
            "(it has a \".\" or \"..\" segment).");
  // The failure toast is the first event, so it comes before the flash for the jobs that were
  // queued.
  EXPECT_FALSE(std::get<AppStateEvent::Toast>(events[0].value).success);
}

TEST_F(TransferRequestsTest, OneRefusedNameIsNamedByItsKeyAndNothingIsFlashedWhenNothingIsQueued) {
  const struct {
    std::string key;
    std::string toast;
  } cases[] = {
      {"x/..", "Not a safe local name: \"x/..\" (it has a \".\" or \"..\" segment)."},
      {"x/tab\there", "Not a safe local name: \"x/tab\\x09here\" (it holds a control character)."},
      {"//", "Not a safe local name: \"//\" (it is an absolute path)."},
  };
  for (const auto& c : cases) {
    events.clear();
    state->enqueue_downloads(downloads, {object(c.key)}, {}, buckets[0]);
    EXPECT_EQ(toasts(), std::vector<std::string>{c.toast}) << c.key;
    EXPECT_TRUE(flashes().empty()) << c.key;
  }
  EXPECT_TRUE(jobs().empty());
  // Refused names must not leave files or folders behind in the chosen folder.
  EXPECT_TRUE(fs::is_empty(downloads));
}

// With no recorded bucket the job falls back to the bucket that is current when it is queued.
TEST_F(TransferRequestsTest, ADownloadWithoutARecordedBucketGoesToTheCurrentOne) {
  state->enqueue_downloads(downloads, {object("a.txt")}, {}, std::nullopt);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].bucket_id, buckets[0]);
}

// ---- deletes -------------------------------------------------------------

TEST_F(TransferRequestsTest, TheDeletePromptCarriesTheSelectionItsTitleAndBucket) {
  // The title comes from the selection. One key or prefix gives its last segment without the
  // trailing slash. Two or more give "Delete N items", as in the third case with 2.
  show("d/", {object("d/a.txt"), object("d/b.txt")}, {"d/sub/", "d/two/"});
  const struct {
    std::unordered_set<std::string> selected;
    std::vector<std::string> keys, prefixes;
    std::string title;
  } cases[] = {
      {{"d/a.txt"}, {"d/a.txt"}, {}, "a.txt"},
      {{"d/sub/"}, {}, {"d/sub/"}, "sub"},
      {{"d/sub/", "d/b.txt"}, {"d/b.txt"}, {"d/sub/"}, "Delete 2 items"},
      {{"d/a.txt", "d/b.txt", "d/sub/", "d/two/"}, {"d/a.txt", "d/b.txt"}, {"d/sub/", "d/two/"}, "Delete 4 items"},
  };
  for (const auto& c : cases) {
    events.clear();
    state->selection = c.selected;
    state->request_delete_selection();
    ASSERT_EQ(delete_prompts().size(), 1u) << c.title;
    EXPECT_EQ(delete_prompts()[0], (DeleteRequest{c.keys, c.prefixes, c.title, buckets[0]}));
  }
  EXPECT_TRUE(jobs().empty()) << "asking deletes nothing";
}

// A selection that matches nothing listed, an unknown bucket id and no bucket each end without an
// event.
TEST_F(TransferRequestsTest, NoDeletePromptWithoutSelectionOrBucket) {
  show("", {object("a.txt")});
  state->selection = {"not-listed"};
  state->request_delete_selection();
  state->selection = {"a.txt"};
  state->current_bucket = Uuid::random_v4();  // no such bucket
  state->request_delete_selection();
  state->current_bucket.reset();
  state->request_delete_selection();
  EXPECT_TRUE(events.empty());
}

TEST_F(TransferRequestsTest, AConfirmedDeleteQueuesOneJobAndDeletesWhatWasAskedFor) {
  show("d/", {object("d/a.txt"), object("d/b.txt")}, {"d/sub/"});
  std::vector<std::string> deleted;
  // The lock guards deleted, so handler calls that overlap cannot interleave their appends.
  std::mutex lock;
  service->delete_objects_handler = [&](const std::vector<std::string>& keys) -> StorageResult<void> {
    std::lock_guard guard(lock);
    deleted.insert(deleted.end(), keys.begin(), keys.end());
    return {};
  };
  // Any prefix lists one object, so deleting "d/sub/" expands to "d/sub/in.txt".
  service->list_recursive_handler = [](const BucketEntry&, std::string_view prefix) {
    return StorageResult<std::vector<ObjectEntry>>(std::vector<ObjectEntry>{object(std::string(prefix) + "in.txt")});
  };
  state->selection = {"d/a.txt", "d/sub/"};
  state->request_delete_selection();
  const DeleteRequest asked = delete_prompts().at(0);
  // The job must follow the request that was confirmed, not this later selection. Even so,
  // enqueuing still clears the selection.
  state->selection = {"d/b.txt"};  // changed before the user confirmed
  state->enqueue_delete(asked);
  EXPECT_TRUE(state->selection.empty());
  ASSERT_EQ(jobs().size(), 1u);
  const TransferJob& job = jobs()[0];
  EXPECT_EQ(job.kind, TransferKind::Delete);
  EXPECT_EQ(job.title, "Delete 2 items");
  EXPECT_EQ(job.subtitle, "2 items");
  // The job is a folder because the request includes a prefix, and "2 items" counts one key plus
  // one prefix.
  EXPECT_TRUE(job.is_folder);
  EXPECT_EQ(job.bucket_id, buckets[0]);
  EXPECT_EQ(*job.deletion(), (DeleteSpec{{"d/a.txt"}, {"d/sub/"}}));

  executor.run_until_idle();
  EXPECT_EQ(jobs()[0].status, TransferStatus::Done) << jobs()[0].error.value_or("");
  // Sorting makes the check independent of the order in which keys reach the handler.
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<std::string>{"d/a.txt", "d/sub/in.txt"}));
}

TEST_F(TransferRequestsTest, ADeleteConfirmedAfterABucketSwitchDeletesInTheBucketOfTheRequest) {
  DeleteRequest request{{"a.txt"}, {}, "a.txt", buckets[0]};
  state->select_bucket(buckets[1], "");
  show("", {object("mine.txt")});
  state->selection = {"mine.txt"};
  state->enqueue_delete(request);
  // The request targets a bucket other than the current one, so the current selection is left
  // untouched.
  EXPECT_EQ(state->selection, (std::unordered_set<std::string>{"mine.txt"}));
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].bucket_id, buckets[0]);
  // With no prefixes the job is not a folder, and the count is written literally as "1 items".
  EXPECT_FALSE(jobs()[0].is_folder);
  EXPECT_EQ(jobs()[0].subtitle, "1 items");
}

// ---- renames ---------------------------------------------------------------

TEST_F(TransferRequestsTest, RenameJobsTakeTheirTitleFromTheDestination) {
  // The title is the last non-empty segment of the written key, so "///" gives an empty title. A
  // destination ending in "/" for an object gets the source's file name appended, which turns
  // "e/f//" into "e/f//a.txt".
  const struct {
    std::string source, destination;
    bool folder;
    std::string title, written;
  } cases[] = {
      {"a.txt", "b.txt", false, "b.txt", "b.txt"},
      {"d/old/", "x/new/", true, "new", "x/new/"},
      {"d/old/", "x/new", true, "new", "x/new"},
      {"d/old/", "///", true, "", "///"},
      // An object moved "into" a folder keeps its name there; its own key
      // never becomes the folder's marker.
      {"d/a.txt", "e/", false, "a.txt", "e/a.txt"},
      {"a.txt", "e/f//", false, "a.txt", "e/f//a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " -> " + c.destination);
    // Folder renames pass 0 bytes and no etag, while object renames pass 42 and "tag", so both
    // paths are checked against the job's progress and etag.
    const TransferId id = state->enqueue_rename(c.source, c.destination, c.folder, c.folder ? 0 : 42,
                                                c.folder ? std::nullopt : std::optional<std::string>("tag"));
    const TransferJob* job = state->transfer_queue.transfers.get(id);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->kind, TransferKind::Rename);
    EXPECT_EQ(job->title, c.title);
    EXPECT_EQ(job->subtitle, c.written);
    EXPECT_EQ(*job->rename(), (RenameSpec{c.folder, c.source, c.written}));
    EXPECT_EQ(job->is_folder, c.folder);
    EXPECT_EQ(job->bucket_id, buckets[0]);
    EXPECT_EQ(job->progress.bytes_total, c.folder ? 0u : 42u);
    EXPECT_EQ(job->etag, c.folder ? std::nullopt : std::optional<std::string>("tag"));
  }
}

}  // namespace
}  // namespace ostrel
