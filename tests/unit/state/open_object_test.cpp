// Opening an object with the desktop on virtual time: which object, where
// its file lands, what the desktop is and is not given, and the failures.

#include <sys/stat.h>

#include <fstream>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/open_object.h"
#include "app/state/temp_folders.h"
#include "core/common/local_path.h"
#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::AppStateTest;

// Fixture for opening objects. Downloads write from a contents map, the fake shell records which
// paths it was asked to open, and local names where a downloaded file lands.
class OpenObjectTest : public AppStateTest {
  // The texts asserted here are the English ones.
  testing::LanguageGuard english_{Language::English};

 protected:
  OpenObjectTest() { reset(); }

  // A fresh AppState on a fresh service with the bucket selected. The
  // inspector is hidden: its preview copies would be downloads too.
  void reset() {
    service = std::make_shared<testing::FakeStorageService>();
    make_state();
    events.clear();
    // The shell's record and the contents map are emptied, so each case counts only its own
    // openings.
    shell->opened.clear();
    contents.clear();
    bucket = add_account({"bkt"})[0];
    state->current_bucket = bucket;
    state->inspector_visible = false;
    AppStateProbe(*state).system_temp_dir() = dir.path() / "tmp";
    fs::create_directories(AppStateProbe(*state).system_temp_dir());
    // The download writes the object's content, left executable as a
    // careless writer might.
    service->download_object_handler = [this](std::string_view key, const fs::path& target, const ProgressCallback&,
                                              const std::atomic<bool>*) {
      std::ofstream(target, std::ios::binary) << contents[std::string(key)];
      fs::permissions(target, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
      return StorageResult<void>{};
    };
  }

  // A key gets default content only if it has none yet, so content set before list survives. The
  // listing is replaced by these keys and prefixes.
  void list(std::vector<std::string> keys, std::vector<std::string> prefixes = {}) {
    std::vector<ObjectEntry> objects;
    for (auto& k : keys) {
      if (!contents.contains(k)) contents[k] = "content of " + k;
      objects.push_back(object(k));
    }
    state->listing.index.assign(std::move(objects), std::move(prefixes));
  }
  // Opened files land in the per-bucket temporary folder under their file name alone, without the
  // key's folders.
  fs::path local(const std::string& name) const {
    return temp_bucket_dir(AppStateProbe(*state).system_temp_dir(), bucket) / name;
  }
  // The key of every download_object call, in order.
  std::vector<std::string> downloads() const {
    std::vector<std::string> keys;
    for (const auto& c : service->calls_of("download_object")) keys.push_back(c.arg);
    return keys;
  }
  // The texts of failure toasts only.
  std::vector<std::string> error_toasts() const {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (const auto* t = e.get_if<AppStateEvent::Toast>(); t && !t->success) out.push_back(t->text);
    return out;
  }

  Uuid bucket;
  std::map<std::string, std::string> contents;
};

// The selection holds a folder and three objects. The first object in listing order, a.txt, is the
// only one downloaded and opened. While this runs, busy is set, one operation is pending and the
// status reads status_opening.
TEST_F(OpenObjectTest, OpensTheFirstSelectedObjectInListingOrder) {
  list({"a.txt", "b.txt", "c.txt"}, {"docs/"});
  // An unordered_set has no order, so the pick must come from the listing.
  state->select_keys({"c.txt", "docs/", "a.txt", "b.txt"});
  executor.run_until_idle();

  state->open_object();
  EXPECT_TRUE(state->busy);
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 1u);
  EXPECT_EQ(state->status_text, t("status_opening"));
  executor.run_until_idle();

  EXPECT_EQ(downloads(), std::vector<std::string>{"a.txt"});
  ASSERT_EQ(shell->opened, std::vector<fs::path>{local("a.txt")});
  EXPECT_EQ(testing::ScratchDir::read_file(local("a.txt")), "content of a.txt");
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
  EXPECT_EQ(state->status_text, t("status_ready"));
  EXPECT_TRUE(events.empty());
  ASSERT_EQ(AppStateProbe(*state).pending_history().size(), 1u);
  const auto& entry = AppStateProbe(*state).pending_history().front();
  EXPECT_EQ(entry.action, t("open"));
  EXPECT_EQ(entry.detail, "a.txt");
  EXPECT_EQ(entry.bucket_name, "bkt");
  EXPECT_TRUE(entry.succeeded);
  EXPECT_EQ(entry.bytes, std::nullopt);
  EXPECT_EQ(entry.duration, std::nullopt);
}

// The desktop says later that no program took the file: an error toast,
// unless the state is gone by then.
TEST_F(OpenObjectTest, NoProgramForTheFileIsAnErrorToastWhileTheStateLives) {
  list({"a.txt"});
  state->select_and_open_object("a.txt");
  executor.run_until_idle();
  // The shell keeps a callback for each opening, and calling it reports that no program took the
  // file.
  ASSERT_EQ(shell->failures.size(), 1u);
  EXPECT_TRUE(error_toasts().empty());
  shell->failures[0]();
  EXPECT_EQ(error_toasts(), std::vector<std::string>{t_args("open_no_program", {"a.txt"})});

  state->select_and_open_object("a.txt");
  executor.run_until_idle();
  ASSERT_EQ(shell->failures.size(), 2u);
  const std::size_t before = events.size();
  // The state is destroyed before the second report, so that report must add no event.
  state.reset();
  shell->failures[1]();
  EXPECT_EQ(events.size(), before);
}

// Each case leaves open_object nothing to act on: no object selected, no current bucket, or a
// current bucket no account knows. No notify, no service call, no event and no opening may follow.
TEST_F(OpenObjectTest, NothingHappensWithoutABucketOrAnObject) {
  struct Case {
    const char* name;
    std::unordered_set<std::string> selection;
    bool bucket_known;
    bool bucket_selected;
  } cases[] = {
      {"nothing selected", {}, true, true},
      {"only folders", {"docs/", "src/"}, true, true},
      {"no current bucket", {"a.txt"}, true, false},
      {"bucket gone", {"a.txt"}, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    list({"a.txt"}, {"docs/", "src/"});
    state->selection = c.selection;
    // nullopt means no current bucket. A random id means a bucket that no account knows.
    state->current_bucket = c.bucket_selected ? std::optional<Uuid>(c.bucket_known ? bucket : Uuid::random_v4())
                                              : std::nullopt;
    const auto notified = state->notify_count();
    state->open_object();
    executor.run_until_idle();
    EXPECT_EQ(state->notify_count(), notified);
    EXPECT_TRUE(service->calls().empty());
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
    EXPECT_TRUE(shell->opened.empty());
  }
}

// select_and_open_object replaces the whole selection with the one key before opening it.
TEST_F(OpenObjectTest, ADoubleClickLeavesOnlyThatObjectSelectedAndOpensIt) {
  list({"a.txt", "b.txt"}, {"docs/"});
  state->select_keys({"a.txt", "docs/"});
  executor.run_until_idle();
  state->select_and_open_object("b.txt");
  executor.run_until_idle();
  EXPECT_EQ(state->selection, std::unordered_set<std::string>{"b.txt"});
  EXPECT_EQ(downloads(), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(shell->opened, std::vector<fs::path>{local("b.txt")});
}

// Both keys map to readme.txt in the same folder. Both openings are pending before either runs,
// the second download overwrites the first, and the same path is opened twice with two history
// entries.
TEST_F(OpenObjectTest, KeysWithOneFileNameShareOneLocalFileAndEachOpeningIsCounted) {
  list({"docs/readme.txt", "src/readme.txt"});
  state->select_keys({"docs/readme.txt"});
  state->open_object();
  state->select_keys({"src/readme.txt"});
  state->open_object();
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 2u);
  executor.run_until_idle();

  EXPECT_EQ(downloads(), (std::vector<std::string>{"docs/readme.txt", "src/readme.txt"}));
  EXPECT_EQ(shell->opened, (std::vector<fs::path>{local("readme.txt"), local("readme.txt")}));
  EXPECT_EQ(testing::ScratchDir::read_file(local("readme.txt")), "content of src/readme.txt");
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(AppStateProbe(*state).pending_history().size(), 2u);
}

TEST_F(OpenObjectTest, TheFileHandedOverIsNotExecutable) {
  list({"tool.txt"});
  state->select_and_open_object("tool.txt");
  executor.run_until_idle();
  ASSERT_EQ(shell->opened.size(), 1u);
  struct stat st {};
  ASSERT_EQ(::stat(shell->opened[0].c_str(), &st), 0);
  // The download left the file at 0750, but only owner read and write (0600) remain on the file
  // handed over.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Keys with the extensions in these cases are refused by name before any download, and extension
// case does not matter. Content starting with "#!" is refused after the download. "# Title", empty
// content, and .bak after .txt are opened.
TEST_F(OpenObjectTest, FilesThatWouldStartAProgramAreNotHandedOver) {
  struct Case {
    std::string key;
    std::string content;
    bool downloaded;  // the name alone refuses before any request
    bool opened;
  } cases[] = {
      {"bin/install.sh", "echo hi", false, false},
      {"App.AppImage", "ELF", false, false},
      {"setup.EXE", "MZ", false, false},
      {"apps/editor.desktop", "[Desktop Entry]", false, false},
      {"tool.run", "x", false, false},
      {"firmware.Bin", "x", false, false},
      {"app.jar", "PK", false, false},
      {"job.py", "print()", false, false},
      {"job.pl", "print", false, false},
      {"notes.txt", "#!/bin/sh\nrm -rf ~\n", true, false},
      {"README", "#!", true, false},
      {"title.md", "# Title\n", true, true},
      {"empty.txt", "", true, true},
      {"shell.txt.bak", "echo", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    reset();
    contents[c.key] = c.content;
    list({c.key});

    state->select_and_open_object(c.key);
    executor.run_until_idle();
    EXPECT_EQ(downloads().size(), c.downloaded ? 1u : 0u);
    EXPECT_EQ(shell->opened.size(), c.opened ? 1u : 0u);
    if (c.opened) {
      EXPECT_TRUE(events.empty());
      EXPECT_EQ(AppStateProbe(*state).pending_history().size(), 1u);
    } else {
      EXPECT_EQ(error_toasts(), std::vector<std::string>{t("open_would_run_program")});
      EXPECT_TRUE(AppStateProbe(*state).pending_history().empty());
    }
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(state->status_text, t("status_ready"));
  }
}

// Each failure shows one toast, opens nothing, records no history and ends busy. Only the refused
// download reaches the service. The other cases fail before any download.
TEST_F(OpenObjectTest, FailuresShowOneToastRecordNothingAndEndTheBusyState) {
  // This file lies outside the temporary folder. After the loop, its content is checked to confirm
  // it was never overwritten.
  const std::string outside = (dir.path() / "outside.txt").string();
  struct Case {
    std::string name;
    std::string key;
    std::function<void()> arrange;
    std::string toast;
    bool downloaded;
  } cases[] = {
      {"download refused", "a.txt",
       [this] {
         service->download_object_handler = [](std::string_view, const fs::path&, const ProgressCallback&,
                                               const std::atomic<bool>*) {
           return StorageResult<void>(fail(StorageError::request_failed(403, "denied")));
         };
       },
       error_text(StorageError::request_failed(403, "denied")), true},
      {"a dot-dot file name", "a/..", [] {}, error_text(UnsafeLocalPath{UnsafeLocalPath::Reason::DotSegment, ".."}),
       false},
      {"a control character", "bad\x01name.txt", [] {},
       error_text(UnsafeLocalPath{UnsafeLocalPath::Reason::ControlChar, "bad\x01name.txt"}), false},
      {"a link out of the folder", "a.txt",
       [this, outside] {
         // The bucket folder is created first so the link can be placed at a.txt's local path.
         ASSERT_TRUE(prepare_temp_bucket_dir(AppStateProbe(*state).system_temp_dir(), bucket).ok());
         std::ofstream(outside) << "keep me";
         fs::create_symlink(outside, local("a.txt"));
       },
       error_text(UnsafeLocalPath{UnsafeLocalPath::Reason::LeavesBase, "a.txt"}), false},
      {"the folder is someone else's link", "a.txt",
       [this] {
         fs::create_directory(dir.path() / "elsewhere");
         // The user's temporary root is replaced by a link to another folder. The expected message
         // names that root.
         fs::create_directory_symlink(dir.path() / "elsewhere",
                                      user_temp_root(AppStateProbe(*state).system_temp_dir()));
       },
       "I/O error: temporary folder " + user_temp_root(dir.path() / "tmp").string() + " is a link or not a folder",
       false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary folder is removed before each case so links from earlier cases do not remain.
    fs::remove_all(dir.path() / "tmp");
    reset();
    list({c.key});
    c.arrange();

    state->select_and_open_object(c.key);
    executor.run_until_idle();
    EXPECT_EQ(error_toasts(), std::vector<std::string>{c.toast});
    EXPECT_EQ(downloads().size(), c.downloaded ? 1u : 0u);
    EXPECT_TRUE(shell->opened.empty());
    EXPECT_TRUE(AppStateProbe(*state).pending_history().empty());
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(state->status_text, t("status_ready"));
  }
  EXPECT_EQ(testing::ScratchDir::read_file(outside), "keep me");
}

// Without a secret, open_object returns before starting any operation and leaves the status
// unchanged. The error toast arrives once the executor runs.
TEST_F(OpenObjectTest, MissingCredentialsStopBeforeTheBusyState) {
  (void)store->inner.remove(s3_secret_account("https://s3.example.com", "us-east-1", "AKID0"));
  list({"a.txt"});
  state->select_keys({"a.txt"});
  executor.run_until_idle();
  const std::string status = state->status_text;

  state->open_object();
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
  EXPECT_EQ(state->status_text, status);
  executor.run_until_idle();
  EXPECT_EQ(error_toasts(), std::vector<std::string>{"Missing access secret."});
  EXPECT_TRUE(shell->opened.empty());
}

TEST_F(OpenObjectTest, ADownloadFinishingAfterAppStateIsGoneOpensNothing) {
  list({"a.txt"});
  state->select_and_open_object("a.txt");
  // The state is destroyed before the download runs, so the finished download must not open
  // anything.
  state.reset();
  executor.run_until_idle();
  EXPECT_TRUE(shell->opened.empty());
}

}  // namespace
}  // namespace ostrel
