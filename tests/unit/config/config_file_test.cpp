/*
 * Checks loading, saving and recovery of the JSON configuration file in a temporary folder. A load
 * chooses the current or the legacy schema from schemaVersion and never changes a file. A save
 * writes a temporary file beside the target, renames it into place, and first keeps numbered
 * copies of unreadable files or of newer files holding members it would drop. It also sweeps old
 * leftover temporary files. FailingCalls replaces the file system calls a save makes so one step
 * can fail; those tests check that the previous file stays and no temporary file remains. Later
 * tests cover the backup before an import and the choice of the file's path, including a one-time
 * copy of an older client's file.
 */
#include "core/config/config_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <set>

#include "tests/support/storage_fixtures.h"
#include "tests/unit/config/config_test_support.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::folder_entries;
using testing::golden;
using testing::read_bytes;
using testing::write_bytes;

// Gives "<loaded>" on success so that prefix comparisons against an error message fail visibly
// instead of reading an error from a good result.
std::string error_text(const ConfigResult<LoadedConfig>& r) { return r.ok() ? "<loaded>" : r.error().fmt(); }

class ConfigFileTest : public testing::TempFolderTest {
 protected:
  fs::path config_path() const { return root() / "OstrelManager" / "config.json"; }
};

// Only the defaults are returned; the empty root shows that neither the folder nor the file was
// created.
TEST_F(ConfigFileTest, MissingFileGivesTheDefaultsAndCreatesNothing) {
  ConfigResult<LoadedConfig> loaded = load_config_file(config_path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().fmt();
  ASSERT_NE(loaded->current(), nullptr);
  EXPECT_EQ(*loaded->current(), AppConfigRaw::defaults());
  EXPECT_TRUE(folder_entries(root()).empty());
}

// The save creates the missing folder, and the single entry left behind shows its temporary file
// was renamed away.
TEST_F(ConfigFileTest, SaveCreatesTheFolderAndWritesTheExactText) {
  ASSERT_TRUE(save_config_file(config_path(), AppConfigRaw::defaults()).ok());
  EXPECT_EQ(read_bytes(config_path()), golden("default.json"));
  EXPECT_EQ(folder_entries(config_path().parent_path()), std::vector<std::string>{"config.json"});

  // A full configuration survives the trip through the file unchanged.
  ConfigResult<LoadedConfig> full = parse_config_text(golden("full.json"));
  ASSERT_TRUE(full.ok()) << full.error().fmt();
  ASSERT_TRUE(save_config_file(config_path(), *full->current()).ok());
  EXPECT_EQ(read_bytes(config_path()), golden("full.json"));
  ConfigResult<LoadedConfig> back = load_config_file(config_path());
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back->current(), *full->current());
  EXPECT_EQ(folder_entries(config_path().parent_path()), std::vector<std::string>{"config.json"});
}

// An integer schemaVersion of 1 or more selects the current schema and is kept even above our own
// version. Anything else falls back to the legacy schema, which reads these samples as its
// defaults: a missing, zero or negative value, 2.0, 2e0, a string, a boolean, null, a number too
// large, or a repeated schemaVersion. Blanks around the object are allowed.
TEST(ConfigText, ChoosesTheSchemaByItsVersion) {
  struct Case {
    std::string text;
    bool current;
    // Only checked for rows where current is true.
    std::int64_t version;  // for the current schema
  };
  const Case cases[] = {
      {"{}", false, 0},
      {R"({"schemaVersion": 2})", true, 2},
      {R"({"schemaVersion": 1})", true, 1},
      {R"({"schemaVersion": 3})", true, 3},
      {R"({"schemaVersion": 1000})", true, 1000},
      {R"({"schemaVersion": 0})", false, 0},
      {R"({"schemaVersion": -1})", false, 0},
      {R"({"schemaVersion": null})", false, 0},
      {R"({"schemaVersion": "2"})", false, 0},
      {R"({"schemaVersion": 2.0})", false, 0},
      {R"({"schemaVersion": 2e0})", false, 0},
      {R"({"schemaVersion": true})", false, 0},
      {R"({"schemaVersion": 99999999999999999999})", false, 0},
      {R"({"schemaVersion": 2, "schemaVersion": 2})", false, 0},
      {R"({"schemaVersion": 0, "bucketSettings": {"k": {"publicDomains": []}}})", false, 0},
      {" \t\r\n{\"schemaVersion\": 2}\n ", true, 2},
  };
  for (const Case& c : cases) {
    ConfigResult<LoadedConfig> loaded = parse_config_text(c.text);
    ASSERT_TRUE(loaded.ok()) << c.text << ": " << loaded.error().fmt();
    if (c.current) {
      ASSERT_NE(loaded->current(), nullptr) << c.text;
      EXPECT_EQ(loaded->current()->schema_version, c.version) << c.text;
    } else {
      ASSERT_NE(loaded->legacy(), nullptr) << c.text;
      EXPECT_EQ(*loaded->legacy(), LegacyAppConfigRaw{}) << c.text;
    }
  }
  // A repeated member inside the current schema is an error. Only the first 45 characters, exactly
  // the fixed part of the message, are compared.
  ConfigResult<LoadedConfig> twice = parse_config_text(R"({"schemaVersion": 2, "profiles": [], "profiles": []})");
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error().fmt().substr(0, 45), "Config JSON error: duplicate field `profiles`");
  // The message names the legacy struct, so text that is not an object is refused by the legacy
  // reader.
  ConfigResult<LoadedConfig> array = parse_config_text("[2]");
  ASSERT_FALSE(array.ok());
  EXPECT_NE(array.error().fmt().find("expected struct LegacyAppConfigRaw"), std::string::npos);
}

// Bad files are refused with the reader's text, and a later save keeps a copy
// of them before replacing them.
TEST_F(ConfigFileTest, BadFilesAreRefusedAndKeptWhenReplaced) {
  // A byte-order mark makes the file unreadable rather than being skipped.
  const std::string bom = "\xEF\xBB\xBF";
  // Each row pairs the bad bytes with the start of the expected message: cut-off text, a wrong
  // member type with its position, empty or blank text, trailing data, a profile id that is not a
  // UUID, and bytes that are not UTF-8 text.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"schemaVersion": 2, "profiles": [)", "Config JSON error: syntax error while parsing value"},
      {bom + golden("default.json"), "Config JSON error: expected value, found a UTF-8 byte-order mark at line 1"},
      {R"({"schemaVersion": 2, "debugLogging": "yes"})",
       "Config JSON error: invalid type: string \"yes\", expected a boolean at line 1 column 42"},
      {"", "Config JSON error: syntax error"},
      {" \n\t ", "Config JSON error: syntax error"},
      {R"({"schemaVersion": 2} {})", "Config JSON error: syntax error"},
      {R"({"profiles": [{"id": "x", "name": "n", "buckets": []}]})",
       "Config JSON error: Attempted to decode UUID from invalid UUID string: x"},
      {"\xFF\xFE{\x00}\x00", "Config JSON error: syntax error"},
  };
  // After each refused load a save must succeed, keeping the bad bytes in ".unreadable.bak".
  // Removing that copy lets the next row use the unnumbered name again.
  for (const auto& [bytes, message] : cases) {
    write_bytes(config_path(), bytes);
    ConfigResult<LoadedConfig> loaded = load_config_file(config_path());
    EXPECT_EQ(error_text(loaded).substr(0, message.size()), message) << error_text(loaded);

    ASSERT_TRUE(save_config_file(config_path(), AppConfigRaw::defaults()).ok());
    EXPECT_EQ(read_bytes(config_path()), golden("default.json"));
    EXPECT_EQ(read_bytes(config_path().string() + ".unreadable.bak"), bytes) << message;
    fs::remove(config_path().string() + ".unreadable.bak");
  }
}

// A newer program's file is read as ours; what it holds beyond our schema is
// kept in a copy before a save would drop it, and only then.
TEST_F(ConfigFileTest, ANewerFileIsReadAsCurrentAndKeptAsideBeforeASaveDropsWhatItHolds) {
  // The profile object is left open so each test can close it, with or without an extra member.
  const std::string profile = R"({"id": "aaaaaaaa-0000-4000-8000-000000000001", "name": "Main",
    "endpoint": "https://s3.example.com", "region": "r", "accessKeyID": "K", "bucketNames": ["b"])";
  const std::string newer = R"({"schemaVersion": 3, "languageCode": "en", "futureMember": [1, 2],
    "profiles": [)" + profile + R"(, "futureProfileField": true}]})";
  write_bytes(config_path(), newer);
  ConfigResult<LoadedConfig> loaded = load_config_file(config_path());
  ASSERT_TRUE(loaded.ok()) << loaded.error().fmt();
  ASSERT_NE(loaded->current(), nullptr);
  AppConfigRaw config = *loaded->current();
  EXPECT_EQ(config.schema_version, 3);
  EXPECT_EQ(config.language_code, "en");
  ASSERT_EQ(config.profiles.size(), 1u);
  EXPECT_EQ(config.profiles[0].bucket_names, std::vector<std::string>{"b"});

  const std::string base = config_path().string();
  // The change makes the save write our text, which drops futureMember and futureProfileField, so
  // the original must be copied to ".newer.bak" first.
  config.debug_logging = true;
  ASSERT_TRUE(save_config_file(config_path(), config).ok());
  EXPECT_EQ(read_bytes(base + ".newer.bak"), newer);
  ConfigResult<LoadedConfig> saved = load_config_file(config_path());
  ASSERT_TRUE(saved.ok());
  EXPECT_EQ(*saved->current(), config);

  // Our own text of it holds nothing more to keep: no second copy.
  config.debug_logging = false;
  // The file is now our own text with nothing unknown in it, so this save must leave the folder as
  // it was.
  ASSERT_TRUE(save_config_file(config_path(), config).ok());
  EXPECT_EQ(folder_entries(config_path().parent_path()),
            (std::vector<std::string>{"config.json", "config.json.newer.bak"}));

  // The newer program wrote again: a copy of its own, the first one stays.
  const std::string again = R"({"schemaVersion": 4, "otherMember": {"x": null}})";
  // A new copy takes the next number, ".newer.2.bak", and the first copy is never overwritten.
  write_bytes(config_path(), again);
  ASSERT_TRUE(save_config_file(config_path(), config).ok());
  EXPECT_EQ(read_bytes(base + ".newer.bak"), newer);
  EXPECT_EQ(read_bytes(base + ".newer.2.bak"), again);

  // Nothing unknown in a newer file, or an unknown member in our own schema
  // (dropped as it always was): no copy.
  for (const std::string& text : {std::string(R"({"schemaVersion": 3, "profiles": [)" + profile + "}]}"),
                                  std::string(R"({"schemaVersion": 2, "strayMember": 1})")}) {
    write_bytes(config_path(), text);
    ASSERT_TRUE(save_config_file(config_path(), config).ok());
    EXPECT_EQ(folder_entries(config_path().parent_path()),
              (std::vector<std::string>{"config.json", "config.json.newer.2.bak", "config.json.newer.bak"}))
        << text;
  }
}

// Copies of unreadable files take ".unreadable.bak", then ".unreadable.2.bak",
// ".unreadable.3.bak", and none is replaced.
TEST_F(ConfigFileTest, EarlierCopiesOfBadFilesAreNeverReplaced) {
  write_bytes(config_path(), "first broken");
  ASSERT_TRUE(save_config_file(config_path(), AppConfigRaw::defaults()).ok());
  // A good file is replaced without a copy.
  ASSERT_TRUE(save_config_file(config_path(), AppConfigRaw::defaults()).ok());
  write_bytes(config_path(), "second broken");
  ASSERT_TRUE(save_config_file(config_path(), AppConfigRaw::defaults()).ok());
  write_bytes(config_path(), "third broken");
  // Kept at start-up, then again by the first save: one copy.
  auto kept = preserve_unreadable_config(config_path());
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(save_config_file(config_path(), AppConfigRaw::defaults()).ok());

  const std::string base = config_path().string();
  EXPECT_EQ(read_bytes(base + ".unreadable.bak"), "first broken");
  EXPECT_EQ(read_bytes(base + ".unreadable.2.bak"), "second broken");
  EXPECT_EQ(read_bytes(base + ".unreadable.3.bak"), "third broken");
  EXPECT_EQ(kept->value(), fs::path(base + ".unreadable.3.bak"));
  EXPECT_EQ(folder_entries(config_path().parent_path()),
            (std::vector<std::string>{"config.json", "config.json.unreadable.2.bak", "config.json.unreadable.3.bak",
                                      "config.json.unreadable.bak"}));
}

// The error text is the system's message for the failure. The failed save leaves the folder
// standing and no temporary file beside it.
TEST_F(ConfigFileTest, UnreadableFilesAreIoErrorsAndStayPut) {
  // A folder where the file should be.
  fs::create_directories(config_path());
  EXPECT_EQ(error_text(load_config_file(config_path())), "Config I/O error: Is a directory");
  ConfigResult<void> saved = save_config_file(config_path(), AppConfigRaw::defaults());
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().kind, ConfigError::Kind::Io);
  EXPECT_TRUE(fs::is_directory(config_path()));
  EXPECT_EQ(folder_entries(config_path().parent_path()), std::vector<std::string>{"config.json"});
  fs::remove(config_path());

  // A file without read permission (root reads it anyway).
  if (geteuid() != 0) {
    write_bytes(config_path(), golden("full.json"));
    fs::permissions(config_path(), fs::perms::none);
    EXPECT_EQ(error_text(load_config_file(config_path())), "Config I/O error: Permission denied");
    ConfigResult<void> refused = save_config_file(config_path(), AppConfigRaw::defaults());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().fmt(), "Config I/O error: Permission denied");
    // Read and write permission are restored so the file can be read back and compared.
    fs::permissions(config_path(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_bytes(config_path()), golden("full.json"));
  }
}

// Fails one step of writing the files whose name contains `name_part`.
class FailingCalls : public FileCalls {
 public:
  enum class Step { Open, Write, Fsync, Close, Rename };

  FailingCalls(Step step, int error, std::string name_part)
      : step_(step), error_(error), name_part_(std::move(name_part)) {}

  // For the Open step the call fails before any file exists; otherwise a matching file's
  // descriptor is recorded.
  int open(const char* path, int flags, mode_t mode) override {
    bool match = std::string(path).find(name_part_) != std::string::npos;
    if (match && step_ == Step::Open) return failure();
    int fd = FileCalls::open(path, flags, mode);
    if (match && fd >= 0) watched_.insert(fd);
    return fd;
  }
  // Only the first write larger than one byte across all watched descriptors is shortened to half.
  // Every later write to a watched descriptor fails, so the saver must treat a short write as
  // unfinished.
  ssize_t write(int fd, const void* data, std::size_t size) override {
    if (!watched_.contains(fd) || step_ != Step::Write) return FileCalls::write(fd, data, size);
    // Half of the text reaches the file, then the disk is full.
    if (!wrote_part_ && size > 1) {
      wrote_part_ = true;
      return FileCalls::write(fd, data, size / 2);
    }
    return failure();
  }
  int fsync(int fd) override {
    if (watched_.contains(fd) && step_ == Step::Fsync) return failure();
    return FileCalls::fsync(fd);
  }
  // The descriptor is really closed before the failure is reported, so no descriptor stays open
  // and the saver sees a close error after its data was written.
  int close(int fd) override {
    bool watched = watched_.erase(fd) > 0;
    int result = FileCalls::close(fd);
    if (watched && step_ == Step::Close) return failure();
    return result;
  }
  int rename(const char* from, const char* to) override {
    if (step_ == Step::Rename && std::string(from).find(name_part_) != std::string::npos) return failure();
    return FileCalls::rename(from, to);
  }

 private:
  // Sets errno like a failing system call, so the saver's message must come out as strerror of the
  // chosen code.
  int failure() const {
    errno = error_;
    return -1;
  }

  Step step_;
  int error_;
  std::string name_part_;
  // Open descriptors of matching files; erasing on close keeps a reused descriptor number from
  // being mistaken for a watched one.
  std::set<int> watched_;
  bool wrote_part_ = false;
};

// EXDEV on rename stands for a move across file systems that cannot be done in place.
TEST_F(ConfigFileTest, AFailedSaveLeavesThePreviousFileAndNoTemporaryFile) {
  using Step = FailingCalls::Step;
  const std::pair<Step, int> failures[] = {
      {Step::Open, EACCES}, {Step::Write, ENOSPC}, {Step::Fsync, EIO}, {Step::Close, EIO}, {Step::Rename, EXDEV},
  };
  const std::string previous = golden("full.json");
  for (const auto& [step, error] : failures) {
    write_bytes(config_path(), previous);
    // The name part matches only the save's temporary file, never config.json itself.
    FailingCalls calls(step, error, ".config.json.tmp-");
    ConfigResult<void> saved = save_config_file(config_path(), AppConfigRaw::defaults(), calls);
    ASSERT_FALSE(saved.ok()) << static_cast<int>(step);
    EXPECT_EQ(saved.error().fmt(), std::string("Config I/O error: ") + std::strerror(error));
    EXPECT_EQ(read_bytes(config_path()), previous) << static_cast<int>(step);
    EXPECT_EQ(folder_entries(config_path().parent_path()), std::vector<std::string>{"config.json"});
  }
}

// The copy of the bad file fails at open, write or fsync, so the save must stop before replacing
// the file, and no part-written copy may remain.
TEST_F(ConfigFileTest, ABadFileThatCannotBeCopiedIsNotReplaced) {
  using Step = FailingCalls::Step;
  for (Step step : {Step::Open, Step::Write, Step::Fsync}) {
    write_bytes(config_path(), "{broken");
    FailingCalls calls(step, ENOSPC, ".unreadable");
    ConfigResult<void> saved = save_config_file(config_path(), AppConfigRaw::defaults(), calls);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().fmt(), std::string("Config I/O error: ") + std::strerror(ENOSPC));
    EXPECT_EQ(read_bytes(config_path()), "{broken");
    EXPECT_EQ(folder_entries(config_path().parent_path()), std::vector<std::string>{"config.json"});
  }
}

// Sets the modification time of the entry itself (a link, not its target).
void age_entry(const fs::path& path, std::chrono::seconds age) {
  // An ASSERT in a void helper ends only this helper; the test goes on with the failure recorded.
  ASSERT_TRUE(testing::age_entry(path, age)) << path << ": " << std::strerror(errno);
}

// A process killed during a save leaves its temporary file behind. The next
// save removes exactly such files: our prefix and 32 lower-case hexadecimal
// digits, regular files, old enough not to belong to a save running in
// another process, and only beside the configuration file.
TEST_F(ConfigFileTest, ASaveSweepsOnlyLeftoverTemporaryFilesOfEarlierSaves) {
  using namespace std::chrono_literals;
  const fs::path folder = config_path().parent_path();
  const std::string digits = "0123456789abcdef0123456789abcdef";
  const std::string prefix = ".config.json.tmp-";
  const std::vector<std::string> leftovers = {prefix + digits, prefix + "ffffffffffffffffffffffffffffffff"};
  // Each name misses the leftover pattern in one way: no digits, 31 or 33 digits, upper case, a
  // non-hex digit, extra text after the digits, a missing or changed separator, a changed base
  // name, a leading character, or a backup name.
  const std::vector<std::string> look_alike_files = {
      prefix,
      prefix + digits.substr(1),                // 31 digits
      prefix + digits + "0",                    // 33 digits
      prefix + "0123456789ABCDEF0123456789ABCDEF",  // upper case: never written by a save
      prefix + "0123456789abcdeg0123456789abcdef",
      prefix + digits + ".bak",
      prefix + digits + " ",
      "config.json.tmp-" + digits,
      ".config.json.tmp" + digits,
      ".config.json.tmp_" + digits,
      ".Config.json.tmp-" + digits,
      ".other.json.tmp-" + digits,
      "x" + prefix + digits,
      "config.json.unreadable.bak",
  };
  // Not aged below, so it stays young enough to belong to a running save.
  const std::string young = prefix + "11111111111111111111111111111111";  // a save in another process
  // A link to a file outside the folder is not a regular file, so neither it nor its target may be
  // touched.
  const std::string link = prefix + "22222222222222222222222222222222";
  const std::string dangling = prefix + "33333333333333333333333333333333";
  // A folder with a matching name is kept along with the matching file inside it.
  const std::string sub_folder = prefix + "44444444444444444444444444444444";
  const std::string fifo = prefix + "55555555555555555555555555555555";

  write_bytes(config_path(), golden("full.json"));
  for (const std::string& name : leftovers) write_bytes(folder / name, "{\"partial\": ");
  for (const std::string& name : look_alike_files) write_bytes(folder / name, "keep " + name);
  write_bytes(folder / young, "in progress");
  const fs::path outside = root() / "outside.txt";
  write_bytes(outside, "outside");
  fs::create_symlink(outside, folder / link);
  fs::create_symlink(root() / "missing", folder / dangling);
  write_bytes(folder / sub_folder / (prefix + digits), "inside a folder");
  ASSERT_EQ(mkfifo((folder / fifo).c_str(), 0600), 0);
  // The same names one folder up and one folder down are not beside the file.
  write_bytes(root() / (prefix + digits), "parent");
  write_bytes(folder / "nested" / (prefix + digits), "nested");

  // Everything except young is made 48 hours old, links by their own time, so age is not what
  // keeps the other entries.
  for (const fs::path& p : {folder / leftovers[0], folder / leftovers[1], folder / link, folder / dangling,
                            folder / sub_folder, folder / sub_folder / (prefix + digits), folder / fifo, outside,
                            root() / (prefix + digits), folder / "nested" / (prefix + digits)})
    age_entry(p, 48h);
  for (const std::string& name : look_alike_files) age_entry(folder / name, 48h);

  // The expected listing is every entry except the two leftovers, sorted like the other expected
  // listings in this file.
  std::vector<std::string> expected = look_alike_files;
  for (const std::string& name : {std::string("config.json"), young, link, dangling, sub_folder, fifo,
                                  std::string("nested")})
    expected.push_back(name);
  std::sort(expected.begin(), expected.end());

  ASSERT_TRUE(save_config_file(config_path(), AppConfigRaw::defaults()).ok());
  EXPECT_EQ(read_bytes(config_path()), golden("default.json"));
  EXPECT_EQ(folder_entries(folder), expected);
  for (const std::string& name : look_alike_files) EXPECT_EQ(read_bytes(folder / name), "keep " + name);
  EXPECT_EQ(read_bytes(folder / young), "in progress");
  EXPECT_TRUE(fs::is_symlink(folder / link));
  EXPECT_TRUE(fs::is_symlink(folder / dangling));
  EXPECT_EQ(read_bytes(outside), "outside");
  EXPECT_EQ(read_bytes(folder / sub_folder / (prefix + digits)), "inside a folder");
  EXPECT_EQ(read_bytes(root() / (prefix + digits)), "parent");
  EXPECT_EQ(read_bytes(folder / "nested" / (prefix + digits)), "nested");

  // Loading sweeps nothing: a load changes no file. The sweep on its own
  // (the start-up's) takes the same files and no other.
  write_bytes(folder / leftovers[0], "{\"partial\": ");
  age_entry(folder / leftovers[0], 48h);
  ASSERT_TRUE(load_config_file(config_path()).ok());
  EXPECT_TRUE(fs::exists(folder / leftovers[0]));
  sweep_stale_config_temp_files(config_path());
  EXPECT_EQ(folder_entries(folder), expected);
}

// With no file nothing is created, not even the folder. Otherwise the one backup name is
// overwritten on every import, unlike the numbered copies, and the file itself stays.
TEST_F(ConfigFileTest, BackupBeforeImport) {
  const fs::path backup = config_path().string() + ".before-import.bak";
  ASSERT_TRUE(backup_config_before_import(config_path()).ok());
  EXPECT_TRUE(folder_entries(root()).empty());

  write_bytes(config_path(), "one");
  ASSERT_TRUE(backup_config_before_import(config_path()).ok());
  EXPECT_EQ(read_bytes(backup), "one");
  write_bytes(config_path(), "two");
  ASSERT_TRUE(backup_config_before_import(config_path()).ok());
  EXPECT_EQ(read_bytes(backup), "two");
  EXPECT_EQ(read_bytes(config_path()), "two");
}

// Known folders set by each test: the roaming and profile folders can be changed, there is never a
// downloads folder, and the temporary folder is fixed.
class FixedFolders : public KnownFolders {
 public:
  std::optional<fs::path> roaming;
  std::optional<fs::path> home;
  std::optional<fs::path> roaming_app_data() const override { return roaming; }
  std::optional<fs::path> profile() const override { return home; }
  std::optional<fs::path> downloads() const override { return std::nullopt; }
  fs::path temp() const override { return "/tmp"; }
};

TEST_F(ConfigFileTest, PathTakesTheOlderClientsFileOverOnce) {
  FixedFolders folders;
  folders.roaming = root() / "roaming";
  const fs::path fresh = root() / "roaming" / "OstrelManager" / "config.json";
  const fs::path older = root() / "roaming" / "OstrelDesk" / "config.json";

  // Neither file: the new path, nothing created.
  EXPECT_EQ(config_file_path(std::nullopt, folders), fresh);
  EXPECT_FALSE(fs::exists(root() / "roaming"));

  // An override is returned as it is, the older file never looked at.
  write_bytes(older, golden("v0.json"));
  const fs::path override_path = root() / "elsewhere" / "my.json";
  // The override is returned as given, no copy is made and its folder is not created.
  EXPECT_EQ(config_file_path(override_path, folders), override_path);
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_FALSE(fs::exists(override_path.parent_path()));

  // Only the older file: copied in, left where it was, then read as schema 0.
  EXPECT_EQ(config_file_path(std::nullopt, folders), fresh);
  EXPECT_EQ(read_bytes(fresh), golden("v0.json"));
  EXPECT_EQ(read_bytes(older), golden("v0.json"));
  ConfigResult<LoadedConfig> loaded = load_config_file(fresh);
  ASSERT_TRUE(loaded.ok()) << loaded.error().fmt();
  EXPECT_NE(loaded->legacy(), nullptr);

  // Both files: nothing is copied again.
  write_bytes(fresh, "mine");
  EXPECT_EQ(config_file_path(std::nullopt, folders), fresh);
  EXPECT_EQ(read_bytes(fresh), "mine");
}

// Without a roaming folder the profile folder is used, and without either a path relative to the
// working folder; neither path needs to exist.
TEST(ConfigFilePath, FallsBackToTheProfileThenTheWorkingFolder) {
  FixedFolders folders;
  folders.home = "/nonexistent-ostrel-home";
  EXPECT_EQ(config_file_path(std::nullopt, folders), fs::path("/nonexistent-ostrel-home/OstrelManager/config.json"));
  folders.home.reset();
  EXPECT_EQ(config_file_path(std::nullopt, folders), fs::path("./OstrelManager/config.json"));
}

}  // namespace
}  // namespace ostrel
