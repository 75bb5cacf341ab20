// Upload jobs of the transfer worker: single PUTs and multipart uploads,
// conflict policies, resuming a recorded upload, failures and cancelling.

#include <filesystem>

#include "tests/unit/transfer/worker_test_support.h"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using Finished = TransferEvent::Finished;
using ItemResult = TransferEvent::ItemResult;

class WorkerUpload : public WorkerTest {};

// The fixture's part size is 100, so a 100-byte file goes by a single PUT and a 101-byte one goes
// multipart. An empty file also takes the PUT path.
TEST_F(WorkerUpload, OneFileAtThePartSizeGoesByPutOneByteMoreGoesMultipart) {
  const struct {
    std::size_t size;
    bool multipart;
  } cases[] = {{100, false}, {101, true}, {0, false}};
  for (const auto& c : cases) {
    // Fixture state outlives each loop pass, so the service and events are reset before every
    // case.
    service = std::make_shared<FakeStorageService>();
    events.clear();
    std::optional<std::string> content_type;
    // Captures the content type passed to create_multipart_upload, so it can be compared with what
    // a PUT would send.
    service->create_multipart_handler = [&](std::string_view, const std::optional<std::string>& type)
        -> StorageResult<std::string> {
      content_type = type;
      return std::string("up-7");
    };
    MultipartPartsRequest seen;
    // Simulates two parts finishing, reporting cumulative bytes of 100 and then 101.
    service->upload_parts_handler = [&](const MultipartPartsRequest& r, const std::vector<CompletedPart>&,
                                        const ProgressCallback& progress, const PartDoneCallback& part_done) {
      seen = r;
      part_done(1, "\"e1\"");
      progress(100);
      part_done(2, "\"e2\"");
      progress(101);
      return MultipartOutcome{MultipartOutcome::Completed{{{1, "\"e1\""}, {2, "\"e2\""}}}};
    };
    auto file = write("notes.txt", std::string(c.size, 'x'));
    run(upload_job(file, "docs/"));
    // A one-file job reports its key in Finished.
    ASSERT_EQ(finished(), (Finished{true, "docs/notes.txt", std::nullopt})) << c.size;
    if (!c.multipart) {
      EXPECT_EQ(ops(), std::vector<std::string>{"put_object_file docs/notes.txt"});
      continue;
    }
    EXPECT_EQ(ops(), (std::vector<std::string>{"create_multipart_upload docs/notes.txt",
                                                "upload_multipart_parts docs/notes.txt",
                                                "complete_multipart_upload docs/notes.txt"}));
    // The same content type a PUT of the file sends.
    EXPECT_EQ(content_type, "text/plain");
    EXPECT_EQ(seen.upload_id, "up-7");
    EXPECT_EQ(seen.total_size, 101u);
    EXPECT_EQ(seen.part_size, 100u);
    // Worker count, attempt limit and stall timeout are not set by the test, so these check the
    // values the worker chooses itself.
    EXPECT_EQ(seen.workers, 4u);
    EXPECT_EQ(seen.retry_policy.max_attempts, 4u);
    EXPECT_EQ(seen.retry_policy.stall_timeout, std::chrono::seconds(30));
    // One Resume event records the new upload's id, key, size, modified time and part size, so the
    // job can continue it later.
    auto resumes = of<TransferEvent::Resume>();
    ASSERT_EQ(resumes.size(), 1u);
    ASSERT_TRUE(resumes[0].resume);
    EXPECT_EQ(resumes[0].resume->upload_id, "up-7");
    EXPECT_EQ(resumes[0].resume->key, "docs/notes.txt");
    EXPECT_EQ(resumes[0].resume->source_key, "docs/notes.txt");
    EXPECT_EQ(resumes[0].resume->size, 101u);
    EXPECT_EQ(resumes[0].resume->modified, local_file_size(file).modified);
    EXPECT_EQ(resumes[0].resume->part_size, 100u);
    EXPECT_EQ(of<TransferEvent::PartDone>(),
              (std::vector<TransferEvent::PartDone>{{"\"e1\"", 1}, {"\"e2\"", 2}}));
    // The fractions are per file: 100/101 after part one and 1.0 after part two. The third event
    // counts the file as done and resets the fraction to 0.0.
    auto progress_events = of<TransferEvent::Progress>();
    ASSERT_EQ(progress_events.size(), 3u);
    EXPECT_EQ(progress_events[0], progress(100, {}, 100.0 / 101.0));
    EXPECT_EQ(progress_events[1], progress(101, {}, 1.0));
    EXPECT_EQ(progress_events[2], progress(101, 1, 0.0));
    auto items = of<ItemResult>();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].bytes, 101u);
    EXPECT_EQ(items[0].detail, "docs/notes.txt");
    EXPECT_TRUE(items[0].succeeded);
  }
}

// Both files exceed the 100-byte part size yet go by PUT, because the job holds more than one
// file. Bytes accumulate across files: 150, then 150 + 170 = 320.
TEST_F(WorkerUpload, FilesOfALargerJobGoByPutAndProgressCountsOnAcrossFiles) {
  write("d/a.bin", std::string(150, 'a'));
  write("d/b.bin", std::string(170, 'b'));
  std::vector<std::uint64_t> bytes_seen;
  service->put_object_file_handler = [&](const fs::path& path, const std::optional<std::string>& key,
                                         const ProgressCallback& progress,
                                         const std::atomic<bool>*) -> StorageResult<std::string> {
    // The fake reports the whole file as sent in one progress call.
    progress(fs::file_size(path));
    return *key;
  };
  run(upload_job(dir.path() / "d", ""));
  EXPECT_EQ(ops(), (std::vector<std::string>{"put_object_file d/a.bin", "put_object_file d/b.bin"}));
  EXPECT_EQ(finished(), (Finished{true, std::nullopt, std::nullopt}));  // no key for a larger job
  auto p = of<TransferEvent::Progress>();
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], progress(150, {}, 1.0));
  EXPECT_EQ(p[1], progress(150, 1, 0.0));
  EXPECT_EQ(p[2], progress(320, {}, 1.0));
  EXPECT_EQ(p[3], progress(320, 2, 0.0));
}

TEST_F(WorkerUpload, AFileAboveTheSinglePutLimitGoesMultipartEvenInALargerJob) {
  // Large parts here show that only the single-PUT limit pushes big.iso into multipart.
  part_size = 10u << 20;
  write("d/small.txt", "s");
  auto big = dir.path() / "d" / "big.iso";
  { std::ofstream(big, std::ios::binary) << ""; }
  fs::resize_file(big, kMaxSinglePutBytes + 1);  // sparse: nothing is written
  MultipartPartsRequest seen;
  service->upload_parts_handler = [&](const MultipartPartsRequest& r, const std::vector<CompletedPart>&,
                                      const ProgressCallback&, const PartDoneCallback&) {
    seen = r;
    return MultipartOutcome{MultipartOutcome::Completed{{{1, "e"}}}};
  };
  run(upload_job(dir.path() / "d", ""));
  EXPECT_EQ(ops(), (std::vector<std::string>{"create_multipart_upload d/big.iso", "upload_multipart_parts d/big.iso",
                                              "complete_multipart_upload d/big.iso", "put_object_file d/small.txt"}));
  EXPECT_EQ(seen.total_size, kMaxSinglePutBytes + 1);
  // Only a one-file job can resume: nothing is recorded for this one.
  EXPECT_TRUE(of<TransferEvent::Resume>().empty());
  EXPECT_TRUE(finished()->succeeded);
}

// The failed multipart is aborted, the next file is still sent, and the error names the count,
// then the file and the part's reason.
TEST_F(WorkerUpload, AFailedMultipartInsideALargerJobIsAbortedAndTheJobGoesOn) {
  auto big = write("d/a.iso", "");
  fs::resize_file(big, kMaxSinglePutBytes + 1);
  write("d/b.txt", "b");
  service->upload_parts_handler = [](const MultipartPartsRequest&, const std::vector<CompletedPart>&,
                                     const ProgressCallback&, const PartDoneCallback&) {
    // Reports part 3 as failed on a local read error; the local-file text carries no attempt
    // count.
    return MultipartOutcome{MultipartOutcome::Failed{PartFailure::LocalFile{"Input/output error"}, 3, 0}};
  };
  run(upload_job(dir.path() / "d", ""));
  EXPECT_EQ(ops(), (std::vector<std::string>{"create_multipart_upload d/a.iso", "upload_multipart_parts d/a.iso",
                                              "abort_multipart_upload d/a.iso", "put_object_file d/b.txt"}));
  EXPECT_EQ(finished()->error,
            "1 upload(s) failed, first: a.iso — Part 3: unable to read the local file: Input/output error");
}

// The configured size is kept unless ceil(size / 10000) is larger. For example 200 GiB =
// 214748364800 bytes, divided by 10000 is 21474836.48, which rounds up to 21474837. One byte past
// 10000 full parts adds one byte to the part size.
TEST_F(WorkerUpload, PartSizeGrowsToFitTenThousandParts) {
  const struct {
    std::uint64_t size, configured, expected;
  } cases[] = {
      {100u << 20, 10u << 20, 10u << 20},
      {10000ull * (10u << 20), 10u << 20, 10u << 20},
      {10000ull * (10u << 20) + 1, 10u << 20, (10u << 20) + 1},
      {200ull << 30, 10u << 20, 21474837},  // ceil(200 GiB / 10,000)
      {5ull << 40, 10u << 20, 549755814},
      {0, 10u << 20, 10u << 20},
      {1, 8ull << 30, 5ull << 30},  // never above the 5 GiB part limit
  };
  for (const auto& c : cases) EXPECT_EQ(fitting_part_size(c.size, c.configured), c.expected) << c.size;

  // The worker must use the fitted size both in the parts request and in the recorded Resume.
  auto huge = write("huge.bin", "");
  fs::resize_file(huge, 200ull << 30);
  part_size = 10u << 20;
  MultipartPartsRequest seen;
  service->upload_parts_handler = [&](const MultipartPartsRequest& r, const std::vector<CompletedPart>&,
                                      const ProgressCallback&, const PartDoneCallback&) {
    seen = r;
    return MultipartOutcome{MultipartOutcome::Completed{{}}};
  };
  run(upload_job(huge, ""));
  EXPECT_EQ(seen.part_size, 21474837u);
  EXPECT_EQ(of<TransferEvent::Resume>().at(0).resume->part_size, 21474837u);
}

TEST_F(WorkerUpload, SkipWithEveryKeyTakenSendsNothingButSuccess) {
  write("d/a.txt", "a");
  write("d/b.txt", "b");
  // Keys are prefix + directory name + file name, so both files collide and nothing is left to
  // send.
  existing = {"p/d/a.txt", "p/d/b.txt"};
  run(upload_job(dir.path() / "d", "p/", UploadConflictPolicy::Skip));
  EXPECT_TRUE(service->calls().empty());
  // The only event is Finished: no progress or items for skipped files.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(finished(), (Finished{true, std::nullopt, std::nullopt}));
}

// Once b.txt is skipped, a.txt (200 bytes, above the 100-byte part size) becomes the job's only
// file.
TEST_F(WorkerUpload, SkipLeavingOneFileMakesItAOneFileJob) {
  write("d/a.txt", std::string(200, 'a'));
  write("d/b.txt", "b");
  existing = {"d/b.txt"};
  run(upload_job(dir.path() / "d", "", UploadConflictPolicy::Skip));
  // One item left: larger than a part, so multipart, and its key comes back.
  EXPECT_EQ(service->calls_of("create_multipart_upload").size(), 1u);
  EXPECT_EQ(finished(), (Finished{true, "d/a.txt", std::nullopt}));
}

// Renames are handed out against the known keys and against names already given in this job.
TEST_F(WorkerUpload, AutoRenameHandsOutEveryNameOnce) {
  write("d/b", "1");
  write("d/b 2", "2");
  write("d/c.txt", "3");
  existing = {"d/b"};
  run(upload_job(dir.path() / "d", "", UploadConflictPolicy::AutoRename));
  // "b" takes "b 2", so the file named "b 2" moves on in turn; "c.txt" is free.
  EXPECT_EQ(ops(), (std::vector<std::string>{"put_object_file d/b 2", "put_object_file d/b 2 2",
                                              "put_object_file d/c.txt"}));
}

class WorkerResume : public WorkerUpload {
 protected:
  // The recorded upload matches the file as it is when the job is built: its size, its modified
  // time, 100-byte parts and part 1 done. The recorded key is a parameter, so tests can point it
  // at a name other than the item's own key.
  TransferJob recorded_job(const fs::path& file, std::string recorded_key, UploadConflictPolicy policy) {
    auto job = upload_job(file, "", policy);
    auto info = local_file_size(file);
    job.multipart_resume = MultipartResume{"old-id", std::move(recorded_key), "big.bin", info.size, info.modified, 100};
    job.completed_parts = {{1, "\"p1\""}};
    return job;
  }
};

// The recorded key "big 2.bin" is reused even under AutoRename. No new upload is created, the
// worker resumes with the stored part list, and no new Resume event is sent.
TEST_F(WorkerResume, AMatchingRecordedUploadContinuesWithItsParts) {
  auto file = write("big.bin", std::string(250, 'x'));
  std::vector<CompletedPart> resumed_with;
  MultipartPartsRequest seen;
  service->upload_parts_handler = [&](const MultipartPartsRequest& r, const std::vector<CompletedPart>& resume,
                                      const ProgressCallback&, const PartDoneCallback&) {
    seen = r;
    resumed_with = resume;
    return MultipartOutcome{MultipartOutcome::Completed{{{1, "\"p1\""}, {2, "\"p2\""}, {3, "\"p3\""}}}};
  };
  run(recorded_job(file, "big 2.bin", UploadConflictPolicy::AutoRename));
  EXPECT_EQ(ops(), (std::vector<std::string>{"upload_multipart_parts big 2.bin", "complete_multipart_upload big 2.bin"}));
  EXPECT_EQ(seen.upload_id, "old-id");
  EXPECT_EQ(resumed_with, (std::vector<CompletedPart>{{1, "\"p1\""}}));
  EXPECT_TRUE(of<TransferEvent::Resume>().empty());
  EXPECT_EQ(finished(), (Finished{true, "big 2.bin", std::nullopt}));
}

// In both cases the recorded upload no longer fits. It is aborted under its recorded key, then a
// new upload starts under the item's own key.
TEST_F(WorkerResume, AChangedFileOrATakenRecordedKeyStartsAgain) {
  const struct {
    const char* name;
    bool change_file;
    bool recorded_key_taken;
  } cases[] = {{"file changed", true, false}, {"recorded key now exists", false, true}};
  for (const auto& c : cases) {
    service = std::make_shared<FakeStorageService>();
    events.clear();
    existing.clear();
    auto file = write("big.bin", std::string(250, 'x'));
    auto job = recorded_job(file, "big 2.bin", UploadConflictPolicy::AutoRename);
    // Rewriting with 260 bytes changes the size recorded in the job.
    if (c.change_file) write("big.bin", std::string(260, 'y'));
    if (c.recorded_key_taken) existing = {"big 2.bin"};
    service->create_multipart_handler = [](std::string_view, const std::optional<std::string>&)
        -> StorageResult<std::string> { return std::string("new-id"); };
    run(job);
    const std::string key = "big.bin";  // the item's own key is free
    EXPECT_EQ(ops(), (std::vector<std::string>{"abort_multipart_upload big 2.bin", "create_multipart_upload " + key,
                                                "upload_multipart_parts " + key, "complete_multipart_upload " + key}))
        << c.name;
    auto resumes = of<TransferEvent::Resume>();
    // The first Resume clears the stale record (nullopt); the second records the new upload.
    ASSERT_EQ(resumes.size(), 2u) << c.name;
    EXPECT_EQ(resumes[0].resume, std::nullopt);
    EXPECT_EQ(resumes[1].resume->upload_id, "new-id");
    EXPECT_EQ(resumes[1].resume->key, key);
  }
}

// Removing the file after the job is built makes the worker fail before any storage call. Finished
// is then the only event.
TEST_F(WorkerResume, AnUnreadableLocalPathFailsBeforeAnyItem) {
  auto file = write("big.bin", std::string(250, 'x'));
  auto job = recorded_job(file, "big.bin", UploadConflictPolicy::Replace);
  fs::remove(file);
  run(job);
  EXPECT_TRUE(service->calls().empty());
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(finished(), (Finished{false, std::nullopt, "Unable to read file"}));
}

TEST_F(WorkerUpload, OneFailureOfThreeIsNamedAndTheOthersStillGo) {
  write("d/a.txt", "a");
  write("d/b.txt", "b");
  write("d/c.txt", "c");
  service->put_object_file_handler = [](const fs::path&, const std::optional<std::string>& key,
                                        const ProgressCallback&, const std::atomic<bool>*) -> StorageResult<std::string> {
    // Builds the error from a 403 reply with an XML body; its code and message appear in the
    // failure text.
    if (*key == "d/b.txt") return fail(http_error(403, error_xml("AccessDenied", "No way")));
    return *key;
  };
  run(upload_job(dir.path() / "d", ""));
  // The failure of b.txt does not stop c.txt: all three PUTs are made.
  EXPECT_EQ(service->calls().size(), 3u);
  EXPECT_EQ(finished()->error,
            "1 upload(s) failed, first: b.txt — Storage request failed (403 AccessDenied): No way");
  auto items = of<ItemResult>();
  ASSERT_EQ(items.size(), 3u);
  // A failed item carries no byte counts.
  EXPECT_EQ(items[1], (ItemResult{std::nullopt, std::nullopt, "Upload", "b.txt", false}));
  auto last = of<TransferEvent::Progress>().back();
  // a.txt and c.txt are one byte each, giving 2 bytes; all 3 files count as processed.
  EXPECT_EQ(last, progress(2, 3, 0.0));  // two files' bytes, three processed
}

// A one-file job reports the bare reason, without the "n upload(s) failed" prefix.
TEST_F(WorkerUpload, AOneFileFailureIsItsReasonAlone) {
  auto file = write("a.txt", "a");
  service->put_object_file_handler = [](const fs::path&, const std::optional<std::string>&, const ProgressCallback&,
                                        const std::atomic<bool>*) -> StorageResult<std::string> {
    return fail(StorageError::network("connection reset"));
  };
  run(upload_job(file, ""));
  EXPECT_EQ(finished()->error, "Network error: connection reset");
}

// The input is part 2 after 4 attempts. A local-file failure omits the attempt count, a 29.5 s
// stall is shown as 30 seconds, and runs of whitespace in an HTTP body collapse to single spaces.
TEST_F(WorkerUpload, PartFailureTexts) {
  const struct {
    PartFailure failure;
    const char* text;
  } cases[] = {
      {PartFailure::LocalFile{"gone"}, "Part 2: unable to read the local file: gone"},
      {PartFailure::Network{NetworkErrorKind::TimedOut, true, "slow"},
       "Part 2 failed after 4 attempt(s): The request timed out (slow)"},
      {PartFailure::Network{NetworkErrorKind::Other, false, "x"}, "Part 2 failed after 4 attempt(s): Network error (x)"},
      {PartFailure::Stalled{std::chrono::milliseconds(29500)},
       "Part 2 failed after 4 attempt(s): No progress for 30 seconds, connection closed"},
      {PartFailure::Http{http_error(500, "  busy \n now ")}, "Part 2 failed after 4 attempt(s): Storage request failed (500): busy now"},
      {PartFailure::Cancelled{}, "Part 2 failed after 4 attempt(s): Cancelled"},
  };
  for (const auto& c : cases) EXPECT_EQ(part_failure_text({c.failure, 2, 4}), c.text);
}

// Cancelling during the first PUT stops the job after one call and sends no events at all, not
// even Finished.
TEST_F(WorkerUpload, CancelDuringAFileSendsNothingMore) {
  write("d/a.txt", "a");
  write("d/b.txt", "b");
  service->put_object_file_handler = [&](const fs::path&, const std::optional<std::string>&, const ProgressCallback&,
                                         const std::atomic<bool>*) -> StorageResult<std::string> {
    cancel->store(true);
    return fail(StorageError::cancelled());
  };
  run(upload_job(dir.path() / "d", ""));
  EXPECT_EQ(service->calls().size(), 1u);
  EXPECT_TRUE(events.empty());
}

// Even after a successful last PUT, a set cancel flag suppresses every event.
TEST_F(WorkerUpload, CancelAfterTheLastFileHoldsBackTheOutcome) {
  auto file = write("a.txt", "a");
  service->put_object_file_handler = [&](const fs::path&, const std::optional<std::string>& key,
                                         const ProgressCallback&, const std::atomic<bool>*) -> StorageResult<std::string> {
    cancel->store(true);  // the PUT itself got through
    return *key;
  };
  run(upload_job(file, ""));
  EXPECT_TRUE(events.empty());
}

// A cancelled multipart is left open on the server. The PartDone sent before the cancel is still
// delivered, and no Finished follows.
TEST_F(WorkerUpload, AMultipartCancelledMidwayKeepsItsRecordedUpload) {
  auto file = write("big.bin", std::string(300, 'x'));
  service->upload_parts_handler = [&](const MultipartPartsRequest&, const std::vector<CompletedPart>&,
                                      const ProgressCallback&, const PartDoneCallback& part_done) {
    part_done(1, "e1");
    cancel->store(true);
    return MultipartOutcome{MultipartOutcome::Cancelled{}};
  };
  run(upload_job(file, ""));
  EXPECT_TRUE(service->calls_of("abort_multipart_upload").empty());  // a retry may resume it
  EXPECT_FALSE(finished());
  EXPECT_EQ(of<TransferEvent::PartDone>().size(), 1u);
}

}  // namespace
}  // namespace ostrel::testing
