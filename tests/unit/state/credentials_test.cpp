// Bucket entries derived from the accounts, and the secret cache in front
// of the credential store.

#include "app/state/app_state.h"
#include "core/config/bucket_id.h"
#include "tests/support/app_state_fixture.h"

namespace ostrel {
namespace {

using testing::AppStateTest;

// Entries are made per account and per listed name, in order, so accounts with three, zero and one
// bucket give four entries. The account with no buckets still takes its turn in the fixture's key
// numbering, which is why the last entry's key is AKID2.
TEST_F(AppStateTest, BucketEntriesFollowTheAccountsAndTheirSettings) {
  auto first = add_account({"photos", "docs", "photos"});
  add_account({});  // no buckets: no entries
  auto second = add_account({"photos"}, "https://OTHER.example.com:9000");
  BucketSettings settings;
  settings.display_name = "";
  settings.public_domains = {PublicDomain{Uuid::random_v4(), "https", "cdn.example.com", true}};
  // Settings are keyed by the string form of a bucket id; first[1] is the "docs" entry, so only
  // entries[1] takes the stored name and domains.
  state->config.bucket_settings[first[1].to_string()] = settings;

  auto entries = state->bucket_entries();
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].bucket_name, "photos");
  // With no stored settings, the display name falls back to the bucket name.
  EXPECT_EQ(entries[0].display_name, "photos");
  EXPECT_EQ(entries[1].display_name, "");  // a stored empty name counts
  EXPECT_EQ(entries[1].public_domains, settings.public_domains);
  // A repeated name yields a whole-entry match, so nothing about a name's position goes into its
  // id or fields.
  EXPECT_EQ(entries[2], entries[0]);  // a name listed twice gives two equal entries
  // The same bucket name under another host, region or key gives another id.
  EXPECT_NE(entries[3].id, entries[0].id);
  // The id uses the host lower-cased and without its port.
  EXPECT_EQ(entries[3].id, derive_bucket_id("other.example.com", "us-east-1", "AKID2", "photos"));
  // The entry keeps the endpoint exactly as configured, case and port included; only the derived
  // id is normalised.
  EXPECT_EQ(state->find_bucket(second[0])->endpoint, "https://OTHER.example.com:9000");
  EXPECT_EQ(state->find_bucket(Uuid::random_v4()), std::nullopt);
}

// The secret is looked up under a name built from host, region and access key id, and an empty
// stored secret is an error, not empty credentials.
TEST_F(AppStateTest, CredentialsNeedANonEmptySecretUnderTheAccountsName) {
  auto ids = add_account({"b"}, "https://Host.Example.com:8443");
  auto entry = *state->find_bucket(ids[0]);
  // The name keeps the host as written, without the port.
  ASSERT_TRUE(store->inner.get("s3acct|Host.Example.com|us-east-1|AKID0")->has_value());
  auto creds = state->bucket_credentials(entry);
  ASSERT_TRUE(creds.ok());
  EXPECT_EQ(creds->access_key_id, "AKID0");
  EXPECT_EQ(creds->secret_access_key, "s3cret");

  // The third argument is the secret stored for the new account; an empty one is stored and then
  // refused.
  auto empty = add_account({"c"}, "https://e.example.com", "");
  auto missing = state->bucket_credentials(*state->find_bucket(empty[0]));
  ASSERT_FALSE(missing.ok());
  // The message is compared word for word, so any change to its translation shows up here.
  EXPECT_EQ(missing.error(), "缺少访问密钥（Secret Access Key）。") << "in the interface language";
  // The account with the empty secret is left out, so only the first of the two accounts is
  // listed.
  ASSERT_EQ(state->accounts_with_secret().size(), 1u);
  EXPECT_EQ(state->accounts_with_secret()[0].secret, "s3cret");
}

// secret() caches both a found value and a confirmed absence, but a store error leaves nothing
// cached.
TEST_F(AppStateTest, TheCacheRemembersAbsenceButNotAFailedRead) {
  const std::string name = "n1";
  EXPECT_EQ(state->secret(name), std::nullopt);
  (void)store->inner.set(name, "late");
  EXPECT_EQ(state->secret(name), std::nullopt) << "a real absence is cached";

  store->fail_reads = true;
  // Counting reads shows that the failed read and the later retry each reached the store: two
  // reads in all.
  const int reads_before = store->reads;
  EXPECT_EQ(state->secret("n2"), std::nullopt);
  store->fail_reads = false;
  (void)store->inner.set("n2", "v2");
  EXPECT_EQ(state->secret("n2"), "v2") << "a failed read must be asked again";
  EXPECT_EQ(store->reads, reads_before + 2);

  // Writing drops the cached entry, so the next read goes to the store.
  EXPECT_EQ(state->store_secret("fresh", name), std::nullopt);
  EXPECT_EQ(state->secret(name), "fresh");
  const int reads_cached = store->reads;
  EXPECT_EQ(state->secret(name), "fresh");
  // The repeat read is served from the cache, so the read count stays the same.
  EXPECT_EQ(store->reads, reads_cached);

  EXPECT_EQ(state->delete_secret(name), std::nullopt);
  EXPECT_EQ(state->secret(name), std::nullopt);
  // With writes failing, the error text is the interface-language prefix followed by the store's
  // own message.
  store->fail_writes = true;
  auto error = state->store_secret("x", name);
  ASSERT_TRUE(error);
  EXPECT_EQ(*error, "系统凭据存储错误：Platform secure storage failure: write refused");
}

// read_secrets runs its reads on the executor, caches every result as secret() would, and calls
// back only while the owner's token is alive.
TEST_F(AppStateTest, SecretsReadOffTheUiThreadAreCachedAsReadsOnIt) {
  (void)store->inner.set("a", "va");
  std::vector<AppState::SecretReads> answers;
  Lifetime owner;
  auto keep = [&](AppState::SecretReads values) { answers.push_back(std::move(values)); };
  TaskHandle read = state->read_secrets({"a", "absent"}, owner.token(), keep);
  // Nothing has run before the executor is driven, so the cache is still empty here.
  EXPECT_EQ(state->cached_secret("a"), std::nullopt) << "not read yet";
  executor.run_until_idle();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0], (AppState::SecretReads{{"a", "va"}, {"absent", std::nullopt}}));
  EXPECT_EQ(state->cached_secret("a"), std::optional<std::optional<std::string>>("va"));
  // An outer optional holding an empty inner one means "read and known absent"; an empty outer
  // optional means "never read".
  const std::optional<std::optional<std::string>> known_absent(std::in_place);
  EXPECT_EQ(state->cached_secret("absent"), known_absent);
  const int reads = store->reads;
  EXPECT_EQ(state->secret("a"), "va");
  EXPECT_EQ(store->reads, reads);

  // A failed read hands on none and is asked again later.
  store->fail_reads = true;
  read = state->read_secrets({"b"}, owner.token(), keep);
  executor.run_until_idle();
  store->fail_reads = false;
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1], (AppState::SecretReads{{"b", std::nullopt}}));
  // Unlike "absent" above, a failed read leaves the outer optional empty, so the next call goes to
  // the store again.
  EXPECT_EQ(state->cached_secret("b"), std::nullopt);

  // A key written while the read was under way: the old value it read is
  // not cached over the new one.
  store->after_read = [&] {
    // The hook clears itself before writing, so the store_secret inside it does not trigger the
    // hook a second time.
    store->after_read = nullptr;
    (void)state->store_secret("new", "a");
  };
  // Dropping the cached "va" makes the next read go to the store, where the hook fires.
  state->forget_secret("a");
  read = state->read_secrets({"a"}, owner.token(), keep);
  executor.run_until_idle();
  // The callback still gets the value it read; only the cache refuses it, so the later secret()
  // sees "new".
  EXPECT_EQ(answers.back(), (AppState::SecretReads{{"a", "va"}}));
  EXPECT_EQ(state->secret("a"), "new");

  // The owner gone: nothing is handed on, what was read is still cached.
  (void)store->inner.set("c", "vc");
  read = state->read_secrets({"c"}, owner.token(), keep);
  const std::size_t handed = answers.size();
  // Ending the owner before the executor runs stops the callback, but the read itself still runs
  // and fills the cache.
  owner.end();
  executor.run_until_idle();
  EXPECT_EQ(answers.size(), handed);
  EXPECT_EQ(state->cached_secret("c"), std::optional<std::optional<std::string>>("vc"));
}

// move_cdn_keys copies each key from the old bucket id to the new one and removes the old entry
// only once the copy is written. Missing keys and empty keys are not moved.
TEST_F(AppStateTest, CdnKeysMoveOnlyWhenStoredAndKeepTheOldKeyOnAFailedWrite) {
  const Uuid old_bucket = Uuid::random_v4(), new_bucket = Uuid::random_v4();
  const Uuid with_key = Uuid::random_v4(), without_key = Uuid::random_v4(), empty_key = Uuid::random_v4();
  (void)store->inner.set(cdn_key_account(old_bucket, with_key), "k1");
  (void)store->inner.set(cdn_key_account(old_bucket, empty_key), "");
  std::vector<CdnKeyMove> moves = {{old_bucket, new_bucket, with_key},
                                   {old_bucket, new_bucket, without_key},
                                   {old_bucket, new_bucket, empty_key}};

  store->fail_writes = true;
  state->move_cdn_keys(moves);
  // With every write failing, the old entry must survive.
  EXPECT_EQ(*store->inner.get(cdn_key_account(old_bucket, with_key)), "k1") << "the key was lost";

  store->fail_writes = false;
  state->move_cdn_keys(moves);
  EXPECT_EQ(*store->inner.get(cdn_key_account(new_bucket, with_key)), "k1");
  EXPECT_EQ(*store->inner.get(cdn_key_account(old_bucket, with_key)), std::nullopt);
  EXPECT_EQ(*store->inner.get(cdn_key_account(new_bucket, without_key)), std::nullopt);
  // An empty key counts as no key: nothing is written for it at the new place.
  EXPECT_EQ(*store->inner.get(cdn_key_account(new_bucket, empty_key)), std::nullopt);
  // The empty key is left where it was, not removed.
  EXPECT_EQ(*store->inner.get(cdn_key_account(old_bucket, empty_key)), std::string());
}

// In demo mode the credentials carry a fixed four-character placeholder, and secret writes and CDN
// key moves leave the store untouched.
TEST_F(AppStateTest, DemoModeSignsWithAPlaceholderAndTouchesNoStore) {
  make_state(/*demo=*/true);
  auto ids = add_account({"b"}, "https://s3.example.com", "");
  auto creds = state->bucket_credentials(*state->find_bucket(ids[0]));
  ASSERT_TRUE(creds.ok());
  EXPECT_EQ(creds->secret_access_key.size(), 4u);
  const int reads = store->reads;
  EXPECT_EQ(state->store_secret("v", "name"), std::nullopt);
  EXPECT_EQ(*store->inner.get("name"), std::nullopt);
  (void)store->inner.set(cdn_key_account(ids[0], ids[0]), "k");
  state->move_cdn_keys({{ids[0], Uuid::random_v4(), ids[0]}});
  EXPECT_EQ(*store->inner.get(cdn_key_account(ids[0], ids[0])), "k");
  // Not one store read happened during any of the demo calls above.
  EXPECT_EQ(store->reads, reads);
}

}  // namespace
}  // namespace ostrel
