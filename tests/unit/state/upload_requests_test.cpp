// Upload requests on virtual time: the existence check and what it lists,
// the conflict policies at enqueue time, the held-back upload of the
// conflict sheet, a failed check or a missing secret, and the open dialog.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/l10n/l10n.h"
#include "app/state/upload_requests.h"
#include "tests/support/app_state_fixture.h"
#include "tests/support/fake_s3_server.h"
#include "tests/unit/state/queued_jobs.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::AppStateTest;

using Keys = std::vector<std::string>;

// Fixture for the upload tests. It sets up one account with buckets "bkt" and "other", and the
// first one is current at "photos/", so every expected key starts with "photos/". Uploads end in
// the fake service's put handler, which records the key instead of sending anything, and queued
// jobs are read through the watcher.
class UploadRequestTest : public AppStateTest {
 protected:
  UploadRequestTest() {
    buckets = add_account({"bkt", "other"});
    state->current_bucket = buckets[0];
    state->prefix = "photos/";
    // Waits that the transfer code asks for return at once, so no test spends real time on them.
    AppStateProbe(*state).transfer_sleep() = [](std::chrono::milliseconds) {};
    // The watcher is registered here so that jobs queued synchronously inside upload_paths, as
    // Replace does, are already recorded.
    queued.watch(*state);
    // Uploads succeed and are remembered under the key they were sent to.
    service->put_object_file_handler = [this](const fs::path&, const std::optional<std::string>& key,
                                              const ProgressCallback&,
                                              const std::atomic<bool>*) -> StorageResult<std::string> {
      // The handler runs on transfer threads while the test reads put_keys through sent_keys(),
      // hence the lock.
      std::lock_guard guard(put_lock);
      put_keys.push_back(*key);
      // The key is dereferenced and handed back as the result, so a successful upload reports the
      // key it was written to.
      return *key;
    };
  }

  // Transfer threads still running write to this fixture's members: they
  // finish before those go.
  ~UploadRequestTest() override { executor.run_until_idle(); }

  // A file below the local scratch folder, with its parents.
  fs::path file(const std::string& relative, const std::string& content = "12345") {
    // Every local file lives below dir/local. The default content is five bytes, which is where
    // the expected byte totals come from: a.txt holding "12345" gives bytes_total 5.
    const fs::path path = dir.path() / "local" / relative;
    fs::create_directories(path.parent_path());
    // std::ofstream truncates, so writing the same path again replaces its content instead of
    // appending to it.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  fs::path folder(const std::string& relative) {
    // Creates the directory with its parents and no files, so on its own it is an empty folder
    // with nothing to upload.
    const fs::path path = dir.path() / "local" / relative;
    fs::create_directories(path);
    return path;
  }

  // What the server holds, for both kinds of listing of the check.
  void server_holds(Keys keys) {
    // Stands in for the one-level listing: only keys with no further "/" after the prefix are
    // returned. With prefix "photos/", "photos/other.txt" is listed and
    // "photos/Trip/elsewhere.jpg" is not. The keys are captured by value so the handler outlives
    // this call.
    service->list_all_pages_handler = [keys](const BucketEntry&, std::string_view prefix,
                                             const std::optional<std::string>&) {
      ObjectListPage page;
      for (const auto& k : keys)
        if (k.starts_with(prefix) && k.find('/', prefix.size()) == std::string::npos) page.objects.push_back(object(k));
      return StorageResult<ObjectListPage>(page);
    };
    // Stands in for the recursive listing, which returns every key that starts with the prefix at
    // any depth. For example, prefix "photos/Trip/" returns "photos/Trip/elsewhere.jpg".
    service->list_recursive_handler = [keys](const BucketEntry&, std::string_view prefix) {
      std::vector<ObjectEntry> found;
      for (const auto& k : keys)
        if (k.starts_with(prefix)) found.push_back(object(k));
      return StorageResult<std::vector<ObjectEntry>>(found);
    };
  }

  // As queued (finished uploads leave the list with the next reload).
  const std::vector<TransferJob>& jobs() const { return queued.jobs(); }
  // Copies under the lock and sorts, because transfers on different threads finish in no fixed
  // order. Expected key lists are therefore written in sorted order.
  Keys sent_keys() {
    std::lock_guard guard(put_lock);
    Keys keys = put_keys;
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  // Counts both kinds of listing the existence check can make; zero means no check reached the
  // service.
  std::size_t listing_calls() const {
    return service->calls_of("list_objects_all_pages").size() + service->calls_of("list_objects_recursive").size();
  }
  // True only while the active sheet is the upload-conflict one; no sheet, or any other sheet,
  // gives false.
  bool conflict_sheet_open() const {
    return state->active_sheet && state->active_sheet->is<ActiveSheet::UploadConflict>();
  }

  // Pins English so that "Root" and the toast texts compared below match exactly.
  testing::LanguageGuard english{Language::English};
  testing::QueuedJobs queued;
  std::vector<Uuid> buckets;
  // Guards put_keys against the transfer threads that append to it.
  std::mutex put_lock;
  Keys put_keys;
};

// Each case lacks something the upload needs: the paths, a current bucket, or a bucket that
// belongs to an account (a fresh random id belongs to none). Under both Ask and Replace, nothing
// may be scheduled, queued, called, reported or redrawn.
TEST_F(UploadRequestTest, NothingHappensWithoutPathsOrABucket) {
  const fs::path a = file("a.txt");
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    std::optional<Uuid> bucket;
  } cases[] = {
      {"no paths", {}, buckets[0]},
      {"no current bucket", {a}, std::nullopt},
      {"a bucket no account has", {a}, Uuid::random_v4()},
  };
  for (const auto& c : cases) {
    for (auto policy : {UploadConflictPolicy::Ask, UploadConflictPolicy::Replace}) {
      state->current_bucket = c.bucket;
      const auto notified = state->notify_count();
      state->upload_paths(c.paths, policy);
      // This is checked before run_until_idle: the request must not schedule background work at
      // all, not merely have that work come to nothing.
      EXPECT_EQ(executor.pending_background(), 0u) << c.name;
      executor.run_until_idle();
      EXPECT_TRUE(jobs().empty()) << c.name;
      EXPECT_TRUE(service->calls().empty()) << c.name;
      EXPECT_TRUE(events.empty()) << c.name;
      // An unchanged notify count means the state did not even ask for a redraw.
      EXPECT_EQ(state->notify_count(), notified) << c.name;
    }
  }
}

// Replace needs no existence check, so both jobs are queued inside the upload_paths call itself.
// The folder job totals Trip's two files: x.jpg with 3 bytes plus notes.txt with 7 gives
// files_total 2 and bytes_total 10.
TEST_F(UploadRequestTest, ReplaceQueuesAtOnceWithoutAnyListing) {
  const fs::path a = file("a.txt", "12345");
  const fs::path trip = folder("Trip");
  file("Trip/day1/x.jpg", "123");
  file("Trip/notes.txt", "1234567");
  state->upload_paths({a, trip}, UploadConflictPolicy::Replace);

  // Queued before anything ran: no background check stands in between.
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_EQ(executor.pending_background(), 0u);
  const TransferJob& file_job = jobs()[0];
  EXPECT_EQ(file_job.kind, TransferKind::Upload);
  EXPECT_EQ(file_job.title, "a.txt");
  EXPECT_EQ(file_job.subtitle, "photos/");
  EXPECT_FALSE(file_job.is_folder);
  // The spec carries the policy, the local path and the destination prefix captured when the
  // request was made.
  EXPECT_EQ(*file_job.upload(), (UploadSpec{UploadConflictPolicy::Replace, a, "photos/"}));
  EXPECT_EQ(file_job.progress.files_total, 1u);
  EXPECT_EQ(file_job.progress.bytes_total, 5u);
  EXPECT_EQ(file_job.bucket_id, buckets[0]);
  // No check ran, so the job knows no existing keys.
  EXPECT_TRUE(file_job.existing_keys.empty());
  const TransferJob& folder_job = jobs()[1];
  EXPECT_EQ(folder_job.title, "Trip");
  EXPECT_TRUE(folder_job.is_folder);
  EXPECT_EQ(folder_job.progress.files_total, 2u);
  EXPECT_EQ(folder_job.progress.bytes_total, 10u);
  EXPECT_EQ(file_job.status, TransferStatus::Running) << "the queue starts at once";

  executor.run_until_idle();
  EXPECT_EQ(listing_calls(), 0u);
  // A folder keeps its own name under the prefix, and nested folders carry through:
  // Trip/day1/x.jpg becomes "photos/Trip/day1/x.jpg".
  EXPECT_EQ(sent_keys(), (Keys{"photos/Trip/day1/x.jpg", "photos/Trip/notes.txt", "photos/a.txt"}));
  EXPECT_TRUE(events.empty());
}

// The subtitle shows the prefix, and at the empty prefix it reads "Root". The spec still keeps the
// empty string as the actual destination.
TEST_F(UploadRequestTest, AJobAtTheRootIsSubtitledRoot) {
  state->prefix = "";
  state->upload_paths({file("a.txt")}, UploadConflictPolicy::Replace);
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].subtitle, "Root");
  EXPECT_EQ(jobs()[0].upload()->dest_prefix, "");
}

// Uses Ask with a server that holds nothing, so only the choice of listings is compared and each
// case's paths decide it. The delimiter of every one-level listing is kept for the check at the
// end.
TEST_F(UploadRequestTest, TheCheckListsOnlyWhatThePathsCanCollideWith) {
  std::vector<std::optional<std::string>> delimiters;
  std::mutex lock;
  // Captures by reference and locks, since the listing runs as background work while the vectors
  // live on the test's stack.
  service->list_all_pages_handler = [&](const BucketEntry&, std::string_view, const std::optional<std::string>& d) {
    std::lock_guard guard(lock);
    delimiters.push_back(d);
    return StorageResult<ObjectListPage>(ObjectListPage{});
  };
  const fs::path trip = folder("Trip");
  const fs::path raw = folder("Raw");
  file("Trip/a.jpg");
  file("Raw/b.cr2");
  // Two folders need one recursive listing each, at the prefix plus the folder name plus "/". A
  // file needs the one-level listing of the prefix itself, made before the folder's listing. A
  // path that does not exist is checked like a file, at the prefix.
  struct Case {
    const char* name;
    std::vector<fs::path> paths;
    std::vector<testing::FakeStorageService::Call> calls;
  } cases[] = {
      {"folders only: each folder's key, recursively",
       {trip, raw},
       {{"list_objects_recursive", "photos/Trip/"}, {"list_objects_recursive", "photos/Raw/"}}},
      {"a file: the prefix itself, then the folder",
       {trip, file("c.txt")},
       {{"list_objects_all_pages", "photos/"}, {"list_objects_recursive", "photos/Trip/"}}},
      {"a path that cannot be read: the prefix itself",
       {dir.path() / "local" / "gone.txt"},
       {{"list_objects_all_pages", "photos/"}}},
  };
  // seen counts the calls that earlier cases made, so each case compares only the listings it
  // caused.
  std::size_t seen = 0;
  for (const auto& c : cases) {
    state->upload_paths(c.paths, UploadConflictPolicy::Ask);
    executor.run_until_idle();
    auto calls = service->calls();
    std::vector<testing::FakeStorageService::Call> listings;
    for (std::size_t i = seen; i < calls.size(); ++i)
      if (calls[i].op == "list_objects_all_pages" || calls[i].op == "list_objects_recursive")
        listings.push_back(calls[i]);
    seen = calls.size();
    EXPECT_EQ(listings, c.calls) << c.name;
  }
  // The second and third cases made one one-level listing each, and both passed "/" so that only
  // the prefix's own level is read.
  EXPECT_EQ(delimiters, (std::vector<std::optional<std::string>>{"/", "/"})) << "one level, not the whole bucket";
  // Every listing answered empty, so no case can collide and none opens the sheet.
  EXPECT_FALSE(conflict_sheet_open());
}

// The server holds keys at both levels, but neither equals an uploaded key (photos/a.txt,
// photos/Trip/x.jpg). The check therefore finds no collision and queues the upload as requested.
TEST_F(UploadRequestTest, AskWithoutAnExistingKeyQueuesOnceTheCheckIsBack) {
  server_holds({"photos/other.txt", "photos/Trip/elsewhere.jpg"});
  const std::string status = state->status_text;
  // The parent of Trip/x.jpg is the Trip folder, so this request is one file and one folder.
  state->upload_paths({file("a.txt"), file("Trip/x.jpg").parent_path()}, UploadConflictPolicy::Ask);
  EXPECT_TRUE(jobs().empty()) << "the check runs first";
  EXPECT_EQ(state->status_text, status) << "the check is not a counted operation";
  EXPECT_FALSE(state->busy);
  executor.run_until_idle();
  ASSERT_EQ(jobs().size(), 2u);
  EXPECT_FALSE(conflict_sheet_open());
  // The job's existing keys are the union of both listings: "photos/other.txt" from the prefix
  // level and "photos/Trip/elsewhere.jpg" from the recursive listing of Trip.
  EXPECT_EQ(jobs()[0].existing_keys, (std::set<std::string>{"photos/other.txt", "photos/Trip/elsewhere.jpg"}));
  // The job keeps the Ask policy it was requested with.
  EXPECT_EQ(jobs()[0].upload()->conflict_policy, UploadConflictPolicy::Ask);
  EXPECT_EQ(sent_keys(), (Keys{"photos/Trip/x.jpg", "photos/a.txt"}));
}

TEST_F(UploadRequestTest, KeysCollideOnlyWhenTheyAreEqualToTheLetter) {
  server_holds({"photos/Report.PDF"});
  state->upload_paths({file("report.pdf")}, UploadConflictPolicy::Ask);
  executor.run_until_idle();
  EXPECT_FALSE(conflict_sheet_open());
  EXPECT_EQ(sent_keys(), Keys{"photos/report.pdf"});
}

// ---- the conflict sheet ---------------------------------------------------

class UploadConflictTest : public UploadRequestTest {
 protected:
  // One existing key among three files: the sheet holds the upload back.
  void request_with_one_collision() {
    // Of the two server keys, only "photos/Trip/b.txt" equals a key of the upload.
    // "photos/unrelated.txt" collides with nothing but is still listed at the prefix level.
    server_holds({"photos/Trip/b.txt", "photos/unrelated.txt"});
    // Contents of 1, 2 and 3 bytes let the folder totals tell the policies apart. All of Trip is 2
    // files and 5 bytes; Trip without b.txt is 1 file and 3 bytes.
    a = file("a.txt", "1");
    trip = folder("Trip");
    file("Trip/b.txt", "22");
    file("Trip/c.txt", "333");
    state->upload_paths({a, trip}, UploadConflictPolicy::Ask);
    executor.run_until_idle();
  }
  // Set by request_with_one_collision and read by the tests to compare the held paths.
  fs::path a, trip;
};

// A single collision holds back every path, a.txt included, though a.txt itself collides with
// nothing. Nothing is queued or sent until the user chooses.
TEST_F(UploadConflictTest, OneExistingKeyHoldsTheWholeUploadBack) {
  request_with_one_collision();
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(put_keys.empty());
  ASSERT_TRUE(conflict_sheet_open());
  // pending_upload keeps the request's paths, prefix and bucket, plus the whole set of existing
  // keys from the check, so a later choice can queue without listing again.
  EXPECT_EQ(state->pending_upload.paths, (std::vector<fs::path>{a, trip}));
  EXPECT_EQ(state->pending_upload.dest_prefix, "photos/");
  EXPECT_EQ(state->pending_upload.existing_keys, (std::set<std::string>{"photos/Trip/b.txt", "photos/unrelated.txt"}));
  EXPECT_EQ(state->pending_upload.bucket, buckets[0]);
  // The held-back upload is shown by the sheet alone, with no toast.
  EXPECT_TRUE(toasts().empty());
}

// One row per choice on the conflict sheet: the policy, what the Trip folder job must total under
// it, and the sorted keys finally sent.
struct Choice {
  const char* name;
  UploadConflictPolicy policy;
  std::uint64_t folder_files;
  std::uint64_t folder_bytes;
  Keys sent;
};

// Runs the test below once for each Choice value in the instantiation.
class UploadConflictChoiceTest : public UploadConflictTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(UploadConflictChoiceTest, TheChoiceQueuesTheHeldUploadWithThatPolicy) {
  const Choice& c = GetParam();
  request_with_one_collision();
  const auto notified = state->notify_count();
  // Resolving closes the sheet, asks for a redraw, empties pending_upload and queues the held
  // paths with the chosen policy, without a second check.
  state->resolve_upload_conflict(c.policy);
  EXPECT_FALSE(state->active_sheet);
  EXPECT_GT(state->notify_count(), notified);
  EXPECT_TRUE(state->pending_upload.paths.empty());
  EXPECT_TRUE(state->pending_upload.existing_keys.empty());
  EXPECT_FALSE(state->pending_upload.bucket);
  ASSERT_EQ(jobs().size(), 2u);
  for (const auto& job : jobs()) {
    EXPECT_EQ(job.upload()->conflict_policy, c.policy);
    EXPECT_EQ(job.existing_keys, (std::set<std::string>{"photos/Trip/b.txt", "photos/unrelated.txt"}))
        << "the set of the first check";
  }
  // jobs()[1] is the Trip job, since the paths were requested as a, then trip.
  EXPECT_EQ(jobs()[1].progress.files_total, c.folder_files);
  EXPECT_EQ(jobs()[1].progress.bytes_total, c.folder_bytes);
  executor.run_until_idle();
  EXPECT_EQ(sent_keys(), c.sent);
  EXPECT_TRUE(toasts().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Choices, UploadConflictChoiceTest,
    ::testing::Values(
        Choice{"Skip", UploadConflictPolicy::Skip, 1, 3, {"photos/Trip/c.txt", "photos/a.txt"}},
        Choice{"Replace", UploadConflictPolicy::Replace, 2, 5,
               {"photos/Trip/b.txt", "photos/Trip/c.txt", "photos/a.txt"}},
        Choice{"AutoRename", UploadConflictPolicy::AutoRename, 2, 5,
               {"photos/Trip/b 2.txt", "photos/Trip/c.txt", "photos/a.txt"}}),
    [](const ::testing::TestParamInfo<Choice>& info) { return std::string(info.param.name); });

// close_sheet empties the held upload, so a resolve that arrives afterwards finds no paths and
// queues nothing.
TEST_F(UploadConflictTest, ClosingTheSheetDropsTheHeldUpload) {
  request_with_one_collision();
  state->close_sheet();
  EXPECT_TRUE(state->pending_upload.paths.empty());
  EXPECT_EQ(state->pending_upload.dest_prefix, "");
  EXPECT_FALSE(state->pending_upload.bucket);
  state->resolve_upload_conflict(UploadConflictPolicy::Replace);
  executor.run_until_idle();
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(put_keys.empty());
}

// A second colliding request replaces the held one instead of joining it, so only the docs/
// request remains. AutoRename sends "docs/b 2.txt" because "docs/b.txt" exists, and the first
// request's files are never sent.
TEST_F(UploadConflictTest, ANewerCollisionReplacesTheHeldOne) {
  request_with_one_collision();
  // server_holds replaces both handlers, so from here on the server knows only "docs/b.txt".
  server_holds({"docs/b.txt"});
  state->prefix = "docs/";
  const fs::path b = file("Trip/b.txt");
  state->upload_paths({b}, UploadConflictPolicy::Ask);
  executor.run_until_idle();
  EXPECT_EQ(state->pending_upload.paths, std::vector<fs::path>{b});
  EXPECT_EQ(state->pending_upload.dest_prefix, "docs/");
  state->resolve_upload_conflict(UploadConflictPolicy::AutoRename);
  executor.run_until_idle();
  EXPECT_EQ(sent_keys(), Keys{"docs/b 2.txt"});
}

// ---- Skip at enqueue time -------------------------------------------------

TEST_F(UploadRequestTest, SkipLeavesExistingNamesOutAndReportsOnlyWhenNothingIsLeft) {
  // Each case runs under its own prefix (s1/, s2/, s3/) with its own server keys, so earlier cases
  // leave nothing behind, and the same four local files serve all three. A toast appears only when
  // Skip leaves nothing at all to upload, as in the first case with 2 files skipped.
  struct Case {
    const char* name;
    Keys existing;
    std::vector<std::string> paths;  // below the local folder
    // A path whose every file exists gets no job. In the third case one.txt exists as "s3/one.txt"
    // and gets none, while F keeps only two.txt, which gives the single job ("F", 1).
    std::vector<std::pair<std::string, std::uint64_t>> jobs;  // title, files_total
    Keys sent;
    std::vector<std::string> toasts;
  } cases[] = {
      {"every file exists",
       {"s1/one.txt", "s1/two.txt"},
       {"one.txt", "two.txt"},
       {},
       {},
       {"Skipped 2 file(s) with the same name"}},
      {"some files exist",
       {"s2/F/one.txt"},
       {"F"},
       {{"F", 1}},
       {"s2/F/two.txt"},
       {}},
      {"only the second path has new files",
       {"s3/one.txt", "s3/F/one.txt"},
       {"one.txt", "F"},
       {{"F", 1}},
       {"s3/F/two.txt"},
       {}},
  };
  file("one.txt");
  file("two.txt");
  file("F/one.txt");
  file("F/two.txt");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ++n makes the first case's prefix "s1/".
    state->prefix = "s" + std::to_string(++n) + "/";
    server_holds(c.existing);
    std::vector<fs::path> paths;
    for (const auto& p : c.paths) paths.push_back(dir.path() / "local" / p);
    // The queue record, sent keys and events are reset so each case is judged on its own output.
    queued.clear();
    put_keys.clear();
    events.clear();
    state->upload_paths(paths, UploadConflictPolicy::Skip);
    executor.run_until_idle();
    std::vector<std::pair<std::string, std::uint64_t>> made;
    for (const auto& job : jobs()) made.emplace_back(job.title, job.progress.files_total);
    EXPECT_EQ(made, c.jobs);
    EXPECT_EQ(sent_keys(), c.sent);
    EXPECT_EQ(toasts(), c.toasts);
    // Any toast from Skip carries success true, the info style rather than an error.
    for (const auto& e : events) {
      if (auto* toast = e.get_if<AppStateEvent::Toast>()) {
        EXPECT_TRUE(toast->success) << "info style";
      }
    }
    EXPECT_FALSE(conflict_sheet_open());
  }
}

// Empty has no files, and Hidden holds only a dot-file and a symlink to .dotfolder. inner.txt is
// reachable only through that link, so getting no job under either policy shows that dot-files are
// left out and the symlinked folder is not followed. With no file there is no job, no message and
// no redraw.
TEST_F(UploadRequestTest, FoldersWithoutUploadableFilesGetNoJobAndNoMessage) {
  const fs::path empty = folder("Empty");
  const fs::path hidden = folder("Hidden");
  file("Hidden/.secret");
  file(".dotfolder/inner.txt");
  fs::create_directory_symlink(dir.path() / "local" / ".dotfolder", hidden / "link");
  for (auto policy : {UploadConflictPolicy::Replace, UploadConflictPolicy::Ask}) {
    const auto notified = state->notify_count();
    state->upload_paths({empty, hidden}, policy);
    executor.run_until_idle();
    EXPECT_TRUE(jobs().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(state->notify_count(), notified);
  }
}

// ---- the listing of the current bucket --------------------------------------

TEST_F(UploadRequestTest, TheCurrentListingCountsAsExistingWhileItsBucketIsCurrent) {
  // The server's answer misses a key the listing already shows (just
  // uploaded, say): it collides all the same.
  state->listing.index.assign({object("photos/a.txt")}, {});
  // The listing shown is of the destination bucket and prefix, so its key joins the existing set
  // and the sheet opens.
  state->upload_paths({file("a.txt")}, UploadConflictPolicy::Ask);
  executor.run_until_idle();
  EXPECT_TRUE(conflict_sheet_open());
  EXPECT_TRUE(state->pending_upload.existing_keys.contains("photos/a.txt"));
}

// The destination (bucket 0, "photos/") is fixed when upload_paths is called. Moving to bucket 1
// and "elsewhere/" before the check returns makes the current listing unrelated, so its
// "photos/a.txt" no longer counts, no sheet opens and the file goes to the original destination.
TEST_F(UploadRequestTest, ARequestKeepsItsDestinationWhenTheUserMovesOn) {
  state->listing.index.assign({object("photos/a.txt")}, {});
  state->upload_paths({file("a.txt")}, UploadConflictPolicy::Ask);
  // Another bucket and folder open while the check runs: the listing there
  // says nothing about the destination.
  state->current_bucket = buckets[1];
  state->prefix = "elsewhere/";
  executor.run_until_idle();
  EXPECT_FALSE(conflict_sheet_open());
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].bucket_id, buckets[0]);
  EXPECT_EQ(jobs()[0].upload()->dest_prefix, "photos/");
  EXPECT_EQ(sent_keys(), Keys{"photos/a.txt"});
}

// ---- failures -----------------------------------------------------------

TEST_F(UploadRequestTest, AFailedCheckAsksInsteadOfTakingUnknownForNone) {
  // For a file, the one-level listing of the prefix fails; for a folder, the recursive one does.
  // Under Ask, AutoRename and Skip alike, the unknown answer is not read as "no existing keys":
  // nothing is queued, the sheet holds the path and one error toast gives the failure's text.
  // Replace is left out because it never lists.
  const fs::path a = file("a.txt");
  const fs::path trip = folder("Trip");
  file("Trip/x.jpg");
  struct Case {
    const char* name;
    fs::path path;
    bool prefix_listing_fails;
  } cases[] = {{"the prefix listing fails", a, true}, {"the folder listing fails", trip, false}};
  for (const auto& c : cases) {
    for (auto policy : {UploadConflictPolicy::Ask, UploadConflictPolicy::AutoRename, UploadConflictPolicy::Skip}) {
      SCOPED_TRACE(std::string(c.name) + ", policy " + std::to_string(static_cast<int>(policy)));
      // Each round starts with no sheet and no events, so the sheet and the single toast seen
      // belong to this request.
      state->close_sheet();
      events.clear();
      const bool prefix_fails = c.prefix_listing_fails;
      // prefix_fails is copied into both handlers, so each round fails exactly one listing and
      // lets the other succeed empty.
      service->list_all_pages_handler = [prefix_fails](const BucketEntry&, std::string_view,
                                                       const std::optional<std::string>&) {
        if (prefix_fails) return StorageResult<ObjectListPage>(fail(StorageError::network("connection refused")));
        return StorageResult<ObjectListPage>(ObjectListPage{});
      };
      service->list_recursive_handler = [prefix_fails](const BucketEntry&, std::string_view) {
        if (!prefix_fails) return StorageResult<std::vector<ObjectEntry>>(fail(StorageError::network("timed out")));
        return StorageResult<std::vector<ObjectEntry>>(std::vector<ObjectEntry>{});
      };
      state->upload_paths({c.path}, policy);
      executor.run_until_idle();
      EXPECT_TRUE(jobs().empty());
      EXPECT_TRUE(put_keys.empty());
      EXPECT_TRUE(conflict_sheet_open()) << "the user decides";
      EXPECT_EQ(state->pending_upload.paths, std::vector<fs::path>{c.path});
      ASSERT_EQ(events.size(), 1u);
      const auto* toast = events[0].get_if<AppStateEvent::Toast>();
      ASSERT_TRUE(toast);
      // The toast shows the network error's own message after the English "Network error: " lead.
      EXPECT_EQ(toast->text, prefix_fails ? "Network error: connection refused" : "Network error: timed out");
      EXPECT_FALSE(toast->success);
    }
  }
  // Knowing the check failed, the user may still overwrite.
  state->resolve_upload_conflict(UploadConflictPolicy::Replace);
  executor.run_until_idle();
  EXPECT_EQ(sent_keys(), Keys{"photos/Trip/x.jpg"});
}

// Drives the real client against the fake server instead of the fake service. The first request
// has no token and gets A, the second sends A and gets B, and the third sends B and gets A again,
// a token already sent. The check ends there with the error after exactly 3 requests, for the
// file's listing and the folder's alike.
TEST_F(UploadRequestTest, TheCheckEndsWithAnErrorOnAListingThatComesRound) {
  // Tokens A, B, A, B, ... with a key on every page, for any prefix.
  testing::FakeS3Server server;
  server.set_handler([](const httplib::Request& req, httplib::Response& res) {
    // A request without continuation-token reads as the empty token, which makes the first page's
    // key "photos/k".
    const std::string token = req.has_param("continuation-token") ? req.get_param_value("continuation-token") : "";
    res.set_content("<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>" +
                        std::string(token == "A" ? "B" : "A") + "</NextContinuationToken><Contents><Key>photos/k" +
                        token + "</Key><Size>1</Size></Contents></ListBucketResult>",
                    "application/xml");
  });
  fs::create_directories(dir.path() / "up" / "Trip");
  std::ofstream(dir.path() / "up" / "a.jpg") << "x";
  StorageClient storage = StorageClient::create();
  // One file request and one folder request, so both the one-level and the recursive listing are
  // exercised.
  const std::vector<std::vector<fs::path>> requests = {{dir.path() / "up" / "a.jpg"}, {dir.path() / "up" / "Trip"}};
  for (const auto& paths : requests) {
    SCOPED_TRACE(paths[0].filename().string());
    // before counts the requests of the earlier round, so each request's own count is measured.
    const std::size_t before = server.requests().size();
    // find_upload_conflicts is called directly, without the app state, with the test credentials
    // and this client.
    auto check = find_upload_conflicts(paths, "photos/", server.bucket(), testing::test_credentials(), storage);
    EXPECT_EQ(check.error, "Unexpected storage response.");
    EXPECT_EQ(server.requests().size() - before, 3u);
  }
}

// With the account's stored secret removed, the request fails at once. No background work is
// scheduled, the service is never called, and one error toast reports the missing secret.
TEST_F(UploadRequestTest, AMissingSecretIsReportedAndNothingIsChecked) {
  (void)store->inner.remove(s3_secret_account("https://s3.example.com", "us-east-1", "AKID0"));
  state->upload_paths({file("a.txt")}, UploadConflictPolicy::Ask);
  EXPECT_EQ(executor.pending_background(), 0u);
  executor.run_until_idle();
  EXPECT_TRUE(service->calls().empty());
  EXPECT_TRUE(jobs().empty());
  ASSERT_EQ(events.size(), 1u);
  const auto* toast = events[0].get_if<AppStateEvent::Toast>();
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->text, "Missing access secret.");
  EXPECT_FALSE(toast->success);
}

// ---- the open dialog ------------------------------------------------------

TEST_F(UploadRequestTest, TheDialogOpensOnlyWithABucket) {
  // Tries with no current bucket, then with a current id that no account has. Neither opens the
  // file dialog, which shows as no request recorded by the fake dialogs.
  state->current_bucket.reset();
  state->pick_files_to_upload();
  EXPECT_TRUE(dialogs->uploads.empty());
  state->current_bucket = Uuid::random_v4();
  state->pick_files_to_upload();
  EXPECT_TRUE(dialogs->uploads.empty());
}

// An empty answer is a cancelled dialog: no background work, no listing, no job and no message.
TEST_F(UploadRequestTest, ACancelledDialogDoesNothing) {
  state->pick_files_to_upload();
  dialogs->answer_upload_paths({});
  EXPECT_EQ(executor.pending_background(), 0u);
  executor.run_until_idle();
  EXPECT_TRUE(jobs().empty());
  EXPECT_TRUE(service->calls().empty());
  EXPECT_TRUE(events.empty());
}

// The destination is captured when the dialog opens. The answer arrives after the user moved to
// bucket 1 and "elsewhere/", yet the check and the held upload use bucket 0 and "photos/". Picked
// files go in with Ask, so the existing a.txt opens the sheet, and Skip then sends only b.txt.
TEST_F(UploadRequestTest, PickedFilesGoWhereTheUserWasWhenTheDialogOpened) {
  server_holds({"photos/a.txt"});
  state->pick_files_to_upload();
  state->current_bucket = buckets[1];
  state->prefix = "elsewhere/";
  dialogs->answer_upload_paths({file("a.txt"), file("b.txt")});
  executor.run_until_idle();
  // Picked uploads ask: the existing a.txt holds them back.
  ASSERT_TRUE(conflict_sheet_open());
  EXPECT_EQ(state->pending_upload.bucket, buckets[0]);
  EXPECT_EQ(state->pending_upload.dest_prefix, "photos/");
  state->resolve_upload_conflict(UploadConflictPolicy::Skip);
  executor.run_until_idle();
  ASSERT_EQ(jobs().size(), 1u);
  EXPECT_EQ(jobs()[0].bucket_id, buckets[0]);
  EXPECT_EQ(sent_keys(), Keys{"photos/b.txt"});
}

// The dialog's answer comes after the state has been destroyed. It is dropped without reaching the
// destroyed object, so no storage call is made.
TEST_F(UploadRequestTest, AnAnswerAfterAppStateIsGoneIsDropped) {
  state->pick_files_to_upload();
  state.reset();
  dialogs->answer_upload_paths({file("a.txt")});
  executor.run_until_idle();
  EXPECT_TRUE(service->calls().empty());
}

}  // namespace
}  // namespace ostrel
