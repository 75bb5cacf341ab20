#pragma once
// AppState for integration tests: the real server's test bucket as the one
// bucket of one account, its secret in an in-memory credential store.

#include <filesystem>
#include <memory>

#include "app/state/app_state.h"
#include "core/config/bucket_id.h"
#include "core/config/credential_store.h"
#include "tests/support/s3_test_bucket.h"

namespace ostrel::testing {

struct RealAppState {
  std::unique_ptr<AppState> state;
  Uuid bucket_id;
};

// Sends through `client`; the configuration file is `config_path` (nothing
// is written there unless the test saves).
inline RealAppState app_state_for_bucket(Executor& executor, const StorageClient& client, const S3TestBucket& s3,
                                         const std::filesystem::path& config_path) {
  const BucketEntry& b = s3.bucket();
  auto store = std::make_shared<MemoryCredentialStore>();
  (void)store->set(s3_secret_account(b.endpoint, b.region, b.access_key_id), s3.credentials().secret_access_key);
  auto state = std::make_unique<AppState>(
      AppStateContext{executor, std::make_shared<ClientStorageService>(client), store, config_path, false});
  StorageProfile profile;
  profile.id = Uuid::random_v4();
  profile.name = "real";
  profile.endpoint = b.endpoint;
  profile.region = b.region;
  profile.access_key_id = b.access_key_id;
  profile.bucket_names = {b.bucket_name};
  state->config.profiles = {profile};
  return {std::move(state), bucket_id_for_endpoint(b.endpoint, b.region, b.access_key_id, b.bucket_name)};
}

}  // namespace ostrel::testing
