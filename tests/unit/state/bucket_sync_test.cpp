// Bucket synchronisation and usage on virtual time: which accounts are
// listed, how their bucket lists change, the 60 s loop, and where the usage
// figures come from.

#include "core/config/bucket_id.h"
#include "core/config/config_file.h"
#include "core/storage/service_endpoint.h"
#include "tests/support/app_state_fixture.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::AppStateTest;
using namespace std::chrono_literals;

// Every summary gets the same byte and file counts. This is why all buckets of one listing share
// the same usage figures.
std::vector<BucketSummary> buckets(std::vector<std::string> names, std::int64_t bytes = 0, std::int64_t files = 0) {
  std::vector<BucketSummary> out;
  for (auto& n : names) out.push_back({n, bytes, files});
  return out;
}

class BucketSyncTest : public AppStateTest {
 protected:
  // Answers each endpoint from a table; unknown endpoints fail.
  void serve(std::map<std::string, StorageResult<std::vector<BucketSummary>>> replies) {
    service->on_list_buckets([replies = std::move(replies)](std::string_view endpoint) {
      auto it = replies.find(std::string(endpoint));
      if (it == replies.end()) return StorageResult<std::vector<BucketSummary>>(fail(StorageError::network("down")));
      return it->second;
    });
  }
  // add_account does not write the file here, so its existence means a sync saved the config.
  bool config_written() const { return std::filesystem::exists(AppStateProbe(*state).config_path()); }
  std::size_t count(std::string_view op) const { return service->calls_of(op).size(); }
  // Starts a sync and drives it to completion, including the save.
  void sync() {
    state->sync_buckets();
    executor.run_until_idle();
  }
};

// Three accounts. One has no secret and must not be asked. One is missing from the table, so its
// listing fails and its old list stays with no toast. The first's {"b", "B", "ab", "a", "a"} is
// sorted bytewise into {"B", "a", "a", "ab", "b"}: uppercase sorts first, and duplicates are kept,
// unlike in save_account.
TEST_F(BucketSyncTest, AccountsWithASecretGetTheirBucketsSortedByBytes) {
  add_account({"old"}, "https://one.example.com");
  add_account({"kept"}, "https://two.example.com", /*secret=*/"");
  add_account({"also-kept"}, "https://three.example.com");
  serve({{"https://one.example.com", buckets({"b", "B", "ab", "a", "a"})}});

  sync();
  EXPECT_EQ(state->config.profiles[0].bucket_names, (std::vector<std::string>{"B", "a", "a", "ab", "b"}));
  EXPECT_EQ(state->config.profiles[1].bucket_names, std::vector<std::string>{"kept"});
  EXPECT_EQ(state->config.profiles[2].bucket_names, std::vector<std::string>{"also-kept"}) << "a failed listing";
  EXPECT_EQ(count("list_buckets"), 2u) << "the account without a secret is not asked";
  EXPECT_TRUE(config_written());
  EXPECT_FALSE(AppStateProbe(*state).syncing());
  EXPECT_TRUE(toasts().empty());
}

// A listing with the same names in another order counts as no change, so nothing is written.
TEST_F(BucketSyncTest, TheSameNamesInAnotherOrderChangeNothing) {
  add_account({"a", "b"});
  serve({{"https://s3.example.com", buckets({"b", "a"})}});
  sync();
  EXPECT_EQ(state->config.profiles[0].bucket_names, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(config_written());
}

// "x" vanishes from the first account while it is current, so the current bucket moves to "z".
// list_calls shows "z"'s contents being loaded. When every list empties, there is no current
// bucket and no entries.
TEST_F(BucketSyncTest, AVanishedCurrentBucketGivesWayToTheFirstRemaining) {
  auto first = add_account({"x"}, "https://one.example.com");
  auto second = add_account({"z"}, "https://two.example.com");
  state->current_bucket = first[0];
  serve({{"https://one.example.com", buckets({})}, {"https://two.example.com", buckets({"z"})}});
  sync();
  EXPECT_TRUE(state->config.profiles[0].bucket_names.empty());
  EXPECT_EQ(state->current_bucket, second[0]);
  EXPECT_EQ(service->list_calls().size(), 1u) << "the new bucket is listed";

  serve({{"https://one.example.com", buckets({})}, {"https://two.example.com", buckets({})}});
  sync();
  EXPECT_EQ(state->current_bucket, std::nullopt);
  EXPECT_TRUE(state->bucket_entries().empty());
}

// The second call comes while the first is still in flight and is ignored, so the server is asked
// once. After the flag clears, a new sync asks again.
TEST_F(BucketSyncTest, OneSynchronisationAtATime) {
  add_account({"a"});
  serve({{"https://s3.example.com", buckets({"a", "b"})}});
  state->sync_buckets();
  state->sync_buckets();
  EXPECT_TRUE(AppStateProbe(*state).syncing());
  executor.run_until_idle();
  EXPECT_EQ(count("list_buckets"), 1u);
  EXPECT_FALSE(AppStateProbe(*state).syncing());
  sync();
  EXPECT_EQ(count("list_buckets"), 2u);
}

// The account is removed while its listing is in flight. The result must not bring it back or
// write the config, and the syncing flag must still clear.
TEST_F(BucketSyncTest, AnAccountDeletedMeanwhileIsLeftAlone) {
  add_account({"a"});
  serve({{"https://s3.example.com", buckets({"a", "b"})}});
  state->sync_buckets();
  state->config.profiles.clear();
  executor.run_until_idle();
  EXPECT_TRUE(state->config.profiles.empty());
  EXPECT_FALSE(config_written());
  EXPECT_FALSE(AppStateProbe(*state).syncing());
}

// The first sync runs at once. The next is due exactly 60000 ms later: at 59999 ms there is still
// one call, and 1 ms more gives two. Cancelling the loop's task stops further syncs.
TEST_F(BucketSyncTest, TheLoopRunsAtOnceAndThenEvery60s) {
  add_account({"a"});
  state->start_sync_loop();
  executor.run_until_idle();
  EXPECT_EQ(count("list_buckets"), 1u);
  executor.advance(59999ms);
  EXPECT_EQ(count("list_buckets"), 1u);
  executor.advance(1ms);
  EXPECT_EQ(count("list_buckets"), 2u);
  AppStateProbe(*state).sync_loop_task().cancel();
  executor.advance(120s);
  EXPECT_EQ(count("list_buckets"), 2u);
}

// On the service endpoint, figures come from the bucket list: 2048 bytes and 7 files per bucket
// give BucketUsage{7, 2048}, files first. "photos" is current, so its share of the same figures is
// shown.
TEST_F(BucketSyncTest, ServiceBucketsTakeTheirFiguresFromTheBucketList) {
  const std::string endpoint(kServiceEndpoint);
  auto ids = add_account({"photos"}, endpoint);
  state->current_bucket = ids[0];
  serve({{endpoint, buckets({"photos", "new"}, 2048, 7)}});
  state->sync_buckets();
  state->config.profiles.clear();  // figures are kept even for an account gone meanwhile
  executor.run_until_idle();
  EXPECT_FALSE(config_written());
  // The region and key are the ones add_account gives an account on this endpoint.
  const Uuid new_id = bucket_id_for_endpoint(endpoint, "us-east-1", "AKID0", "new");
  EXPECT_EQ(AppStateProbe(*state).usage().at(new_id), (BucketUsage{7, 2048}));
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{7, 2048}));

  // Without cached figures a service bucket shows none and lists nothing.
  add_account({"photos", "new"}, endpoint);
  AppStateProbe(*state).usage().clear();
  state->bucket_usage.current_usage.reset();
  state->refresh_usage(*state->find_bucket(new_id));
  executor.run_until_idle();
  EXPECT_EQ(state->bucket_usage.current_usage, std::nullopt);
  EXPECT_EQ(count("total_objects"), 0u);

  // After a change of contents the cache is shown again, not fetched.
  AppStateProbe(*state).usage()[state->current_bucket.value()] = BucketUsage{1, 2};
  state->refresh_current_usage();
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{1, 2}));
  EXPECT_EQ(count("total_objects"), 0u);
}

// Three objects of 100 bytes give {3, 300}. A second refresh of the same bucket uses the cache.
// refresh_current_usage fetches again: four objects give {4, 400}. A later failure keeps {4, 400}
// and shows no toast.
TEST_F(BucketSyncTest, PlainBucketsAreSummedOnceAndAgainAfterAChange) {
  auto ids = add_account({"a", "b"});
  state->current_bucket = ids[0];
  std::int64_t objects = 3;
  // The handler captures objects by reference, so changing that variable changes what the next
  // fetch returns.
  service->list_recursive_handler = [&](const BucketEntry&, std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
    std::vector<ObjectEntry> out;
    for (std::int64_t i = 0; i < objects; ++i) out.push_back(object("k" + std::to_string(i), 100));
    return out;
  };
  state->refresh_usage(*state->find_bucket(ids[0]));
  executor.run_until_idle();
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{3, 300}));
  ASSERT_EQ(count("total_objects"), 1u);
  EXPECT_EQ(service->calls_of("total_objects")[0].arg, "") << "the whole bucket";

  state->refresh_usage(*state->find_bucket(ids[0]));
  executor.run_until_idle();
  EXPECT_EQ(count("total_objects"), 1u) << "cached";

  objects = 4;
  state->refresh_current_usage();
  executor.run_until_idle();
  EXPECT_EQ(count("total_objects"), 2u);
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{4, 400}));

  // A failed fetch leaves the figures as they were and says nothing.
  service->list_recursive_handler = [](const BucketEntry&, std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
    return fail(StorageError::network("down"));
  };
  state->refresh_current_usage();
  executor.run_until_idle();
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{4, 400}));
  EXPECT_TRUE(toasts().empty());

  // Figures of a bucket that is no longer current are kept, not shown.
  service->list_recursive_handler = {};
  state->refresh_usage(*state->find_bucket(ids[1]));
  executor.run_until_idle();
  EXPECT_EQ(AppStateProbe(*state).usage().at(ids[1]), (BucketUsage{0, 0}));
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{4, 400}));
}

// The second refresh replaces the first. The first fetch sees keep_going false and returns
// cancelled; the second sees true. So wanted is {false, true}, and "a" shows {1, 10}.
TEST_F(BucketSyncTest, AReplacedUsageFetchStopsListing) {
  auto ids = add_account({"a", "b"});
  state->current_bucket = ids[0];
  std::vector<bool> wanted;
  service->total_objects_handler = [&](const BucketEntry& bucket, std::string_view,
                                       const std::function<bool()>& keep_going) -> StorageResult<ObjectTotals> {
    wanted.push_back(keep_going());
    if (!keep_going()) return fail(StorageError::cancelled());
    return ObjectTotals{bucket.bucket_name == "a" ? 1u : 2u, 10};
  };
  state->refresh_usage(*state->find_bucket(ids[0]));
  state->refresh_usage(*state->find_bucket(ids[0]));
  executor.run_until_idle();
  EXPECT_EQ(wanted, (std::vector<bool>{false, true}));
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{1, 10}));

  // Switching buckets drops the fetch of the previous one.
  wanted.clear();
  // The cache is cleared so the next refresh of "a" really fetches. Selecting "b" right after
  // drops that fetch, so nothing is cached for "a" and "b"'s figures {2, 10} are shown.
  AppStateProbe(*state).usage().clear();
  state->refresh_usage(*state->find_bucket(ids[0]));
  state->select_bucket(ids[1], "");
  executor.run_until_idle();
  EXPECT_EQ(wanted.front(), false);
  EXPECT_FALSE(AppStateProbe(*state).usage().contains(ids[0]));
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{2, 10})) << "from the new bucket's first page";
}

}  // namespace
}  // namespace ostrel
