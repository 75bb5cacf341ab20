// Adding an account against the real S3 server: the bucket check lists the
// account's buckets with the entered keys, and a wrong secret is refused
// with the server's own answer.

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "core/config/bucket_id.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/manual_executor.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/storage_fixtures.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel {
namespace {

using testing::FakeAccountSheet;

class AccountAddIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!s3.available()) GTEST_SKIP() << s3.problem();
    state = std::make_unique<AppState>(
        AppStateContext{executor, std::make_shared<StorageClient>(client), store, dir.path() / "config.json", false});
  }

  // The background check runs on this thread under the manual executor.
  void add(const std::string& secret) {
    const BucketEntry& b = s3.bucket();
    state->save_account("real", b.endpoint, b.region, b.access_key_id, secret, sheet);
    executor.run_until_idle();
  }

  testing::ScratchDir dir;
  StorageClient client = StorageClient::create();
  testing::S3TestBucket s3{client};
  testing::ManualExecutor executor;
  std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
  std::shared_ptr<FakeAccountSheet> sheet = std::make_shared<FakeAccountSheet>();
  std::unique_ptr<AppState> state;
};

TEST_F(AccountAddIntegration, TheRightKeysAddTheAccountWithItsBuckets) {
  add(s3.credentials().secret_access_key);
  ASSERT_EQ(sheet->shown, (std::vector<std::optional<std::string>>{std::nullopt}));
  ASSERT_EQ(state->config.profiles.size(), 1u);
  const StorageProfile& profile = state->config.profiles[0];
  const auto& names = profile.bucket_names;
  EXPECT_NE(std::find(names.begin(), names.end(), s3.bucket().bucket_name), names.end());
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

  // The entry of the test bucket works with the stored secret: its listing
  // reaches the server.
  const Uuid id = bucket_id_for_endpoint(profile.endpoint, profile.region, profile.access_key_id,
                                         s3.bucket().bucket_name);
  auto entry = state->find_bucket(id);
  ASSERT_TRUE(entry);
  auto credentials = state->bucket_credentials(*entry);
  ASSERT_TRUE(credentials.ok()) << credentials.error();
  auto listed = client.list_objects_page(*entry, *credentials, "", std::string("/"), std::nullopt);
  EXPECT_TRUE(listed.ok()) << listed.error().fmt();
  ASSERT_EQ(state->accounts_with_secret().size(), 1u) << "what the synchronisation lists";
}

TEST_F(AccountAddIntegration, AWrongSecretIsRefusedWithTheServersError) {
  testing::LanguageGuard english(Language::English);  // the English error text is asserted
  add("not-the-secret");
  ASSERT_EQ(sheet->shown.size(), 1u);
  ASSERT_TRUE(sheet->shown[0]);
  const std::string& shown = *sheet->shown[0];
  EXPECT_TRUE(shown.starts_with("Storage request failed (403). ")) << shown;
  EXPECT_NE(shown.find("SignatureDoesNotMatch"), std::string::npos) << shown;
  EXPECT_TRUE(state->config.profiles.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config.json"));
}

}  // namespace
}  // namespace ostrel
