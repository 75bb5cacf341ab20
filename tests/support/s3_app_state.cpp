#include "tests/support/s3_app_state.h"

#include "core/config/bucket_id.h"
#include "core/config/credential_store.h"

namespace ostrel::testing {

S3AppState make_s3_app_state(Executor& executor, const StorageClient& client, const S3TestBucket& s3,
                             const std::filesystem::path& config_path) {
  const BucketEntry& b = s3.bucket();
  auto store = std::make_shared<MemoryCredentialStore>();
  (void)store->set(s3_secret_account(b.endpoint, b.region, b.access_key_id), s3.credentials().secret_access_key);
  S3AppState out;
  out.state = std::make_unique<AppState>(
      AppStateContext{executor, std::make_shared<ClientStorageService>(client), store, config_path, false});
  StorageProfile profile;
  profile.id = Uuid::random_v4();
  profile.name = "real";
  profile.endpoint = b.endpoint;
  profile.region = b.region;
  profile.access_key_id = b.access_key_id;
  profile.bucket_names = {b.bucket_name};
  out.state->config.profiles = {profile};
  out.bucket_id = bucket_id_for_endpoint(b.endpoint, b.region, b.access_key_id, b.bucket_name);
  return out;
}

}  // namespace ostrel::testing
