#pragma once
// AppState on the program's Qt executor with one account for the test
// bucket of the real S3 server (its secret in an in-memory store), the
// direct reads and writes a test checks the server with, and the fixture of
// the tests over both. Header-only: only programs that link Qt include it.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/s3_app_state.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {

class ServerAppState {
 public:
  // `scratch` holds the configuration file and the temporary folder.
  ServerAppState(const StorageClient& client, const S3TestBucket& s3, const ScratchDir& scratch)
      : client_(client), s3_(s3), scratch_(scratch) {
    qt_app();
    executor = std::make_unique<QtExecutor>();
    S3AppState made = make_s3_app_state(*executor, client, s3, scratch.path() / "config.json");
    state = std::move(made.state);
    bucket_id = made.bucket_id;
    AppStateProbe(*state).system_temp_dir() = scratch.path() / "tmp";
    std::filesystem::create_directories(AppStateProbe(*state).system_temp_dir());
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
    auto done = client_.put_object_file(s3_.bucket(), s3_.credentials(), key, file, {}, nullptr);
    ASSERT_TRUE(done.ok()) << key << ": " << done.error().fmt();
  }
  // The object's bytes as the server has them.
  std::string fetch(const std::string& key) const {
    auto target = scratch_.path() / "fetched";
    auto done = client_.download_object(s3_.bucket(), s3_.credentials(), key, target, {}, nullptr);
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

// A test of AppState over the real server's test bucket, skipped when the
// server is not there; it keeps the toasts the state showed. A subclass that
// sets up more calls this SetUp first and stops when the test is skipped.
class ServerAppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!s3.available()) GTEST_SKIP() << s3.problem();
    server.emplace(client, s3, dir);
    state = server->state.get();
    bucket_id = server->bucket_id;
    state->set_event_sink([this](const AppStateEvent& e) {
      if (const auto* t = e.get_if<AppStateEvent::Toast>()) toasts.push_back(t->text);
    });
  }
  void TearDown() override {
    state = nullptr;
    server.reset();
  }

  ScratchDir dir;
  StorageClient client = StorageClient::create();
  S3TestBucket s3{client};
  std::optional<ServerAppState> server;
  AppState* state = nullptr;
  Uuid bucket_id;
  std::vector<std::string> toasts;
};

}  // namespace ostrel::testing
