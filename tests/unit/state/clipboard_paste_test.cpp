// Clipboard paste on virtual time: copied files, "file://" lines, images
// and texts; the file a paste is written to (named for the local time, one
// of its own per paste, in our checked folder) and what is uploaded.

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/l10n/l10n.h"
#include "app/state/clipboard_paste.h"
#include "app/state/temp_folders.h"
#include "tests/support/app_state_fixture.h"
#include "tests/unit/state/queued_jobs.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::AppStateTest;
using testing::ScratchDir;
using namespace std::chrono_literals;

using Keys = std::vector<std::string>;

TEST(FileUrlPath, TakesWhatFollowsTheSchemeWithPercentEscapesDecoded) {
  const struct {
    const char* line;
    std::optional<std::string> path;
  } cases[] = {
      {"file:///C:/a.txt", "/C:/a.txt"},
      {"file://C:/a%20b.txt", "C:/a b.txt"},
      {"file:///home/u/%E4%B8%AD%e6%96%87.txt", "/home/u/中文.txt"},
      {"file:///x/%41%2f", "/x/A/"},
      {"file://%4x", "%4x"},
      {"file:///a%2", "/a%2"},
      {"file:///a%", "/a%"},
      {"file:///%%41", "/%A"},
      {"file:///bad%ff.txt", "/bad\xEF\xBF\xBD.txt"},
      {"file://", ""},
      {"FILE:///a.txt", std::nullopt},
      {" file:///a.txt", std::nullopt},
      {"/plain/path.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    auto path = file_url_path(c.line);
    if (!c.path) {
      EXPECT_FALSE(path) << c.line;
    } else {
      ASSERT_TRUE(path) << c.line;
      EXPECT_EQ(path->string(), *c.path) << c.line;
    }
  }
}

// Raster formats keep their own extension. Svg, Ico and Pnm get "png", like Png.
TEST(ClipboardImageExtension, FollowsTheImageFormatAndWritesVectorsAsPng) {
  const std::pair<ClipboardImageFormat, const char*> cases[] = {
      {ClipboardImageFormat::Jpeg, "jpg"}, {ClipboardImageFormat::WebP, "webp"}, {ClipboardImageFormat::Gif, "gif"},
      {ClipboardImageFormat::Bmp, "bmp"},  {ClipboardImageFormat::Tiff, "tiff"}, {ClipboardImageFormat::Png, "png"},
      {ClipboardImageFormat::Svg, "png"},  {ClipboardImageFormat::Ico, "png"},   {ClipboardImageFormat::Pnm, "png"},
  };
  for (const auto& [format, extension] : cases)
    EXPECT_EQ(clipboard_image_extension(format), extension) << static_cast<int>(format);
}

class ClipboardPasteTest : public AppStateTest {
 protected:
  // Sets up current bucket "bkt" with prefix "notes/". The system temp dir is moved into the
  // scratch dir, and transfer sleeps are made no-ops so transfers do not wait on real time.
  ClipboardPasteTest() {
    bucket = add_account({"bkt"})[0];
    state->current_bucket = bucket;
    state->prefix = "notes/";
    AppStateProbe(*state).system_temp_dir() = dir.path() / "tmp";
    fs::create_directory(AppStateProbe(*state).system_temp_dir());
    AppStateProbe(*state).transfer_sleep() = [](std::chrono::milliseconds) {};
    queued.watch(*state);
    // 06:07:08 UTC is 14:07:08 where the user is.
    executor.set_utc_now(std::chrono::sys_days{std::chrono::March / 5 / 2024} + 6h + 7min + 8s);
    executor.set_utc_offset(8h);
    // What each PUT sends: the file's content as it is when it goes.
    service->put_object_file_handler = [this](const fs::path& path, const std::optional<std::string>& key,
                                              const ProgressCallback&,
                                              const std::atomic<bool>*) -> StorageResult<std::string> {
      // The PUT handler runs on transfer threads, so sent is guarded by lock here and in
      // sent_files.
      std::lock_guard guard(lock);
      // The file is read at send time, which shows each upload sends its own paste even when
      // pastes come close together.
      sent.emplace_back(*key, ScratchDir::read_file(path));
      return *key;
    };
  }

  // Transfer threads still running write to this fixture's members: they
  // finish before those go.
  ~ClipboardPasteTest() override { executor.run_until_idle(); }

  // Pasted files go in a fixed subfolder of the user temp root under the redirected system temp
  // dir.
  fs::path paste_dir() const { return user_temp_root(AppStateProbe(*state).system_temp_dir()) / "OstrelManager-paste"; }
  std::vector<fs::path> pasted_files() const {
    std::vector<fs::path> names;
    std::error_code ec;
    // The error_code overload makes a missing folder give an empty list instead of throwing.
    // Sorting puts " 2.txt" before ".txt", because a space sorts before '.'.
    for (const auto& e : fs::directory_iterator(paste_dir(), ec)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path local(const std::string& name, const std::string& content = "x") {
    const fs::path path = dir.path() / "local" / name;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  // Puts the entries on the fake clipboard, pastes, and runs every resulting task and transfer to
  // idle.
  void paste(std::vector<ClipboardEntry> entries) {
    clipboard->content = std::move(entries);
    state->paste_from_clipboard();
    executor.run_until_idle();
  }
  std::vector<std::pair<std::string, std::string>> sent_files() {
    std::lock_guard guard(lock);
    return sent;
  }
  bool conflict_sheet_open() const {
    return state->active_sheet && state->active_sheet->is<ActiveSheet::UploadConflict>();
  }
  static ClipboardImage image(ClipboardImageFormat format, std::string bytes) {
    return ClipboardImage{std::vector<std::uint8_t>(bytes.begin(), bytes.end()), format};
  }

  testing::LanguageGuard english{Language::English};
  testing::QueuedJobs queued;
  Uuid bucket;
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> sent;
};

// With no current bucket, or with an id that matches no bucket, the clipboard is never read (reads
// stays 0) and no paste folder is created.
TEST_F(ClipboardPasteTest, WithoutABucketTheClipboardIsNotRead) {
  clipboard->content = std::vector<ClipboardEntry>{std::string("hello")};
  for (std::optional<Uuid> current : {std::optional<Uuid>(), std::optional<Uuid>(Uuid::random_v4())}) {
    state->current_bucket = current;
    state->paste_from_clipboard();
    executor.run_until_idle();
  }
  EXPECT_EQ(clipboard->reads, 0);
  EXPECT_TRUE(queued.jobs().empty());
  EXPECT_FALSE(fs::exists(paste_dir()));
}

// Four empty shapes: nothing on the clipboard, no entries, an empty text, and an empty file list.
// Each is read once, so reads is 4, and none queues, writes or reports anything.
TEST_F(ClipboardPasteTest, AnEmptyClipboardDoesNothing) {
  const std::optional<std::vector<ClipboardEntry>> cases[] = {
      std::nullopt,
      std::vector<ClipboardEntry>{},
      std::vector<ClipboardEntry>{std::string()},
      std::vector<ClipboardEntry>{std::vector<fs::path>{}},
  };
  for (const auto& c : cases) {
    clipboard->content = c;
    state->paste_from_clipboard();
    executor.run_until_idle();
  }
  EXPECT_EQ(clipboard->reads, 4);
  EXPECT_TRUE(queued.jobs().empty());
  EXPECT_TRUE(service->calls().empty());
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(pasted_files().empty());
}

// The two file lists are joined in order {a, b} and the image is ignored. "notes/a.txt" already
// exists, so the conflict sheet opens holding both paths.
TEST_F(ClipboardPasteTest, CopiedFilesGoUpAsTheyAreAndAskOnExistingNames) {
  const fs::path a = local("a.txt");
  const fs::path b = local("b.txt");
  service->list_all_pages_handler = [](const BucketEntry&, std::string_view, const std::optional<std::string>&) {
    return StorageResult<ObjectListPage>(page({"notes/a.txt"}));
  };
  // An image beside the files is left alone: the files win.
  paste({image(ClipboardImageFormat::Png, "PNG"), std::vector<fs::path>{a}, std::vector<fs::path>{b}});
  ASSERT_TRUE(conflict_sheet_open());
  EXPECT_EQ(state->pending_upload.paths, (std::vector<fs::path>{a, b}));
  EXPECT_EQ(state->pending_upload.dest_prefix, "notes/");
  EXPECT_TRUE(pasted_files().empty());
}

// Lines may end in CRLF or LF. The missing file and the non-URL line are skipped, and "b%20c.txt"
// decodes to "b c.txt". Two jobs follow in line order, both asking on conflict.
TEST_F(ClipboardPasteTest, FileUrlLinesOfATextAreUploadedWhenTheFilesExist) {
  const fs::path a = local("a.txt");
  const fs::path spaced = local("b c.txt");
  const std::string text = "file://" + a.string() + "\r\n" + "file://" + (dir.path() / "local" / "missing.txt").string() +
                           "\n" + "not a url\n" + "file://" + (dir.path() / "local").string() + "/b%20c.txt";
  paste({text});
  ASSERT_EQ(queued.jobs().size(), 2u);
  EXPECT_EQ(queued.jobs()[0].upload()->local_path, a);
  EXPECT_EQ(queued.jobs()[1].upload()->local_path, spaced);
  EXPECT_EQ(queued.jobs()[0].upload()->conflict_policy, UploadConflictPolicy::Ask);
  EXPECT_TRUE(pasted_files().empty()) << "the text itself is not uploaded";
}

TEST_F(ClipboardPasteTest, ATextWhoseFileUrlsAllAreMissingIsUploadedAsText) {
  const std::string text = "file://" + (dir.path() / "nowhere.txt").string();
  paste({text});
  EXPECT_EQ(pasted_files(), std::vector<fs::path>{"Clipboard 2024-03-05 140708.txt"});
  ASSERT_EQ(sent_files().size(), 1u);
  EXPECT_EQ(sent_files()[0].second, text);
}

// The name's prefix follows the language. Of two texts, the last is written. The file is 0600, it
// goes up with AutoRename, and its key is the prefix plus the file name.
TEST_F(ClipboardPasteTest, ATextIsWrittenToAFileNamedForTheLocalTimeAndUploaded) {
  const struct {
    Language language;
    const char* name;
  } cases[] = {{Language::English, "Clipboard 2024-03-05 140708.txt"}, {Language::Chinese, "剪切板 2024-03-05 140708.txt"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LanguageGuard language{c.language};
    queued.clear();
    paste({std::string("first"), std::string("hello")});
    const fs::path written = paste_dir() / c.name;
    ASSERT_TRUE(fs::exists(written));
    EXPECT_EQ(ScratchDir::read_file(written), "hello") << "the last text";
    // Masking with 0777 keeps only the permission bits for the comparison.
    struct stat st {};
    ASSERT_EQ(::stat(written.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "readable by us only, never executable";
    ASSERT_EQ(queued.jobs().size(), 1u);
    const TransferJob& job = queued.jobs()[0];
    EXPECT_EQ(job.upload()->conflict_policy, UploadConflictPolicy::AutoRename);
    EXPECT_EQ(job.upload()->local_path, written);
    ASSERT_FALSE(sent_files().empty());
    EXPECT_EQ(sent_files().back(), std::make_pair(std::string("notes/") + c.name, std::string("hello")));
  }
  // Our own checked folder, not one every user of the machine shares.
  struct stat st {};
  ASSERT_EQ(::stat(paste_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(paste_dir().parent_path(), user_temp_root(AppStateProbe(*state).system_temp_dir()));
}

// " 2.txt" is left from before, and " 3.txt" is a link pointing outside. The first paste takes the
// bare name. The second finds the bare name, " 2" and " 3" taken, the link counting as taken and
// not written through, so it uses " 4". The third uses " 5".
TEST_F(ClipboardPasteTest, PastesWithinOneSecondEachGetAFileOfTheirOwn) {
  // Left by an earlier run: kept as it is, and so is what a planted link
  // under the next free name points at.
  const std::string stem = "Clipboard 2024-03-05 140708";
  ASSERT_TRUE(ensure_private_dir(user_temp_root(AppStateProbe(*state).system_temp_dir()), paste_dir()));
  std::ofstream(paste_dir() / (stem + " 2.txt")) << "earlier";
  const fs::path outside = local("outside.txt", "not yours");
  fs::create_symlink(outside, paste_dir() / (stem + " 3.txt"));

  paste({std::string("one")});
  paste({std::string("two")});
  paste({std::string("three")});

  EXPECT_EQ(pasted_files(), (std::vector<fs::path>{stem + " 2.txt", stem + " 3.txt", stem + " 4.txt", stem + " 5.txt",
                                                   stem + ".txt"}));
  EXPECT_EQ(ScratchDir::read_file(paste_dir() / (stem + ".txt")), "one");
  EXPECT_EQ(ScratchDir::read_file(paste_dir() / (stem + " 2.txt")), "earlier");
  EXPECT_EQ(ScratchDir::read_file(paste_dir() / (stem + " 4.txt")), "two");
  EXPECT_EQ(ScratchDir::read_file(paste_dir() / (stem + " 5.txt")), "three");
  EXPECT_EQ(ScratchDir::read_file(outside), "not yours");
  // Each upload sends its own paste.
  EXPECT_EQ(sent_files(), (std::vector<std::pair<std::string, std::string>>{
                              {"notes/" + stem + ".txt", "one"},
                              {"notes/" + stem + " 4.txt", "two"},
                              {"notes/" + stem + " 5.txt", "three"}}));
}

// Of two images, the last is written, and an image wins over the text between them. The Svg gets
// ".png", and its bytes "SVG" are sent as given.
TEST_F(ClipboardPasteTest, TheLastImageIsWrittenWithTheExtensionOfItsFormat) {
  paste({image(ClipboardImageFormat::Jpeg, "JPEG"), std::string("caption"), image(ClipboardImageFormat::Svg, "SVG")});
  EXPECT_EQ(pasted_files(), std::vector<fs::path>{"Clipboard 2024-03-05 140708.png"});
  EXPECT_EQ(sent_files(), (std::vector<std::pair<std::string, std::string>>{
                              {"notes/Clipboard 2024-03-05 140708.png", "SVG"}}));
}

// The time-based name already exists in the bucket, so the image goes up as " 2.gif" with no
// conflict sheet.
TEST_F(ClipboardPasteTest, AnImageWhoseNameIsTakenGoesUpUnderAFreeNameWithoutAsking) {
  service->list_all_pages_handler = [](const BucketEntry&, std::string_view, const std::optional<std::string>&) {
    return StorageResult<ObjectListPage>(page({"notes/Clipboard 2024-03-05 140708.gif"}));
  };
  paste({image(ClipboardImageFormat::Gif, "GIF")});
  EXPECT_FALSE(conflict_sheet_open());
  EXPECT_EQ(sent_files(), (std::vector<std::pair<std::string, std::string>>{
                              {"notes/Clipboard 2024-03-05 140708 2.gif", "GIF"}}));
}

// Two ways the folders may not be ours: the paste folder is a link, or the root is a plain file.
// Each must give one failing toast naming the offending path, write nothing through the link,
// queue nothing and make no service call.
TEST_F(ClipboardPasteTest, AFolderThatIsNotOursStopsThePasteWithAnError) {
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directory(elsewhere);
  const fs::path root = user_temp_root(AppStateProbe(*state).system_temp_dir());
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string named_in_error;
  } cases[] = {
      {"the paste folder is a link",
       [&] {
         fs::create_directory(root);
         ::chmod(root.c_str(), 0700);
         fs::create_directory_symlink(elsewhere, paste_dir());
       },
       paste_dir().string()},
      {"our folder is a file", [&] { std::ofstream(root) << "planted"; }, root.string()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all removes a link without following it, so "elsewhere" stays empty between cases.
    fs::remove_all(root);
    events.clear();
    c.arrange();
    paste({std::string("secret notes")});
    ASSERT_EQ(events.size(), 1u);
    const auto* toast = events[0].get_if<AppStateEvent::Toast>();
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->success);
    EXPECT_NE(toast->text.find(c.named_in_error), std::string::npos) << toast->text;
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_TRUE(queued.jobs().empty());
  }
  EXPECT_TRUE(service->calls().empty());
}

}  // namespace
}  // namespace ostrel
