/*
 * Builds an AppState on the given executor whose storage goes through a copy of `client`. It adds
 * one account named "real" that holds the test bucket, with its secret in a fresh in-memory store,
 * and returns the state with that bucket's id.
 */
#include "tests/support/s3_app_state.h"

#include "core/config/bucket_id.h"
#include "core/config/credential_store.h"
#include "tests/support/test_account.h"

namespace ostrel::testing {

S3AppState make_s3_app_state(Executor& executor, const StorageClient& client, const S3TestBucket& s3,
                             const std::filesystem::path& config_path) {
  const BucketEntry& b = s3.bucket();
  auto store = std::make_shared<MemoryCredentialStore>();
  S3AppState out;
  out.state = std::make_unique<AppState>(
      AppStateContext{executor, std::make_shared<StorageClient>(client), store, config_path, false});
  TestAccount().name("real").holding(b).add_to(*out.state, *store, s3.credentials().secret_access_key);
  out.bucket_id = bucket_id_for_endpoint(b.endpoint, b.region, b.access_key_id, b.bucket_name);
  return out;
}

}  // namespace ostrel::testing
