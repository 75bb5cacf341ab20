#pragma once
// What the bench programs share: the server and keys from the environment
// (S3_ENDPOINT, AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_DEFAULT_REGION,
// as with-s3-server.sh and the comparison scripts set them), and one file
// uploaded by the multipart uploader alone, as the transfer engine drives it
// (create, parts, complete).

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/common/result.h"
#include "core/storage/multipart_uploader.h"

namespace ostrel::bench {

// The value of the environment variable `name`; `fallback` when it is unset or empty.
inline std::string env(const char* name, std::string fallback = {}) {
  const char* v = std::getenv(name);
  return v && *v ? std::string(v) : fallback;
}

inline Credentials credentials_from_env() { return Credentials{env("AWS_ACCESS_KEY_ID"), env("AWS_SECRET_ACCESS_KEY")}; }

// The bucket `name` on the server of the environment.
inline BucketEntry bucket_from_env(std::string name) {
  BucketEntry bucket;
  bucket.bucket_name = std::move(name);
  bucket.endpoint = env("S3_ENDPOINT");
  bucket.region = env("AWS_DEFAULT_REGION", "us-east-1");
  bucket.access_key_id = env("AWS_ACCESS_KEY_ID");
  return bucket;
}

// Uploads the first `size` bytes of `path` as `key` in parts of `part_size`
// on `workers` threads, with no progress or part callbacks; the number of
// parts, or the text of what failed (the upload is aborted then).
inline Result<std::size_t, std::string> upload_multipart_file(const StorageClient& client, const BucketEntry& bucket,
                                                              const Credentials& credentials, const std::string& key,
                                                              const std::filesystem::path& path, std::uint64_t size,
                                                              std::uint64_t part_size, unsigned workers) {
  auto upload_id = client.create_multipart_upload(bucket, credentials, key, std::nullopt);
  if (!upload_id) return fail("create: " + upload_id.error().fmt());
  std::atomic<bool> cancel{false};
  const MultipartUploadJob job{.retry_policy = RetryPolicy::defaults(),
                               .client = client,
                               .bucket = bucket,
                               .credentials = credentials,
                               .key = key,
                               .upload_id = *upload_id,
                               .path = path,
                               .cancel = cancel,
                               .total_size = size,
                               .part_size = part_size,
                               .workers = workers};
  auto outcome = upload_multipart_parts(job, {}, {}, {});
  const auto* completed = outcome.get_if<MultipartOutcome::Completed>();
  if (completed == nullptr) {
    const auto* failed = outcome.get_if<MultipartOutcome::Failed>();
    (void)client.abort_multipart_upload(bucket, credentials, key, *upload_id);
    if (failed == nullptr) return fail(std::string("upload: cancelled"));
    return fail("upload: part " + std::to_string(failed->part_number) + ": " +
                part_failure_summary(failed->failure, std::nullopt));
  }
  auto done = client.complete_multipart_upload(bucket, credentials, key, *upload_id, completed->parts);
  if (!done) return fail("complete: " + done.error().fmt());
  return completed->parts.size();
}

}  // namespace ostrel::bench
