/*
 * Creates a uniquely named bucket on the S3 endpoint taken from the environment. On destruction it
 * aborts the bucket's incomplete multipart uploads, deletes its objects and removes it.
 * Availability is a non-empty endpoint, which is cleared when creation fails, so the destructor
 * never cleans up a bucket it did not make.
 */
#include "tests/support/s3_test_bucket.h"

#include <cstdlib>

#include "core/common/digests.h"
#include "core/storage/url.h"

namespace ostrel::testing {

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  // An unset variable reads as empty, the same as one set to empty.
  return v ? v : "";
}

}  // namespace

S3TestBucket::S3TestBucket(const StorageClient& client) : client_(client) {
  if (env("S3_ENDPOINT").empty()) {
    problem_ = "S3_ENDPOINT is not set";
    return;
  }
  credentials_ = {env("AWS_ACCESS_KEY_ID"), env("AWS_SECRET_ACCESS_KEY")};
  // Six random bytes in lowercase hex give a 12-character suffix, so separate runs get separate
  // buckets.
  bucket_.bucket_name = "ostrel-mp-" + hex_lower(random_bytes(6));
  bucket_.endpoint = env("S3_ENDPOINT");
  bucket_.region = env("AWS_DEFAULT_REGION").empty() ? "us-east-1" : env("AWS_DEFAULT_REGION");
  bucket_.access_key_id = credentials_.access_key_id;
  if (auto made = bucket_request("PUT"); !made) {
    problem_ = "cannot create the test bucket: " + made.error().fmt();
    bucket_.endpoint.clear();
  }
}

S3TestBucket::~S3TestBucket() {
  if (!available()) return;
  // Each cleanup step ignores its result, so one failure does not stop the steps after it.
  if (auto uploads = client_.list_multipart_uploads(bucket_, credentials_, std::nullopt, std::nullopt)) {
    for (const auto& u : uploads->uploads)
      (void)client_.abort_multipart_upload(bucket_, credentials_, u.key, u.upload_id);
  }
  if (auto objects = client_.list_objects_recursive(bucket_, credentials_, "")) {
    std::vector<std::string> keys;
    for (const auto& o : objects.value()) keys.push_back(o.key);
    if (!keys.empty()) (void)client_.delete_objects(bucket_, credentials_, keys);
  }
  (void)bucket_request("DELETE");
}

// Creating and removing a bucket is no operation of the client.
StorageResult<std::vector<std::uint8_t>> S3TestBucket::bucket_request(std::string_view method) {
  // An empty key gives the bucket's own URL, so PUT creates the bucket and DELETE removes it.
  auto url = build_object_url(bucket_, "", std::nullopt);
  if (!url) return url.failure();
  auto req = StorageRequest::make_signed(method, *url, bucket_.region, credentials_, {}, std::nullopt, {});
  if (!req) return req.failure();
  auto response = client_.execute(*req, TransferControl::none());
  if (!response) return response.failure();
  return client_.check_response(std::move(*response), true);
}

}  // namespace ostrel::testing
