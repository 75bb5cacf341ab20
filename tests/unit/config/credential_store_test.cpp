/*
 * Tests how credentials are named and stored. s3_secret_account builds account names from an
 * endpoint's host, the region and the key id. cdn_key_account builds its name from two UUIDs. The
 * in-memory store is run against the shared store contract and against the platform limits on name
 * and password size and encoding. The Secret Service store is checked for its failures when no
 * session bus can be reached.
 */
#include "core/config/credential_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "core/config/config_records.h"
#include "tests/support/credential_store_contract.h"

namespace ostrel {
namespace {

TEST(CredentialNames, S3SecretAccount) {
  const std::pair<std::string, std::string> cases[] = {
      {"https://S3.Example.com:9000/path", "s3acct|S3.Example.com|eu|AK"},
      {"http://user:pw@host", "s3acct|host|eu|AK"},
      {"https://[::1]:9000", "s3acct|::1|eu|AK"},
      {"minio.local", "s3acct|minio.local|eu|AK"},  // no authority: the whole text
      {"https://:9000", "s3acct|https://:9000|eu|AK"},
  };
  // The endpoint is streamed into the failure message, so a failure names its case.
  for (const auto& [endpoint, name] : cases) EXPECT_EQ(s3_secret_account(endpoint, "eu", "AK"), name) << endpoint;
  StorageProfile profile;
  profile.endpoint = "https://S3.Example.com:9000";
  profile.region = "eu";
  profile.access_key_id = "AK";
  // The profile overload gives the same name as passing the three fields directly.
  EXPECT_EQ(s3_secret_account(profile), "s3acct|S3.Example.com|eu|AK");
}

TEST(CredentialNames, CdnKeyAccountIsLowerCase) {
  Uuid bucket = *decode_uuid_text("8AAC5599-E6F6-5067-84B5-E9E73D6C7E47");
  Uuid domain = *decode_uuid_text("D1000000-0000-4000-8000-0000000000AB");
  std::string name = cdn_key_account(bucket, domain);
  EXPECT_EQ(name, "8aac5599-e6f6-5067-84b5-e9e73d6c7e47:cdn:d1000000-0000-4000-8000-0000000000ab");
  // 77 characters is two 36-character UUID texts joined by the 5-character ":cdn:".
  EXPECT_EQ(name.size(), 77u);
}

TEST(MemoryCredentialStore, KeepsTheStoreContract) {
  MemoryCredentialStore store;
  testing::expect_credential_store_contract(store, "");
}

TEST(MemoryCredentialStore, RefusesWhatNoPlatformStoreTakes) {
  MemoryCredentialStore store;
  // A 513-character name is the longest that is accepted. Both set and remove refuse one more
  // character.
  const std::string at_limit(513, 'a');
  EXPECT_TRUE(store.set(at_limit, "s").ok());
  const std::pair<KeychainResult<void>, std::string> cases[] = {
      {store.set(at_limit + "a", "s"), "Keychain error: Attribute 'user' is longer than platform limit of 513 chars"},
      {store.remove(at_limit + "a"), "Keychain error: Attribute 'user' is longer than platform limit of 513 chars"},
      {store.set("a", std::string(1281, 'x')),
       "Keychain error: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
      // 640 characters outside the BMP are 1280 UTF-16 units: at the limit; one more is over.
      {store.set("a", [] {
         std::string s;
         // Each four-byte UTF-8 sequence counts as two UTF-16 units. So 641 of them make 1282
         // units, two over the 1280 that 640 reach.
         for (int i = 0; i < 641; ++i) s += "\xF0\x9F\x94\x91";
         return s;
       }()),
       "Keychain error: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 chars"},
      {store.set("a", "\xFF\xFE"), "Keychain error: Data is not UTF-8 encoded"},
      {store.set(std::string("a\0b", 3), "s"), "Keychain error: Attribute user is invalid: cannot contain a NUL character"},
  };
  for (const auto& [result, text] : cases) {
    // ASSERT stops before error() is read from a result that succeeded.
    ASSERT_FALSE(result.ok()) << text;
    EXPECT_EQ(result.error().fmt(), text);
  }
  std::string bmp_limit;
  for (int i = 0; i < 640; ++i) bmp_limit += "\xF0\x9F\x94\x91";
  // Exactly 640 four-byte characters are still accepted, which marks where the limit lies.
  EXPECT_TRUE(store.set("a", bmp_limit).ok());
  // get checks the name too, not only set and remove.
  EXPECT_EQ(store.get(std::string("a\0b", 3)).error().fmt(),
            "Keychain error: Attribute user is invalid: cannot contain a NUL character");
}

// With no session bus to reach, every call reports the store as unreachable.
TEST(SecretServiceStore, ReportsAnUnreachableStore) {
  // The overwrite flag replaces any real bus address, so the test never reaches the user's own
  // keyring.
  ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/ostrel-test-bus", 1), 0);
  std::unique_ptr<CredentialStore> store = open_secret_service_store("app.OstrelManager.client.test");
  const std::string prefix = "Keychain error: Couldn't access platform secure storage: ";
  KeychainResult<std::optional<std::string>> got = store->get("name");
  ASSERT_FALSE(got.ok());
  // Only the fixed prefix is compared. The text after it comes from the underlying library.
  EXPECT_EQ(got.error().fmt().substr(0, prefix.size()), prefix) << got.error().fmt();
  KeychainResult<void> set = store->set("name", "secret");
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error().fmt().substr(0, prefix.size()), prefix) << set.error().fmt();
  // The search begins after the fixed prefix, so it covers only the detail the store added.
  EXPECT_EQ(set.error().fmt().find("secret", prefix.size()), std::string::npos) << "the secret leaked into the error";
  KeychainResult<void> removed = store->remove("name");
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().fmt().substr(0, prefix.size()), prefix) << removed.error().fmt();
}

}  // namespace
}  // namespace ostrel
