// The start-up load: which file leads to which configuration, what is
// written, which secrets are taken over, and what the user's unreadable file
// becomes.

#include <fstream>

#include "app/l10n/l10n.h"
#include "core/config/bucket_id.h"
#include "tests/support/storage_fixtures.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/unit/state/lifecycle_fixture.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::LifecycleTest;
using testing::ScratchDir;

// Reads a fixture from the "config" folder under the test-data directory given by
// OSTREL_TEST_DATA_DIR.
std::string data_file(const std::string& name) {
  return ScratchDir::read_file(std::filesystem::path(OSTREL_TEST_DATA_DIR) / "config" / name);
}

// Two accounts; the first lists no bucket, so the first bucket is "b1".
constexpr std::string_view kSchema2 = R"({
  "schemaVersion": 2,
  "profiles": [
    {"id": "aaaaaaaa-0000-4000-8000-000000000001", "name": "Empty", "endpoint": "https://one.example.com",
     "region": "r", "accessKeyID": "K0", "bucketNames": []},
    {"id": "aaaaaaaa-0000-4000-8000-000000000002", "name": "Main", "endpoint": "https://two.example.com",
     "region": "r", "accessKeyID": "K1", "bucketNames": ["b1", "b2"]}
  ],
  "languageCode": "en",
  "debugLogging": true
})";

// Reads the config file the state was built with, and makes sibling paths from it for the backup
// copies checked below.
class StartupTest : public LifecycleTest {
 protected:
  std::string config_text() { return ScratchDir::read_file(AppStateProbe(*state).config_path()); }
  // The suffix is appended to the whole file name rather than replacing an extension, so
  // ".newer.bak" names "<config name>.newer.bak".
  std::filesystem::path with_suffix(std::string_view suffix) {
    auto p = AppStateProbe(*state).config_path();
    p += std::string(suffix);
    return p;
  }
};

// With no file at all, start-up raises no event, creates no file and keeps the defaults, whose
// language is Chinese. It selects no bucket but still starts the sync loop.
TEST_F(StartupTest, NoFileKeepsTheDefaultsWritesNothingAndSelectsNothing) {
  state->load_on_start();
  EXPECT_TRUE(events.empty());
  EXPECT_FALSE(std::filesystem::exists(AppStateProbe(*state).config_path()));
  EXPECT_EQ(state->config, AppConfigRaw::defaults());
  EXPECT_EQ(state->current_bucket, std::nullopt);
  EXPECT_EQ(current_language(), Language::Chinese);
  EXPECT_TRUE(AppStateProbe(*state).sync_loop_task().pending()) << "the synchronisation loop starts all the same";
}

TEST_F(StartupTest, ACurrentFileIsUsedAsReadAndNotRewritten) {
  write_config(std::string(kSchema2));
  (void)store->inner.set("s3acct|two.example.com|r|K1", "s");
  // Only the second profile has a stored secret, under the key made of its host, region and access
  // key. The synchronisation checked below therefore lists buckets for that account alone.
  service->list_buckets_handler = [](std::string_view) {
    return std::vector<BucketSummary>{{"b1", 0, 0}, {"b2", 0, 0}};
  };
  // Parsing the same text gives the reference configuration; current() yields it in the current
  // schema.
  auto as_read = parse_config_text(kSchema2);
  ASSERT_TRUE(as_read.ok());
  state->load_on_start();
  EXPECT_TRUE(toasts().empty()) << ::testing::PrintToString(toasts());
  // The first bucket of the first account that has one, at its root.
  const Uuid first = bucket_id_for_endpoint("https://two.example.com", "r", "K1", "b1");
  // The first profile lists no buckets, so the selection falls to "b1" of "Main". Its id is
  // derived from the endpoint, region, access key and bucket name.
  EXPECT_EQ(state->current_bucket, first);
  // Only the selection's recent-bucket entry is new in the file.
  AppConfigRaw expected = *as_read->current();
  // Selecting the bucket records it as recent, and that one change is saved. Everything else
  // matches the file as read.
  expected.recent_bucket_ids = {first};
  EXPECT_EQ(state->config, expected);
  EXPECT_EQ(saved_config(), expected);
  EXPECT_EQ(state->prefix, "");
  EXPECT_EQ(current_language(), Language::English);
  // An English status proves the file's language was applied before the first listing began.
  EXPECT_EQ(state->status_text, "Loading objects...") << "the first listing started, in the file's language";
  EXPECT_TRUE(service->request_log) << "debug logging applied";
  executor.run_until_idle();
  // Draining runs exactly one listing, the one the selection started.
  EXPECT_EQ(service->list_calls().size(), 1u);
  // The synchronisation ran at once, for the one account with a secret.
  EXPECT_EQ(service->calls_of("list_buckets"),
            (std::vector<testing::FakeStorageService::Call>{{"list_buckets", "https://two.example.com"}}));
  EXPECT_TRUE(AppStateProbe(*state).sync_loop_task().pending());
}

// A newer program's file is used as the current schema; the first save (the
// selection's recent bucket) keeps its text aside, since it drops the member
// this program does not know.
TEST_F(StartupTest, ANewerFileIsUsedAndKeptAsideByTheFirstSave) {
  std::string newer(kSchema2);
  // 18 is the length of the matched text "\"schemaVersion\": 2". It is swapped for version 3 plus
  // an object member this program does not know.
  newer.replace(newer.find("\"schemaVersion\": 2"), 18, R"("schemaVersion": 3, "futureField": {"kept": true})");
  write_config(newer);
  (void)store->inner.set("s3acct|two.example.com|r|K1", "s");
  state->load_on_start();
  EXPECT_TRUE(toasts().empty()) << ::testing::PrintToString(toasts());
  EXPECT_EQ(state->config.schema_version, 3);
  EXPECT_EQ(state->config.profiles.size(), 2u);
  EXPECT_EQ(current_language(), Language::English);
  EXPECT_EQ(state->current_bucket, bucket_id_for_endpoint("https://two.example.com", "r", "K1", "b1"));
  // The backup holds the newer text unchanged, futureField included, while the main file is
  // rewritten from the parsed configuration without it.
  EXPECT_EQ(ScratchDir::read_file(with_suffix(".newer.bak")), newer);
  EXPECT_EQ(saved_config(), state->config);
}

// Saves killed midway leave temporary files; a start that saves nothing
// still removes the old ones, and only those.
TEST_F(StartupTest, TheStartRemovesTemporaryFilesOfKilledSaves) {
  using namespace std::chrono_literals;
  // A minimal current-schema file that selects nothing and changes nothing, so start-up has no
  // reason to save.
  write_config(R"({"schemaVersion": 2})");
  const auto folder = AppStateProbe(*state).config_path().parent_path();
  // The two temporary names differ only in their 32-character suffix. Only the one aged 48 hours
  // may be removed, so the choice rests on age and not on name.
  const auto old_one = folder / ".config.json.tmp-0123456789abcdef0123456789abcdef";
  const auto young = folder / ".config.json.tmp-11111111111111111111111111111111";
  // Each file holds truncated JSON, as a save killed mid-write would leave behind.
  for (const auto& p : {old_one, young}) std::ofstream(p) << "{\"partial\": ";
  ASSERT_TRUE(testing::age_entry(old_one, 48h));
  state->load_on_start();
  EXPECT_FALSE(std::filesystem::exists(old_one));
  EXPECT_TRUE(std::filesystem::exists(young));
  // The config file keeps its exact text, confirming the cleanup alone ran.
  EXPECT_EQ(config_text(), R"({"schemaVersion": 2})") << "nothing saved";
}

// Each case starts from an empty folder and a fresh state. The file is broken either as JSON or by
// a member of the wrong type, and the UI language is set by the guard.
TEST_F(StartupTest, AnUnreadableFileIsCopiedAsideBeforeAnythingCanReplaceIt) {
  // The note is a sentence of its own after the error's, punctuated as the
  // language punctuates.
  struct Case {
    std::string name;
    Language language;
    std::string text;
    std::string error_start;
    std::string note_start;
    std::string end;
  } cases[] = {
      {"not JSON", Language::Chinese, "{\"profiles\": [", "配置文件格式错误：", "。该文件的副本已保存在 ", "。"},
      {"wrong type", Language::English, R"({"schemaVersion": 2, "debugLogging": "yes"})", "Config JSON error: ",
       ". A copy of the file was kept at ", "."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LanguageGuard language(c.language);
    // Removing the whole folder drops the copy and config left by the previous case, so its backup
    // cannot satisfy this case's checks.
    std::filesystem::remove_all(AppStateProbe(*state).config_path().parent_path());
    remake_state();
    events.clear();
    write_config(c.text);
    state->load_on_start();

    // Exactly one toast is raised. It combines the parse error with the note on where the copy was
    // kept.
    auto shown = toast_list();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].first.starts_with(c.error_start)) << shown[0].first;
    EXPECT_FALSE(shown[0].second);
    const auto copy = with_suffix(".unreadable.bak");
    // The note is followed directly by the copy's full path, and the message ends with the path
    // and then the language's own full stop.
    EXPECT_NE(shown[0].first.find(c.note_start + copy.string()), std::string::npos)
        << "the toast says where the copy is: " << shown[0].first;
    EXPECT_TRUE(shown[0].first.ends_with(copy.string() + c.end)) << shown[0].first;
    // Guards against the English full stop of the error being followed by the Chinese one.
    EXPECT_EQ(shown[0].first.find(".。"), std::string::npos) << shown[0].first;
    EXPECT_EQ(ScratchDir::read_file(copy), c.text);
    EXPECT_EQ(config_text(), c.text) << "nothing written at start";
    EXPECT_EQ(state->config, AppConfigRaw::defaults());
    // The defaults carry Chinese, even in the case run under the English guard.
    EXPECT_EQ(current_language(), Language::Chinese) << "the defaults' language";
    EXPECT_EQ(state->current_bucket, std::nullopt);

    // The first change saves the defaults; the user's text survives in a copy.
    state->increase_part_size(10);
    // The default part size is 5, so an increase of 10 saves 15. That first change writes the
    // defaults over the user's file, and the copy still holds the original text.
    EXPECT_EQ(saved_config().multipart_part_size_mb, 15);
    EXPECT_EQ(ScratchDir::read_file(copy), c.text);
  }
}

// A 250-character name leaves no room for a longer name beside it, so adding any backup suffix
// makes the copy fail with "File name too long".
TEST_F(StartupTest, AFileThatCannotBeCopiedAsideIsNeverReplaced) {
  // A name so long that no longer name beside it is possible: the copy
  // cannot be made.
  const auto path = dir.path() / std::string(250, 'c');
  // The state is built by hand so it uses this long path; the sink and attach call wire it up as
  // the fixture would.
  state = std::make_unique<AppState>(AppStateContext{executor, service, store, path, false});
  state->set_event_sink([this](const AppStateEvent& e) { events.push_back(e); });
  attach();
  dir.write_file(path.filename().string(), "{ broken");
  state->load_on_start();
  auto shown = toast_list();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].first.starts_with("配置文件格式错误：")) << shown[0].first;
  EXPECT_NE(shown[0].first.find("。无法另存该文件的副本（配置文件读写错误：File name too long）"), std::string::npos)
      << shown[0].first;
  // A change made after the failed copy must not overwrite the broken file. The save fails
  // instead, and a second toast reports that.
  state->increase_part_size(10);
  EXPECT_EQ(ScratchDir::read_file(path), "{ broken");
  EXPECT_EQ(toast_list().size(), 2u) << "the failed save says so";
}

// A schema 1 fixture is converted to schema 2 and written back. Bucket ids change in the
// conversion, so a CDN key stored under the old bucket id and a domain must move to the new id's
// name, leaving nothing under the old one.
TEST_F(StartupTest, ASchema1FileIsConvertedRewrittenAndItsCdnKeysMoved) {
  write_config(data_file("v1.json"));
  // old_bucket is the id the fixture's bucket has under schema 1. new_bucket is the id it gets
  // after conversion, as the bucket_settings check shows.
  const Uuid old_bucket = decode_uuid_text("71459e5f-c7a2-5b0e-a5f4-dfc3fd9823a8").value();
  const Uuid new_bucket = decode_uuid_text("8aac5599-e6f6-5067-84b5-e9e73d6c7e47").value();
  const Uuid domain = decode_uuid_text("d1000000-0000-4000-8000-000000000001").value();
  (void)store->inner.set(cdn_key_account(old_bucket, domain), "cdn-key");

  state->load_on_start();
  AppConfigRaw saved = saved_config();
  EXPECT_EQ(saved.schema_version, 2);
  EXPECT_EQ(saved, state->config);
  EXPECT_TRUE(saved.bucket_settings.contains(new_bucket.to_string()));
  EXPECT_EQ(store->inner.get(cdn_key_account(new_bucket, domain))->value_or(""), "cdn-key");
  EXPECT_FALSE(store->inner.get(cdn_key_account(old_bucket, domain))->has_value());
}

// Three buckets of the older client: two share one account name.
constexpr std::string_view kLegacy = R"({
  "profiles": [{"id": "0a000000-0000-4000-8000-000000000001", "name": "Old", "buckets": [
    {"id": "0b000000-0000-4000-8000-000000000001", "displayName": "A", "bucketName": "a",
     "endpoint": "https://s3.example.com", "region": "r1", "accessKeyID": "K1"},
    {"id": "0b000000-0000-4000-8000-000000000002", "displayName": "B", "bucketName": "b",
     "endpoint": "https://s3.example.com", "region": "r1", "accessKeyID": "K1"},
    {"id": "0b000000-0000-4000-8000-000000000003", "displayName": "C", "bucketName": "c",
     "endpoint": "https://s3.example.com", "region": "r1", "accessKeyID": "K2"}
  ]}],
  "languageCode": "en"
})";

// The older file is copied to ".v0.bak" and migrated. Secrets stored under each old bucket id are
// copied to the account name made of host, region and access key. Buckets A and B share K1, so A's
// secret is used when that name is missing or empty, while a non-empty secret already there is
// kept.
TEST_F(StartupTest, AnOlderClientsFileIsBackedUpMigratedAndItsSecretsTakenOver) {
  const std::string k1 = "s3acct|s3.example.com|r1|K1";
  const std::string k2 = "s3acct|s3.example.com|r1|K2";
  struct Case {
    std::string name;
    std::optional<std::string> k1_before;  // what the current name holds already
    std::string k1_after;
  } cases[] = {
      {"nothing stored yet: the first legacy secret wins", std::nullopt, "legacy-a"},
      {"an empty secret is filled", "", "legacy-a"},
      {"a stored secret is kept", "mine", "mine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(AppStateProbe(*state).config_path().parent_path());
    // A fresh store for each case, so k1_before is the only value present under the account name.
    store = std::make_shared<testing::FlakyCredentialStore>();
    remake_state();
    write_config(std::string(kLegacy));
    (void)store->inner.set("0b000000-0000-4000-8000-000000000001", "legacy-a");
    (void)store->inner.set("0b000000-0000-4000-8000-000000000002", "legacy-b");
    (void)store->inner.set("0b000000-0000-4000-8000-000000000003", "legacy-c");
    // The nullopt case sets nothing, so the name is absent rather than empty.
    if (c.k1_before) (void)store->inner.set(k1, *c.k1_before);

    state->load_on_start();
    // The backup holds the older file exactly.
    EXPECT_EQ(ScratchDir::read_file(with_suffix(".v0.bak")), kLegacy);
    AppConfigRaw saved = saved_config();
    EXPECT_EQ(saved.schema_version, 2);
    EXPECT_EQ(saved, state->config);
    EXPECT_EQ(store->inner.get(k1)->value_or("?"), c.k1_after);
    // K2 belongs to bucket C alone, so its secret is always C's.
    EXPECT_EQ(store->inner.get(k2)->value_or("?"), "legacy-c");
    EXPECT_EQ(store->inner.get("0b000000-0000-4000-8000-000000000001")->value_or("?"), "legacy-a")
        << "legacy entries stay";
    EXPECT_EQ(current_language(), Language::English);
    EXPECT_TRUE(state->current_bucket.has_value());
  }
}

// When reads fail, the program cannot tell whether a secret already exists under the account name,
// so it writes no legacy secret there. The configuration is still migrated.
TEST_F(StartupTest, AFailedReadOfTheCurrentNameNeverLetsALegacySecretReplaceIt) {
  write_config(std::string(kLegacy));
  (void)store->inner.set("0b000000-0000-4000-8000-000000000001", "legacy-a");
  (void)store->inner.set("s3acct|s3.example.com|r1|K1", "mine");
  // Reads fail only during start-up; they are turned back on so the checks below can read the
  // store.
  store->fail_reads = true;
  state->load_on_start();
  store->fail_reads = false;
  EXPECT_EQ(store->inner.get("s3acct|s3.example.com|r1|K1")->value_or("?"), "mine");
  EXPECT_EQ(saved_config().schema_version, 2) << "the migration itself goes on";
}

// In demo mode the file is neither migrated nor backed up, and the state keeps the defaults.
TEST_F(StartupTest, DemoModeLeavesTheUsersFileAndSecretsAlone) {
  remake_state(/*demo=*/true);
  write_config(std::string(kLegacy));
  state->load_on_start();
  EXPECT_EQ(config_text(), kLegacy);
  EXPECT_FALSE(std::filesystem::exists(with_suffix(".v0.bak")));
  EXPECT_EQ(state->config, AppConfigRaw::defaults());
}

}  // namespace
}  // namespace ostrel
