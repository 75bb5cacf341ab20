/*
 * Tests the conversion of stored configuration from older schemas into the current schema 2, and
 * the credential-store work that goes with it. migrate_legacy_config groups schema-0 (legacy)
 * documents into accounts. upgrade_config_v1 rederives every bucket id in schema-1 documents. Both
 * return a ConvertedConfig whose cdn_key_moves say which CDN keys must be renamed. UpgradeFileTest
 * runs the whole path on a temporary folder: load_config_file, then upgrade_loaded_config with an
 * in-memory store, then checks of the backup, the saved file and the stored secrets. FlakyStore
 * fails chosen store calls, so apply_cdn_key_moves and take_over_legacy_secrets can be checked to
 * go on past each failure.
 */
#include "core/config/config_migrator.h"

#include <gtest/gtest.h>

#include "core/config/bucket_id.h"
#include "core/config/config_file.h"
#include "core/config/json_writer.h"
#include "tests/unit/config/config_test_support.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::golden;
using testing::read_bytes;
using testing::write_bytes;

// Dereferences the decode result without a check, so it takes only well-formed id literals.
Uuid id(std::string_view text) { return *decode_uuid_text(text); }

AppConfigRaw read_current(const std::string& text) {
  ConfigResult<LoadedConfig> loaded = parse_config_text(text);
  // Fails the test but lets it go on when parsing fails or yields a legacy config; the message is
  // the parse error, or "legacy" when the text parsed as the other schema.
  EXPECT_TRUE(loaded.ok() && loaded->current()) << (loaded.ok() ? "legacy" : loaded.error().fmt());
  // A default config is returned on failure, so the checks that follow report mismatches rather
  // than reading an empty optional.
  return loaded.ok() && loaded->current() ? *loaded->current() : AppConfigRaw{};
}

LegacyAppConfigRaw read_legacy(const std::string& text) {
  ConfigResult<LoadedConfig> loaded = parse_config_text(text);
  // Mirror of read_current: here a current-schema result is the unexpected case, reported as
  // "current".
  EXPECT_TRUE(loaded.ok() && loaded->legacy()) << (loaded.ok() ? "current" : loaded.error().fmt());
  return loaded.ok() && loaded->legacy() ? *loaded->legacy() : LegacyAppConfigRaw{};
}

// The migration gives accounts random ids; these make its result comparable.
std::string with_fixed_account_ids(AppConfigRaw config) {
  for (std::size_t i = 0; i < config.profiles.size(); ++i) {
    // The high nibble of byte 6 is the UUID version field, so this checks that the migration drew
    // a version-4 id.
    EXPECT_EQ(config.profiles[i].id.bytes[6] >> 4, 4) << "not a random v4 id";
    // Account i gets an id ending in i + 1; the suffix must stay one digit for the text to decode,
    // so this holds for at most nine accounts.
    config.profiles[i].id = id("00000000-0000-4000-8000-00000000000" + std::to_string(i + 1));
  }
  // Pretty JSON makes the result comparable byte for byte with the golden files.
  return pretty_json(config.to_json());
}

const Uuid kOldA = id("71459e5f-c7a2-5b0e-a5f4-dfc3fd9823a8");  // schema 1: host, region, bucket "abc"
const Uuid kNewA = id("8aac5599-e6f6-5067-84b5-e9e73d6c7e47");  // and access key id "abc"
// Fixed ids that the golden documents, the inline documents and the store entries below refer to.
const Uuid kDomain1 = id("d1000000-0000-4000-8000-000000000001");
const Uuid kDomain2 = id("d2000000-0000-4000-8000-000000000002");
const Uuid kOldB1 = id("0b000000-0000-4000-8000-000000000001");
const Uuid kCdnDomain = id("dd000000-0000-4000-8000-000000000001");

// The first argument is the host: upper-casing it keeps kOldA, upper-casing the region does not,
// and an absent host hashes like an empty one; derive_bucket_id also takes the access key id,
// which turns kOldA into kNewA.
TEST(Schema1BucketId, LeavesOutTheAccessKeyId) {
  EXPECT_EQ(schema1_bucket_id("abc", "abc", "abc"), kOldA);
  EXPECT_EQ(schema1_bucket_id("ABC", "abc", "abc"), kOldA);
  EXPECT_NE(schema1_bucket_id("abc", "ABC", "abc"), kOldA);
  EXPECT_EQ(schema1_bucket_id(std::nullopt, "r", "b"), schema1_bucket_id("", "r", "b"));
  EXPECT_EQ(derive_bucket_id("abc", "abc", "abc", "abc"), kNewA);
}

TEST(UpgradeConfigV1, RewritesEveryBucketIdAndListsTheCdnKeyMoves) {
  // The expected moves are one per public domain of the rederived bucket, both from kOldA to
  // kNewA, kDomain1 first.
  ConvertedConfig converted = upgrade_config_v1(read_current(golden("v1.json")));
  EXPECT_EQ(pretty_json(converted.config.to_json()), golden("v1-upgraded.json"));
  EXPECT_EQ(converted.cdn_key_moves,
            (std::vector<CdnKeyMove>{{kOldA, kNewA, kDomain1}, {kOldA, kNewA, kDomain2}}));
}

TEST(UpgradeConfigV1, EdgeCases) {
  // No accounts: the id lists empty, settings and folders as they were.
  AppConfigRaw lonely = read_current(R"({"schemaVersion": 1,
      "favoriteBucketIDs": ["71459e5f-c7a2-5b0e-a5f4-dfc3fd9823a8"],
      "bucketSettings": {"71459e5f-c7a2-5b0e-a5f4-dfc3fd9823a8": {"publicDomains": [
          {"id": "d1000000-0000-4000-8000-000000000001", "scheme": "https", "host": "h", "hasCDNAuthKey": true}]}},
      "favoriteDirectories": [{"bucketID": "71459e5f-c7a2-5b0e-a5f4-dfc3fd9823a8", "bucketName": "abc", "prefix": ""}]})");
  // With no accounts the id table is empty, so the favourite id is dropped as unknown. Settings
  // and favourite folders keep their old keys. The domain flagged with a CDN key yields no move,
  // because its bucket was not remapped.
  ConvertedConfig alone = upgrade_config_v1(lonely);
  EXPECT_TRUE(alone.config.favorite_bucket_ids.empty());
  EXPECT_EQ(alone.config.bucket_settings, lonely.bucket_settings);
  EXPECT_EQ(alone.config.favorite_directories, lonely.favorite_directories);
  EXPECT_TRUE(alone.cdn_key_moves.empty());
  // The schema version is raised to 2 even though nothing was remapped.
  EXPECT_EQ(alone.config.schema_version, 2);

  // An entry already under the new id is replaced by the one moved there.
  AppConfigRaw both = read_current(R"({"schemaVersion": 1, "profiles": [{"id": "aaaaaaaa-0000-4000-8000-000000000001",
      "name": "", "endpoint": "http://abc", "region": "abc", "accessKeyID": "abc", "bucketNames": ["abc"]}],
      "bucketSettings": {
        "8aac5599-e6f6-5067-84b5-e9e73d6c7e47": {"displayName": "stale", "publicDomains": []},
        "71459e5f-c7a2-5b0e-a5f4-dfc3fd9823a8": {"displayName": "moved", "publicDomains": []}}})");
  ConvertedConfig replaced = upgrade_config_v1(both);
  ASSERT_EQ(replaced.config.bucket_settings.size(), 1u);
  EXPECT_EQ(replaced.config.bucket_settings.at(kNewA.to_string()).display_name, "moved");
}

TEST(RemapBucketIds, KeepsKnownIdsOnceInFirstOrder) {
  // Random ids suffice, since only their equality matters to the table.
  const Uuid a = Uuid::random_v4(), b = Uuid::random_v4(), c = Uuid::random_v4();
  const Uuid na = Uuid::random_v4(), nb = Uuid::random_v4();
  // Two old ids, a and c, map to the same new id na.
  const BucketIdTable table{{a, na}, {b, nb}, {c, na}};
  // The second a repeats na and the unknown fourth id has no entry, so both are dropped: each
  // mapped id appears once, where it first turned up.
  EXPECT_EQ(remap_bucket_ids({a, b, a, Uuid::random_v4()}, table), (std::vector<Uuid>{na, nb}));
  // Here c supplies na first, b then gives nb, and a's na is already present.
  EXPECT_EQ(remap_bucket_ids({c, b, a}, table), (std::vector<Uuid>{na, nb}));
  // With an empty table every id is unknown.
  EXPECT_TRUE(remap_bucket_ids({a, b}, {}).empty());
}

TEST(MigrateLegacyConfig, GroupsBucketsIntoAccountsAndMovesTheirSettings) {
  LegacyAppConfigRaw legacy = read_legacy(golden("v0.json"));
  ConvertedConfig converted = migrate_legacy_config(legacy);
  EXPECT_EQ(with_fixed_account_ids(converted.config), golden("v0-migrated.json"));
  // The new id of the bucket photos comes from its endpoint, region r1, key K1 and bucket name;
  // its CDN key is the only one to move.
  const Uuid new_b1 = bucket_id_for_endpoint("https://s3.example.com", "r1", "K1", "photos");
  EXPECT_EQ(converted.cdn_key_moves, (std::vector<CdnKeyMove>{{kOldB1, new_b1, kCdnDomain}}));

  // A second run differs in the account ids only.
  ConvertedConfig again = migrate_legacy_config(legacy);
  // Account ids are drawn anew on each run, yet everything else compares equal once they are
  // fixed, so the rest of the result depends on the input alone.
  EXPECT_NE(again.config.profiles[0].id, converted.config.profiles[0].id);
  EXPECT_EQ(with_fixed_account_ids(again.config), with_fixed_account_ids(converted.config));
}

// Builds a legacy bucket with a random id, region "r", and a display name equal to its bucket
// name.
BucketConfigRaw legacy_bucket(std::string name, std::string endpoint, std::string key) {
  BucketConfigRaw b;
  b.id = Uuid::random_v4();
  // The name is copied here before the next line moves it into bucket_name; swapping the two lines
  // would copy a moved-from string.
  b.display_name = name;
  b.bucket_name = std::move(name);
  b.endpoint = std::move(endpoint);
  b.region = "r";
  b.access_key_id = std::move(key);
  return b;
}

TEST(MigrateLegacyConfig, NamesAccounts) {
  // Each case lists legacy accounts and the names of the accounts the migration should produce, in
  // order.
  struct Case {
    const char* what;
    std::vector<LegacyStorageProfile> accounts;
    std::vector<std::string> names;
  };
  const std::string ep = "https://h";
  // One legacy account on keys K1 and K2 splits into two accounts, the second suffixed " (2)". A
  // name already taken by such a suffix gets a further " (2)", giving "Work (2) (2)". Empty names
  // become "Profile", and an account without buckets produces none.
  const Case cases[] = {
      {"one account on two keys",
       {{Uuid::random_v4(), "Work", {legacy_bucket("a", ep, "K1"), legacy_bucket("b", ep, "K2")}}},
       {"Work", "Work (2)"}},
      {"two accounts of one name, then one named like the second",
       {{Uuid::random_v4(), "Work", {legacy_bucket("a", ep, "K1")}},
        {Uuid::random_v4(), "Work", {legacy_bucket("b", ep, "K2")}},
        {Uuid::random_v4(), "Work (2)", {legacy_bucket("c", ep, "K3")}}},
       {"Work", "Work (2)", "Work (2) (2)"}},
      {"empty names and an account without buckets",
       {{Uuid::random_v4(), "", {legacy_bucket("a", ep, "K1")}},
        {Uuid::random_v4(), "Empty", {}},
        {Uuid::random_v4(), "", {legacy_bucket("b", ep, "K2")}}},
       {"Profile", "Profile (2)"}},
      {"one key across accounts and host spellings",
       {{Uuid::random_v4(), "First", {legacy_bucket("b", "https://H:443", "K1")}},
        {Uuid::random_v4(), "Second", {legacy_bucket("a", "http://h", "K1"), legacy_bucket("b", ep, "K1")}}},
       {"First"}},
  };
  // Each case migrates on its own, so names never clash across cases.
  for (const Case& c : cases) {
    LegacyAppConfigRaw legacy;
    legacy.profiles = c.accounts;
    ConvertedConfig converted = migrate_legacy_config(legacy);
    std::vector<std::string> names;
    for (const StorageProfile& p : converted.config.profiles) names.push_back(p.name);
    EXPECT_EQ(names, c.names) << c.what;
  }

  LegacyAppConfigRaw merged;
  merged.profiles = cases[3].accounts;
  StorageProfile account = migrate_legacy_config(merged).config.profiles.at(0);
  EXPECT_EQ(account.endpoint, "https://H:443");
  EXPECT_EQ(account.bucket_names, (std::vector<std::string>{"a", "b"}));
}

TEST(MigrateLegacyConfig, BareHostEndpointsHashTheEmptyHost) {
  LegacyAppConfigRaw legacy;
  // An endpoint without a scheme has no host to parse, so the bucket id is derived as if the host
  // were absent.
  legacy.profiles = {{Uuid::random_v4(), "x", {legacy_bucket("b", "MinIO.local", "K")}}};
  // Gives the bucket a display name other than its bucket name; the check below expects a settings
  // entry under the derived id.
  legacy.profiles[0].buckets[0].display_name = "shown";
  ConvertedConfig converted = migrate_legacy_config(legacy);
  ASSERT_EQ(converted.config.profiles.size(), 1u);
  // The endpoint text is kept as written, case included.
  EXPECT_EQ(converted.config.profiles[0].endpoint, "MinIO.local");
  const Uuid expected = derive_bucket_id(std::nullopt, "r", "K", "b");
  // bucket_id_for_endpoint must agree with deriving from an absent host.
  EXPECT_EQ(bucket_id_for_endpoint("MinIO.local", "r", "K", "b"), expected);
  EXPECT_TRUE(converted.config.bucket_settings.contains(expected.to_string()));
}

TEST(LegacyConfig, MakesAPublicDomainFromTheBaseUrl) {
  struct Case {
    std::string base_url;
    std::string domains;  // the bucket's "publicDomains" member, if any
    // Expected scheme and host of the one domain made, or nullopt when none should be made.
    std::optional<std::pair<std::string, std::string>> domain;  // scheme, host
  };
  // A non-empty list, with a fixed id and the key flag set, which the base URL must not replace.
  const std::string existing =
      R"("publicDomains": [{"id": "d1000000-0000-4000-8000-000000000001", "scheme": "http", "host": "kept",
          "hasCDNAuthKey": true}],)";
  // User info, path, query and fragment are dropped and the port kept. A port written 08443
  // becomes 8443, and port 70000 is out of range and dropped. Scheme and host keep their case, and
  // an IPv6 host loses its brackets, giving "::1:9000". Text without a scheme gives no domain. An
  // empty or null list is filled from the base URL, and an existing entry stays as it is.
  const Case cases[] = {
      {"https://user:pw@cdn.example.com:8443/path?q#f", "", std::pair{"https", "cdn.example.com:8443"}},
      {"https://cdn.example.com:08443", "", std::pair{"https", "cdn.example.com:8443"}},
      {"https://cdn.example.com:70000", "", std::pair{"https", "cdn.example.com"}},
      {"HTTPS://Cdn.Example.com", "", std::pair{"HTTPS", "Cdn.Example.com"}},
      {"https://[::1]:9000", "", std::pair{"https", "::1:9000"}},
      {"cdn.example.com/path", "", std::nullopt},
      {"https://cdn.example.com", R"("publicDomains": [],)", std::pair{"https", "cdn.example.com"}},
      {"https://cdn.example.com", R"("publicDomains": null,)", std::pair{"https", "cdn.example.com"}},
      {"https://cdn.example.com", existing, std::pair{"http", "kept"}},
  };
  for (const Case& c : cases) {
    // The domains text, when present, ends in a comma, so it slots in before publicBaseURL.
    const std::string text = R"({"profiles": [{"id": "0a000000-0000-4000-8000-000000000001", "name": "n",
        "buckets": [{"id": "0b000000-0000-4000-8000-000000000001", "displayName": "d", "bucketName": "b",
        "endpoint": "https://h", "region": "r", "accessKeyID": "k", )" +
                             c.domains + R"( "publicBaseURL": ")" + c.base_url + R"("}]}]})";
    LegacyAppConfigRaw first = read_legacy(text);
    ASSERT_EQ(first.profiles.size(), 1u) << c.base_url;
    const std::vector<PublicDomain>& domains = first.profiles[0].buckets[0].public_domains;
    if (!c.domain) {
      EXPECT_TRUE(domains.empty()) << c.base_url;
      continue;
    }
    ASSERT_EQ(domains.size(), 1u) << c.base_url;
    EXPECT_EQ(domains[0].scheme, c.domain->first) << c.base_url;
    EXPECT_EQ(domains[0].host, c.domain->second) << c.base_url;
    // The kept entry carries its own id and key flag, so the checks for a made domain do not apply
    // to it.
    if (c.domains == existing) continue;
    // A domain made from the base URL starts without the CDN key flag.
    EXPECT_FALSE(domains[0].has_cdn_auth_key);
    // Each read draws a new id.
    EXPECT_NE(read_legacy(text).profiles[0].buckets[0].public_domains.at(0).id, domains[0].id);
  }
}

TEST(LegacyConfig, RefusesBadRecords) {
  // Wraps one bucket text in a document with one account.
  auto document = [](const std::string& bucket) {
    return R"({"profiles": [{"id": "0a000000-0000-4000-8000-000000000001", "name": "n", "buckets": [)" + bucket +
           "]}]}";
  };
  // Every required bucket member except displayName and endpoint, which the cases add or leave
  // out.
  const std::string members = R"("id": "0b000000-0000-4000-8000-000000000001", "bucketName": "b", "region": "r",
      "accessKeyID": "k")";
  // Each case pairs a document with the start of the error it must produce.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"profiles": [{"id": "0a000000-0000-4000-8000-000000000001", "name": "n"}]})", "missing field `buckets`"},
      {R"({"profiles": [{"id": "0a000000-0000-4000-8000-000000000001", "name": "n", "buckets": null}]})",
       "invalid type: null, expected a sequence"},
      {R"({"profiles": [null]})", "invalid type: null, expected struct LegacyStorageProfile"},
      {document("null"), "invalid type: null, expected struct BucketConfigRaw"},
      {document("{" + members + R"(, "endpoint": "https://h"})"), "missing field `displayName`"},
      {document("{" + members + R"(, "displayName": "d", "endpoint": ""})"), "Invalid URL string:  at line"},
      {document("{" + members + R"(, "displayName": "d", "endpoint": "https://h", "publicBaseURL": "https://a b"})"),
       "Invalid URL string: https://a b at line"},
  };
  for (const auto& [text, message] : cases) {
    Result<LegacyAppConfigRaw, JsonError> read = LegacyAppConfigRaw::from_json(text);
    ASSERT_FALSE(read.ok()) << text;
    // Only the prefix is compared, since the full text goes on to give the position.
    EXPECT_EQ(read.error().to_string().substr(0, message.size()), message) << read.error().to_string();
  }
  // A bare host name is a usable endpoint text; an empty bucket list is fine.
  LegacyAppConfigRaw bare = read_legacy(document("{" + members + R"(, "displayName": "d", "endpoint": "h.local"})"));
  EXPECT_EQ(bare.profiles.at(0).buckets.at(0).endpoint, "h.local");
  EXPECT_TRUE(read_legacy(R"({"profiles": [{"id": "0a000000-0000-4000-8000-000000000001", "name": "n",
      "buckets": []}]})").profiles.at(0).buckets.empty());
}

class UpgradeFileTest : public testing::TempFolderTest {
 protected:
  // The config file sits in an OstrelManager folder under the fixture's root.
  fs::path path() const { return root() / "OstrelManager" / "config.json"; }
  std::string secret(std::string_view name) {
    KeychainResult<std::optional<std::string>> got = store.get(name);
    return got.ok() ? got->value_or("<none>") : got.error().fmt();
  }
  ConfigUpgrade upgrade_file() {
    ConfigResult<LoadedConfig> loaded = load_config_file(path());
    EXPECT_TRUE(loaded.ok()) << loaded.error().fmt();
    // The upgrade gets the path as well as the parsed config; the tests below find the backup and
    // the rewritten file there.
    return upgrade_loaded_config(path(), *loaded, store);
  }
  // Credential store shared by the helpers and the test body; each test gets a new fixture and so
  // an empty store.
  MemoryCredentialStore store;
};

TEST_F(UpgradeFileTest, Schema0IsBackedUpMigratedAndItsSecretsTakenOver) {
  write_bytes(path(), golden("v0.json"));
  // New secret names are built from endpoint, region and access key id; the ASSERT below shows the
  // layout, with fields joined by '|'.
  const std::string k1 = s3_secret_account("https://s3.example.com", "r1", "K1");
  const std::string k2 = s3_secret_account("https://s3.example.com", "r1", "K2");
  const std::string k3 = s3_secret_account("minio.local", "", "K3");
  ASSERT_EQ(k3, "s3acct|minio.local||K3");
  // Legacy secrets are stored under the old bucket id texts.
  ASSERT_TRUE(store.set("0b000000-0000-4000-8000-000000000001", "sk-1").ok());
  ASSERT_TRUE(store.set("0b000000-0000-4000-8000-000000000003", "sk-2").ok());
  ASSERT_TRUE(store.set("0b000000-0000-4000-8000-000000000004", "sk-3").ok());
  // K2's new name is already taken, so its legacy secret sk-2 must not overwrite it.
  ASSERT_TRUE(store.set(k2, "already there").ok());
  ASSERT_TRUE(store.set(cdn_key_account(kOldB1, kCdnDomain), "cdn-key").ok());

  ConfigUpgrade upgrade = upgrade_file();
  EXPECT_TRUE(upgrade.converted);
  EXPECT_TRUE(upgrade.keychain_errors.empty());
  EXPECT_FALSE(upgrade.save_error.has_value());

  // The original schema-0 bytes are kept beside the file under a .v0.bak suffix.
  EXPECT_EQ(read_bytes(path().string() + ".v0.bak"), golden("v0.json"));
  ConfigResult<LoadedConfig> saved = load_config_file(path());
  ASSERT_TRUE(saved.ok() && saved->current());
  // What was saved reads back equal to the config the upgrade returned.
  EXPECT_EQ(*saved->current(), upgrade.config);
  EXPECT_EQ(with_fixed_account_ids(upgrade.config), golden("v0-migrated.json"));

  EXPECT_EQ(secret(k1), "sk-1");
  // The existing entry wins over the legacy secret.
  EXPECT_EQ(secret(k2), "already there");
  EXPECT_EQ(secret(k3), "sk-3");
  EXPECT_EQ(secret("0b000000-0000-4000-8000-000000000001"), "sk-1");  // copied, not moved
  const Uuid new_b1 = bucket_id_for_endpoint("https://s3.example.com", "r1", "K1", "photos");
  // The CDN key follows its bucket to the new id and is gone under the old name.
  EXPECT_EQ(secret(cdn_key_account(new_b1, kCdnDomain)), "cdn-key");
  EXPECT_EQ(secret(cdn_key_account(kOldB1, kCdnDomain)), "<none>");
}

TEST_F(UpgradeFileTest, Schema1IsUpgradedWithoutBackupAndItsCdnKeysMoved) {
  write_bytes(path(), golden("v1.json"));
  ASSERT_TRUE(store.set(cdn_key_account(kOldA, kDomain1), "key-1").ok());
  ASSERT_TRUE(store.set(cdn_key_account(kOldA, kDomain2), "").ok());

  ConfigUpgrade upgrade = upgrade_file();
  EXPECT_TRUE(upgrade.converted);
  EXPECT_TRUE(upgrade.keychain_errors.empty());
  EXPECT_EQ(read_bytes(path()), golden("v1-upgraded.json"));
  // Only config.json is in the folder: a schema-1 upgrade writes no backup and leaves no other
  // file.
  EXPECT_EQ(testing::folder_entries(path().parent_path()), std::vector<std::string>{"config.json"});

  // key-1 is moved to the new bucket id and removed under the old one.
  EXPECT_EQ(secret(cdn_key_account(kNewA, kDomain1)), "key-1");
  EXPECT_EQ(secret(cdn_key_account(kOldA, kDomain1)), "<none>");
  // An empty key is not moved.
  EXPECT_EQ(secret(cdn_key_account(kNewA, kDomain2)), "<none>");
  // The empty key stays under its old name.
  EXPECT_EQ(secret(cdn_key_account(kOldA, kDomain2)), "");

  // Schema 2 is used as read and nothing is written.
  write_bytes(path(), golden("full.json"));
  ConfigUpgrade current = upgrade_file();
  EXPECT_FALSE(current.converted);
  // The config comes back exactly as read, and the folder still holds only config.json.
  EXPECT_EQ(pretty_json(current.config.to_json()), golden("full.json"));
  EXPECT_EQ(testing::folder_entries(path().parent_path()), std::vector<std::string>{"config.json"});
}

// A store whose calls fail for names containing a marker.
class FlakyStore : public CredentialStore {
 public:
  // Substrings that make get, set or remove fail; an empty marker matches nothing, so a default
  // FlakyStore behaves like inner.
  std::string fail_get, fail_set, fail_remove;
  // Holds the secrets; tests read it directly to see what is stored without the injected failures.
  MemoryCredentialStore inner;

  KeychainResult<std::optional<std::string>> get(std::string_view account) override {
    // Each call checks its marker first, so a failing call never reaches inner and changes
    // nothing.
    if (matches(account, fail_get)) return fail(KeychainError::no_storage_access("locked"));
    return inner.get(account);
  }
  KeychainResult<void> set(std::string_view account, std::string_view secret) override {
    if (matches(account, fail_set)) return fail(KeychainError::platform_failure("disk full"));
    return inner.set(account, secret);
  }
  KeychainResult<void> remove(std::string_view account) override {
    if (matches(account, fail_remove)) return fail(KeychainError::platform_failure("busy"));
    return inner.remove(account);
  }

 private:
  static bool matches(std::string_view account, const std::string& marker) {
    return !marker.empty() && account.find(marker) != std::string_view::npos;
  }
};

TEST(ApplyCdnKeyMoves, NeverLosesAKey) {
  const Uuid old_id = Uuid::random_v4(), new_id = Uuid::random_v4();
  const Uuid d1 = Uuid::random_v4(), d2 = Uuid::random_v4();
  // Two moves from the same bucket, one per domain, so a failing move can be checked not to stop
  // the other.
  const std::vector<CdnKeyMove> moves{{old_id, new_id, d1}, {old_id, new_id, d2}};
  auto secret = [](FlakyStore& s, const Uuid& bucket, const Uuid& domain) {
    auto got = s.inner.get(cdn_key_account(bucket, domain));
    return got.ok() ? got->value_or("<none>") : "<error>";
  };

  // Writing under the new name fails for the first domain: its old entry stays.
  FlakyStore store;
  ASSERT_TRUE(store.inner.set(cdn_key_account(old_id, d1), "k1").ok());
  ASSERT_TRUE(store.inner.set(cdn_key_account(old_id, d2), "k2").ok());
  // The marker is new_id, ":cdn:" and d1 together, so only the write of d1's key under the new
  // name fails; the d2 move and all reads and removals go through.
  store.fail_set = new_id.to_string() + ":cdn:" + d1.to_string();
  std::vector<KeychainError> errors = apply_cdn_key_moves(moves, store);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].fmt(), "Keychain error: Platform secure storage failure: disk full");
  // The failed write leaves d1's key under its old name and nothing under the new one, while d2 is
  // moved in full.
  EXPECT_EQ(secret(store, old_id, d1), "k1");
  EXPECT_EQ(secret(store, new_id, d1), "<none>");
  EXPECT_EQ(secret(store, old_id, d2), "<none>");
  EXPECT_EQ(secret(store, new_id, d2), "k2");

  // Deleting the old entry fails: the key is under both names.
  FlakyStore sticky;
  ASSERT_TRUE(sticky.inner.set(cdn_key_account(old_id, d1), "k1").ok());
  // Every removal under old_id fails; only d1 has a key, so only its move reaches the removal and
  // yields the one error.
  sticky.fail_remove = old_id.to_string();
  EXPECT_EQ(apply_cdn_key_moves(moves, sticky).size(), 1u);
  EXPECT_EQ(secret(sticky, old_id, d1), "k1");
  // The copy under new_id stays even though removing the old entry failed.
  EXPECT_EQ(secret(sticky, new_id, d1), "k1");

  // Reading fails: nothing is touched, and the next move still runs.
  FlakyStore locked;
  ASSERT_TRUE(locked.inner.set(cdn_key_account(old_id, d1), "k1").ok());
  ASSERT_TRUE(locked.inner.set(cdn_key_account(old_id, d2), "k2").ok());
  // Every read of a name containing d1 fails, which stops the d1 move before it writes or removes
  // anything.
  locked.fail_get = d1.to_string();
  std::vector<KeychainError> read_errors = apply_cdn_key_moves(moves, locked);
  ASSERT_EQ(read_errors.size(), 1u);
  EXPECT_EQ(read_errors[0].fmt(), "Keychain error: Couldn't access platform secure storage: locked");
  EXPECT_EQ(secret(locked, old_id, d1), "k1");
  // d2 was still moved after the failed read for d1.
  EXPECT_EQ(secret(locked, new_id, d2), "k2");
}

TEST(TakeOverLegacySecrets, GoesOnPastFailures) {
  LegacyAppConfigRaw legacy;
  // Two buckets on one endpoint with keys K1 and K2, each with a legacy secret under its bucket
  // id.
  legacy.profiles = {{Uuid::random_v4(), "n", {legacy_bucket("a", "https://h", "K1"), legacy_bucket("b", "https://h", "K2")}}};
  FlakyStore store;
  ASSERT_TRUE(store.inner.set(legacy.profiles[0].buckets[0].id.to_string(), "s1").ok());
  ASSERT_TRUE(store.inner.set(legacy.profiles[0].buckets[1].id.to_string(), "s2").ok());
  // New secret names end in '|' and the key, as the layout checked earlier shows, so only the K1
  // copy fails.
  store.fail_set = "|K1";
  std::vector<KeychainError> errors = take_over_legacy_secrets(legacy, store);
  EXPECT_EQ(errors.size(), 1u);
  // The K2 secret is copied despite the earlier failure for K1.
  EXPECT_EQ(store.inner.get(s3_secret_account("https://h", "r", "K2"))->value_or(""), "s2");
}

}  // namespace
}  // namespace ostrel
