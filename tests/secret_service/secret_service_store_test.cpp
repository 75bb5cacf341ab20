// Runs against a real Secret Service: scripts/with-secret-service.sh starts
// one on a private session bus with a throw-away keyring.

#include <gtest/gtest.h>

#include "core/config/credential_store.h"
#include "core/common/uuid.h"
#include "tests/secret_service/keyring_lock.h"
#include "tests/support/credential_store_contract.h"

namespace ostrel {
namespace {

// Names no earlier run used (and mostly a service of the tests' own), so a
// run against a real desktop keyring touches no entry of the program's.
const std::string kTestService = std::string(kCredentialService) + ".test";

std::string unique_prefix() { return "test-" + Uuid::random_v4().to_simple_string() + "|"; }

TEST(SecretServiceStore, StoresReadsOverwritesAndDeletes) {
  std::unique_ptr<CredentialStore> store = open_secret_service_store(kTestService);
  testing::expect_credential_store_contract(*store, unique_prefix());
}

TEST(SecretServiceStore, EntriesBelongToTheirServiceAndSurviveTheHandle) {
  const std::string name = unique_prefix() + "cdn";
  std::unique_ptr<CredentialStore> first = open_secret_service_store(kTestService);
  ASSERT_TRUE(first->set(name, "cdn-key").ok());
  first.reset();

  // Another handle for the same service finds the entry; one for another
  // service does not, and cannot delete it.
  std::unique_ptr<CredentialStore> again = open_secret_service_store(kTestService);
  std::unique_ptr<CredentialStore> other = open_secret_service_store(kTestService + ".other");
  EXPECT_EQ(testing::secret_or_note(again->get(name)), "cdn-key");
  EXPECT_EQ(testing::secret_or_note(other->get(name)), "<none>");
  EXPECT_TRUE(other->remove(name).ok());
  EXPECT_EQ(testing::secret_or_note(again->get(name)), "cdn-key");
  EXPECT_TRUE(again->remove(name).ok());
  EXPECT_EQ(testing::secret_or_note(again->get(name)), "<none>");
}

TEST(SecretServiceStore, TheProgramsServiceWorks) {
  std::unique_ptr<CredentialStore> store = open_secret_service_store();
  const std::string name = unique_prefix() + "s3acct|host|region|key";
  ASSERT_TRUE(store->set(name, "secret").ok());
  EXPECT_EQ(testing::secret_or_note(store->get(name)), "secret");
  EXPECT_TRUE(store->remove(name).ok());
  EXPECT_EQ(testing::secret_or_note(store->get(name)), "<none>");
}

TEST(SecretServiceStore, ALockedEntryIsAFailureNotAnAbsence) {
  std::unique_ptr<CredentialStore> store = open_secret_service_store(kTestService);
  const std::string stored = unique_prefix() + "s3acct|host|region|key";
  const std::string never_stored = unique_prefix() + "none";
  ASSERT_TRUE(store->set(stored, "kept").ok());
  testing::UnlockAtEnd unlock_at_end;
  ASSERT_EQ(testing::lock_login_collection(), "");

  // The store asks to unlock; the headless keyring's prompt is dismissed.
  auto locked = store->get(stored);
  ASSERT_FALSE(locked.ok()) << "answered " << testing::secret_or_note(locked);
  EXPECT_EQ(locked.error(), KeychainError::no_storage_access("the keyring is locked"));
  // An entry that does not exist is still known to be absent.
  EXPECT_EQ(testing::secret_or_note(store->get(never_stored)), "<none>");

  // Unlocked by the user elsewhere: the same handle reads the entry.
  ASSERT_EQ(testing::unlock_login_collection(), "");
  EXPECT_EQ(testing::secret_or_note(store->get(stored)), "kept");
  EXPECT_TRUE(store->remove(stored).ok());
}

}  // namespace
}  // namespace ostrel
