#pragma once
// AppState on the program's Qt executor with one account for the test
// bucket of the real S3 server (its secret in an in-memory store), and the
// direct reads and writes a test checks the server with. Header-only: only
// programs that link Qt include it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "core/config/bucket_id.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel::testing {

class ServerAppState {
 public:
  // `scratch` holds the configuration file and the temporary folder.
  ServerAppState(const StorageClient& client, const S3TestBucket& s3, const ScratchDir& scratch)
      : client_(client), s3_(s3), scratch_(scratch) {
    qt_app();
    executor = std::make_unique<QtExecutor>();
    auto store = std::make_shared<MemoryCredentialStore>();
    const BucketEntry& b = s3.bucket();
    (void)store->set(s3_secret_account(b.endpoint, b.region, b.access_key_id), s3.credentials().secret_access_key);
    state = std::make_unique<AppState>(AppStateContext{*executor, std::make_shared<ClientStorageService>(client),
                                                       store, scratch.path() / "config.json", false});
    state->system_temp_dir = scratch.path() / "tmp";
    std::filesystem::create_directories(state->system_temp_dir);
    StorageProfile profile;
    profile.id = Uuid::random_v4();
    profile.name = "real";
    profile.endpoint = b.endpoint;
    profile.region = b.region;
    profile.access_key_id = b.access_key_id;
    profile.bucket_names = {b.bucket_name};
    state->config.profiles = {profile};
    bucket_id = bucket_id_for_endpoint(b.endpoint, b.region, b.access_key_id, b.bucket_name);
  }
  ~ServerAppState() {
    state.reset();
    executor.reset();
  }
  ServerAppState(const ServerAppState&) = delete;
  ServerAppState& operator=(const ServerAppState&) = delete;

  // Writes `content` under `key`, straight to the server.
  void put(const std::string& key, const std::string& content) const {
    auto file = scratch_.write_file("put-source", content);
    auto done = client_.put_object_file(file, s3_.bucket(), s3_.credentials(), key, {}, nullptr);
    ASSERT_TRUE(done.ok()) << key << ": " << done.error().fmt();
  }
  // The object's bytes as the server has them.
  std::string fetch(const std::string& key) const {
    auto target = scratch_.path() / "fetched";
    auto done = client_.download_object(key, target, s3_.bucket(), s3_.credentials(), {}, nullptr);
    EXPECT_TRUE(done.ok()) << key << ": " << done.error().fmt();
    return ScratchDir::read_file(target);
  }
  // Every key below `prefix`, at any depth.
  std::set<std::string> keys(const std::string& prefix = "") const {
    auto listed = client_.list_objects_recursive(s3_.bucket(), s3_.credentials(), prefix);
    EXPECT_TRUE(listed.ok()) << listed.error().fmt();
    std::set<std::string> out;
    if (listed)
      for (const auto& o : *listed) out.insert(o.key);
    return out;
  }

  std::unique_ptr<QtExecutor> executor;
  std::unique_ptr<AppState> state;
  Uuid bucket_id;

 private:
  const StorageClient& client_;
  const S3TestBucket& s3_;
  const ScratchDir& scratch_;
};

}  // namespace ostrel::testing
