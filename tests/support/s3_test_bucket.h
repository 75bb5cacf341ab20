#pragma once
// A fresh bucket on the real S3 server named by the test environment
// (S3_ENDPOINT, AWS_ACCESS_KEY_ID, AWS_SECRET_ACCESS_KEY, AWS_DEFAULT_REGION),
// emptied and removed again with its incomplete uploads.

#include <string>

#include "core/storage/s3_client.h"

namespace ostrel::testing {

class S3TestBucket {
 public:
  // Makes no bucket when S3_ENDPOINT is not set; see available().
  explicit S3TestBucket(const StorageClient& client);
  ~S3TestBucket();
  S3TestBucket(const S3TestBucket&) = delete;
  S3TestBucket& operator=(const S3TestBucket&) = delete;

  bool available() const { return !bucket_.endpoint.empty(); }
  // The reason the bucket is missing, for the skip or failure message.
  const std::string& problem() const { return problem_; }
  const BucketEntry& bucket() const { return bucket_; }
  const Credentials& credentials() const { return credentials_; }

 private:
  StorageResult<std::vector<std::uint8_t>> bucket_request(std::string_view method);

  const StorageClient& client_;
  BucketEntry bucket_;
  Credentials credentials_;
  std::string problem_;
};

}  // namespace ostrel::testing
