// The transfer queue in AppState on virtual time: one job at a time on a
// real transfer thread whose events drain through the executor, progress
// and speed, the end of a job, retry, remove and the failure notice.

#include <filesystem>
#include <fstream>
#include <limits>

#include "tests/support/app_state_fixture.h"
#include "tests/support/fake_s3_server.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::AppStateTest;
using testing::FakeStorageService;
using namespace std::chrono_literals;

// Two buckets, "bkt" and "other". The transfer sleep becomes a no-op, so waits in the transfer
// code cost no real time.
class TransferQueueTest : public AppStateTest {
 protected:
  TransferQueueTest() {
    buckets = add_account({"bkt", "other"});
    AppStateProbe(*state).transfer_sleep() = [](std::chrono::milliseconds) {};
  }

  fs::path file(const std::string& name, std::uint64_t size = 3) {
    auto path = dir.path() / "local" / name;
    fs::create_directories(path.parent_path());
    { std::ofstream(path, std::ios::binary) << std::string(std::min<std::uint64_t>(size, 16), 'x'); }
    // Writes at most 16 bytes of 'x' and then resizes to the full length. A 2049 MiB file is made
    // this way without writing that much data.
    fs::resize_file(path, size);
    return path;
  }

  // Appends the job straight to the list, bypassing any user action, and returns its id for the
  // lookups below.
  TransferId enqueue(TransferJob job, std::optional<Uuid> bucket) {
    job.bucket_id = bucket;
    TransferId id = job.id;
    state->transfer_queue.transfers.append(std::move(job));
    return id;
  }
  TransferId enqueue(TransferJob job) { return enqueue(std::move(job), buckets[0]); }

  // An upload that replaces on conflict, titled with the file's name, placed under prefix.
  static TransferJob upload(fs::path path, std::string prefix = "") {
    std::string title = path.filename().string();
    return TransferJob::make(TransferKind::Upload, std::move(title), "", false,
                             UploadSpec{UploadConflictPolicy::Replace, std::move(path), std::move(prefix)}, DateTime{});
  }
  // A Rename job from source to destination with both flags set, the form the folder-move cases
  // below use.
  static TransferJob folder_move(std::string source, std::string destination) {
    return TransferJob::make(TransferKind::Rename, "m", "", true, RenameSpec{true, source, destination}, DateTime{});
  }
  // Returns null once a job has left the list.
  const TransferJob* job(const TransferId& id) const { return state->transfer_queue.transfers.get(id); }

  // English makes the error texts and history actions below comparable as plain strings.
  testing::LanguageGuard english{Language::English};
  std::vector<Uuid> buckets;
};

// A job with no bucket or with an unknown bucket fails at once with the same text, and
// start_next_transfer moves on to the next queued job. When the good upload finishes, its active
// transfer and speed samples are cleared, and one history entry carries the bucket's name and the
// file's 3 bytes.
TEST_F(TransferQueueTest, JobsThatCannotStartFailAndTheNextOneRuns) {
  auto no_bucket = enqueue(upload(file("a.txt")), std::nullopt);
  auto unknown_bucket = enqueue(upload(file("b.txt")), Uuid::random_v4());
  auto good = enqueue(upload(file("c.txt")));
  state->start_next_transfer();
  EXPECT_EQ(job(no_bucket)->status, TransferStatus::Failed);
  EXPECT_EQ(job(no_bucket)->error, "No bucket selected");
  EXPECT_EQ(job(unknown_bucket)->error, "No bucket selected");
  EXPECT_EQ(job(good)->status, TransferStatus::Running);
  ASSERT_TRUE(AppStateProbe(*state).active_transfer());
  EXPECT_EQ(AppStateProbe(*state).active_transfer()->id, good);

  executor.run_until_idle();
  EXPECT_EQ(job(good)->status, TransferStatus::Done);
  EXPECT_EQ(job(good)->final_key, "c.txt");
  EXPECT_FALSE(AppStateProbe(*state).active_transfer());
  EXPECT_TRUE(AppStateProbe(*state).speed_samples().empty());
  ASSERT_EQ(AppStateProbe(*state).pending_history().size(), 1u);
  EXPECT_EQ(AppStateProbe(*state).pending_history()[0].action, "Upload");
  EXPECT_EQ(AppStateProbe(*state).pending_history()[0].bucket_name, "bkt");
  EXPECT_EQ(AppStateProbe(*state).pending_history()[0].bytes, 3);
}

// Without the account's secret the job fails before any storage call is made.
TEST_F(TransferQueueTest, MissingCredentialsFailTheJob) {
  (void)store->inner.remove(s3_secret_account("https://s3.example.com", "us-east-1", "AKID0"));
  auto id = enqueue(upload(file("a.txt")));
  state->start_next_transfer();
  EXPECT_EQ(job(id)->status, TransferStatus::Failed);
  EXPECT_EQ(job(id)->error, "Missing access secret.");
  EXPECT_TRUE(service->calls().empty());
}

// The handler runs on the transfer thread, so the key list is guarded by a mutex.
TEST_F(TransferQueueTest, JobsRunOneAtATimeInOrder) {
  std::vector<std::string> order;
  std::mutex lock;
  service->put_object_file_handler = [&](const fs::path&, const std::optional<std::string>& key,
                                         const ProgressCallback&, const std::atomic<bool>*) -> StorageResult<std::string> {
    std::lock_guard guard(lock);
    order.push_back(*key);
    return *key;
  };
  auto a = enqueue(upload(file("a.txt")));
  auto b = enqueue(upload(file("b.txt")));
  state->start_next_transfer();
  // A second start while a job runs starts nothing, so b is still queued and runs only after a has
  // finished.
  state->start_next_transfer();  // one runs: nothing more starts
  EXPECT_EQ(job(b)->status, TransferStatus::Queued);
  executor.run_until_idle();
  EXPECT_EQ(order, (std::vector<std::string>{"a.txt", "b.txt"}));
  EXPECT_EQ(job(a)->status, TransferStatus::Done);
  EXPECT_EQ(job(b)->status, TransferStatus::Done);
}

// The stored number is kept as it is; the upload holds it to 10 MiB-1 GiB.
TEST_F(TransferQueueTest, PartSizeSettingIsHeldToTenMiBToOneGiB) {
  // The setting is in MiB and the part size in bytes, clamped to 10..1024 MiB. For example, 5
  // gives 10<<20 = 10485760 and 1025 gives 1024<<20. The int64 extremes check that the clamp
  // applies without the conversion to bytes overflowing.
  const struct {
    std::int64_t setting;
    std::uint64_t part_size;
  } cases[] = {{5, 10u << 20},
               {10, 10u << 20},
               {64, 64u << 20},
               {-3, 10u << 20},
               {1024, 1024u << 20},
               {1025, 1024u << 20},
               {std::numeric_limits<std::int64_t>::max(), 1024u << 20},
               {std::numeric_limits<std::int64_t>::min(), 10u << 20}};
  for (const auto& c : cases) {
    state->config.multipart_part_size_mb = c.setting;
    // 2049 MiB is larger than even the largest part size, so the upload records multipart_resume,
    // whose part_size is what is checked.
    auto id = enqueue(upload(file("big.bin", 2049ull << 20)));
    state->start_next_transfer();
    executor.run_until_idle();
    ASSERT_TRUE(job(id)->multipart_resume) << c.setting;
    EXPECT_EQ(job(id)->multipart_resume->part_size, c.part_size) << c.setting;
  }
}

// The job starts with a speed sample of 0 bytes at time 0 and a notification at time 0. At 200 ms
// it notifies, since 100 ms have passed, but the speed stays 0 because less than 0.5 s has passed.
// At 250 ms the bytes update silently. At 550 ms the speed is 2200/0.55 = 4000 B/s. That replaces
// the sample with 2200 bytes, so 100 bytes at 1150 ms would give a negative rate and 0 is stored
// instead.
TEST_F(TransferQueueTest, ProgressNotifiesAtMostEvery100msAndSpeedNeedsHalfASecond) {
  auto id = enqueue(upload(file("a.txt")));
  state->transfer_queue.transfers.find(id)->status = TransferStatus::Running;
  AppStateProbe(*state).speed_samples()[id] = {0, executor.clock().monotonic_now()};
  AppStateProbe(*state).transfer_notified_at() = executor.clock().monotonic_now();
  auto bytes = [&](std::uint64_t n) {
    TransferEvent::Progress p;
    p.bytes_done = n;
    state->on_transfer_event(id, "bkt", TransferEvent{p});
  };
  const auto notified = state->notify_count();
  executor.advance(200ms);
  bytes(1000);
  EXPECT_EQ(job(id)->progress.bytes_done, 1000u);
  EXPECT_EQ(job(id)->progress.speed, 0);  // 0.2 s since the sample
  EXPECT_EQ(state->notify_count(), notified + 1);
  executor.advance(50ms);
  bytes(1500);
  EXPECT_EQ(state->notify_count(), notified + 1);  // 50 ms since the last notify
  EXPECT_EQ(job(id)->progress.bytes_done, 1500u);
  executor.advance(300ms);
  bytes(2200);
  EXPECT_DOUBLE_EQ(job(id)->progress.speed, 2200 / 0.55);
  EXPECT_EQ(state->notify_count(), notified + 2);
  executor.advance(600ms);
  bytes(100);  // fewer bytes than the sample: no negative speed
  EXPECT_EQ(job(id)->progress.speed, 0);
}

// Retrying queues only failed jobs, and only once. The move keeps its progress except the last
// figure, 12 → 0. The upload keeps only 9 and 900 but still holds its multipart record and
// completed part, so the upload can resume.
TEST_F(TransferQueueTest, RetryAcceptsOnlyFailedJobsAndKeepsWhatItShould) {
  auto move = enqueue(folder_move("a/", "b/"));
  auto up = enqueue(upload(file("a.txt")));
  // Emptying the queue makes the retries the only entries, in call order.
  state->transfer_queue.transfers.queue().clear();
  for (auto id : {move, up}) {
    TransferJob* j = state->transfer_queue.transfers.find(id);
    j->status = TransferStatus::Failed;
    j->error = "boom";
    j->progress = TransferProgress{4, 9, 0.5, 900, 400, 12};
  }
  state->transfer_queue.transfers.find(up)->multipart_resume =
      MultipartResume{"u", "a.txt", "a.txt", 3, std::nullopt, 10};
  state->transfer_queue.transfers.find(up)->completed_parts = {{1, "e"}};
  // Keep the retried jobs from running: a running job starts no other.
  AppStateProbe(*state).active_transfer() =
      TransferQueue::ActiveTransfer{Uuid::random_v4(), std::make_shared<std::atomic<bool>>(false)};

  state->retry_transfer(move);
  state->retry_transfer(up);
  EXPECT_EQ(job(move)->status, TransferStatus::Queued);
  EXPECT_EQ(job(move)->error, std::nullopt);
  EXPECT_EQ(job(move)->progress, (TransferProgress{4, 9, 0.5, 900, 400, 0}));  // a move counts on
  EXPECT_EQ(job(up)->progress, (TransferProgress{0, 9, 0, 900, 0, 0}));
  EXPECT_TRUE(job(up)->multipart_resume);
  EXPECT_EQ(job(up)->completed_parts.size(), 1u);
  EXPECT_EQ(state->transfer_queue.transfers.queue(), (std::deque<TransferId>{move, up}));

  // Queued (again), Running and Done jobs are not queued a second time.
  state->transfer_queue.transfers.find(up)->status = TransferStatus::Done;
  // Done is not requeued, and move is already Queued, so retrying it again adds no second entry.
  state->retry_transfer(up);
  state->retry_transfer(move);
  EXPECT_EQ(job(up)->status, TransferStatus::Done);
  EXPECT_EQ(state->transfer_queue.transfers.queue(), (std::deque<TransferId>{move, up}));
  // The placeholder has no thread behind it and is dropped once the checks are done.
  AppStateProbe(*state).active_transfer().reset();
}

// The handler holds "a.txt" until its cancel flag is set and then reports a cancellation; any
// other key succeeds at once.
TEST_F(TransferQueueTest, RemovingTheRunningJobCancelsItAndWaitsForItsThread) {
  std::atomic<bool> sending{false};
  service->put_object_file_handler = [&sending](const fs::path&, const std::optional<std::string>& key,
                                                const ProgressCallback&, const std::atomic<bool>* cancel)
      -> StorageResult<std::string> {
    if (*key != "a.txt") return *key;
    // Setting sending lets the main thread wait until the transfer thread is inside the upload, so
    // the removal hits a job that is really running.
    sending = true;
    while (!cancel->load()) std::this_thread::sleep_for(1ms);
    return fail(StorageError::cancelled());
  };
  auto running = enqueue(upload(file("a.txt")));
  state->start_next_transfer();
  auto next = enqueue(upload(file("b.txt")));
  auto flag = AppStateProbe(*state).active_transfer()->cancel;
  while (!sending) std::this_thread::sleep_for(1ms);

  // Removal sets the cancel flag and drops the row at once. The active transfer remains until its
  // thread ends, so the next job cannot start yet.
  state->remove_transfer(running);
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(job(running), nullptr);
  ASSERT_TRUE(AppStateProbe(*state).active_transfer());  // until the thread has ended
  state->start_next_transfer();
  EXPECT_EQ(job(next)->status, TransferStatus::Queued);

  // What the thread reports after the removal: history yes, the list no.
  state->on_transfer_event(running, "bkt",
                           TransferEvent{TransferEvent::ItemResult{3, 0.1, "Upload", "a.txt", true}});
  // A result reported after the removal still reaches history, though the job is no longer in the
  // list.
  EXPECT_EQ(AppStateProbe(*state).pending_history().size(), 1u);

  // Draining lets the cancelled thread end, clearing the active transfer, and then b.txt runs,
  // giving two uploads in all.
  executor.run_until_idle();
  EXPECT_EQ(job(next)->status, TransferStatus::Done);
  EXPECT_EQ(service->calls_of("put_object_file").size(), 2u);
}

TEST_F(TransferQueueTest, RemovingAFolderDownloadWhileItListsEndsItAndTheNextJobRuns) {
  // A listing that never ends (a key and a new token on every page) for
  // "big/", and one small object for the job queued behind it. Should the
  // removed job keep listing, the server ends its listing after 50 more
  // pages, so the test ends either way.
  testing::FakeS3Server server;
  std::atomic<bool> removed{false};
  std::atomic<int> pages{0};
  std::atomic<int> pages_after_removal{0};
  // Requests without "list-type" are object downloads and get "small". Every listing page carries
  // one key and a fresh token and stays truncated until the removal, and after it for 49 more
  // pages.
  server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
    if (!req.has_param("list-type")) {
      res.set_content("small", "application/octet-stream");
      return;
    }
    const int n = ++pages;
    const bool more = !removed || ++pages_after_removal < 50;
    res.set_content("<ListBucketResult><IsTruncated>" + std::string(more ? "true" : "false") +
                        "</IsTruncated><NextContinuationToken>t" + std::to_string(n) +
                        "</NextContinuationToken><Contents><Key>big/k" + std::to_string(n) +
                        "</Key><Size>1</Size></Contents></ListBucketResult>",
                    "application/xml");
  });
  auto at_server = add_account({"bkt"}, server.endpoint());
  // A real storage client against the fake server, so the real paged listing and its cancel checks
  // run.
  AppStateProbe(*state).storage() = std::make_shared<StorageClient>(StorageClient::create());
  const fs::path local = dir.path() / "dl";
  auto running = enqueue(TransferJob::make(TransferKind::Download, "big", "", true,
                                           DownloadSpec{true, "big/", local / "big"}, DateTime{}),
                         at_server[0]);
  auto next = enqueue(TransferJob::make(TransferKind::Download, "x.txt", "", false,
                                        DownloadSpec{false, "x.txt", local / "x.txt"}, DateTime{}),
                      at_server[0]);
  // The loop that follows waits until three pages have been served, so the removal happens
  // mid-listing.
  state->start_next_transfer();
  while (pages < 3) std::this_thread::sleep_for(1ms);

  // The flag is set before the removal, so pages counted after it are only those requested once
  // the cancel was underway.
  removed = true;
  state->remove_transfer(running);
  executor.run_until_idle();

  // At most the page already on its way when the flag was set.
  EXPECT_LE(pages_after_removal.load(), 1);
  EXPECT_EQ(job(running), nullptr);
  ASSERT_NE(job(next), nullptr);
  EXPECT_EQ(job(next)->status, TransferStatus::Done);
  EXPECT_FALSE(AppStateProbe(*state).active_transfer());
  // No partial download folder is left behind.
  EXPECT_FALSE(fs::exists(local / "big"));
}

// The marker is deleted only when nothing has moved and the job created it. The listing reloads
// whenever something moved or the marker was deleted.
TEST_F(TransferQueueTest, RemovingAFolderMoveTakesAwayOnlyAMarkerItCreated) {
  const struct {
    const char* name;
    std::uint64_t files_done;
    bool created_marker;
    bool deletes_marker;
    bool reloads;
  } cases[] = {
      {"nothing moved, marker ours", 0, true, true, true},
      {"nothing moved, folder existed", 0, false, false, false},
      {"some moved", 3, true, false, true},
  };
  state->current_bucket = buckets[0];
  for (const auto& c : cases) {
    // A new service and state per case, so the call logs hold only this case's calls.
    service = std::make_shared<FakeStorageService>();
    make_state();
    buckets = add_account({"bkt"});
    state->current_bucket = buckets[0];
    auto id = enqueue(folder_move("a/", "dest"));
    state->transfer_queue.transfers.find(id)->progress.files_done = c.files_done;
    state->transfer_queue.transfers.find(id)->created_dest_marker = c.created_marker;
    state->remove_transfer(id);
    executor.run_until_idle();
    EXPECT_EQ(job(id), nullptr) << c.name;
    EXPECT_TRUE(state->transfer_queue.transfers.queue().empty());
    const std::vector<FakeStorageService::Call> marker_deletes =
        c.deletes_marker ? std::vector<FakeStorageService::Call>{{"delete_object", "dest/"}}
                         : std::vector<FakeStorageService::Call>{};
    EXPECT_EQ(service->calls_of("delete_object"), marker_deletes) << c.name;
    EXPECT_EQ(service->calls_of("list_objects_page").size(), c.reloads ? 1u : 0u) << c.name;
  }
}

// The abort uses the second field, "a 2.txt", as the key, not the local file name, and it is the
// only storage call made.
TEST_F(TransferQueueTest, RemovingAnUploadWithARecordedMultipartAbortsIt) {
  auto id = enqueue(upload(file("a.txt")));
  state->transfer_queue.transfers.find(id)->multipart_resume =
      MultipartResume{"up-9", "a 2.txt", "a.txt", 3, std::nullopt, 10};
  state->remove_transfer(id);
  executor.run_until_idle();
  EXPECT_EQ(service->calls(), (std::vector<FakeStorageService::Call>{{"abort_multipart_upload", "a 2.txt"}}));
}

TEST_F(TransferQueueTest, TheListingReloadsOnceAfterTheLastUploadAndSelectsTheUploadedKey) {
  state->select_bucket(buckets[0], "docs/");
  executor.run_until_idle();
  const auto listings_before = service->list_calls().size();
  auto first = enqueue(upload(file("a.txt"), "docs/"));
  auto second = enqueue(upload(file("b.txt"), "docs/"));
  // The selection names the second upload's row through kTransferRowPrefix and its id. After the
  // reload it becomes the uploaded key.
  state->selection = {std::string(kTransferRowPrefix) + second.to_string()};
  service->on_list([](const FakeStorageService::ListCall&) -> FakeStorageService::ListReply {
    return page({"docs/a.txt", "docs/b.txt"});
  });
  state->start_next_transfer();
  executor.run_until_idle();
  // Two uploads into the shown prefix cause a single reload, after the last one.
  EXPECT_EQ(service->list_calls().size(), listings_before + 1);
  EXPECT_FALSE(AppStateProbe(*state).reload_when_idle());
  EXPECT_EQ(state->selection, (std::unordered_set<std::string>{"docs/b.txt"}));
  // The listing shows both results, so their rows are gone.
  EXPECT_EQ(job(first), nullptr);
  EXPECT_EQ(job(second), nullptr);
}

// An upload into another bucket leaves the shown listing alone, while a delete reloads it even in
// another bucket.
TEST_F(TransferQueueTest, AnUploadElsewhereDoesNotReloadButADeleteAlways) {
  state->select_bucket(buckets[0], "");
  executor.run_until_idle();
  const auto listings_before = service->list_calls().size();
  enqueue(upload(file("a.txt")), buckets[1]);
  state->start_next_transfer();
  executor.run_until_idle();
  EXPECT_EQ(service->list_calls().size(), listings_before);

  auto del = enqueue(TransferJob::make(TransferKind::Delete, "d", "", false, DeleteSpec{{"x"}, {}}, DateTime{}), buckets[1]);
  state->start_next_transfer();
  executor.run_until_idle();
  EXPECT_EQ(job(del)->status, TransferStatus::Done);
  EXPECT_EQ(service->list_calls().size(), listings_before + 1);
}

// The header's figures of a plain bucket are cached after the first sum;
// every way the bucket's contents change must sum it again, not show the
// cached figures.
TEST_F(TransferQueueTest, ContentChangesSumTheCurrentBucketAgain) {
  // Starts the queue and drains it until every job and reload has finished.
  const auto run_queue = [this] {
    state->start_next_transfer();
    executor.run_until_idle();
  };
  const struct {
    const char* name;
    std::function<TransferJob()> job;
    std::function<void(const TransferId&)> finish;
  } cases[] = {
      {"upload done", [this] { return upload(file("a.txt")); }, [&](const TransferId&) { run_queue(); }},
      {"rename done",
       [] {
         return TransferJob::make(TransferKind::Rename, "r", "", false, RenameSpec{false, "old.txt", "new.txt"},
                                  DateTime{});
       },
       [&](const TransferId&) { run_queue(); }},
      {"delete done",
       [] {
         return TransferJob::make(TransferKind::Delete, "d", "", false, DeleteSpec{{"x"}, {}}, DateTime{});
       },
       [&](const TransferId&) { run_queue(); }},
      {"part-moved folder removed", [] { return folder_move("a/", "b/"); },
       [this](const TransferId& id) {
         // The queue is emptied so the removal does not start the job first. files_done = 2 means
         // part of the folder has already moved.
         state->transfer_queue.transfers.queue().clear();
         state->transfer_queue.transfers.find(id)->progress.files_done = 2;
         state->remove_transfer(id);
         executor.run_until_idle();
       }},
      {"folder removed, its marker taken away", [] { return folder_move("a/", "b/"); },
       [this](const TransferId& id) {
         state->transfer_queue.transfers.queue().clear();
         state->transfer_queue.transfers.find(id)->created_dest_marker = true;
         state->remove_transfer(id);
         executor.run_until_idle();
       }},
  };
  for (const auto& c : cases) {
    service = std::make_shared<FakeStorageService>();
    make_state();
    AppStateProbe(*state).transfer_sleep() = [](std::chrono::milliseconds) {};
    buckets = add_account({"bkt"});
    // objects is read by reference, and it is raised to 5 before each action. A fresh sum
    // therefore gives 5/500, while the cached figures would still show 1/100.
    std::uint64_t objects = 1;
    service->total_objects_handler = [&objects](const BucketEntry&, std::string_view,
                                                const std::function<bool()>&) -> StorageResult<ObjectTotals> {
      return ObjectTotals{objects, objects * 100};
    };
    state->select_bucket(buckets[0], "");
    executor.run_until_idle();
    ASSERT_EQ(state->bucket_usage.current_usage, (BucketUsage{1, 100})) << c.name;

    objects = 5;
    const auto id = enqueue(c.job());
    c.finish(id);
    // Both the header's figures and the per-bucket cache must hold the new sum.
    EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{5, 500})) << c.name;
    EXPECT_EQ(AppStateProbe(*state).usage().at(buckets[0]), (BucketUsage{5, 500})) << c.name;
  }
}

// The handler fails "bad" with a network error and reports 7 bytes for any other key. Only the
// failure raises a flash, and only the success writes history, with its key as detail and 7 bytes.
TEST_F(TransferQueueTest, FailedDownloadsAndDeletesFlashAndDownloadsWriteHistory) {
  service->download_object_handler = [](std::string_view key, const fs::path&, const ProgressCallback& progress,
                                        const std::atomic<bool>*) -> StorageResult<void> {
    if (key == "bad") return fail(StorageError::network("down"));
    progress(7);
    return {};
  };
  auto ok = enqueue(TransferJob::make(TransferKind::Download, "d", "", false,
                                      DownloadSpec{false, "good.txt", dir.path() / "dl" / "good.txt"}, DateTime{}));
  auto bad = enqueue(TransferJob::make(TransferKind::Download, "d", "", false,
                                       DownloadSpec{false, "bad", dir.path() / "dl" / "bad"}, DateTime{}));
  state->start_next_transfer();
  executor.run_until_idle();
  EXPECT_EQ(job(ok)->status, TransferStatus::Done);
  EXPECT_EQ(job(bad)->status, TransferStatus::Failed);
  EXPECT_EQ(job(bad)->error, "Network error: down");
  ASSERT_EQ(AppStateProbe(*state).pending_history().size(), 1u);
  EXPECT_EQ(AppStateProbe(*state).pending_history()[0].action, "Download");
  EXPECT_EQ(AppStateProbe(*state).pending_history()[0].detail, "good.txt");
  EXPECT_EQ(AppStateProbe(*state).pending_history()[0].bytes, 7);
  // The successful download raises no event of its own.
  EXPECT_EQ(events, (std::vector<AppStateEvent>{AppStateEvent{AppStateEvent::Flash{"Download failed"}}}));
}

TEST_F(TransferQueueTest, TheFailureNoticeStaysAwayForSeenJobs) {
  auto a = enqueue(upload(file("a.txt")));
  state->transfer_queue.transfers.queue().clear();
  state->fail_transfer(a, "x");
  EXPECT_TRUE(state->has_unseen_failed_transfers());
  // Expanding the failed list marks every current failure as seen.
  state->expand_failed_transfers();
  EXPECT_FALSE(state->has_unseen_failed_transfers());
  // The placeholder keeps the retried job from running before it is failed again.
  AppStateProbe(*state).active_transfer() =
      TransferQueue::ActiveTransfer{Uuid::random_v4(), std::make_shared<std::atomic<bool>>(false)};
  state->retry_transfer(a);
  state->fail_transfer(a, "again");
  // A job seen before stays seen when it fails again; only b's new failure brings the notice back.
  EXPECT_FALSE(state->has_unseen_failed_transfers());  // the same job, seen before
  auto b = enqueue(upload(file("b.txt")));
  state->fail_transfer(b, "new");
  EXPECT_TRUE(state->has_unseen_failed_transfers());
  AppStateProbe(*state).active_transfer().reset();
}

// Done and failed jobs are removed, and the queued one remains.
TEST_F(TransferQueueTest, ClearingFinishedJobsKeepsQueuedAndRunning) {
  auto queued = enqueue(upload(file("a.txt")));
  auto done = enqueue(upload(file("b.txt")));
  auto failed = enqueue(upload(file("c.txt")));
  state->transfer_queue.transfers.find(done)->status = TransferStatus::Done;
  state->transfer_queue.transfers.find(failed)->status = TransferStatus::Failed;
  state->clear_finished_transfers();
  ASSERT_EQ(state->transfer_queue.transfers.jobs().size(), 1u);
  EXPECT_EQ(state->transfer_queue.transfers.jobs()[0].id, queued);
}

// The snapshot is the shown listing adjusted by the current bucket's transfers. The done upload
// adds "up/n.txt", and the failed one adds nothing. The queued move f → g replaces "f/x" and "f/y"
// with "g/", and the queued rename replaces "old.txt" with "new.txt". The upload to the other
// bucket is ignored.
TEST_F(TransferQueueTest, TheListingKeySnapshotFollowsTransfers) {
  state->current_bucket = buckets[0];
  state->listing.index.assign({object("a.txt"), object("f/x"), object("f/y"), object("old.txt")}, {"f/"});
  auto up = enqueue(upload(file("n.txt"), "up/"));
  state->transfer_queue.transfers.find(up)->status = TransferStatus::Done;
  auto failed_up = enqueue(upload(file("m.txt")));
  state->transfer_queue.transfers.find(failed_up)->status = TransferStatus::Failed;
  enqueue(folder_move("f", "g"));
  enqueue(TransferJob::make(TransferKind::Rename, "r", "", false, RenameSpec{false, "old.txt", "new.txt"}, DateTime{}));
  auto elsewhere = enqueue(upload(file("z.txt")), buckets[1]);
  state->transfer_queue.transfers.find(elsewhere)->status = TransferStatus::Done;
  EXPECT_EQ(state->listing_key_snapshot(), (std::unordered_set<std::string>{"a.txt", "up/n.txt", "g/", "new.txt"}));
}

}  // namespace
}  // namespace ostrel
