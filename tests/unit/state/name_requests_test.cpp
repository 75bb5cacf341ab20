// New folder, rename/move from the sheet, and the in-place rename of a
// browser row.

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/l10n/error_text.h"
#include "app/state/temp_folders.h"
#include "core/common/mime_type_detector.h"
#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::AppStateTest;
using testing::ScratchDir;

// Sheet values that are compared against active_sheet after a submit.
const ActiveSheet kNewFolder{ActiveSheet::NewFolder{}};
const ActiveSheet kRenameMove{ActiveSheet::RenameMove{}};
// The expected English toast for a name containing "/", or one that trims to "." or "..".
constexpr const char* kInvalidName = "Invalid name: it cannot contain \"/\", nor be \".\" or \"..\"";

// Fixture with buckets "bkt" and "other", with "bkt" current. The system temp dir lies under the
// scratch dir, and transfer sleeps do nothing, so queued renames run without pausing.
class NameRequestsTest : public AppStateTest {
 protected:
  NameRequestsTest() {
    auto ids = add_account({"bkt", "other"});
    bucket = ids[0];
    other = ids[1];
    state->current_bucket = bucket;
    // Preview cache files are created under this scratch path, where the preview test reads them
    // back.
    AppStateProbe(*state).system_temp_dir() = dir.path() / "tmp";
    fs::create_directories(AppStateProbe(*state).system_temp_dir());
    AppStateProbe(*state).transfer_sleep() = [](std::chrono::milliseconds) {};
  }

  // Sets the prefix and the listing index directly, with no listing request to the service.
  void show(const std::string& at, std::vector<ObjectEntry> objects, std::vector<std::string> prefixes = {}) {
    state->prefix = at;
    state->listing.index.assign(std::move(objects), std::move(prefixes));
  }
  void open(const ActiveSheet& sheet) { state->active_sheet = sheet; }
  // Rename specs of the queued jobs, in queue order. Jobs that are not renames are skipped.
  std::vector<RenameSpec> renames() const {
    std::vector<RenameSpec> out;
    for (const auto& job : state->transfer_queue.transfers.jobs())
      if (const auto* r = job.rename()) out.push_back(*r);
    return out;
  }
  // The argument of each create_folder call. The tests expect it to be the prefix and the name
  // joined by "|".
  std::vector<std::string> created() const {
    std::vector<std::string> out;
    for (const auto& c : service->calls_of("create_folder")) out.push_back(c.arg);
    return out;
  }

  testing::LanguageGuard english{Language::English};
  Uuid bucket;
  Uuid other;
};

// ---- new folder ------------------------------------------------------------

TEST_F(NameRequestsTest, ANewFolderIsWrittenThenSelectedAndRevealedAfterTheReload) {
  show("docs/", {object("docs/a.txt")});
  open(kNewFolder);
  // This queued reply is the reload after the folder is created. It contains docs/photos/ so the
  // new folder can be selected and revealed.
  service->queue_list_reply(page({"docs/a.txt"}, {"docs/photos/"}));
  // Leading spaces and a trailing ideographic space (U+3000) are trimmed, so the folder is named
  // "photos".
  state->submit_text_input(kNewFolder, "  photos\u3000");
  // The sheet closes, the status is set, and one operation is pending, all before the executor
  // runs.
  EXPECT_FALSE(state->active_sheet) << "the sheet closes before the folder exists";
  EXPECT_EQ(state->status_text, "Loading objects...");
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 1u);
  EXPECT_TRUE(state->busy);

  executor.run_until_idle();
  EXPECT_EQ(created(), std::vector<std::string>{"docs/|photos"});
  EXPECT_EQ(state->selection, (std::unordered_set<std::string>{"docs/photos/"}));
  EXPECT_TRUE(std::find(events.begin(), events.end(), AppStateEvent{AppStateEvent::RevealKey{"docs/photos/"}}) !=
              events.end());
  EXPECT_EQ(state->status_text, "Ready");
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
  EXPECT_FALSE(state->busy);
  EXPECT_TRUE(toasts().empty());
}

// "   " trims to empty and fails without a toast. " .. " trims to "..", which is invalid. Every
// case still closes the sheet.
TEST_F(NameRequestsTest, NewFolderNamesThatWriteNothing) {
  const struct {
    std::string text;
    std::vector<std::string> toasts;
  } cases[] = {
      {"a/b", {kInvalidName}}, {".", {kInvalidName}},  {"..", {kInvalidName}},
      {" .. ", {kInvalidName}}, {"   ", {}},           {"/", {kInvalidName}},
  };
  for (const auto& c : cases) {
    events.clear();
    open(kNewFolder);
    state->submit_text_input(kNewFolder, c.text);
    executor.run_until_idle();
    EXPECT_EQ(toasts(), c.toasts) << "[" << c.text << "]";
    EXPECT_FALSE(state->active_sheet) << "[" << c.text << "]";
  }
  EXPECT_TRUE(created().empty());
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
}

TEST_F(NameRequestsTest, ANewFolderWithoutBucketOrSecretClosesTheSheet) {
  state->current_bucket.reset();
  open(kNewFolder);
  // With no bucket the sheet closes without a toast. With a missing secret it closes and toasts.
  state->submit_text_input(kNewFolder, "x");
  EXPECT_FALSE(state->active_sheet);
  EXPECT_TRUE(toasts().empty());

  state->current_bucket = bucket;
  (void)store->inner.remove(s3_secret_account("https://s3.example.com", "us-east-1", "AKID0"));
  open(kNewFolder);
  state->submit_text_input(kNewFolder, "x");
  EXPECT_FALSE(state->active_sheet);
  EXPECT_EQ(toasts(), std::vector<std::string>{"Missing access secret."});
  executor.run_until_idle();
  EXPECT_TRUE(created().empty());
}

TEST_F(NameRequestsTest, AFailedNewFolderIsToastedAndNothingIsReloaded) {
  // A failing create shows the error_text of the error and triggers no listing request.
  service->create_folder_handler = [](std::string_view, std::string_view) -> StorageResult<void> {
    return fail(StorageError::network("down"));
  };
  state->submit_text_input(kNewFolder, "x");
  executor.run_until_idle();
  EXPECT_EQ(toasts(), std::vector<std::string>{error_text(StorageError::network("down"))});
  EXPECT_EQ(state->status_text, "Ready");
  EXPECT_FALSE(state->busy);
  EXPECT_TRUE(service->list_calls().empty());
}

// The user moves elsewhere before the folder is created. The folder is still made in "docs/", but
// it is neither reloaded nor selected where the user now is.
TEST_F(NameRequestsTest, AFolderMadeAfterTheUserMovedOnIsNotShownWhereTheUserIs) {
  const struct {
    std::string name;
    std::function<void()> move_on;
  } cases[] = {
      {"another folder", [&] { state->prefix = "else/"; }},
      {"another bucket", [&] { state->select_bucket(other, "docs/"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    state->current_bucket = bucket;
    show("docs/", {});
    state->submit_text_input(kNewFolder, "new");
    c.move_on();
    // Only listing requests made after this count are checked.
    const auto listed = service->list_calls().size();
    executor.run_until_idle();
    EXPECT_EQ(created().back(), "docs/|new");
    const auto calls = service->list_calls();
    for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(listed); call != calls.end(); ++call)
      EXPECT_NE(call->bucket.id, bucket) << "no reload of the folder the user left";
    EXPECT_FALSE(AppStateProbe(*state).reselect_key());
    EXPECT_TRUE(state->selection.empty());
    EXPECT_EQ(state->status_text, "Ready");
    EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
  }
}

// ---- rename or move from the sheet ------------------------------------------

TEST_F(NameRequestsTest, TheSheetMovesTheFirstSelectedObjectToTheTypedKey) {
  // Size 9 and the ETag are copied from the listed object into the queued job.
  auto a = object("d/a.txt", 9);
  a.etag = "etag-a";
  const struct {
    std::string text;
    std::optional<RenameSpec> queued;
  } cases[] = {
      {"elsewhere/z.txt", RenameSpec{false, "d/a.txt", "elsewhere/z.txt"}},
      {"d/a.txt", std::nullopt},                                  // its own key
      {"d/", std::nullopt},                                       // its own folder: the same key
      {"top/", RenameSpec{false, "d/a.txt", "top/a.txt"}},        // into a folder, under its name
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A predicate that keeps nothing empties the queue between cases.
    state->transfer_queue.transfers.retain([](const TransferJob&) { return false; });
    show("d/", {a, object("d/b.txt")}, {"d/sub/"});
    // The queued rename is of d/a.txt. Neither the folder d/sub/ nor d/b.txt is renamed. A typed
    // "d/" resolves to d/a.txt itself, and "top/" keeps the name a.txt.
    state->selection = {"d/sub/", "d/b.txt", "d/a.txt"};
    open(kRenameMove);
    state->submit_text_input(kRenameMove, c.text);
    EXPECT_FALSE(state->active_sheet);
    if (!c.queued) {
      EXPECT_TRUE(renames().empty());
      EXPECT_EQ(state->selection.size(), 3u) << "nothing queued: the selection stays";
      continue;
    }
    EXPECT_EQ(renames(), std::vector<RenameSpec>{*c.queued});
    const TransferJob& job = state->transfer_queue.transfers.jobs().at(0);
    EXPECT_EQ(job.etag, "etag-a");
    EXPECT_EQ(job.progress.bytes_total, 9u);
    EXPECT_TRUE(state->selection.empty());
    executor.run_until_idle();
  }
  EXPECT_TRUE(toasts().empty());
}

TEST_F(NameRequestsTest, TheSheetMovesAFolderButNeverIntoItself) {
  // Moving folder a/: "b" gets a slash appended. "ab/c/" and "abc" share only the letter a, so
  // they are allowed. "a", "a/", "a/b" and "a/b/c/" are a/ itself or lie under it, so they are
  // refused.
  const struct {
    std::string text;
    std::optional<std::string> destination;
  } cases[] = {
      {"b", "b/"},
      {"ab/c/", "ab/c/"},
      {"abc", "abc/"},
      {"a/", std::nullopt},
      {"a", std::nullopt},
      {"a/b", std::nullopt},
      {"a/b/c/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    events.clear();
    state->transfer_queue.transfers.retain([](const TransferJob&) { return false; });
    show("", {}, {"a/", "ab/"});
    state->selection = {"a/"};
    open(kRenameMove);
    state->submit_text_input(kRenameMove, c.text);
    EXPECT_FALSE(state->active_sheet);
    if (c.destination) {
      EXPECT_EQ(renames(), (std::vector<RenameSpec>{{true, "a/", *c.destination}}));
      EXPECT_TRUE(state->selection.empty());
      EXPECT_TRUE(toasts().empty());
      executor.run_until_idle();
    } else {
      EXPECT_TRUE(renames().empty());
      // The toast shows the typed destination with a trailing slash added when it lacks one.
      const std::string shown = c.text.ends_with('/') ? c.text : c.text + "/";
      EXPECT_EQ(toasts(), std::vector<std::string>{"A folder cannot be moved into itself: " + shown});
      EXPECT_EQ(state->selection.size(), 1u);
    }
  }
}

TEST_F(NameRequestsTest, TheSheetWithoutBucketOrSelectionQueuesNothingAndCloses) {
  show("", {object("a.txt")});
  open(kRenameMove);
  // Neither an empty selection nor a missing bucket queues a rename, and the sheet closes either
  // way.
  state->submit_text_input(kRenameMove, "b.txt");  // nothing selected
  EXPECT_FALSE(state->active_sheet);
  state->selection = {"a.txt"};
  state->current_bucket.reset();
  open(kRenameMove);
  state->submit_text_input(kRenameMove, "b.txt");
  EXPECT_FALSE(state->active_sheet);
  EXPECT_TRUE(renames().empty());
}

// ---- in-place rename -------------------------------------------------------

TEST_F(NameRequestsTest, AnInPlaceRenameStaysInTheRowsFolder) {
  // Trimmed names stay in the source's folder. docs/x.txt becomes docs/y.txt, docs/old/ becomes
  // docs/new/, and top.txt becomes b. An unchanged name or a blank name queues nothing silently.
  // Only invalid names toast.
  const struct {
    std::string name, source;
    std::optional<RenameSpec> queued;
    std::vector<std::string> toasts;
  } cases[] = {
      {" y.txt ", "docs/x.txt", RenameSpec{false, "docs/x.txt", "docs/y.txt"}, {}},
      {"new", "docs/old/", RenameSpec{true, "docs/old/", "docs/new/"}, {}},
      {"b", "top.txt", RenameSpec{false, "top.txt", "b"}, {}},
      {"x.txt", "docs/x.txt", std::nullopt, {}},
      {"old", "docs/old/", std::nullopt, {}},
      {"  ", "docs/x.txt", std::nullopt, {}},
      {"a/b", "docs/x.txt", std::nullopt, {kInvalidName}},
      {"..", "docs/old/", std::nullopt, {kInvalidName}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source + " as [" + c.name + "]");
    events.clear();
    state->transfer_queue.transfers.retain([](const TransferJob&) { return false; });
    show("docs/", {object("docs/x.txt", 4)}, {"docs/old/"});
    state->selection = {c.source};
    state->rename_inline(c.name, c.source, std::nullopt);
    EXPECT_EQ(toasts(), c.toasts);
    if (!c.queued) {
      EXPECT_TRUE(renames().empty());
      EXPECT_EQ(state->selection, (std::unordered_set<std::string>{c.source}));
      continue;
    }
    ASSERT_EQ(renames(), std::vector<RenameSpec>{*c.queued});
    const TransferJob& job = state->transfer_queue.transfers.jobs().at(0);
    if (c.queued->is_folder) {
      EXPECT_TRUE(state->selection.empty());
    } else {
      // The item stays selected under its pending row.
      EXPECT_EQ(state->selection, (std::unordered_set<std::string>{job.row_id()}));
    }
    executor.run_until_idle();
  }
}

TEST_F(NameRequestsTest, AnInPlaceRenameTakesTheRowsSizeOrTheListedOne) {
  show("", {object("a.txt", 11)});
  // With no size given, the listed size 11 is used. An explicit 5 takes precedence.
  state->rename_inline("b.txt", "a.txt", std::nullopt);
  state->rename_inline("c.txt", "a.txt", 5);
  ASSERT_EQ(state->transfer_queue.transfers.jobs().size(), 2u);
  EXPECT_EQ(state->transfer_queue.transfers.jobs()[0].progress.bytes_total, 11u);
  EXPECT_EQ(state->transfer_queue.transfers.jobs()[1].progress.bytes_total, 5u);
}

TEST_F(NameRequestsTest, AnInPlaceRenameCarriesTheCachedPreviewToTheNewName) {
  auto x = object("docs/x.txt", 4);
  x.etag = "abc";
  show("docs/", {x, object("docs/untagged.txt", 4)});
  auto folder = prepare_temp_bucket_dir(AppStateProbe(*state).system_temp_dir(), bucket, kPreviewFolderName);
  ASSERT_TRUE(folder.ok());
  // Cache file names are built from key, size and ETag. The copy for the new name overwrites the
  // stale file already there.
  const fs::path from = *folder / preview_cache_file_name("docs/x.txt", 4, std::nullopt, "abc");
  const fs::path to = *folder / preview_cache_file_name("docs/y.txt", 4, std::nullopt, "abc");
  { std::ofstream(from) << "body"; }
  { std::ofstream(to) << "stale"; }

  state->selection = {"docs/x.txt"};
  state->rename_inline("y.txt", "docs/x.txt", std::nullopt);
  // The copy happens inside rename_inline, before the executor runs.
  EXPECT_EQ(ScratchDir::read_file(to), "body");
  EXPECT_EQ(ScratchDir::read_file(from), "body") << "the source's copy stays";
  executor.run_until_idle();

  // Without a known ETag there is no copy to trust.
  show("docs/", {object("docs/untagged.txt", 4)});
  const fs::path untagged = *folder / preview_cache_file_name("docs/untagged.txt", 4, std::nullopt, std::nullopt);
  { std::ofstream(untagged) << "body"; }
  state->rename_inline("z.txt", "docs/untagged.txt", std::nullopt);
  // With no ETag known, no cache file is made for the new name.
  EXPECT_FALSE(fs::exists(*folder / preview_cache_file_name("docs/z.txt", 4, std::nullopt, std::nullopt)));
}

}  // namespace
}  // namespace ostrel
