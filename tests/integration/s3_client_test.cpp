// The storage client against a real S3 server on loopback. Needs S3_ENDPOINT,
// AWS_ACCESS_KEY_ID and AWS_SECRET_ACCESS_KEY (the test script provides them).

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/common/digests.h"
#include "core/storage/s3_client.h"
#include "core/storage/url.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::random_text;
using testing::ScratchDir;

// Unset variables read as an empty string.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

class S3ClientIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (env("S3_ENDPOINT").empty()) GTEST_SKIP() << "S3_ENDPOINT is not set";
    creds = {env("AWS_ACCESS_KEY_ID"), env("AWS_SECRET_ACCESS_KEY")};
    // Six random bytes give 12 hex characters, so each test gets a bucket of its own and no test
    // sees another's keys.
    bucket.bucket_name = "ostrel-it-" + hex_lower(random_bytes(6));
    bucket.endpoint = env("S3_ENDPOINT");
    // us-east-1 is used when AWS_DEFAULT_REGION is unset or empty.
    bucket.region = env("AWS_DEFAULT_REGION").empty() ? "us-east-1" : env("AWS_DEFAULT_REGION");
    bucket.access_key_id = creds.access_key_id;
    ASSERT_TRUE(bucket_request("PUT").ok()) << "cannot create the test bucket";
  }

  void TearDown() override {
    // An empty endpoint means SetUp skipped before filling the bucket in, so there is nothing to
    // remove.
    if (bucket.endpoint.empty()) return;
    // Cleanup runs in order: uploads are aborted, then objects deleted, then the bucket, since S3
    // deletes only an empty bucket. Each result is ignored, so one failed step does not stop the
    // next.
    if (auto uploads = client.list_multipart_uploads(bucket, creds, std::nullopt, std::nullopt)) {
      for (const auto& u : uploads->uploads) (void)client.abort_multipart_upload(bucket, creds, u.key, u.upload_id);
    }
    if (auto objects = client.list_objects_recursive(bucket, creds, "")) {
      std::vector<std::string> keys;
      for (const auto& o : objects.value()) keys.push_back(o.key);
      (void)client.delete_objects(bucket, creds, keys);
    }
    (void)bucket_request("DELETE");
  }

  // Creating and removing the bucket itself is no operation of the client.
  StorageResult<std::vector<std::uint8_t>> bucket_request(std::string_view method) {
    // An empty key makes the URL address the bucket itself.
    auto url = build_object_url(bucket, "", std::nullopt);
    if (!url) return url.failure();
    auto req = StorageRequest::make_signed(method, *url, bucket.region, creds, {}, std::nullopt, {});
    if (!req) return req.failure();
    auto response = client.execute(*req, TransferControl::none());
    if (!response) return response.failure();
    return client.check_response(std::move(*response), true);
  }

  void put_text(const std::string& key, std::string_view content) {
    // A random file name per call, removed once the put is done, keeps the scratch folder from
    // collecting bodies.
    auto path = scratch.write_file("upload-" + hex_lower(random_bytes(8)), content);
    auto put = client.put_object_file(bucket, creds, key, path, nullptr, nullptr);
    ASSERT_TRUE(put.ok()) << key << ": " << put.error().fmt();
    std::filesystem::remove(path);
  }

  std::string download_text(const std::string& key) {
    auto target = scratch.path() / ("dl-" + hex_lower(random_bytes(8)));
    auto got = client.download_object(bucket, creds, key, target, nullptr, nullptr);
    EXPECT_TRUE(got.ok()) << key << ": " << got.error().fmt();
    std::string text = ScratchDir::read_file(target);
    std::filesystem::remove(target);
    return text;
  }

  std::vector<std::string> keys_under(std::string_view prefix) {
    auto objects = client.list_objects_recursive(bucket, creds, prefix);
    EXPECT_TRUE(objects.ok());
    std::vector<std::string> keys;
    if (objects) {
      for (const auto& o : objects.value()) keys.push_back(o.key);
    }
    return keys;
  }

  StorageClient client = StorageClient::create();
  Credentials creds;
  BucketEntry bucket;
  ScratchDir scratch;
};

TEST_F(S3ClientIntegration, ListBucketsShowsTheBucket) {
  auto buckets = client.list_buckets(bucket.endpoint, bucket.region, creds);
  ASSERT_TRUE(buckets.ok()) << buckets.error().fmt();
  bool found = false;
  // The account may hold other buckets, so the test only checks that this one appears.
  for (const auto& b : *buckets) found = found || b.name == bucket.bucket_name;
  EXPECT_TRUE(found);
}

TEST_F(S3ClientIntegration, PutGetCopyDelete) {
  // The key contains a space and a plus, and the copy below goes to a key with a non-ASCII letter,
  // so keys needing escaping are covered.
  put_text("dir/a b+c.txt", "hello object");
  EXPECT_EQ(download_text("dir/a b+c.txt"), "hello object");

  ASSERT_TRUE(client.copy_object(bucket, creds, "dir/a b+c.txt", "copy/é.txt", false).ok());
  EXPECT_EQ(download_text("copy/é.txt"), "hello object");

  ASSERT_TRUE(client.delete_object(bucket, creds, "dir/a b+c.txt").ok());
  EXPECT_EQ(keys_under(""), (std::vector<std::string>{"copy/é.txt"}));

  auto missing = client.download_object(bucket, creds, "dir/a b+c.txt", scratch.path() / "gone", nullptr, nullptr);
  ASSERT_FALSE(missing.ok());
  // A download of the deleted key fails with the server's 404 status and its NoSuchKey code.
  EXPECT_EQ(missing.error().status(), 404);
  EXPECT_EQ(missing.error().s3_code(), "NoSuchKey");
}

TEST_F(S3ClientIntegration, ListsPagesPrefixesAndDeletesInBatches) {
  // 1100 keys are more than the 1000 a list reply holds.
  constexpr int kKeys = 1100;
  std::vector<std::string> keys;
  // Five-digit numbers from 10000 keep every key the same width, so text order matches number
  // order and k10000 comes first.
  for (int i = 0; i < kKeys; ++i) keys.push_back("many/k" + std::to_string(10000 + i));
  keys.push_back("many/sub/inner.txt");
  auto body = scratch.write_file("tiny", "x");
  // Each worker claims the next index with fetch_add, so each key is put exactly once across the
  // eight threads; failures are only counted here and checked after the join.
  std::atomic<std::size_t> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < keys.size();) {
        if (!client.put_object_file(bucket, creds, keys[i], body, nullptr, nullptr)) ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  ASSERT_EQ(failures.load(), 0);

  auto first = client.list_objects_page(bucket, creds, "many/", std::string("/"), std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().fmt();
  EXPECT_TRUE(first->is_truncated);
  ASSERT_TRUE(first->next_continuation_token.has_value());
  // Objects and common prefixes together fill the first 1000 entries of the page.
  EXPECT_EQ(first->objects.size() + first->common_prefixes.size(), 1000u);

  auto all = client.list_objects_all_pages(bucket, creds, "many/", std::string("/"));
  ASSERT_TRUE(all.ok()) << all.error().fmt();
  EXPECT_EQ(all->objects.size(), static_cast<std::size_t>(kKeys));
  // With the / delimiter, many/sub/inner.txt shows only as the prefix many/sub/.
  EXPECT_EQ(all->common_prefixes, (std::vector<std::string>{"many/sub/"}));
  EXPECT_EQ(all->objects.front().key, "many/k10000");
  // Each body is the one-byte file "x".
  EXPECT_EQ(all->objects.front().size, 1);
  EXPECT_TRUE(all->objects.front().last_modified.has_value());

  auto recursive = client.list_objects_recursive(bucket, creds, "many/");
  ASSERT_TRUE(recursive.ok());
  // Without a delimiter all 1101 keys are listed, many/sub/inner.txt included.
  EXPECT_EQ(recursive->size(), keys.size());

  // 1101 keys are more than one S3 delete request accepts (1000), so the deletion must span
  // several requests.
  ASSERT_TRUE(client.delete_objects(bucket, creds, keys).ok());
  EXPECT_TRUE(keys_under("many/").empty());
}

TEST_F(S3ClientIntegration, FolderMarkers) {
  // Creating folder photos at the root writes the marker key photos/.
  ASSERT_TRUE(client.create_folder(bucket, creds, "photos", "").ok());
  ASSERT_TRUE(client.put_folder_marker(bucket, creds, "photos/2024/").ok());
  auto root = client.list_objects_page(bucket, creds, "", std::string("/"), std::nullopt);
  ASSERT_TRUE(root.ok());
  // At the root the folder shows only as the prefix photos/, not as an object.
  EXPECT_EQ(root->common_prefixes, (std::vector<std::string>{"photos/"}));
  EXPECT_EQ(keys_under("photos/"), (std::vector<std::string>{"photos/", "photos/2024/"}));
}

TEST_F(S3ClientIntegration, MetadataIsWrittenAndReadBack) {
  put_text("notes.txt", "some notes");
  // The metadata includes a pair with an empty value.
  ASSERT_TRUE(client
                  .update_object_metadata(bucket, creds, "notes.txt", {{"owner", "ann"}, {"empty", ""}},
                                          std::string("text/markdown"))
                  .ok());
  // The prefix "notes" with no delimiter lists just notes.txt here.
  auto listed = client.list_objects_page(bucket, creds, "notes", std::nullopt, std::nullopt);
  ASSERT_TRUE(listed.ok());
  ASSERT_EQ(listed->objects.size(), 1u);
  auto head = client.get_object_metadata(bucket, creds, listed->objects[0]);
  ASSERT_TRUE(head.ok()) << head.error().fmt();
  EXPECT_EQ(head->content_type, "text/markdown");
  EXPECT_EQ(head->metadata.at("owner"), "ann");
  // 10 is the length of "some notes".
  EXPECT_EQ(head->entry.size, 10);
  ASSERT_TRUE(head->etag.has_value());
  // The head gives the ETag in quotes and the listing without, so the quotes are added to compare.
  EXPECT_EQ(*head->etag, "\"" + *listed->objects[0].etag + "\"");
  EXPECT_EQ(download_text("notes.txt"), "some notes");  // the content survives the metadata copy

  // Empty metadata removes all user metadata while setting a new content type.
  ASSERT_TRUE(client.update_object_metadata(bucket, creds, "notes.txt", {}, std::string("text/plain")).ok());
  auto cleared = client.get_object_metadata(bucket, creds, listed->objects[0]);
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->metadata.empty());
}

TEST_F(S3ClientIntegration, UploadAndDownloadMatchByteForByte) {
  // 5 MiB plus 3 bytes.
  std::string content = random_text(5 * 1024 * 1024 + 3);
  auto path = scratch.write_file("photo.jpg", content);
  std::uint64_t last_progress = 0;
  // With no key given, the key comes from the file name, so the expected key is photo.jpg.
  auto key = client.put_object_file(
      bucket, creds, std::nullopt, path, [&](std::uint64_t n) { last_progress = n; }, nullptr);
  ASSERT_TRUE(key.ok()) << key.error().fmt();
  EXPECT_EQ(*key, "photo.jpg");
  EXPECT_EQ(last_progress, content.size());

  // The test does not make the down folder, so the download has to create it.
  auto target = scratch.path() / "down" / "photo.jpg";
  std::uint64_t downloaded = 0;
  ASSERT_TRUE(client
                  .download_object(
                      bucket, creds, "photo.jpg", target, [&](std::uint64_t n) { downloaded = n; }, nullptr)
                  .ok());
  EXPECT_EQ(downloaded, content.size());
  EXPECT_TRUE(ScratchDir::read_file(target) == content);

  ObjectEntry entry;
  entry.key = "photo.jpg";
  auto head = client.get_object_metadata(bucket, creds, entry);
  ASSERT_TRUE(head.ok());
  // The content type must come out as image/jpeg, matching the file's .jpg name.
  EXPECT_EQ(head->content_type, "image/jpeg");
}

// A file rewritten while its single PUT is under way: up to the read-once
// limit the body is the bytes that were hashed, so the object is the file as
// it was read; above it the file is read again while sending, and the server
// refuses a body that no longer matches its signature.
TEST_F(S3ClientIntegration, FileRewrittenDuringItsPutIsStoredAsHashedOrRefused) {
  // Both cases use a 4 MiB file.
  constexpr std::size_t kSize = 4 * 1024 * 1024;
  struct Case {
    std::string name;
    std::uint64_t read_once_limit;
    bool stored;
  } cases[] = {{"read once", kSize, true}, {"above the limit", kSize - 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string original = random_text(kSize);
    const std::string rewritten = random_text(kSize);
    auto path = scratch.write_file("changing.bin", original);
    bool written = false;
    auto put = client.put_object_file(
        bucket, creds, c.name, path,
        [&](std::uint64_t) {
          // The first report comes once part of the body has gone out.
          if (!written) written = scratch.write_file("changing.bin", rewritten) == path;
        },
        nullptr, c.read_once_limit);
    // Without at least one progress report the file would never have been rewritten, and the case
    // would prove nothing.
    ASSERT_TRUE(written);
    if (c.stored) {
      ASSERT_TRUE(put.ok()) << put.error().fmt();
      EXPECT_TRUE(download_text(c.name) == original);
    } else {
      ASSERT_FALSE(put.ok());
      // The server's refusal shows as RequestFailed, and no object may be left under the key.
      EXPECT_EQ(put.error().kind(), StorageError::Kind::RequestFailed) << put.error().fmt();
      EXPECT_TRUE(keys_under(c.name).empty());
    }
  }
}

TEST_F(S3ClientIntegration, MultipartCreateListCompleteAbort) {
  auto id = client.create_multipart_upload(bucket, creds, "big.bin", std::nullopt);
  ASSERT_TRUE(id.ok()) << id.error().fmt();
  // Part 1 is 5 MiB, the smallest size S3 accepts for a part that is not the last.
  std::string part1 = random_text(5 * 1024 * 1024);
  std::string part2 = random_text(1000);
  std::vector<CompletedPart> parts;
  // Parts are sent in the order 2 then 1, and parts keeps that order.
  for (auto [number, data] : {std::pair<std::uint32_t, std::string*>{2, &part2}, {1, &part1}}) {
    auto url = upload_part_url(bucket, "big.bin", number, *id);
    ASSERT_TRUE(url.ok());
    auto req = StorageRequest::make_signed("PUT", *url, bucket.region, creds,
                                           std::vector<std::uint8_t>(data->begin(), data->end()), std::nullopt, {});
    ASSERT_TRUE(req.ok());
    auto response = client.execute(*req, TransferControl::none());
    ASSERT_TRUE(response.ok()) << response.error().fmt();
    std::string etag;
    for (const auto& [name, value] : response->headers) {
      // The ETag is taken from a header named exactly etag, in lowercase.
      if (name == "etag") etag = value;
    }
    ASSERT_TRUE(client.check_response(std::move(*response), true).ok());
    parts.push_back({number, etag});
  }

  auto other = client.create_multipart_upload(bucket, creds, "other.bin", std::string("text/plain"));
  ASSERT_TRUE(other.ok());
  auto listed = client.list_multipart_uploads(bucket, creds, std::nullopt, std::nullopt);
  ASSERT_TRUE(listed.ok()) << listed.error().fmt();
  ASSERT_EQ(listed->uploads.size(), 2u);
  // Uploads are listed in key order, and big.bin sorts before other.bin.
  EXPECT_EQ(listed->uploads[0].key, "big.bin");
  EXPECT_EQ(listed->uploads[0].upload_id, *id);
  EXPECT_TRUE(listed->uploads[0].initiated.has_value());

  ASSERT_TRUE(client.complete_multipart_upload(bucket, creds, "big.bin", *id, parts).ok());
  ASSERT_TRUE(client.abort_multipart_upload(bucket, creds, "other.bin", *other).ok());
  auto after = client.list_multipart_uploads(bucket, creds, std::nullopt, std::nullopt);
  ASSERT_TRUE(after.ok());
  EXPECT_TRUE(after->uploads.empty());
  // The object is part 1 followed by part 2, in part-number order, though part 2 was sent first.
  EXPECT_TRUE(download_text("big.bin") == part1 + part2);

  // Aborting an upload that is already gone fails with 404.
  auto gone = client.abort_multipart_upload(bucket, creds, "other.bin", *other);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().status(), 404);
}

TEST_F(S3ClientIntegration, WrongSecretIsRefused) {
  // Appending x to the secret leaves the key id valid, so the request is refused for its
  // signature, not for an unknown key.
  Credentials wrong{creds.access_key_id, creds.secret_access_key + "x"};
  auto page = client.list_objects_page(bucket, wrong, "", std::string("/"), std::nullopt);
  ASSERT_FALSE(page.ok());
  EXPECT_EQ(page.error().kind(), StorageError::Kind::RequestFailed);
  EXPECT_EQ(page.error().status(), 403);
  EXPECT_EQ(page.error().s3_code(), "SignatureDoesNotMatch");
  // The server's words, not its XML document.
  const std::string& message = page.error().message();
  EXPECT_TRUE(message.starts_with("SignatureDoesNotMatch")) << message;
  EXPECT_EQ(message.find('<'), std::string::npos) << message;
  // The message length is bounded by kErrorCodeChars plus kErrorTextChars plus 8.
  EXPECT_LE(message.size(), kErrorCodeChars + kErrorTextChars + 8) << message;
}

}  // namespace
}  // namespace ostrel
