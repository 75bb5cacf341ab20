#pragma once
// AppState over the real S3 server's test bucket: the program's storage
// service over `client`, the account's secret in an in-memory store, and one
// account that holds just that bucket.

#include <filesystem>
#include <memory>

#include "app/state/app_state.h"
#include "tests/support/s3_test_bucket.h"

namespace ostrel::testing {

struct S3AppState {
  std::unique_ptr<AppState> state;
  Uuid bucket_id;
};

S3AppState make_s3_app_state(Executor& executor, const StorageClient& client, const S3TestBucket& s3,
                             const std::filesystem::path& config_path);

}  // namespace ostrel::testing
