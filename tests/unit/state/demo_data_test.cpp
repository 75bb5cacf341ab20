// Demo mode: when it is on, and the built-in account and listing.

#include <sys/stat.h>

#include "app/state/demo_mode.h"
#include "app/state/temp_folders.h"
#include "core/common/date.h"
#include "core/storage/service_endpoint.h"
#include "tests/support/app_state_fixture.h"

namespace ostrel::testing {
namespace {

// demo_mode_requested takes the raw environment value, or null when unset. Any value that decodes
// as valid text turns demo mode on, even "" and "0"; only null and undecodable bytes leave it off.
TEST(DemoMode, OnForAnyValidUnicodeValueEvenEmpty) {
  EXPECT_FALSE(demo_mode_requested(nullptr));
  EXPECT_TRUE(demo_mode_requested(""));
  EXPECT_TRUE(demo_mode_requested("0"));
  EXPECT_TRUE(demo_mode_requested("是"));
  EXPECT_FALSE(demo_mode_requested("\xff\xfe"));
}

TEST(DemoMode, SettingsGoToOurPrivateTemporaryFolder) {
  ScratchDir dir;
  // demo_config_path puts config.json in a folder of its own under user_temp_root of the given
  // base, and creates that folder.
  const auto path = demo_config_path(dir.path());
  EXPECT_EQ(path.filename(), "config.json");
  EXPECT_EQ(path.parent_path().filename(), "OstrelManager-demo");
  EXPECT_EQ(path.parent_path().parent_path(), user_temp_root(dir.path()));
  EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
}

TEST(DemoMode, TheSharedTemporaryFolderKeepsItsMode) {
  // Like /tmp: open to all, sticky.
  ScratchDir dir;
  const auto shared = dir.path() / "shared";
  std::filesystem::create_directory(shared);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  // Making the private folder under a shared base must not change the base's permission bits.
  const auto path = demo_config_path(shared);
  EXPECT_TRUE(std::filesystem::is_directory(path.parent_path()));
  struct stat st {};
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  // Masking with 07777 keeps only the permission, setuid, setgid and sticky bits, so the file-type
  // bits do not enter the comparison.
  EXPECT_EQ(st.st_mode & 07777, 01777u);
}

class DemoDataTest : public AppStateTest {
 protected:
  // Every test of this fixture starts from a state built in demo mode.
  DemoDataTest() { make_state(true); }
};

// load_demo_data fills the configuration with one built-in account, selects its first bucket and
// lists the root from built-in data, notifying at least once.
TEST_F(DemoDataTest, TheFirstDemoBucketIsListedWithoutARequest) {
  const auto notified = state->notify_count();
  state->load_demo_data();
  EXPECT_GT(state->notify_count(), notified);
  ASSERT_EQ(state->config.profiles.size(), 1u);
  const StorageProfile& account = state->config.profiles[0];
  EXPECT_EQ(account.name, "Quelfin Ostrel");
  EXPECT_EQ(account.region, "cn-east-1");
  EXPECT_EQ(account.access_key_id, "TRYOUTS");
  EXPECT_TRUE(is_service_endpoint_host(account.endpoint)) << account.endpoint;
  EXPECT_EQ(account.bucket_names.size(), 10u);
  const auto entries = state->bucket_entries();
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(state->current_bucket, entries.front().id);
  EXPECT_EQ(state->prefix, "");
  EXPECT_EQ(state->common_prefixes(), (std::vector<std::string>{"images/", "js/", "logos/", "videos/"}));
  ASSERT_EQ(state->objects().size(), 12u);
  std::int64_t total = 0;
  for (const ObjectEntry& o : state->objects()) {
    total += o.size;
    EXPECT_EQ(o.storage_class, "STANDARD");
    EXPECT_FALSE(o.etag.has_value());
    ASSERT_TRUE(o.last_modified.has_value()) << o.key;
    EXPECT_GE(*o.last_modified, *parse_rfc3339("2025-06-25T08:18:00Z"));
    EXPECT_LE(*o.last_modified, *parse_rfc3339("2025-06-27T18:57:00Z"));
  }
  // This adds up the sizes of the twelve root objects; six of them have the same size.
  EXPECT_EQ(total, 38902374 + 6 * 104857600LL + 12792627 + 13002342 + 12058624 + 62390272 + 512410);
  EXPECT_EQ(state->bucket_usage.current_usage, (BucketUsage{48, 925694771}));

  // Refreshing and previewing ask nobody.
  state->load_prefix("");
  state->selection = {state->objects()[0].key};
  state->refresh_preview();
  executor.run_until_idle();
  // After the executor has run, no call reached the storage service for the refresh or the
  // preview.
  EXPECT_TRUE(service->calls().empty());
}

}  // namespace
}  // namespace ostrel::testing
