// The multipart uploader against the real S3 server on loopback.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/storage/multipart_uploader.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::S3TestBucket;
using testing::ScratchDir;

// The 25 MiB file cut into 10 MiB parts gives parts of 10, 10 and 5 MiB, hence the three parts the
// tests expect.
constexpr std::uint64_t MiB = 1024 * 1024;

class MultipartUploadIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping from SetUp also skips the test body, so no test runs without a server.
    if (!s3.available()) GTEST_SKIP() << s3.problem();
    content = testing::random_text(25 * MiB);
    path = dir.write_file("big.bin", content);
  }

  MultipartUploadJob job(const std::string& upload_id) {
    // Designated initializers must follow the order in which MultipartUploadJob declares its
    // fields, a C++20 rule. Every job built here reads the same path, key, cancel flag and 10 MiB
    // part size.
    return MultipartUploadJob{.retry_policy = RetryPolicy::defaults(),
                              .client = client,
                              .bucket = s3.bucket(),
                              .credentials = s3.credentials(),
                              .key = key,
                              .upload_id = upload_id,
                              .path = path,
                              .cancel = cancel,
                              .total_size = content.size(),
                              .part_size = 10 * MiB,
                              .workers = multipart_worker_count(10 * MiB)};
  }

  std::string create_upload() {
    auto id = client.create_multipart_upload(s3.bucket(), s3.credentials(), key, std::nullopt);
    EXPECT_TRUE(id.ok()) << id.error().fmt();
    return id.ok() ? *id : std::string();
  }

  MultipartOutcome upload(const std::string& upload_id, const std::vector<CompletedPart>& resume,
                          const ProgressCallback& progress = {}) {
    // The last callback records each part that was sent, with its number and ETag. It takes lock
    // because parts may be reported from several workers at once.
    return upload_multipart_parts(job(upload_id), resume, progress, [this](std::uint32_t p, const std::string& e) {
      std::lock_guard<std::mutex> guard(lock);
      sent.push_back({p, e});
    });
  }

  void expect_object_is_the_file() {
    auto target = dir.path() / "downloaded.bin";
    // Fetches the finished object back into the scratch folder. Sizes are compared first, so a
    // length mismatch gives a short failure message before the full byte comparison.
    auto got = client.download_object(s3.bucket(), s3.credentials(), key, target, nullptr, nullptr);
    ASSERT_TRUE(got.ok()) << got.error().fmt();
    std::string downloaded = ScratchDir::read_file(target);
    EXPECT_EQ(downloaded.size(), content.size());
    EXPECT_TRUE(downloaded == content) << "the object differs from the file";
  }

  std::vector<std::uint32_t> sent_numbers() {
    std::vector<std::uint32_t> numbers;
    for (const auto& p : sent) numbers.push_back(p.part_number);
    // Sorted because parts may finish in any order.
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  }

  // Members are built in declaration order, so client must stay above s3, which is constructed
  // from it.
  StorageClient client = StorageClient::create();
  S3TestBucket s3{client};
  ScratchDir dir;
  std::string content;
  std::filesystem::path path;
  // The key contains a space.
  std::string key = "uploads/big file.bin";
  // Set from a progress callback in the cancel test and passed into each job.
  std::atomic<bool> cancel{false};
  std::mutex lock;
  std::vector<CompletedPart> sent;
};

TEST_F(MultipartUploadIntegration, UploadsAFileInPartsByteForByte) {
  std::string upload_id = create_upload();
  std::uint64_t last_progress = 0;
  // The last progress value must equal the whole file size, 25 MiB.
  auto outcome = upload(upload_id, {}, [&](std::uint64_t v) { last_progress = v; });
  ASSERT_TRUE(outcome.is<MultipartOutcome::Completed>());
  const auto& parts = outcome.get_if<MultipartOutcome::Completed>()->parts;
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(sent_numbers(), (std::vector<std::uint32_t>{1, 2, 3}));
  EXPECT_EQ(last_progress, content.size());

  // upload_multipart_parts only sends the parts; completing the upload is a separate call made
  // here.
  auto completed = client.complete_multipart_upload(s3.bucket(), s3.credentials(), key, upload_id, parts);
  ASSERT_TRUE(completed.ok()) << completed.error().fmt();
  expect_object_is_the_file();
}

TEST_F(MultipartUploadIntegration, ResumeSendsOnlyTheMissingParts) {
  std::string upload_id = create_upload();
  // An earlier run that got as far as part 2.
  auto earlier_job = job(upload_id);
  // Calls the factory once to get the agent used for this single part.
  auto agent = client.agent_factory()();
  StopSignal stop;
  UploadProgress progress(1, 0, content.size(), {});
  // Sends part 2 alone, the bytes from 10 to 20 MiB, as an earlier run would have left it.
  auto part2 = upload_part_with_retry(earlier_job, *agent, stop, 2, 0, progress);
  ASSERT_TRUE(part2.ok()) << part_failure_summary(part2.error().failure, std::nullopt);

  // The resume list carries part 2 and its ETag, so only parts 1 and 3 may go out again.
  auto outcome = upload(upload_id, {{2, *part2}});
  ASSERT_TRUE(outcome.is<MultipartOutcome::Completed>());
  EXPECT_EQ(sent_numbers(), (std::vector<std::uint32_t>{1, 3}));
  const auto& parts = outcome.get_if<MultipartOutcome::Completed>()->parts;
  ASSERT_EQ(parts.size(), 3u);
  // The result is ordered by part number, so index 1 is part 2, and it must be the resumed entry
  // unchanged.
  EXPECT_EQ(parts[1], (CompletedPart{2, *part2}));

  auto completed = client.complete_multipart_upload(s3.bucket(), s3.credentials(), key, upload_id, parts);
  ASSERT_TRUE(completed.ok()) << completed.error().fmt();
  expect_object_is_the_file();
}

TEST_F(MultipartUploadIntegration, ACancelledUploadStaysIncomplete) {
  std::string upload_id = create_upload();
  auto outcome = upload(upload_id, {}, [&](std::uint64_t v) {
    // Cancels on the first report of bytes sent, so some data has already reached the server.
    if (v > 0) cancel = true;
  });
  // A cancelled run sends no abort, so the upload must still be listed on the server.
  EXPECT_TRUE(outcome.is<MultipartOutcome::Cancelled>());

  auto listed = client.list_multipart_uploads(s3.bucket(), s3.credentials(), std::nullopt, std::nullopt);
  ASSERT_TRUE(listed.ok()) << listed.error().fmt();
  // Searches by upload id rather than counting the listed uploads.
  auto it = std::find_if(listed->uploads.begin(), listed->uploads.end(),
                         [&](const MultipartUploadInfo& u) { return u.upload_id == upload_id; });
  ASSERT_NE(it, listed->uploads.end()) << "the cancelled upload is not listed";
  EXPECT_EQ(it->key, key);
}

}  // namespace
}  // namespace ostrel
