// An account's secret in the real Secret Service through AppState: stored
// by the add, found for the synchronisation, kept by a rename and gone with
// the delete.

#include <gtest/gtest.h>

#include "app/state/app_state.h"
#include "core/common/uuid.h"
#include "tests/secret_service/keyring_lock.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/fake_storage_service.h"
#include "tests/support/manual_executor.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/test_account.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

// The program's own service name with ".test" appended, so the entries this test writes in the
// real keyring stay under a service of their own.
const std::string kTestService = std::string(kCredentialService) + ".test";

TEST(AccountSecretService, AddRenameAndDeleteKeepTheSecretWhereTheAccountFindsIt) {
  testing::ScratchDir dir;
  testing::ManualExecutor executor;
  auto service = std::make_shared<testing::FakeStorageService>();
  service->list_buckets_handler = [](std::string_view) {
    return std::vector<BucketSummary>{BucketSummary{"bucket", 0, 0}};
  };
  // A store on the real Secret Service, shared with the AppState below; each read_back opens its
  // own handle on the same service name.
  std::shared_ptr<CredentialStore> store = open_secret_service_store(kTestService);
  AppState state(AppStateContext{executor, service, store, dir.path() / "config.json", false});
  AppStateProbe(state).system_temp_dir() = dir.path();  // the delete removes temporary folders here only

  // A host of this run only, so no earlier entry can answer for it.
  const std::string host = "h" + Uuid::random_v4().to_simple_string() + ".example.com";
  auto sheet = std::make_shared<testing::FakeAccountSheet>();
  state.save_account("Keyring", "https://" + host, "r1", "AK", "kept-in-the-keyring", sheet);
  executor.run_until_idle();
  // The add is taken to have finished once the sheet has shown exactly one entry, an empty one,
  // and exactly one profile exists.
  ASSERT_EQ(sheet->shown, (std::vector<std::optional<std::string>>{std::nullopt}));
  ASSERT_EQ(state.config.profiles.size(), 1u);
  // The entry name is built from the scheme-less host, region and access key, without the
  // profile's name: for host hX.example.com, region r1 and key AK it is
  // "s3acct|hX.example.com|r1|AK".
  const std::string name = "s3acct|" + host + "|r1|AK";

  // Another handle, as the next start of the program would open it.
  auto read_back = [&] {
    // A fresh handle on each call, so the answer comes from the keyring and not from the state's
    // store or cache; a failed read gives "<error>", which shows up in the comparison instead of
    // being dereferenced.
    auto got = open_secret_service_store(kTestService)->get(name);
    EXPECT_TRUE(got.ok()) << (got.ok() ? "" : got.error().fmt());
    return got.ok() ? *got : std::optional<std::string>("<error>");
  };
  EXPECT_EQ(read_back(), "kept-in-the-keyring");
  // With the cache emptied, accounts_with_secret has to fetch the secret from the keyring.
  AppStateProbe(state).secret_cache().clear();
  auto accounts = state.accounts_with_secret();
  ASSERT_EQ(accounts.size(), 1u);
  EXPECT_EQ(accounts[0].secret, "kept-in-the-keyring");

  const Uuid id = state.config.profiles[0].id;
  // The name has no part of the profile's name in it, so a rename must leave the entry where it
  // is.
  state.rename_profile(id, "Renamed");
  EXPECT_EQ(state.config.profiles[0].name, "Renamed");
  EXPECT_EQ(read_back(), "kept-in-the-keyring");

  state.delete_profile(id);
  EXPECT_TRUE(state.config.profiles.empty());
  // After the delete, the entry is absent (nullopt), not an error.
  EXPECT_EQ(read_back(), std::nullopt);
  AppStateProbe(state).secret_cache().clear();
  // Cleared again so that state.secret asks the keyring rather than answering from memory.
  EXPECT_EQ(state.secret(name), std::nullopt);
}

TEST(AccountSecretService, ASecretLockedAtStartIsReadOnceTheKeyringIsUnlocked) {
  testing::LanguageGuard english(Language::English);  // the toast asserted below is the English one
  testing::ScratchDir dir;
  testing::ManualExecutor executor;
  auto service = std::make_shared<testing::FakeStorageService>();
  std::shared_ptr<CredentialStore> store = open_secret_service_store(kTestService);
  const StorageProfile profile = testing::TestAccount()
                                     .name("Locked")
                                     .endpoint("https://h" + Uuid::random_v4().to_simple_string() + ".example.com")
                                     .region("r1")
                                     .access_key_id("AK")
                                     .buckets({"bucket"})
                                     .profile();
  // The entry is written before the lock, while the collection still accepts it.
  const std::string name = s3_secret_account(profile);
  ASSERT_TRUE(store->set(name, "behind-the-lock").ok());
  // Declared before the lock, so any failed ASSERT below still unlocks the collection for the
  // tests that follow.
  testing::UnlockAtEnd unlock_at_end;
  ASSERT_EQ(testing::lock_login_collection(), "");

  AppState state(AppStateContext{executor, service, store, dir.path() / "config.json", false});
  std::vector<std::string> toasts;
  state.set_event_sink([&](const AppStateEvent& e) {
    if (const auto* toast = e.get_if<AppStateEvent::Toast>()) toasts.push_back(toast->text);
  });
  // The profile goes straight into the config instead of through an add, so only the entry written
  // above holds its secret.
  state.config.profiles = {profile};
  state.start_sync_loop();
  state.select_bucket(bucket_entries_from_profile(profile, state.config)[0].id, "");
  executor.run_until_idle();
  // With the keyring locked, the secret read fails: only the toast comes out, and neither the
  // listing nor the sync reaches the service.
  EXPECT_EQ(toasts, std::vector<std::string>{"Missing access secret."});
  EXPECT_TRUE(service->list_calls().empty());
  EXPECT_TRUE(service->calls_of("list_buckets").empty());

  // Unlocked elsewhere: Refresh and the next sync go out, signed with it.
  ASSERT_EQ(testing::unlock_login_collection(), "");
  // Reloading the current prefix, as Refresh would.
  state.load_prefix(state.prefix);
  executor.run_until_idle();
  ASSERT_EQ(service->list_calls().size(), 1u);
  EXPECT_EQ(service->list_calls()[0].credentials.secret_access_key, "behind-the-lock");
  // Sixty seconds of virtual time must bring exactly one list_buckets call.
  executor.advance(std::chrono::seconds(60));
  EXPECT_EQ(service->calls_of("list_buckets").size(), 1u);
  // Entries outlive their handles, so the test removes its own.
  EXPECT_TRUE(store->remove(name).ok());
}

}  // namespace
}  // namespace ostrel
