// The transfer worker against the real S3 server (radosgw): folders up and
// back byte-identical, a multipart upload that resumes after a cancel, a
// folder rename with sub-folders, a delete beyond one batch, and through
// AppState's queue on the program's executor. Every case is checked against
// what the server holds afterwards, not only against our events.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include "app/l10n/l10n.h"
#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "app/state/open_object.h"
#include "app/transfer/transfer_worker.h"
#include "tests/support/manual_executor.h"
#include "tests/support/s3_app_state.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::pump_until;
using testing::qt_app;
using testing::random_text;

namespace fs = std::filesystem;
using testing::S3TestBucket;
using testing::ScratchDir;

// Sizes below are whole multiples of this, so 17 * MiB in 5 * MiB parts gives 3 full parts plus a
// 2 MiB tail, 4 parts in all.
constexpr std::uint64_t MiB = 1024 * 1024;

// The program's service, except that the worker stops right after
// CreateMultipartUpload until the test lets it go on.
class HeldAfterCreate final : public StorageClient {
 public:
  // Holds a copy of the given client; every call other than create_multipart_upload goes to the
  // base class unchanged.
  explicit HeldAfterCreate(StorageClient client) : StorageClient(std::move(client)) {}

  // The real create runs first, so the upload already exists on the server, then the calling
  // worker thread blocks until release(). The worker therefore cannot act on the returned upload
  // id until the test has done what it needs in between.
  StorageResult<std::string> create_multipart_upload(const BucketEntry& bucket, const Credentials& credentials,
                                                     std::string_view key,
                                                     const std::optional<std::string>& content_type) const override {
    auto created = StorageClient::create_multipart_upload(bucket, credentials, key, content_type);
    std::unique_lock lock(mutex_);
    created_ = true;
    changed_.notify_all();
    // The predicate makes the wait return at once if release() came first, and keeps it waiting
    // through spurious wakeups.
    changed_.wait(lock, [&] { return released_; });
    return created;
  }
  // False when no upload was created within a bound far beyond any real one.
  bool wait_created() {
    std::unique_lock lock(mutex_);
    // With a predicate, wait_for returns the predicate's value, so a create that finished before
    // this call still counts as true.
    return changed_.wait_for(lock, std::chrono::minutes(2), [&] { return created_; });
  }
  // Must be called on every path, including failures, or the blocked worker thread never returns
  // from create_multipart_upload.
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  // mutable because the const override sets it; released_ is only read there, so it needs no
  // mutable.
  mutable bool created_ = false;
  bool released_ = false;
};

// Each test gets a fresh client, test bucket, shared service, cancel flag and scratch folder, and
// the members are built in declaration order.
class TransferEngineIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp stops the test body from running when the server cannot be reached.
    if (!s3.available()) GTEST_SKIP() << s3.problem();
  }

  // The worker gets the same service and cancel pointers the fixture holds, so a test that stores
  // true into *cancel reaches the running worker; the 5 MiB part size decides where multipart
  // starts.
  WorkerInput input(TransferJob job) {
    WorkerInput in;
    in.job = std::move(job);
    in.bucket = s3.bucket();
    in.credentials = s3.credentials();
    in.storage = service;
    in.cancel = cancel;
    in.part_size = 5 * MiB;
    return in;
  }

  // Runs the job on this thread; the events as sent.
  std::vector<TransferEvent> run(TransferJob job, std::function<void(const TransferEvent&)> watch = {}) {
    // transfer_worker runs synchronously, so the vector is complete when it returns; the mutex
    // keeps the watch callback and push_back from ever running at the same time.
    std::vector<TransferEvent> events;
    std::mutex lock;
    transfer_worker(input(std::move(job)), [&](TransferEvent e) {
      std::lock_guard guard(lock);
      if (watch) watch(e);
      events.push_back(std::move(e));
    });
    return events;
  }

  // An outcome exists only when the last event is Finished; a cancelled run ends without one and
  // yields nullopt.
  static std::optional<TransferEvent::Finished> finished(const std::vector<TransferEvent>& events) {
    if (events.empty()) return std::nullopt;
    if (auto* f = std::get_if<TransferEvent::Finished>(&events.back().value)) return *f;
    return std::nullopt;
  }

  // Lists with the fixture's own client, so tests check what the server holds rather than what the
  // worker reported; a failed listing records a non-fatal failure and returns an empty set.
  std::set<std::string> server_keys(const std::string& prefix = "") {
    auto listed = client.list_objects_recursive(s3.bucket(), s3.credentials(), prefix);
    EXPECT_TRUE(listed.ok()) << listed.error().fmt();
    std::set<std::string> keys;
    if (listed)
      for (const auto& o : *listed) keys.insert(o.key);
    return keys;
  }

  void put(const std::string& key, std::string_view content) {
    // Every call overwrites the same scratch file "put-source", which is why that file remains in
    // the folder scan of the hostile-keys test.
    auto file = dir.write_file("put-source", content);
    auto done = client.put_object_file(s3.bucket(), s3.credentials(), key, file, {}, nullptr);
    ASSERT_TRUE(done.ok()) << key << ": " << done.error().fmt();
  }

  std::string fetch(const std::string& key) {
    auto target = dir.path() / "fetched";
    // Always downloads to the same "fetched" path, so each call replaces the previous result.
    auto done = client.download_object(s3.bucket(), s3.credentials(), key, target, {}, nullptr);
    EXPECT_TRUE(done.ok()) << key << ": " << done.error().fmt();
    return ScratchDir::read_file(target);
  }

  StorageClient client = StorageClient::create();
  // Must follow client, because members are initialised in declaration order and the bucket is
  // built from it.
  S3TestBucket s3{client};
  // The worker gets a copy of the client behind a shared pointer, and the download-for-open test
  // uses the same instance.
  std::shared_ptr<StorageClient> service = std::make_shared<StorageClient>(client);
  std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
  ScratchDir dir;
};

TEST_F(TransferEngineIntegration, ANestedFolderGoesUpAndComesBackByteIdentical) {
  const fs::path root = dir.path() / "Trip";
  // Covers a one-byte file, an empty one, a nested path and a non-ASCII name, each compared byte
  // for byte after the round trip.
  std::map<std::string, std::string> files = {{"a.txt", random_text(10)},
                                              {"day1/photo.jpg", random_text(300000)},
                                              {"day1/deep/er/x.bin", random_text(1)},
                                              {"empty.dat", ""},
                                              {"\xE4\xB8\xAD\xE6\x96\x87 name.txt", random_text(33)}};
  for (const auto& [relative, content] : files) {
    // Nested entries like day1/deep/er need their parent folders before the stream can create the
    // file.
    fs::create_directories((root / relative).parent_path());
    std::ofstream(root / relative, std::ios::binary) << content;
  }
  // The folder's own name is placed under the prefix, so a.txt ends up at in/Trip/a.txt, as the
  // expected set below builds.
  auto up = run(TransferJob::make(TransferKind::Upload, "Trip", "", true,
                                  UploadSpec{UploadConflictPolicy::Replace, root, "in/"}, DateTime{}));
  ASSERT_TRUE(finished(up) && finished(up)->succeeded) << finished(up)->error.value_or("");
  std::set<std::string> expected;
  for (const auto& [relative, content] : files) expected.insert("in/Trip/" + relative);
  // Set equality also proves no extra keys, such as folder markers, were written under in/.
  EXPECT_EQ(server_keys("in/"), expected);

  const fs::path back = dir.path() / "back";
  // Keys are written relative to the prefix in/Trip/, so in/Trip/day1/photo.jpg lands at
  // back/day1/photo.jpg.
  auto down = run(TransferJob::make(TransferKind::Download, "in", "", true, DownloadSpec{true, "in/Trip/", back},
                                    DateTime{}));
  ASSERT_TRUE(finished(down) && finished(down)->succeeded) << finished(down)->error.value_or("");
  for (const auto& [relative, content] : files) EXPECT_EQ(ScratchDir::read_file(back / relative), content) << relative;

  // Again onto the same files: proven identical by their MD5 ETags, so
  // nothing is fetched, and the files stay as they are.
  auto again = run(TransferJob::make(TransferKind::Download, "in", "", true, DownloadSpec{true, "in/Trip/", back},
                                     DateTime{}));
  ASSERT_TRUE(finished(again)->succeeded);
  for (const auto& [relative, content] : files) EXPECT_EQ(ScratchDir::read_file(back / relative), content) << relative;
}

TEST_F(TransferEngineIntegration, AOneFileUploadAboveThePartSizeGoesMultipartAndResumesAfterACancel) {
  const std::string content = random_text(17 * MiB);
  const fs::path file = dir.write_file("big.txt", content);
  auto job = TransferJob::make(TransferKind::Upload, "big.txt", "", false,
                               UploadSpec{UploadConflictPolicy::Replace, file, "mp/"}, DateTime{});
  // The UI side's part: keep what the events record.
  auto apply = [&](const std::vector<TransferEvent>& events) {
    for (const auto& e : events) {
      if (auto* r = std::get_if<TransferEvent::Resume>(&e.value)) {
        job.multipart_resume = r->resume;
        job.completed_parts.clear();
      } else if (auto* p = std::get_if<TransferEvent::PartDone>(&e.value)) {
        job.completed_parts.push_back({p->part_number, p->etag});
      }
    }
  };
  // Cancelling on the first PartDone guarantees at least one finished part; more may finish before
  // the worker notices the flag, so the count is read afterwards.
  auto first = run(job, [&](const TransferEvent& e) {
    if (std::holds_alternative<TransferEvent::PartDone>(e.value)) cancel->store(true);
  });
  EXPECT_FALSE(finished(first)) << "a cancelled job has no outcome";
  apply(first);
  ASSERT_TRUE(job.multipart_resume);
  ASSERT_FALSE(job.completed_parts.empty());
  const std::size_t parts_before = job.completed_parts.size();
  // Until the upload is completed, no object is visible under the prefix.
  EXPECT_TRUE(server_keys("mp/").empty());
  // The fresh bucket holds exactly one incomplete upload, the one recorded for resuming.
  auto pending = client.list_multipart_uploads(s3.bucket(), s3.credentials(), std::nullopt, std::nullopt);
  ASSERT_TRUE(pending.ok());
  ASSERT_EQ(pending->uploads.size(), 1u);
  EXPECT_EQ(pending->uploads[0].upload_id, job.multipart_resume->upload_id);

  // The flag is shared with every later run, so it has to be cleared or the resumed run would stop
  // at once.
  cancel->store(false);
  auto second = run(job);
  ASSERT_TRUE(finished(second) && finished(second)->succeeded) << finished(second)->error.value_or("");
  EXPECT_EQ(finished(second)->key, "mp/big.txt");
  std::size_t sent_again = 0;
  for (const auto& e : second) sent_again += std::holds_alternative<TransferEvent::PartDone>(e.value) ? 1 : 0;
  // The resumed run sends only the missing parts, so both runs together add up to exactly 4.
  EXPECT_EQ(sent_again + parts_before, 4u) << "17 MiB in 5 MiB parts; finished parts are not sent again";
  EXPECT_EQ(fetch("mp/big.txt"), content);
  // Only the key is filled in; the metadata request needs nothing else.
  auto head = client.get_object_metadata(s3.bucket(), s3.credentials(), ObjectEntry{"mp/big.txt", 0, {}, {}, {}});
  ASSERT_TRUE(head.ok());
  EXPECT_EQ(head->content_type, "text/plain");  // as a single PUT of the file would carry
  // Completing the upload removes it from the list of incomplete uploads.
  pending = client.list_multipart_uploads(s3.bucket(), s3.credentials(), std::nullopt, std::nullopt);
  ASSERT_TRUE(pending.ok());
  EXPECT_TRUE(pending->uploads.empty());
}

TEST_F(TransferEngineIntegration, RenamesEndWithTheObjectsAtTheNewKeysOnly) {
  // Keys ending in '/' are empty folder markers; every other object holds its own original key, so
  // a fetch shows where it came from.
  for (const char* key : {"src/", "src/a.txt", "src/sub/", "src/sub/b.txt", "src/sub/deeper/c.txt", "one.txt"})
    put(key, std::string(key).ends_with('/') ? "" : key);
  auto folder = run(TransferJob::make(TransferKind::Rename, "src", "", true, RenameSpec{true, "src/", "moved/"},
                                      DateTime{}));
  ASSERT_TRUE(finished(folder) && finished(folder)->succeeded) << finished(folder)->error.value_or("");
  auto object = run(TransferJob::make(TransferKind::Rename, "one", "", false, RenameSpec{false, "one.txt", "two.txt"},
                                      DateTime{}));
  ASSERT_TRUE(finished(object) && finished(object)->succeeded) << finished(object)->error.value_or("");
  // moved/sub/deeper/ is expected although no src/sub/deeper/ marker was put, so the folder rename
  // leaves a marker for that intermediate folder too.
  EXPECT_EQ(server_keys(), (std::set<std::string>{"moved/", "moved/a.txt", "moved/sub/", "moved/sub/b.txt",
                                                  "moved/sub/deeper/", "moved/sub/deeper/c.txt", "two.txt"}));
  EXPECT_EQ(fetch("moved/sub/deeper/c.txt"), "src/sub/deeper/c.txt");
  EXPECT_EQ(fetch("two.txt"), "one.txt");

  // Moving a folder into its own sub-folder must fail rather than move anything.
  auto into_itself = run(TransferJob::make(TransferKind::Rename, "m", "", true, RenameSpec{true, "moved/", "moved/x/"},
                                           DateTime{}));
  ASSERT_TRUE(finished(into_itself));
  EXPECT_FALSE(finished(into_itself)->succeeded);
  // All six keys that had been moved/ (every listed key except two.txt) are still there,
  // untouched.
  EXPECT_EQ(server_keys("moved/").size(), 6u);
}

TEST_F(TransferEngineIntegration, ADeleteOfMoreThanOneBatchWithMarkers) {
  // Three markers, 230 files, last.txt and keep.txt: 235 keys.
  std::vector<std::string> keys = {"del/", "del/a/", "del/a/b/"};
  for (int i = 0; i < 230; ++i) keys.push_back("del/a/" + std::to_string(1000 + i) + ".txt");
  keys.push_back("del/a/b/last.txt");
  keys.push_back("keep.txt");
  // Eight threads share this counter; each fetch_add claims a distinct index until it passes the
  // end.
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  auto file = dir.write_file("small", "x");
  std::vector<std::thread> uploaders;
  for (int t = 0; t < 8; ++t) {
    uploaders.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < keys.size();)
        if (!client.put_object_file(s3.bucket(), s3.credentials(), keys[i], file, {}, nullptr)) ++failures;
    });
  }
  for (auto& t : uploaders) t.join();
  ASSERT_EQ(failures.load(), 0);

  // One single key and one prefix: together they cover all 235 keys, so the whole bucket should be
  // empty afterwards.
  auto events = run(TransferJob::make(TransferKind::Delete, "d", "", false, DeleteSpec{{"keep.txt"}, {"del/"}},
                                      DateTime{}));
  ASSERT_TRUE(finished(events) && finished(events)->succeeded) << finished(events)->error.value_or("");
  EXPECT_TRUE(server_keys().empty());
  // The event before Finished is the item's result, and its subtitle counts all 235 deleted keys.
  auto* item = std::get_if<TransferEvent::ItemResult>(&events[events.size() - 2].value);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->detail, t_args("transfer_delete_subtitle", {keys.size()}));
}

TEST_F(TransferEngineIntegration, APrefixDownloadOfHostileKeysWritesNothingOutside) {
  // radosgw stores these keys as they are; a naive join would leave the folder.
  for (const char* key : {"h/ok.txt", "h/../../escape.txt", "h/a/../../../up.txt", "h/x/./y.txt"}) put(key, key);
  // Two levels deep, so a key that climbs two or three folders still lands inside dir.path(),
  // where the scan below would find it.
  const fs::path target = dir.path() / "nest" / "dl";
  auto events = run(TransferJob::make(TransferKind::Download, "h", "", true, DownloadSpec{true, "h/", target},
                                      DateTime{}));
  ASSERT_TRUE(finished(events));
  // The job reports failure because of the keys it refused, even though ok.txt was written.
  EXPECT_FALSE(finished(events)->succeeded);
  EXPECT_EQ(ScratchDir::read_file(target / "ok.txt"), "h/ok.txt");
  std::vector<fs::path> written;
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.is_regular_file()) written.push_back(fs::relative(e.path(), dir.path()));
  std::sort(written.begin(), written.end());
  // Only ok.txt and the helper's source file exist, so h/x/./y.txt was refused as well, not only
  // the keys with "..".
  EXPECT_EQ(written, (std::vector<fs::path>{"nest/dl/ok.txt", "put-source"}));
}

// 76 Chinese characters and an extension: 230 bytes, a name the file system
// takes, though "." + name + ".ostreldownload-" + 32 digits would not fit.
TEST_F(TransferEngineIntegration, AName230BytesLongDownloadsAndOpens) {
  std::string name;
  // Each escape sequence is three bytes, so 76 of them plus ".t" make 76 * 3 + 2 = 230 bytes.
  for (int i = 0; i < 76; ++i) name += "\xE4\xB8\xAD";
  name += ".t";
  ASSERT_EQ(name.size(), 230u);
  const std::string content = random_text(70000);
  put("long/" + name, content);

  auto one = TransferJob::make(TransferKind::Download, name, "", false,
                               DownloadSpec{false, "long/" + name, dir.path() / "one" / name}, DateTime{});
  // Sets the total the way the caller would before a single-object download.
  one.progress.bytes_total = content.size();
  auto single = run(one);
  ASSERT_TRUE(finished(single) && finished(single)->succeeded) << finished(single)->error.value_or("");
  // Comparing with == keeps a mismatch from printing two 70000-byte strings.
  EXPECT_TRUE(ScratchDir::read_file(dir.path() / "one" / name) == content);

  auto folder = run(TransferJob::make(TransferKind::Download, "long", "", true,
                                      DownloadSpec{true, "long/", dir.path() / "folder"}, DateTime{}));
  ASSERT_TRUE(finished(folder) && finished(folder)->succeeded) << finished(folder)->error.value_or("");
  EXPECT_TRUE(ScratchDir::read_file(dir.path() / "folder" / name) == content);

  fs::create_directories(dir.path() / "tmp");
  // The helper must keep the full name as the filename, checked right below.
  auto opened = download_for_open(*service, dir.path() / "tmp", "long/" + name, s3.bucket(), s3.credentials());
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(fs::path(*opened).filename().string(), name);
  EXPECT_TRUE(ScratchDir::read_file(*opened) == content);
  // Each target folder holds only the file itself, so no temporary download files remain there.
  for (const fs::path& folder_path : {dir.path() / "one", dir.path() / "folder", fs::path(*opened).parent_path()})
    for (const auto& e : fs::directory_iterator(folder_path))
      EXPECT_EQ(e.path().filename().string(), name) << "nothing but the file is left";
}

// ---- through AppState's queue on the program's executor ----------------

TEST_F(TransferEngineIntegration, AnUploadRemovedBeforeItsRecordArrivedLeavesNothingOnTheServer) {
  // Work posted to this executor runs only when run_until_idle is called, so the worker's results
  // wait unapplied in the queue.
  testing::ManualExecutor executor;
  auto made = testing::make_s3_app_state(executor, client, s3, dir.path() / "config.json");
  AppState& state = *made.state;
  auto held = std::make_shared<HeldAfterCreate>(client);
  // Swaps the state's storage for the holding client, so the upload stops right after it is
  // created on the server.
  AppStateProbe(state).storage() = held;
  // A 21 MiB file in 10 MB parts is above the part size, so the job goes multipart.
  state.config.multipart_part_size_mb = 10;
  const fs::path file = dir.write_file("abandoned.bin", random_text(21 * MiB));
  auto job = TransferJob::make(TransferKind::Upload, "abandoned.bin", "", false,
                               UploadSpec{UploadConflictPolicy::Replace, file, "gone/"}, DateTime{});
  job.bucket_id = made.bucket_id;
  const TransferId id = job.id;
  state.transfer_queue.transfers.append(job);
  state.start_next_transfer();

  // The server holds the upload; its record waits unapplied in the queue.
  const bool created = held->wait_created();
  // Releases before the assertion can end the test, so the worker thread is not left blocked.
  if (!created) held->release();
  ASSERT_TRUE(created);
  // Removes the job while the upload exists on the server but its record has not yet reached the
  // queue.
  state.remove_transfer(id);
  held->release();
  executor.run_until_idle();  // the worker ends, and what it left is cleaned up
  EXPECT_FALSE(AppStateProbe(state).active_transfer());

  // An empty list shows the abandoned upload was aborted on the server, not just dropped from the
  // queue.
  auto pending = client.list_multipart_uploads(s3.bucket(), s3.credentials(), std::nullopt, std::nullopt);
  ASSERT_TRUE(pending.ok()) << pending.error().fmt();
  EXPECT_TRUE(pending->uploads.empty()) << pending->uploads.size() << " incomplete upload(s) left";
  EXPECT_TRUE(server_keys("gone/").empty());
}

TEST_F(TransferEngineIntegration, QueuedJobsRunOneAfterAnotherThroughAppState) {
  // The Qt executor needs a QCoreApplication before any work is posted.
  qt_app();
  QtExecutor executor;
  auto made = testing::make_s3_app_state(executor, client, s3, dir.path() / "config.json");
  AppState& state = *made.state;
  const Uuid bucket_id = made.bucket_id;

  const std::string content = random_text(12 * MiB);
  auto big = dir.write_file("queued.bin", content);
  auto upload = TransferJob::make(TransferKind::Upload, "queued.bin", "", false,
                                  UploadSpec{UploadConflictPolicy::Replace, big, "q/"}, DateTime{});
  auto rename = TransferJob::make(TransferKind::Rename, "queued.bin", "", false,
                                  RenameSpec{false, "q/queued.bin", "q/renamed.bin"}, DateTime{});
  upload.bucket_id = bucket_id;
  // Done bytes are checked against this total once the upload finishes.
  upload.progress.bytes_total = content.size();  // as the upload request counts it
  rename.bucket_id = bucket_id;
  const TransferId upload_id = upload.id;
  const TransferId rename_id = rename.id;
  state.transfer_queue.transfers.append(upload);
  state.transfer_queue.transfers.append(rename);
  // Only the first job starts here; the rename starts when the upload has finished.
  state.start_next_transfer();
  ASSERT_TRUE(pump_until(
      [&] { return !AppStateProbe(state).active_transfer() && state.transfer_queue.transfers.queue().empty(); }));
  ASSERT_EQ(state.transfer_queue.transfers.get(upload_id)->status, TransferStatus::Done)
      << state.transfer_queue.transfers.get(upload_id)->error.value_or("");
  ASSERT_EQ(state.transfer_queue.transfers.get(rename_id)->status, TransferStatus::Done)
      << state.transfer_queue.transfers.get(rename_id)->error.value_or("");
  EXPECT_EQ(state.transfer_queue.transfers.get(upload_id)->final_key, "q/queued.bin");
  EXPECT_EQ(state.transfer_queue.transfers.get(upload_id)->progress.bytes_done, content.size());
  // Only the renamed key remains, so the rename ran after the upload had completed.
  EXPECT_EQ(server_keys("q/"), std::set<std::string>{"q/renamed.bin"});
  EXPECT_EQ(fetch("q/renamed.bin"), content);
  // Both finished jobs wait as history entries.
  EXPECT_EQ(AppStateProbe(state).pending_history().size(), 2u);
}

}  // namespace
}  // namespace ostrel
