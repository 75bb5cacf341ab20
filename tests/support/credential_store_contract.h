#pragma once
// What every CredentialStore backend must do, checked the same way against
// the in-memory store and the real Secret Service.

#include <gtest/gtest.h>

#include <string>

#include "core/config/credential_store.h"

namespace ostrel::testing {

inline std::string secret_or_note(const KeychainResult<std::optional<std::string>>& got) {
  if (!got) return "<error: " + got.error().fmt() + ">";
  return got->value_or("<none>");
}

// `prefix` keeps the names of one run apart from every other entry.
inline void expect_credential_store_contract(CredentialStore& store, const std::string& prefix) {
  const std::string name = prefix + "s3acct|s3.example.com|eu-west-1|AKIDEXAMPLE";
  const std::string other = prefix + "s3acct|s3.example.com|eu-west-1|OTHERKEY";

  // Never written: none, and deleting it succeeds.
  KeychainResult<std::optional<std::string>> missing = store.get(name);
  ASSERT_TRUE(missing.ok()) << missing.error().fmt();
  EXPECT_FALSE(missing->has_value());
  EXPECT_TRUE(store.remove(name).ok());

  // Written, read back, overwritten: only the second secret stays.
  ASSERT_TRUE(store.set(name, "first-secret").ok());
  EXPECT_EQ(secret_or_note(store.get(name)), "first-secret");
  ASSERT_TRUE(store.set(name, "second-secret").ok());
  EXPECT_EQ(secret_or_note(store.get(name)), "second-secret");
  EXPECT_EQ(secret_or_note(store.get(other)), "<none>");

  // Texts that a careless backend would mangle.
  for (const std::string& secret : {std::string("密钥 \xF0\x9F\x94\x91 (outside the BMP)"), std::string(),
                                   std::string("nul\0inside", 10), std::string(1280, 'x')}) {
    ASSERT_TRUE(store.set(other, secret).ok()) << secret.size();
    EXPECT_EQ(secret_or_note(store.get(other)), secret) << secret.size();
  }

  // Deleted: gone, and deleting again still succeeds.
  EXPECT_TRUE(store.remove(name).ok());
  EXPECT_EQ(secret_or_note(store.get(name)), "<none>");
  EXPECT_TRUE(store.remove(name).ok());
  EXPECT_TRUE(store.remove(other).ok());
  EXPECT_EQ(secret_or_note(store.get(other)), "<none>");
}

}  // namespace ostrel::testing
