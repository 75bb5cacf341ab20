#pragma once
// An account for tests and benches, built from defaults with only the fields
// that matter to the caller named:
//   TestAccount().name("Work").buckets({"photos"}).add_to(state, store, "s3cret");
// Header-only, so a bench includes it without linking the test support.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "core/common/types.h"
#include "core/config/config_records.h"
#include "core/config/credential_store.h"

namespace ostrel::testing {

class TestAccount {
 public:
  // A fresh id, "acct" at https://s3.example.com in us-east-1, key id "AKID", no buckets.
  TestAccount() {
    profile_.id = Uuid::random_v4();
    profile_.name = "acct";
    profile_.endpoint = "https://s3.example.com";
    profile_.region = "us-east-1";
    profile_.access_key_id = "AKID";
  }

  TestAccount& name(std::string value) { return set(profile_.name, std::move(value)); }
  TestAccount& endpoint(std::string value) { return set(profile_.endpoint, std::move(value)); }
  TestAccount& region(std::string value) { return set(profile_.region, std::move(value)); }
  TestAccount& access_key_id(std::string value) { return set(profile_.access_key_id, std::move(value)); }
  TestAccount& buckets(std::vector<std::string> names) { return set(profile_.bucket_names, std::move(names)); }
  // The account that holds `bucket`: its endpoint, region, key id and name.
  TestAccount& holding(const BucketEntry& bucket) {
    profile_.endpoint = bucket.endpoint;
    profile_.region = bucket.region;
    profile_.access_key_id = bucket.access_key_id;
    profile_.bucket_names = {bucket.bucket_name};
    return *this;
  }

  const StorageProfile& profile() const { return profile_; }

  // Appends the account to the state's configuration; the ids of its buckets, in order.
  std::vector<Uuid> add_to(AppState& state) const {
    state.config.profiles.push_back(profile_);
    std::vector<Uuid> ids;
    for (const BucketEntry& entry : bucket_entries_from_profile(profile_, state.config)) ids.push_back(entry.id);
    return ids;
  }
  // The same, with `secret` stored for the account first.
  std::vector<Uuid> add_to(AppState& state, CredentialStore& store, std::string_view secret) const {
    (void)store.set(s3_secret_account(profile_), secret);
    return add_to(state);
  }

 private:
  template <class Field>
  TestAccount& set(Field& field, Field value) {
    field = std::move(value);
    return *this;
  }

  StorageProfile profile_;
};

}  // namespace ostrel::testing
