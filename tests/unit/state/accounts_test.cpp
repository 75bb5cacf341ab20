// Adding, merging, renaming and deleting accounts, and saving a bucket's
// display name and public domains with their CDN keys.

#include <algorithm>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "core/config/bucket_id.h"
#include "app/state/temp_folders.h"
#include "core/storage/url.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/unit/state/lifecycle_fixture.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::FakeAccountSheet;
using testing::LifecycleTest;

// Builds one summary per name with zero bytes and zero files. Order and duplicates are kept, so
// each test can hand the fake server an unsorted list with repeats.
std::vector<BucketSummary> summaries(std::vector<std::string> names) {
  std::vector<BucketSummary> out;
  for (auto& n : names) out.push_back(BucketSummary{n, 0, 0});
  return out;
}

// Every test starts with the add-account sheet open. Success shows as the sheet closing
// (active_sheet becoming nullopt), and failure as the sheet staying open.
class AccountsTest : public LifecycleTest {
  // The texts asserted here are the English ones.
  testing::LanguageGuard english_{Language::English};

 protected:
  AccountsTest() { state->active_sheet = ActiveSheet{ActiveSheet::AddAccount{}}; }

  // Runs save_account to its end with the buckets the server lists.
  void add(std::string name, std::string endpoint, std::vector<std::string> listed, std::string key = "AK",
           std::string secret = "sk") {
    // The handler is set before save_account, because the listing runs as a task on the executor.
    // run_until_idle then drives that task and its continuation, so when add returns the account
    // is either saved or its error is shown. Every account added here gets region "r1".
    service->list_buckets_handler = [listed](std::string_view) { return summaries(listed); };
    state->save_account(std::move(name), std::move(endpoint), "r1", std::move(key), std::move(secret), sheet);
    executor.run_until_idle();
  }
  // Returns the first profile with that exact name, or nullptr when none matches. The pointer
  // points into config.profiles, so any later add or delete can invalidate it.
  const StorageProfile* profile_named(const std::string& name) const {
    for (const auto& p : state->config.profiles)
      if (p.name == name) return &p;
    return nullptr;
  }
  // Names come back in config order, so the tests can check both the order and the uniqueness of
  // accounts.
  std::vector<std::string> profile_names() const {
    std::vector<std::string> out;
    for (const auto& p : state->config.profiles) out.push_back(p.name);
    return out;
  }

  // Records every message the account sheet is asked to show; nullopt stands for success. Tests
  // clear it between steps, so each assertion sees only its own call.
  std::shared_ptr<FakeAccountSheet> sheet = std::make_shared<FakeAccountSheet>();
};

// The endpoint differs from its normalised form in case, port and trailing slash. The listed names
// are unsorted and repeat "photos".
TEST_F(AccountsTest, AddingAnAccountStoresItsSortedBucketsAndSecretAndShowsTheLastBucket) {
  add("Work", "https://S3.Example.com:9000/", {"photos", "archive", "photos", "logs"}, "AK", "top-secret");

  ASSERT_EQ(service->calls_of("list_buckets").size(), 1u);
  const StorageProfile* p = profile_named("Work");
  ASSERT_NE(p, nullptr);
  // The server's {"photos", "archive", "photos", "logs"} is sorted and made unique: {"archive",
  // "logs", "photos"}.
  EXPECT_EQ(p->bucket_names, (std::vector<std::string>{"archive", "logs", "photos"}));
  EXPECT_EQ(p->region, "r1");
  EXPECT_EQ(p->access_key_id, "AK");
  EXPECT_EQ(service->calls_of("list_buckets")[0].arg, p->endpoint) << "checked with the normalised endpoint";
  // The secret is looked up under the name derived from the stored profile, so it must have been
  // written under that name and not one built from the typed endpoint.
  EXPECT_EQ(store->inner.get(s3_secret_account(*p))->value_or(""), "top-secret");
  // Reading the file back and comparing it with memory proves the new account reached disk.
  EXPECT_EQ(saved_config(), state->config);
  EXPECT_EQ(state->active_sheet, std::nullopt);
  // "photos" is the last of the sorted names. Its id is built from the normalised endpoint, the
  // region, the key and the bucket name.
  EXPECT_EQ(state->current_bucket, bucket_id_for_endpoint(p->endpoint, "r1", "AK", "photos"));
  EXPECT_EQ(sheet->shown, (std::vector<std::optional<std::string>>{std::nullopt}));
}

// Each case covers one way the check can fail, and each needs exactly one message in the sheet.
// The "refused" case compares against error_text of the same error, so the test does not fix that
// wording.
TEST_F(AccountsTest, AFailedCheckShowsItsErrorInTheSheetAndChangesNothing) {
  struct Case {
    std::string name;
    std::string endpoint;
    StorageResult<std::vector<BucketSummary>> reply;
    std::string shown;
  } cases[] = {
      {"invalid endpoint", "https://exa mple.com", summaries({"x"}), "Invalid endpoint URL."},
      {"empty endpoint", "", summaries({"x"}), "Invalid endpoint URL."},
      {"refused", "https://s3.example.com",
       fail(StorageError::request_failed(403, "<Error><Code>SignatureDoesNotMatch</Code></Error>")),
       error_text(StorageError::request_failed(403, "<Error><Code>SignatureDoesNotMatch</Code></Error>"))},
      {"unreachable", "https://s3.example.com", fail(StorageError::network("could not connect")),
       "Network error: could not connect"},
      {"no buckets", "https://s3.example.com", summaries({}), t("no_buckets_found")},
  };
  // The state is not reset between cases. Each case relies on the one before it leaving no profile
  // and no config file, and the sheet log is cleared so only this case's message is compared.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    sheet->shown.clear();
    // The reply is copied into the lambda, so the handler stays valid after the loop moves on.
    service->list_buckets_handler = [reply = c.reply](std::string_view) { return reply; };
    state->save_account("N", c.endpoint, "r1", "AK", "sk", sheet);
    executor.run_until_idle();
    EXPECT_EQ(sheet->shown, (std::vector<std::optional<std::string>>{c.shown}));
    EXPECT_TRUE(state->config.profiles.empty());
    EXPECT_FALSE(std::filesystem::exists(AppStateProbe(*state).config_path()));
    EXPECT_TRUE(state->active_sheet.has_value()) << "the sheet stays open";
  }
}

TEST_F(AccountsTest, TheSameHostRegionAndKeyMergeIntoTheExistingAccountAndItsSecretName) {
  add("First", "https://S3.Example.com", {"b"});
  // The secret's name is taken before the second add. This proves the new secret is written under
  // the first account's existing name, not under one derived from the second endpoint.
  const std::string existing_name = s3_secret_account(*profile_named("First"));
  sheet->shown.clear();
  // Another case, scheme, port and path: still the same account.
  add("Ignored", "http://s3.example.COM:9000/some/path", {"c", "a"}, "AK", "new-secret");

  // The entered name "Ignored" is dropped; the merged account keeps "First".
  ASSERT_EQ(profile_names(), (std::vector<std::string>{"First"}));
  const StorageProfile& merged = state->config.profiles[0];
  // The endpoint stays the first account's normalised one, even though the second add gave another
  // scheme, port and path.
  EXPECT_EQ(merged.endpoint, normalize_endpoint_url("https://S3.Example.com"));
  // The two lists are joined, sorted and made unique: {"b"} with {"c", "a"} gives {"a", "b", "c"}.
  EXPECT_EQ(merged.bucket_names, (std::vector<std::string>{"a", "b", "c"}));
  // The account reads the secret it was just given.
  EXPECT_EQ(store->inner.get(existing_name)->value_or(""), "new-secret");
  // "c" was listed only by the second add, yet it is found under the merged endpoint. Its
  // credentials resolve to the newly given secret.
  auto entry = state->find_bucket(bucket_id_for_endpoint(merged.endpoint, "r1", "AK", "c"));
  ASSERT_TRUE(entry);
  auto credentials = state->bucket_credentials(*entry);
  ASSERT_TRUE(credentials.ok());
  EXPECT_EQ(credentials->secret_access_key, "new-secret");
  // "c" is the last of the merged sorted list, so it becomes the current bucket.
  EXPECT_EQ(state->current_bucket, entry->id);

  // Another access key id is another account.
  add("Second", "https://s3.example.com", {"b"}, "AK2");
  EXPECT_EQ(profile_names(), (std::vector<std::string>{"First", "Second"}));
}

// Each step uses its own host (host0 … host4), so no two steps merge. A repeat of "N" gets " (2)",
// then " (3)". An empty name falls back to "Profile" and is made unique the same way.
TEST_F(AccountsTest, NewAccountNamesAreMadeUnique) {
  struct Step {
    std::string entered;
    std::string expected;
  } steps[] = {{"N", "N"}, {"N", "N (2)"}, {"N", "N (3)"}, {"", "Profile"}, {"", "Profile (2)"}};
  int n = 0;
  for (const auto& s : steps) {
    add(s.entered, "https://host" + std::to_string(n++) + ".example.com", {"b"});
    EXPECT_EQ(state->config.profiles.back().name, s.expected);
  }
}

// The store refuses writes, so the secret cannot be saved. The account must then be absent from
// both memory and disk, and the sheet must stay open with the store's error.
TEST_F(AccountsTest, ASecretThatCannotBeStoredLeavesNoHalfAddedAccount) {
  store->fail_writes = true;
  add("Work", "https://s3.example.com", {"b"});
  ASSERT_EQ(sheet->shown.size(), 1u);
  EXPECT_TRUE(sheet->shown[0]->starts_with("Credential store error: ")) << *sheet->shown[0];
  EXPECT_TRUE(state->config.profiles.empty());
  EXPECT_FALSE(std::filesystem::exists(AppStateProbe(*state).config_path()));
  EXPECT_TRUE(state->active_sheet.has_value());
  // A later unrelated save does not write it either.
  state->increase_part_size(10);
  EXPECT_TRUE(saved_config().profiles.empty());
}

// The check is started and then the sheet is released before the executor runs. The account must
// still be saved.
TEST_F(AccountsTest, TheCheckCompletesWhenTheSheetIsGoneAndIsDroppedWhenAppStateIsGone) {
  service->list_buckets_handler = [](std::string_view) { return summaries({"b"}); };
  state->save_account("Work", "https://s3.example.com", "r1", "AK", "sk", sheet);
  sheet.reset();  // the sheet closed meanwhile
  executor.run_until_idle();
  EXPECT_NE(profile_named("Work"), nullptr);

  // This second check gets no sheet at all and its AppState is destroyed before it runs. The call
  // count of 2 shows the request itself still ran; only its result is discarded.
  state->save_account("Other", "https://other.example.com", "r1", "AK", "sk", {});
  state.reset();
  executor.run_until_idle();  // must not touch the dead AppState
  EXPECT_EQ(service->calls_of("list_buckets").size(), 2u);
}

// The cases run in order on the same two accounts, so each starts from the names the previous one
// left. "  A  " trims to its own name and " \t " trims to nothing, so both keep "A". An unknown id
// changes nothing. "B" clashes with the other account and becomes "B (2)". "  Z " becomes "Z". In
// every case, the sheet closes.
TEST_F(AccountsTest, RenamesTrimAvoidOtherNamesAndCloseTheSheet) {
  add("A", "https://a.example.com", {"b"});
  add("B", "https://b.example.com", {"b"});
  const Uuid a = profile_named("A")->id;
  struct Case {
    std::optional<Uuid> id;
    std::string entered;
    std::vector<std::string> names;
  } cases[] = {
      {a, "  A  ", {"A", "B"}},
      {a, " \t ", {"A", "B"}},
      {Uuid::random_v4(), "X", {"A", "B"}},
      {a, "B", {"B (2)", "B"}},
      {a, "  Z ", {"Z", "B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entered);
    state->active_sheet = ActiveSheet{ActiveSheet::AddAccount{c.id}};
    // Every case has an id, so dereferencing it is fine here.
    state->rename_profile(*c.id, c.entered);
    EXPECT_EQ(profile_names(), c.names);
    EXPECT_EQ(state->active_sheet, std::nullopt);
  }
  // Only the last rename is checked on disk, where the first profile must now be "Z".
  EXPECT_EQ(saved_config().profiles[0].name, "Z");
}

// Putting a directory where the config file goes makes the save fail. The rename is then reverted
// in memory, the toast carries the config error, and the sheet still closes.
TEST_F(AccountsTest, ARenameThatCannotBeSavedIsUndone) {
  add("A", "https://a.example.com", {"b"});
  std::filesystem::remove(AppStateProbe(*state).config_path());
  std::filesystem::create_directory(AppStateProbe(*state).config_path());  // a folder in the file's place
  state->rename_profile(state->config.profiles[0].id, "B");
  EXPECT_EQ(profile_names(), (std::vector<std::string>{"A"}));
  ASSERT_FALSE(toasts().empty());
  EXPECT_TRUE(toasts().back().starts_with(t("profile_rename_failed") + ": Config I/O error: ")) << toasts().back();
  EXPECT_EQ(state->active_sheet, std::nullopt);
}

// Builds two accounts that share a region, key and secret name. Each of the "own" and "shared"
// buckets gets a display setting, a stored CDN key, favourite and recent entries, a favourite
// directory and a temporary folder, so deletion can be checked trace by trace.
class DeleteAccountTest : public AccountsTest {
 protected:
  // Two accounts with one secret name; both list "shared", the first also "own".
  DeleteAccountTest() {
    add("First", "https://s3.example.com", {"own", "shared"});
    // save_account would merge the second into the first: made by hand.
    StorageProfile second = state->config.profiles[0];
    second.id = Uuid::random_v4();
    second.name = "Second";
    second.endpoint = "https://s3.example.com:8443";
    second.bucket_names = {"shared"};
    // The second account is added to memory only, not saved. The config file lacks it until the
    // next save.
    state->config.profiles.push_back(second);
    first_id = state->config.profiles[0].id;
    second_id = second.id;
    // Both ids use the endpoint given to the first add. "shared" is also in the second account's
    // list, while "own" is only in the first.
    own = bucket_id_for_endpoint("https://s3.example.com", "r1", "AK", "own");
    shared = bucket_id_for_endpoint("https://s3.example.com", "r1", "AK", "shared");
    for (const Uuid& id : {own, shared}) {
      Uuid domain = Uuid::random_v4();
      state->config.bucket_settings[id.to_string()] =
          BucketSettings{"shown", {PublicDomain{domain, "https", "cdn.example.com", true}}};
      (void)store->inner.set(cdn_key_account(id, domain), "cdn");
      cdn_names[id] = cdn_key_account(id, domain);
      state->config.favorite_bucket_ids.push_back(id);
      state->config.recent_bucket_ids.push_back(id);
      state->config.favorite_directories.push_back(FavoriteDirectory{id, "x", "dir/"});
      std::filesystem::create_directories(temp_bucket_dir(temp(), id) / "_preview");
    }
    secret_name = s3_secret_account(state->config.profiles[0]);
    // Making "own" current forces deleting the first account to pick a new current bucket.
    state->select_bucket(own, "");
    executor.run_until_idle();
  }
  // kept needs every trace present, and gone needs every trace absent. Neither is the negation of
  // the other, so a partial cleanup fails both.
  bool kept(const Uuid& id) {
    return state->config.bucket_settings.contains(id.to_string()) &&
           std::count(state->config.favorite_bucket_ids.begin(), state->config.favorite_bucket_ids.end(), id) &&
           std::count(state->config.recent_bucket_ids.begin(), state->config.recent_bucket_ids.end(), id) &&
           std::any_of(state->config.favorite_directories.begin(), state->config.favorite_directories.end(),
                       [&](const FavoriteDirectory& f) { return f.bucket_id == id; }) &&
           store->inner.get(cdn_names[id])->has_value() &&
           std::filesystem::exists(temp_bucket_dir(temp(), id));
  }
  bool gone(const Uuid& id) {
    return !state->config.bucket_settings.contains(id.to_string()) &&
           !std::count(state->config.favorite_bucket_ids.begin(), state->config.favorite_bucket_ids.end(), id) &&
           !std::count(state->config.recent_bucket_ids.begin(), state->config.recent_bucket_ids.end(), id) &&
           std::none_of(state->config.favorite_directories.begin(), state->config.favorite_directories.end(),
                        [&](const FavoriteDirectory& f) { return f.bucket_id == id; }) &&
           !store->inner.get(cdn_names[id])->has_value() &&
           !std::filesystem::exists(temp_bucket_dir(temp(), id));
  }

  Uuid first_id, second_id, own, shared;
  // Maps each bucket to the store name of its single CDN key, so kept and gone can check the key
  // without rebuilding the domain id.
  std::map<Uuid, std::string> cdn_names;
  std::string secret_name;
};

// The first delete removes "own" entirely but keeps "shared" and the secret, both still in use by
// "Second". The second delete leaves nothing, including the secret.
TEST_F(DeleteAccountTest, OnlyWhatNoOtherAccountStillListsGoes) {
  state->delete_profile(first_id);
  EXPECT_EQ(profile_names(), (std::vector<std::string>{"Second"}));
  EXPECT_TRUE(gone(own));
  EXPECT_TRUE(kept(shared));
  EXPECT_TRUE(store->inner.get(secret_name)->has_value()) << "the other account uses the same secret";
  EXPECT_EQ(state->current_bucket, shared) << "the current bucket went: the first remaining one";
  EXPECT_EQ(saved_config(), state->config);

  state->delete_profile(second_id);
  EXPECT_TRUE(state->config.profiles.empty());
  EXPECT_TRUE(gone(shared));
  EXPECT_FALSE(store->inner.get(secret_name)->has_value());
  EXPECT_EQ(state->current_bucket, std::nullopt);
}

// When the current bucket survives the delete, both it and its prefix stay as they were.
TEST_F(DeleteAccountTest, ACurrentBucketThatStaysKeepsItsSelection) {
  state->select_bucket(shared, "dir/");
  state->delete_profile(first_id);
  EXPECT_EQ(state->current_bucket, shared);
  EXPECT_EQ(state->prefix, "dir/");
}

// An unknown id only toasts and changes nothing. Next, a directory in the config file's place
// makes the save fail. The config, every trace of "own" and the secret are then unchanged, so
// nothing is removed when the save fails.
TEST_F(DeleteAccountTest, FailuresChangeNothing) {
  state->delete_profile(Uuid::random_v4());
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_EQ(toasts()[0], t("profile_delete_failed") + ": " + t("account_not_found"));

  std::filesystem::remove(AppStateProbe(*state).config_path());
  std::filesystem::create_directory(AppStateProbe(*state).config_path());
  const AppConfigRaw before = state->config;
  state->delete_profile(first_id);
  EXPECT_EQ(state->config, before);
  EXPECT_TRUE(toasts().back().starts_with(t("profile_delete_failed") + ": Config I/O error: "));
  EXPECT_TRUE(kept(own));
  EXPECT_TRUE(store->inner.get(secret_name)->has_value());
}

// The user temp root is replaced by a link to a folder holding an entry named like "own"'s
// temporary folder. Deleting the account must not delete through that link.
TEST_F(DeleteAccountTest, ALinkedTemporaryFolderLeadsTheRemovalNowhere) {
  // Someone else's link in the shared temporary folder, pointing at a folder
  // named like the bucket's.
  const auto elsewhere = dir.path() / "elsewhere";
  std::filesystem::create_directories(elsewhere / own.to_string());
  dir.write_file("elsewhere/" + own.to_string() + "/precious", "keep");
  std::filesystem::remove_all(user_temp_root(temp()));
  std::filesystem::create_directory_symlink(elsewhere, user_temp_root(temp()));
  state->delete_profile(first_id);
  EXPECT_TRUE(std::filesystem::exists(elsewhere / own.to_string() / "precious"));
}

// One account with one bucket, "bkt"; entry is a copy of that bucket's entry.
class BucketSettingsTest : public AccountsTest {
 protected:
  BucketSettingsTest() {
    add("Work", "https://s3.example.com", {"bkt"});
    entry = *state->find_bucket(bucket_id_for_endpoint("https://s3.example.com", "r1", "AK", "bkt"));
  }
  // key_of returns "" when no key is stored. has_key tells an absent key apart from an empty one.
  std::string key_of(const Uuid& domain) { return store->inner.get(cdn_key_account(entry.id, domain))->value_or(""); }
  bool has_key(const Uuid& domain) { return store->inner.get(cdn_key_account(entry.id, domain))->has_value(); }

  BucketEntry entry;
};

// Four domains exist, each with stored key "old". The rows (scheme, host, key, domain id, key
// loaded when the sheet opened) give one outcome per domain. "kept" has its host and key trimmed
// and its key replaced. "cleared" had "old" loaded and now an empty key, so its key is deleted and
// its flag goes false; its scheme also changes. "removed" has no row, so the domain and its key
// go. "unread" loaded "" and gives "", so its key stays. "added" is new with key "k". "blank" has
// only spaces as host, so no domain and no key are saved.
TEST_F(BucketSettingsTest, DomainsAndKeysFollowTheRows) {
  const Uuid kept = Uuid::random_v4(), cleared = Uuid::random_v4(), removed = Uuid::random_v4(),
             unread = Uuid::random_v4(), added = Uuid::random_v4(), blank = Uuid::random_v4();
  state->config.bucket_settings[entry.id.to_string()] = BucketSettings{
      std::nullopt,
      {PublicDomain{kept, "https", "a.example.com", true}, PublicDomain{cleared, "https", "b.example.com", true},
       PublicDomain{removed, "https", "c.example.com", true}, PublicDomain{unread, "https", "d.example.com", true}}};
  for (const Uuid& d : {kept, cleared, removed, unread}) (void)store->inner.set(cdn_key_account(entry.id, d), "old");
  // Deselecting first lets the last assertion show that saving opens the bucket.
  state->select_bucket(std::nullopt, "");

  std::vector<DomainRow> rows = {
      {"https", " a.example.com ", " new-key ", kept, "old"},
      {"http", "b.example.com", "", cleared, "old"},  // the user emptied the input
      {"https", "d.example.com", "", unread, ""},     // the store could not be read when the sheet opened
      {"https", "e.example.com", "k", added, ""},
      {"https", "   ", "k", blank, ""},  // no host: no domain
  };
  state->save_bucket_settings(entry, "  Shown  ", rows);

  const auto& settings = state->config.bucket_settings.at(entry.id.to_string());
  EXPECT_EQ(settings.display_name, "Shown");
  EXPECT_EQ(settings.public_domains,
            (std::vector<PublicDomain>{{kept, "https", "a.example.com", true},
                                       {cleared, "http", "b.example.com", false},
                                       {unread, "https", "d.example.com", true},
                                       {added, "https", "e.example.com", true}}));
  EXPECT_EQ(key_of(kept), "new-key");
  EXPECT_FALSE(has_key(cleared));
  EXPECT_FALSE(has_key(removed));
  EXPECT_EQ(key_of(unread), "old") << "never deleted because a read failed";
  EXPECT_EQ(key_of(added), "k");
  EXPECT_FALSE(has_key(blank));
  EXPECT_EQ(saved_config(), state->config);
  EXPECT_EQ(state->active_sheet, std::nullopt);
  EXPECT_EQ(state->current_bucket, entry.id) << "the bucket is opened";
}

// A display name that trims to the bucket's own name or to nothing, with no domains, removes the
// whole entry. A different name keeps it.
TEST_F(BucketSettingsTest, NoNameOfItsOwnAndNoDomainsRemoveTheEntry) {
  for (std::string name : {"bkt", " bkt ", "", "  "}) {
    SCOPED_TRACE(name);
    state->config.bucket_settings[entry.id.to_string()] = BucketSettings{"x", {}};
    state->save_bucket_settings(entry, name, {});
    EXPECT_FALSE(state->config.bucket_settings.contains(entry.id.to_string()));
  }
  state->save_bucket_settings(entry, "Other", {});
  EXPECT_EQ(state->config.bucket_settings.at(entry.id.to_string()).display_name, "Other");
}

}  // namespace
}  // namespace ostrel
