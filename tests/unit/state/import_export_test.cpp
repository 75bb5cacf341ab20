// Export to a file the user picks, and import: the check, the confirmation,
// the backup, the switch-over and the report of keys missing here.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include "app/l10n/l10n.h"
#include "core/config/bucket_id.h"
#include "core/config/json_writer.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/unit/state/lifecycle_fixture.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::LifecycleTest;
using testing::ScratchDir;
using namespace std::chrono_literals;

// Kind indexes passed to events_of_kind to pick events of one kind out of the recorded ones.
constexpr std::size_t kConfirmImport = 3, kImportReport = 4, kLanguageChanged = 7;

// Adds helpers that drive the export and import dialogs as a user would, on top of an account with
// a secret and a CDN key.
class ImportExportTest : public LifecycleTest {
  // The texts asserted here are the English ones.
  testing::LanguageGuard english_{Language::English};

 protected:
  // An account "Main" with buckets "a" and "b", its secret stored; "b" has a
  // CDN domain with its key stored.
  ImportExportTest() {
    add_account({"a", "b"});
    state->config.profiles[0].name = "Main";
    b_id = state->bucket_entries()[1].id;
    domain = Uuid::random_v4();
    state->config.bucket_settings[b_id.to_string()] =
        BucketSettings{"Bee", {PublicDomain{domain, "https", "cdn.example.com", true}}};
    (void)store->inner.set(cdn_key_account(b_id, domain), "cdn-key");
    // A language differing from English lets a file that carries its own language be seen to
    // switch the interface.
    state->config.language_code = "zh";
  }

  std::filesystem::path export_now() {
    const auto path = dir.path() / "export.json";
    // export_config only opens the save dialog; the file is written when the answer comes.
    state->export_config();
    dialogs->answer_save(path);
    return path;
  }
  // Import `path` as the user would, answering the prompt with `confirm`.
  void import(const std::filesystem::path& path, std::optional<bool> confirm = true) {
    // The answer to the open dialog reads and checks the file and holds it pending.
    // apply_pending_import then applies it or drops it, and passing no confirmation leaves it
    // pending.
    state->import_config();
    dialogs->answer_open({path});
    if (confirm) state->apply_pending_import(*confirm);
  }
  std::filesystem::path file_with(const std::string& text) { return dir.write_file("import.json", text); }
  // Recent ids are left out of comparisons, since the import opens a bucket and opening a bucket
  // changes that list.
  static AppConfigRaw without_recents(AppConfigRaw c) {
    c.recent_bucket_ids.clear();
    return c;
  }

  Uuid b_id, domain;
};

TEST_F(ImportExportTest, ExportWritesTheDocumentAsItWasWhenAsked) {
  // This entry is still pending; exporting must flush it into the history first.
  state->record_history("upload", "pending.txt", "a", true, std::nullopt, std::nullopt);
  state->export_config();
  ASSERT_EQ(dialogs->saves.size(), 1u);
  EXPECT_EQ(dialogs->saves[0].start_folder, home() / "Downloads");
  EXPECT_EQ(dialogs->saves[0].suggested_name, "OstrelManager-config.json");
  // The document is fixed when the export is asked for, so the change made while the dialog is
  // open does not reach the file.
  const std::string expected = pretty_json(state->config.to_json());
  ASSERT_EQ(state->config.history.size(), 1u) << "pending history flushed first";
  state->config.profiles.clear();  // a change while the dialog is open

  const auto path = dir.path() / "out.json";
  dialogs->answer_save(path);
  EXPECT_EQ(ScratchDir::read_file(path), expected);
  EXPECT_EQ(expected.find("s3cret"), std::string::npos) << "no secret travels";
  EXPECT_EQ(toast_list(), (std::vector<std::pair<std::string, bool>>{{t("export_done"), true}}));
}

TEST_F(ImportExportTest, ExportCancelledFailedOrAnsweredLate) {
  state->export_config();
  dialogs->answer_save(std::nullopt);
  // A cancelled dialog produces no event at all.
  EXPECT_TRUE(events.empty());

  state->export_config();
  dialogs->answer_save(dir.path() / "missing-folder" / "out.json");
  ASSERT_EQ(toast_list().size(), 1u);
  EXPECT_FALSE(toast_list()[0].second);
  // A failed write is shown with the system's message for the error, marked as a failure.
  EXPECT_EQ(toast_list()[0].first, std::make_error_code(std::errc::no_such_file_or_directory).message());

  // Without a profile folder the dialog starts in ".".
  env.erase("HOME");
  state->export_config();
  EXPECT_EQ(dialogs->saves.back().start_folder, std::filesystem::path("."));
  state.reset();
  // The answer comes after AppState is destroyed: the file is still written, with no toast.
  dialogs->answer_save(dir.path() / "late.json");  // AppState is gone: written, nothing shown
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "late.json"));
}

TEST_F(ImportExportTest, ARoundTripWithTheSameKeysGivesTheSameConfiguration) {
  const AppConfigRaw before = state->config;
  const auto path = export_now();
  events.clear();
  state->config.profiles.clear();
  // An upload held back for its conflict sheet goes with the sheet.
  state->active_sheet = ActiveSheet{ActiveSheet::UploadConflict{}};
  state->pending_upload.paths = {"/tmp/held-back"};
  import(path, std::nullopt);
  const auto confirms = events_of_kind(kConfirmImport);
  ASSERT_EQ(confirms.size(), 1u);
  // account_count is the number of accounts in the file.
  EXPECT_EQ(confirms[0].get_if<AppStateEvent::ConfirmImport>()->account_count, 1u);
  // Applying replaces the configuration, closes the sheet along with the held upload, selects the
  // first bucket and starts a synchronisation.
  state->apply_pending_import(true);
  EXPECT_EQ(toast_list().back(), (std::pair<std::string, bool>{t("import_done"), true}));
  EXPECT_EQ(without_recents(state->config), without_recents(before));
  EXPECT_EQ(without_recents(saved_config()), without_recents(before));
  EXPECT_EQ(state->current_bucket, state->bucket_entries()[0].id);
  EXPECT_EQ(AppStateProbe(*state).pending_import(), std::nullopt);
  EXPECT_EQ(state->active_sheet, std::nullopt);
  EXPECT_TRUE(state->pending_upload.paths.empty());
  EXPECT_TRUE(AppStateProbe(*state).syncing()) << "a synchronisation of the imported accounts started";
}

// After applying, accounts whose secret is missing or empty and CDN domains whose key is missing
// are reported by name, in two parts joined by a blank line; the "done" toast is not shown then.
TEST_F(ImportExportTest, KeysMissingHereAreReported) {
  const auto path = export_now();
  (void)store->inner.set("s3acct|s3.example.com|us-east-1|AKID0", "");  // an empty secret counts as missing
  (void)store->inner.remove(cdn_key_account(b_id, domain));
  events.clear();
  import(path);
  const auto reports = events_of_kind(kImportReport);
  ASSERT_EQ(reports.size(), 1u);
  const auto* report = reports[0].get_if<AppStateEvent::ImportReport>();
  EXPECT_EQ(report->title, t("import_missing_title"));
  EXPECT_EQ(report->message, t_args("import_missing_accounts", {"Main"}) + "\n\n" + t_args("import_missing_cdn", {"Bee"}));
  for (const auto& shown : toast_list()) EXPECT_NE(shown.first, t("import_done"));
}

// Applying reads every secret from the store again instead of trusting the cache, so absences
// cached before the keys arrived raise no report.
TEST_F(ImportExportTest, AnAppliedImportReadsEverySecretAgain) {
  const auto path = export_now();
  // Cached as absent before the keys arrive in the store by other means.
  AppStateProbe(*state).secret_cache().clear();
  (void)store->inner.remove("s3acct|s3.example.com|us-east-1|AKID0");
  EXPECT_EQ(state->secret("s3acct|s3.example.com|us-east-1|AKID0"), std::nullopt);
  (void)store->inner.set("s3acct|s3.example.com|us-east-1|AKID0", "s3cret");
  (void)store->inner.set(cdn_key_account(b_id, domain), "cdn-key");
  events.clear();
  import(path);
  EXPECT_TRUE(events_of_kind(kImportReport).empty());
  EXPECT_EQ(toast_list().back().first, t("import_done"));
}

// A confirmed import removes store entries for accounts and CDN domains the file does not hold,
// and keeps those of accounts it does hold.
TEST_F(ImportExportTest, KeysOfAccountsAndDomainsNotInTheFileLeaveThisComputer) {
  // The file holds "Main" without bucket b's CDN domain; a second account
  // here is not in it at all.
  state->config.bucket_settings.erase(b_id.to_string());
  const auto path = export_now();
  state->config.bucket_settings[b_id.to_string()] =
      BucketSettings{"Bee", {PublicDomain{domain, "https", "cdn.example.com", true}}};
  add_account({"c"}, "https://other.example.com", "other-secret");
  // s3_secret_account gives the store name of that profile's secret.
  const std::string other = s3_secret_account(state->config.profiles[1]);
  import(path);
  EXPECT_EQ(store->inner.get("s3acct|s3.example.com|us-east-1|AKID0").value(), std::optional<std::string>("s3cret"));
  EXPECT_EQ(store->inner.get(other).value(), std::nullopt);
  EXPECT_EQ(store->inner.get(cdn_key_account(b_id, domain)).value(), std::nullopt);
}

// Declining leaves the store untouched; confirming removes the keys that nothing in the file uses.
TEST_F(ImportExportTest, OnlyAConfirmedImportRemovesKeys) {
  // The file's only account has another access key, so nothing here is
  // used by it.
  const AppConfigRaw here = state->config;
  state->config.profiles[0].access_key_id = "AKOTHER";
  // A new id and access key, so the exported account shares nothing with the one here.
  state->config.profiles[0].id = Uuid::random_v4();
  state->config.bucket_settings.clear();
  const auto path = export_now();
  // The original configuration is restored before importing, so the keys here are the ones in
  // question.
  state->config = here;
  const std::string account = "s3acct|s3.example.com|us-east-1|AKID0";
  import(path, false);
  EXPECT_EQ(store->inner.get(account).value(), std::optional<std::string>("s3cret"));
  EXPECT_EQ(store->inner.get(cdn_key_account(b_id, domain)).value(), std::optional<std::string>("cdn-key"));
  import(path, true);
  EXPECT_EQ(state->config.profiles.at(0).access_key_id, "AKOTHER");
  EXPECT_EQ(store->inner.get(account).value(), std::nullopt);
  EXPECT_EQ(store->inner.get(cdn_key_account(b_id, domain)).value(), std::nullopt);
}

TEST_F(ImportExportTest, FilesThatAreNoConfigurationAreRefused) {
  // 20 MiB of spaces, more than the import reads.
  std::string big(20 * 1024 * 1024, ' ');
  struct Case {
    std::string name;
    std::optional<std::string> text;  // none: no such file
    std::string toast_start;
  } cases[] = {
      {"newer schema", R"({"schemaVersion": 3, "profiles": [{"id": "aaaaaaaa-0000-4000-8000-000000000001",
        "name": "X", "endpoint": "https://x.example.com", "region": "", "accessKeyID": "K", "bucketNames": []}]})",
       t("import_invalid")},
      {"no account", R"({"schemaVersion": 2, "profiles": []})", t("import_invalid")},
      {"not JSON", "{\"schemaVersion\": 2,", "Config JSON error: "},
      {"not UTF-8", "{\"schemaVersion\": 2, \"languageCode\": \"\xff\"}",
       std::make_error_code(std::errc::illegal_byte_sequence).message()},
      {"too large", big, std::make_error_code(std::errc::file_too_large).message()},
      {"missing", std::nullopt, std::make_error_code(std::errc::no_such_file_or_directory).message()},
  };
  // An earlier import still waiting stays.
  import(export_now(), std::nullopt);
  // An unconfirmed import is left waiting; every refused file below must leave it as it was.
  ASSERT_TRUE(AppStateProbe(*state).pending_import());
  const PendingImport waiting = *AppStateProbe(*state).pending_import();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    auto path = c.text ? file_with(*c.text) : dir.path() / "absent.json";
    import(path, std::nullopt);
    ASSERT_EQ(toast_list().size(), 1u);
    // Every refusal is a failure toast naming the problem, with no confirmation shown.
    EXPECT_TRUE(toast_list()[0].first.starts_with(c.toast_start)) << toast_list()[0].first;
    EXPECT_FALSE(toast_list()[0].second);
    EXPECT_TRUE(events_of_kind(kConfirmImport).empty());
    EXPECT_EQ(AppStateProbe(*state).pending_import(), waiting);
  }
}

// Imported numbers are held pending exactly as written, even where they lie far outside usual
// values.
TEST_F(ImportExportTest, ImportedNumbersAreKeptAsStored) {
  import(file_with(R"({"schemaVersion": 2, "previewSizeLimitBytes": 1, "multipartPartSizeMB": 99999,
    "profiles": [{"id": "aaaaaaaa-0000-4000-8000-000000000001", "name": "X", "endpoint": "https://x.example.com",
    "region": "", "accessKeyID": "K", "bucketNames": []}]})"),
         std::nullopt);
  ASSERT_TRUE(AppStateProbe(*state).pending_import());
  EXPECT_EQ(AppStateProbe(*state).pending_import()->config.preview_size_limit_bytes, 1);
  EXPECT_EQ(AppStateProbe(*state).pending_import()->config.multipart_part_size_mb, 99999);
}

// Opening a FIFO waits for a writer, on the UI thread. A writer is standing
// by, so an import that opened the FIFO would go on to read it empty and
// show a JSON error instead of the refusal: the test fails, it does not hang.
TEST_F(ImportExportTest, WhatIsNotARegularFileIsRefusedBeforeItIsOpened) {
  const auto fifo = dir.path() / "config.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::thread writer([&] {
    int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);  // returns once some reader opened it
    if (fd >= 0) ::close(fd);
  });
  const auto folder = dir.path() / "a-folder";
  std::filesystem::create_directories(folder);
  // A FIFO, a folder and a device node are each refused by name, with nothing left pending.
  for (const std::filesystem::path& path : {fifo, folder, std::filesystem::path("/dev/null")}) {
    SCOPED_TRACE(path.string());
    events.clear();
    import(path, std::nullopt);
    EXPECT_EQ(toast_list(), (std::vector<std::pair<std::string, bool>>{
                                {t_args("import_not_regular_file", {path.string()}), false}}));
    EXPECT_FALSE(AppStateProbe(*state).pending_import());
  }
  // Lets the writer's open return when the import never opened the FIFO.
  int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  writer.join();
  if (reader >= 0) ::close(reader);
}

// A schema-1 file is converted to schema 2 when read. Its CDN keys, stored under the old bucket
// id, move to the new id only when the import is applied.
TEST_F(ImportExportTest, ASchema1FileIsConvertedAndItsCdnKeysMovedOnlyWhenConfirmed) {
  const auto v1 = ScratchDir::read_file(std::filesystem::path(OSTREL_TEST_DATA_DIR) / "config" / "v1.json");
  const Uuid old_bucket = decode_uuid_text("71459e5f-c7a2-5b0e-a5f4-dfc3fd9823a8").value();
  const Uuid new_bucket = decode_uuid_text("8aac5599-e6f6-5067-84b5-e9e73d6c7e47").value();
  const Uuid d1 = decode_uuid_text("d1000000-0000-4000-8000-000000000001").value();
  (void)store->inner.set(cdn_key_account(old_bucket, d1), "k1");

  import(file_with(v1), false);
  EXPECT_EQ(AppStateProbe(*state).pending_import(), std::nullopt);
  EXPECT_TRUE(store->inner.get(cdn_key_account(old_bucket, d1))->has_value()) << "nothing moved on cancel";
  // With nothing pending, applying changes nothing.
  state->apply_pending_import(true);  // nothing pending any more
  EXPECT_EQ(state->config.profiles[0].name, "Main") << "unchanged";

  import(file_with(v1));
  EXPECT_EQ(state->config.schema_version, 2);
  EXPECT_TRUE(state->config.bucket_settings.contains(new_bucket.to_string()));
  EXPECT_EQ(store->inner.get(cdn_key_account(new_bucket, d1))->value_or(""), "k1");
}

// The backup sits next to the configuration with ".before-import.bak" added, and holds history
// that was still pending, flushed before the copy is taken.
TEST_F(ImportExportTest, TheBackupHoldsTheConfigurationJustBeforeTheImport) {
  state->save_config();
  const auto path = export_now();
  state->record_history("delete", "just-now.txt", "a", true, std::nullopt, std::nullopt);
  executor.advance(100ms);  // well within the 800 ms batch
  import(path);
  auto backup = AppStateProbe(*state).config_path();
  backup += ".before-import.bak";
  auto loaded = load_config_file(backup);
  ASSERT_TRUE(loaded.ok());
  ASSERT_FALSE(loaded->current()->history.empty());
  EXPECT_EQ(loaded->current()->history.front().detail, "just-now.txt");
}

TEST_F(ImportExportTest, AFailedWriteKeepsTheCurrentConfiguration) {
  const auto path = export_now();
  state->config.profiles[0].name = "Changed";
  std::filesystem::remove_all(AppStateProbe(*state).config_path());
  // The configuration path is now a folder, so the import's write fails.
  std::filesystem::create_directories(AppStateProbe(*state).config_path());  // nothing can be written there
  events.clear();
  import(path);
  EXPECT_EQ(state->config.profiles[0].name, "Changed");
  ASSERT_EQ(toast_list().size(), 1u);
  EXPECT_TRUE(toast_list()[0].first.starts_with("Config I/O error: "));
  // The failed write still clears the pending import.
  EXPECT_EQ(AppStateProbe(*state).pending_import(), std::nullopt);
}

TEST_F(ImportExportTest, ALanguageOfItsOwnSwitchesTheInterface) {
  state->active_sheet = ActiveSheet{ActiveSheet::Settings{}};
  const auto same = export_now();
  state->config.language_code = "en";
  const auto english = dir.path() / "english.json";
  state->export_config();
  dialogs->answer_save(english);
  // Back to the earlier language, so the first file matches the current one.
  state->config.language_code = "zh";

  events.clear();
  import(same);
  // A file whose language matches the current one causes no language change.
  EXPECT_TRUE(events_of_kind(kLanguageChanged).empty());
  events.clear();
  state->active_sheet = ActiveSheet{ActiveSheet::Settings{}};
  import(english);
  EXPECT_EQ(events_of_kind(kLanguageChanged).size(), 1u);
  EXPECT_EQ(current_language(), Language::English);
  EXPECT_EQ(state->status_text, "Loading objects...") << "Ready in English, then the first listing";
  // Switching language closes the open sheet and shows the status texts in the new language.
  EXPECT_EQ(state->active_sheet, std::nullopt);
}

TEST_F(ImportExportTest, AnAnswerAfterAppStateIsGoneDoesNothing) {
  const auto path = export_now();
  events.clear();
  state->import_config();
  state.reset();
  dialogs->answer_open({path});
  // An open-dialog answer after AppState is destroyed produces no event.
  EXPECT_TRUE(events.empty()) << "no use of the dead AppState (the sanitizers watch this too)";
}

}  // namespace
}  // namespace ostrel
