// The transfer job's derived values and the transfer list's lookups.

#include <gtest/gtest.h>

#include <chrono>

#include "app/transfer/transfer_job.h"
#include "tests/support/test_jobs.h"

namespace ostrel {
namespace {

using namespace std::chrono_literals;
using testing::rename_job;

// A fixed instant used as every job's creation time, so that timestamps compare exactly.
const DateTime kNow = DateTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 4).time_since_epoch());

// Builds an upload job with the Ask conflict policy; only the title, destination prefix and folder
// flag vary.
TransferJob upload_job(std::string title, std::string dest_prefix, bool folder = false) {
  return TransferJob::make(TransferKind::Upload, std::move(title), "", folder,
                           UploadSpec{UploadConflictPolicy::Ask, "/tmp/x", std::move(dest_prefix)}, kNow);
}

// Two jobs built from identical input still get different ids. The row id is "upload:" followed by
// the id.
TEST(TransferJob, NewJobsStartQueuedWithOneItemAndTheirOwnId) {
  auto a = upload_job("a.txt", "");
  auto b = upload_job("a.txt", "");
  EXPECT_EQ(a.status, TransferStatus::Queued);
  EXPECT_EQ(a.progress.files_total, 1u);
  EXPECT_EQ(a.created_at, kNow);
  EXPECT_NE(a.id, b.id);
  EXPECT_EQ(a.row_id(), "upload:" + a.id.to_string());
}

// elapsed_secs needs both a start and a finish. A span of 10 ms is too short and gives nothing,
// while 500 ms gives 0.5.
TEST(TransferJob, ElapsedTimeNeedsBothEndsAndMoreThanOneHundredth) {
  const MonoTime t0{};
  struct Case {
    std::optional<MonoTime> started, finished;
    std::optional<double> expected;
  } cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},
      {t0, std::nullopt, std::nullopt},
      {t0, t0 + 10ms, std::nullopt},
      {t0, t0 + 500ms, 0.5},
      {t0 + 1s, t0, std::nullopt},  // a finish before the start counts as zero
  };
  for (const auto& c : cases) {
    auto job = upload_job("a", "");
    job.started_at = c.started;
    job.finished_at = c.finished;
    EXPECT_EQ(job.elapsed_secs(), c.expected);
  }
}

// target_key joins the destination prefix and the title, adding a trailing slash for folders,
// unless final_key is set. source_parent_prefix is the source key up to its last slash, ignoring a
// folder's own trailing slash. Downloads have neither value.
TEST(TransferJob, TargetKeysAndSourceParents) {
  auto folder_upload = upload_job("photos", "a/", true);
  EXPECT_EQ(folder_upload.target_key(), "a/photos/");

  auto renamed_upload = upload_job("b.txt", "");
  renamed_upload.final_key = "b 2.txt";
  EXPECT_EQ(renamed_upload.target_key(), "b 2.txt");
  EXPECT_EQ(upload_job("b.txt", "x/").target_key(), "x/b.txt");

  auto folder_rename = rename_job("a/b", "c", true);
  EXPECT_EQ(folder_rename.target_key(), "c/");
  EXPECT_EQ(folder_rename.source_parent_prefix(), "a/");

  struct Case {
    std::string source;
    bool folder;
    std::string parent;
  } parents[] = {{"a/b/", true, "a/"}, {"a/b.txt", false, "a/"}, {"x", false, ""}, {"x/", true, ""}};
  for (const auto& c : parents) EXPECT_EQ(rename_job(c.source, "d", c.folder).source_parent_prefix(), c.parent);

  auto download = TransferJob::make(TransferKind::Download, "d", "", false, DownloadSpec{false, "k", "/tmp/k"}, kNow);
  EXPECT_EQ(download.target_key(), std::nullopt);
  EXPECT_EQ(download.source_parent_prefix(), std::nullopt);
}

// A finished upload is dropped only by a listing of its bucket and target folder that started no
// earlier than it finished. A finished rename is dropped by a listing of its source folder. Failed
// jobs and downloads are kept here.
TEST(TransferJob, AFinishedJobLeavesOnlyThroughAListingThatShowsItsResult) {
  const Uuid bucket = Uuid::random_v4();
  const Uuid other = Uuid::random_v4();
  auto done_upload = [&] {
    auto job = upload_job("f.txt", "a/");
    job.bucket_id = bucket;
    job.status = TransferStatus::Done;
    job.finished_date = kNow;
    return job;
  };
  struct Case {
    std::string name;
    std::function<TransferJob()> job;
    std::optional<Uuid> listed_bucket;
    DateTime listed_at;
    std::string prefix;
    bool keep;
  } cases[] = {
      {"listing of its folder after it finished", done_upload, bucket, kNow + 1s, "a/", false},
      {"listing started the instant it finished", done_upload, bucket, kNow, "a/", false},
      {"listing of another folder", done_upload, bucket, kNow + 1s, "b/", true},
      {"listing started before it finished", done_upload, bucket, kNow - 1s, "a/", true},
      {"another bucket", done_upload, other, kNow + 1s, "a/", true},
      {"failed",
       [&] {
         auto j = done_upload();
         j.status = TransferStatus::Failed;
         return j;
       },
       bucket, kNow + 1s, "a/", true},
      {"rename listed at its source folder",
       [&] {
         auto j = rename_job("a/old.txt", "b/new.txt", false);
         j.bucket_id = bucket;
         j.status = TransferStatus::Done;
         j.finished_date = kNow;
         return j;
       },
       bucket, kNow + 1s, "a/", false},
      {"download",
       [&] {
         auto j = TransferJob::make(TransferKind::Download, "d", "", false, DownloadSpec{}, kNow);
         j.bucket_id = bucket;
         j.status = TransferStatus::Done;
         j.finished_date = kNow;
         return j;
       },
       bucket, kNow + 1s, "", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.job().keep_after_listing(c.listed_bucket, c.listed_at, c.prefix), c.keep) << c.name;
}

// The index is built lazily: append leaves it empty, position fills it, and retain clears it so
// the next lookups rebuild against the new order. A cached position is checked against the job's
// id, so after the swap moves ids[4] from 3 to 0 it is still found and its entry repaired.
TEST(TransferStore, LookupsSurviveRemovalsAndRepairTheIndex) {
  TransferStore store;
  std::vector<TransferId> ids;
  for (int i = 0; i < 5; ++i) {
    auto job = upload_job("f" + std::to_string(i), "");
    ids.push_back(job.id);
    store.append(std::move(job));
  }
  ASSERT_EQ(store.queue().size(), 5u);
  EXPECT_EQ(store.index_size(), 0u);  // appending does not touch the index
  for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(store.position(ids[i]), i);
  EXPECT_EQ(store.index_size(), 5u);

  const TransferId removed = ids[1];
  store.retain([&](const TransferJob& job) { return job.id != removed; });
  EXPECT_EQ(store.index_size(), 0u);
  EXPECT_EQ(store.get(removed), nullptr);
  EXPECT_EQ(store.position(removed), std::nullopt);
  for (std::size_t i : {0u, 2u, 3u, 4u}) {
    ASSERT_NE(store.get(ids[i]), nullptr);
    EXPECT_EQ(store.get(ids[i])->id, ids[i]);
    auto at = store.position(ids[i]);
    ASSERT_TRUE(at);
    EXPECT_EQ(store.jobs()[*at].id, ids[i]);
  }

  // A stale position (the job moved without retain) is detected by its id.
  store.position(ids[4]);
  std::swap(store.jobs()[0], store.jobs()[3]);
  EXPECT_EQ(store.get(ids[4])->id, ids[4]);
  EXPECT_EQ(store.jobs()[*store.position(ids[4])].id, ids[4]);
}

}  // namespace
}  // namespace ostrel
