// AppState on the program's Qt executor against the real S3 server: a
// folder of more than a thousand keys paged to its end, the name filter,
// and navigation into a folder and back.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "core/config/bucket_id.h"
#include "tests/support/s3_app_state.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel {
namespace {

using testing::pump_until;
using testing::qt_app;

using testing::ScratchDir;

// Each test starts from 1,055 uploaded objects and a state built on the Qt executor.
class AppStateListingIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    qt_app();
    if (!s3.available()) GTEST_SKIP() << s3.problem();
    // Objects: three at the root, 1,050 under many/, and two folders there.
    auto file = dir.write_file("small.txt", "x");
    std::vector<std::string> keys = {"root-a.txt", "root-b.txt", "root-c.txt", "many/f1/x.txt", "many/f2/y.txt"};
    for (int i = 0; i < 1050; ++i) {
      char name[32];
      // With "%04d" the names run from k0000 to k1049, so exactly ten of them (k0000–k0009) begin
      // with "k000", the filter used below.
      std::snprintf(name, sizeof name, "many/k%04d.txt", i);
      keys.emplace_back(name);
    }
    // Eight threads share one atomic counter. Each fetch_add claims the next unclaimed index, so
    // every key is uploaded once, and failures are checked after all threads join.
    std::vector<std::thread> uploaders;
    std::atomic<std::size_t> next{0};
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
      uploaders.emplace_back([&] {
        for (std::size_t i; (i = next.fetch_add(1)) < keys.size();)
          if (!client.put_object_file(s3.bucket(), s3.credentials(), keys[i], file, {}, nullptr)) ++failures;
      });
    }
    for (auto& t : uploaders) t.join();
    ASSERT_EQ(failures.load(), 0);

    executor = std::make_unique<QtExecutor>();
    auto made = testing::make_s3_app_state(*executor, client, s3, dir.path() / "config.json");
    state = std::move(made.state);
    bucket_id = made.bucket_id;
    state->set_event_sink([this](const AppStateEvent& e) {
      if (const auto* t = e.get_if<AppStateEvent::Toast>()) toasts.push_back(t->text);
    });
  }

  void TearDown() override {
    state.reset();
    executor.reset();
  }

  // What the server holds under a prefix (with the delimiter), all pages.
  std::pair<std::set<std::string>, std::set<std::string>> server_listing(const std::string& prefix) {
    // Uses "/" as the delimiter, so keys in subfolders come back as common prefixes. Sets make the
    // comparison with the state ignore order.
    auto all = client.list_objects_all_pages(s3.bucket(), s3.credentials(), prefix, std::string("/"));
    EXPECT_TRUE(all.ok());
    std::set<std::string> keys, folders(all->common_prefixes.begin(), all->common_prefixes.end());
    for (const auto& o : all->objects) keys.insert(o.key);
    return {keys, folders};
  }
  std::pair<std::set<std::string>, std::set<std::string>> state_listing() {
    std::set<std::string> keys, folders(state->common_prefixes().begin(), state->common_prefixes().end());
    for (const auto& o : state->objects()) keys.insert(o.key);
    return {keys, folders};
  }
  // Settled means the state has finished its work and shows the folder `at`.
  bool settled(const std::string& at) { return !state->busy && state->prefix == at; }

  ScratchDir dir;
  StorageClient client = StorageClient::create();
  testing::S3TestBucket s3{client};
  std::unique_ptr<QtExecutor> executor;
  std::unique_ptr<AppState> state;
  Uuid bucket_id;
  std::vector<std::string> toasts;
};

TEST_F(AppStateListingIntegration, ListsPagesFiltersAndNavigatesAsTheServerHoldsIt) {
  state->select_bucket(bucket_id, "");
  ASSERT_TRUE(pump_until([&] { return settled("") && !state->objects().empty(); }));
  EXPECT_EQ(state_listing(), server_listing(""));
  // At the root, "many/" is the only folder.
  EXPECT_EQ(state->common_prefixes(), std::vector<std::string>{"many/"});

  state->navigate_to("many/");
  ASSERT_TRUE(pump_until([&] { return settled("many/"); }));
  EXPECT_TRUE(state->listing.has_more) << "1,052 entries do not fit one page";
  // The first page holds at most 1,000 entries, the S3 default page size.
  EXPECT_LE(state->objects().size() + state->common_prefixes().size(), 1000u);
  // Each further page is awaited until page_loading clears, then has_more decides whether to load
  // another.
  while (state->listing.has_more) {
    state->load_next_page();
    ASSERT_TRUE(pump_until([&] { return !state->listing.page_loading; }));
  }
  EXPECT_EQ(state->objects().size(), 1050u);
  EXPECT_EQ(state_listing(), server_listing("many/"));

  state->filter_changed("k000");
  // Waiting for exactly ten objects tells the filtered listing apart from the full one. It matches
  // the server's listing under the prefix "many/k000".
  ASSERT_TRUE(pump_until([&] { return settled("many/") && state->objects().size() == 10; }));
  EXPECT_EQ(state_listing(), server_listing("many/k000"));
  // Neither f1/ nor f2/ matches "k000", so no folders remain.
  EXPECT_TRUE(state->common_prefixes().empty());

  state->navigate_to("many/f1/");
  ASSERT_TRUE(pump_until([&] { return settled("many/f1/"); }));
  EXPECT_EQ(state_listing(), server_listing("many/f1/"));
  // Going into a folder clears the filter text.
  EXPECT_EQ(state->listing.filter_text, "");

  state->go_back();
  // More than ten objects means the unfiltered listing is back. The stacks show that only
  // navigate_to calls entered the history, not the filter change.
  ASSERT_TRUE(pump_until([&] { return settled("many/") && state->objects().size() > 10; }));
  EXPECT_EQ(state->navigation.forward_stack, std::vector<std::string>{"many/f1/"});
  EXPECT_EQ(state->navigation.back_stack, std::vector<std::string>{""});
  EXPECT_TRUE(toasts.empty()) << toasts.front();
}

}  // namespace
}  // namespace ostrel
