// Download, delete and rename jobs of the transfer worker, and the steps
// they share: failure texts, single downloads, deletes with retry, folder
// moves.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <system_error>

#include "app/l10n/l10n.h"
#include "core/common/digests.h"
#include "tests/support/fake_s3_server.h"
#include "tests/unit/transfer/worker_test_support.h"

namespace ostrel::testing {
namespace {

namespace fs = std::filesystem;
using Finished = TransferEvent::Finished;
using ItemResult = TransferEvent::ItemResult;

// Lower-case hex MD5 of the text, the form that the single-part ETags in the skip cases are
// compared against.
std::string md5_hex(std::string_view text) { return hex_lower(md5(text)); }
std::string upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative char
  // values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A download handler that writes `content_of(key)` to the target through a
// temporary file and a rename, as the client does.
void serve_downloads(FakeStorageService& service, std::function<std::string(std::string_view)> content_of) {
  service.download_object_handler = [content_of](std::string_view key, const fs::path& target,
                                                 const ProgressCallback& progress,
                                                 const std::atomic<bool>*) -> StorageResult<void> {
    std::string body = content_of(key);
    // The temporary file sits in the target's own folder, so the rename stays on one file system
    // and replaces the target in one step.
    fs::path temp = target.parent_path() / ("." + target.filename().string() + ".tmp");
    std::ofstream(temp, std::ios::binary) << body;
    fs::rename(temp, target);
    // Progress is reported once, with the whole body size, after the file is in place.
    if (progress) progress(body.size());
    return {};
  };
}

// ---- failure texts ------------------------------------------------------

TEST(StorageErrorText, HttpFailuresAndOthers) {
  // Pins the texts to English, so the exact strings below can be compared.
  LanguageGuard english{Language::English};
  const struct {
    StorageError error;
    std::string text;
  } cases[] = {
      {StorageError::network("reset"), "Network error: reset"},
      {StorageError::missing_secret(), "Missing access secret."},
      {http_error(404, error_xml("NoSuchKey", "The key does not exist")),
       "Storage request failed (404 NoSuchKey): The key does not exist"},
      {http_error(403, error_xml("AccessDenied")), "Storage request failed (403 AccessDenied): "},
      {http_error(502, "<html>\n  <body>Bad   gateway</body>\n</html>\n"),
       "Storage request failed (502): <html> <body>Bad gateway</body> </html>"},
      {http_error(500, std::string(130, 'x')), "Storage request failed (500): " + std::string(120, 'x')},
      // 120 characters, not bytes: a cut never splits a character.
      {http_error(500, "\xC3\xA9" + std::string(125, 'y')),
       "Storage request failed (500): \xC3\xA9" + std::string(119, 'y')},
  };
  // An error XML body supplies the code and the message. Other bodies have each run of whitespace
  // collapsed to one space. Text is cut at 120 characters, so 130 'x' become 120. The last case
  // starts with two bytes that form one character, which leaves room for only 119 of the 125 'y'.
  for (const auto& c : cases) EXPECT_EQ(storage_error_text(c.error), c.text);
}

TEST(PathDepth, DeeperKeysFirst) {
  // Deeper keys sort first; keys of equal depth, such as x/ and y/, are not "less" than each
  // other.
  EXPECT_TRUE(compare_path_depth("a/b/c/", "a/b/"));
  EXPECT_FALSE(compare_path_depth("a/", "a/b/"));
  EXPECT_FALSE(compare_path_depth("x/", "y/"));
}

// ---- downloads ----------------------------------------------------------

class WorkerDownload : public WorkerTest {};

TEST_F(WorkerDownload, OneObjectWithItsEvents) {
  serve_downloads(*service, [](std::string_view) { return std::string("hello"); });
  auto job = download_job("docs/a.txt", dir.path() / "out" / "a.txt", false);
  job.progress.bytes_total = 5;
  run(job);
  EXPECT_EQ(ScratchDir::read_file(dir.path() / "out" / "a.txt"), "hello");
  EXPECT_EQ(of<TransferEvent::Progress>(),
            (std::vector<TransferEvent::Progress>{progress({}, {}, {}, 1), progress(5, {}, 1.0), progress({}, 1, {})}));
  EXPECT_EQ(finished(), (Finished{true, std::nullopt, std::nullopt}));
  // A single-object download reports no per-item result, only the Finished event.
  EXPECT_TRUE(of<ItemResult>().empty());
}

TEST_F(WorkerDownload, AnExistingFileIsKeptOnlyWhenProvenIdentical) {
  const std::string local = "same bytes";
  const struct {
    const char* name;
    std::uint64_t expected_size;
    std::optional<std::string> etag;
    bool skipped;
  } cases[] = {
      {"size and MD5 match", local.size(), md5_hex(local), true},
      {"quoted, upper-case MD5", local.size(), "\"" + upper(md5_hex(local)) + "\"", true},
      {"same size, other MD5", local.size(), md5_hex("other byte"), false},
      {"multipart ETag", local.size(), md5_hex(local) + "-2", false},
      {"no ETag", local.size(), std::nullopt, false},
      {"no size given", 0, md5_hex(local), false},
  };
  for (const auto& c : cases) {
    // A fresh service for each case, so calls() counts only this case's requests.
    service = std::make_shared<FakeStorageService>();
    events.clear();
    // The target already exists and holds the local bytes before each case runs.
    auto target = write("keep/a.txt", local);
    std::string seen_before_download;
    service->download_object_handler = [&](std::string_view, const fs::path& t, const ProgressCallback&,
                                           const std::atomic<bool>*) -> StorageResult<void> {
      seen_before_download = ScratchDir::read_file(t);  // never deleted first
      std::ofstream(t, std::ios::binary) << "new content";
      return {};
    };
    // The last argument, 40, is the byte count already done: a skip reports 40 plus the 10 local
    // bytes, so 50 in total.
    auto result = download_object(input_for(download_job("k", target, false)),
                                  [this](TransferEvent e) { events.push_back(std::move(e)); }, "k", c.expected_size,
                                  c.etag, target, 40);
    ASSERT_TRUE(result.ok()) << c.name;
    // A match needs both the size and a single-part MD5 ETag. The ETag may be quoted and in upper
    // case. A "-2" multipart ETag, a missing ETag or an expected size of 0 always leads to a
    // download.
    if (c.skipped) {
      EXPECT_TRUE(service->calls().empty()) << c.name;
      EXPECT_EQ(of<TransferEvent::Progress>(), std::vector{progress(40 + local.size(), {}, {})}) << c.name;
      EXPECT_EQ(ScratchDir::read_file(target), local);
    } else {
      EXPECT_EQ(service->calls().size(), 1u) << c.name;
      // The handler saw the old bytes, so the existing file is replaced by the download, not
      // removed before it.
      EXPECT_EQ(seen_before_download, local) << c.name;
      EXPECT_EQ(ScratchDir::read_file(target), "new content");
    }
  }
}

TEST_F(WorkerDownload, AFolderAtTheTargetFailsTheItem) {
  fs::create_directories(dir.path() / "a.txt");
  auto job = download_job("a.txt", dir.path() / "a.txt", false);
  job.progress.bytes_total = 3;
  run(job);
  // The check happens before any request: a folder at the target path fails the job, and the error
  // names that full path.
  EXPECT_TRUE(service->calls().empty());
  EXPECT_EQ(finished()->error, "A folder with this name already exists at the destination: " +
                                   (dir.path() / "a.txt").string());
}

TEST_F(WorkerDownload, APrefixLandsInsideTheFolderAndHostileKeysAreSkipped) {
  ScratchDir outside;
  fs::create_directories(dir.path() / "dl");
  // A link inside the destination that points outside it; a key under it must not be written
  // through it.
  fs::create_directory_symlink(outside.path(), dir.path() / "dl" / "link-out");
  service->list_recursive_handler = [&](const BucketEntry&, std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
    return std::vector<ObjectEntry>{entry("p/", 0),
                                    entry("p/a.txt", 1),
                                    entry("p/../../escape.txt", 1),
                                    entry(outside.path().string() + "/abs.txt", 1),  // outside the prefix: whole key
                                    entry("p/sub/b.txt", 2),
                                    entry("p/bad\nname", 1),
                                    entry("p/link-out/c.txt", 1),
                                    entry("p/sub//d.txt", 1),
                                    entry("p/z.txt", 3)};
  };
  serve_downloads(*service, [](std::string_view key) { return std::string(key); });
  run(download_job("p/", dir.path() / "dl", true));

  // Only three keys map to plain relative paths under dl. The other five are skipped: the ".."
  // key, the absolute key, the newline, the path through the link and the empty segment. The "p/"
  // marker is not a file.
  EXPECT_EQ(service->calls_of("download_object"),
            (std::vector<FakeStorageService::Call>{{"download_object", "p/a.txt"},
                                                   {"download_object", "p/sub/b.txt"},
                                                   {"download_object", "p/z.txt"}}));
  EXPECT_EQ(ScratchDir::read_file(dir.path() / "dl" / "sub" / "b.txt"), "p/sub/b.txt");
  EXPECT_TRUE(fs::is_empty(outside.path()));
  EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape.txt"));
  auto p = of<TransferEvent::Progress>();
  // The start announces 8 items and 11 bytes: every non-marker entry, with sizes 1+1+1+2+1+1+1+3.
  EXPECT_EQ(p.front(), progress({}, {}, {}, 8, 11));
  // The end shows 6 bytes fetched (1+2+3) with all 8 items done, skipped ones included.
  EXPECT_EQ(p.back(), progress(6, 8, 0.0));
  ASSERT_TRUE(finished());
  EXPECT_FALSE(finished()->succeeded);
  // The error counts the skipped keys and quotes the first in listing order, with the prefix
  // removed.
  EXPECT_EQ(finished()->error,
            "5 object(s) skipped, their keys are not safe local paths; first: Not a safe local name: "
            "\"../../escape.txt\" (it has a \".\" or \"..\" segment).");
}

// One local error ends a folder download, and the text names the key.
TEST_F(WorkerDownload, ALocalErrorInAFolderDownloadNamesItsKey) {
  const std::string too_long = "p/" + std::string(300, 'n');
  const struct {
    std::string name;
    std::vector<std::string> keys;
    std::string failing;
  } cases[] = {
      {"a file where a folder must be", {"p/x", "p/x/y"}, "p/x/y"},
      {"a folder where the file must be", {"p/a.txt", "p/d"}, "p/d"},
      {"a name too long", {"p/a.txt", too_long, "p/z.txt"}, too_long},
  };
  // Writes the target as the client would, failing as the file system does.
  service->download_object_handler = [](std::string_view, const fs::path& target, const ProgressCallback&,
                                        const std::atomic<bool>*) -> StorageResult<void> {
    // Opening with O_CREAT fails the way a real write does: a missing parent folder, a folder in
    // the way or an overlong name gives the true errno as an io error.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(StorageError::io(std::error_code(errno, std::generic_category())));
    ::close(fd);
    return {};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    // Each case gets its own destination, dl-0, dl-1 and so on, from the case's index in the
    // array.
    const fs::path dest = dir.path() / ("dl-" + std::to_string(&c - cases));
    // The pre-made folder d is what the "p/d" key runs into in the second case.
    fs::create_directories(dest / "d");
    service->list_recursive_handler = [&](const BucketEntry&,
                                          std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
      std::vector<ObjectEntry> all;
      for (const auto& key : c.keys) all.push_back(entry(key, 1));
      return all;
    };
    run(download_job("p/", dest, true));
    ASSERT_TRUE(finished());
    EXPECT_FALSE(finished()->succeeded);
    const std::string error = finished()->error.value_or("");
    const std::string named = "Could not download \u201c" + c.failing + "\u201d: ";
    // Only the start is fixed: the key in curly quotes, followed by a non-empty system error text.
    EXPECT_TRUE(error.starts_with(named) && error.size() > named.size()) << error;
  }
}

// A download into a folder clears what killed downloads left there, in each
// folder the job writes to; other folders stay as they are.
TEST_F(WorkerDownload, StaleTemporaryFilesGoFromTheFoldersDownloadedInto) {
  using namespace std::chrono_literals;
  // A leftover with the naming form of an interrupted download's temporary file.
  const std::string stale = ".a.txt.ostreldownload-0123456789abcdef0123456789abcdef";
  const fs::path dest = dir.path() / "dl";
  for (const fs::path& folder : {dest, dest / "sub", dest / "other", dir.path() / "one"}) {
    write(fs::relative(folder / stale, dir.path()).string(), "partial");
    // Each leftover is aged by 48 hours, so it counts as stale.
    ASSERT_TRUE(age_entry(folder / stale, 48h));
  }
  service->list_recursive_handler = [](const BucketEntry&, std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
    return std::vector<ObjectEntry>{entry("p/a.txt", 1), entry("p/sub/b.txt", 1)};
  };
  serve_downloads(*service, [](std::string_view key) { return std::string(key); });
  run(download_job("p/", dest, true));
  ASSERT_TRUE(finished() && finished()->succeeded);
  EXPECT_FALSE(fs::exists(dest / stale));
  EXPECT_FALSE(fs::exists(dest / "sub" / stale));
  // "other" gets no object from this job, so its leftover stays.
  EXPECT_TRUE(fs::exists(dest / "other" / stale));

  // A single-object download cleans the folder it writes into too.
  run(download_job("p/a.txt", dir.path() / "one" / "a.txt", false));
  EXPECT_FALSE(fs::exists(dir.path() / "one" / stale));
  EXPECT_EQ(ScratchDir::read_file(dir.path() / "one" / "a.txt"), "p/a.txt");
}

TEST_F(WorkerDownload, APrefixOfOnlyMarkersSucceedsWithOneItem) {
  service->list_recursive_handler = [](const BucketEntry&, std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
    return std::vector<ObjectEntry>{entry("p/", 0), entry("p/q/", 0)};
  };
  run(download_job("p/", dir.path() / "dl", true));
  // Markers are not counted as files: the job announces one item of 0 bytes and still creates the
  // folder.
  EXPECT_EQ(of<TransferEvent::Progress>(), std::vector{progress({}, {}, {}, 1, 0)});
  EXPECT_TRUE(finished()->succeeded);
  EXPECT_TRUE(fs::is_directory(dir.path() / "dl"));
}

TEST_F(WorkerDownload, CancelDuringThe150thObjectStopsTheJob) {
  service->list_recursive_handler = [](const BucketEntry&, std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
    std::vector<ObjectEntry> all;
    for (int i = 0; i < 300; ++i) all.push_back(entry("p/" + std::to_string(1000 + i), 1));
    return all;
  };
  int fetched = 0;
  service->download_object_handler = [&](std::string_view, const fs::path&, const ProgressCallback&,
                                         const std::atomic<bool>*) -> StorageResult<void> {
    // Cancelling during an object ends the whole job: no more objects are fetched, and no Finished
    // event is sent.
    if (++fetched == 150) {
      cancel->store(true);
      return fail(StorageError::cancelled());
    }
    return {};
  };
  run(download_job("p/", dir.path() / "dl", true));
  EXPECT_EQ(fetched, 150);
  EXPECT_FALSE(finished());
}

TEST_F(WorkerDownload, AListingFailureEndsTheJob) {
  service->list_recursive_handler = [](const BucketEntry&, std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
    return fail(http_error(403, error_xml("AccessDenied", "denied")));
  };
  run(download_job("p/", dir.path() / "dl", true));
  // A failed listing sends only the Finished event, with the usual error text.
  EXPECT_EQ(events.size(), 1u);
  EXPECT_EQ(finished()->error, "Storage request failed (403 AccessDenied): denied");
}

// ---- deletes ------------------------------------------------------------

class WorkerDelete : public WorkerTest {};

TEST_F(WorkerDelete, FilesInBatchesOf200ThenMarkersDeepestFirst) {
  service->list_recursive_handler = [](const BucketEntry&, std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
    // Three nested markers plus 450 files under f/a/.
    std::vector<ObjectEntry> all{entry("f/", 0), entry("f/a/", 0), entry("f/a/b/", 0)};
    for (int i = 0; i < 450; ++i) all.push_back(entry("f/a/" + std::to_string(10000 + i), 1));
    return all;
  };
  std::vector<std::size_t> batches;
  service->delete_objects_handler = [&](const std::vector<std::string>& keys) -> StorageResult<void> {
    batches.push_back(keys.size());
    // Each batch is sent in sorted key order.
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    return {};
  };
  run(delete_job({}, {"f/"}));
  // The 450 files go in batches of at most 200. The three markers are then deleted one by one,
  // deepest first.
  EXPECT_EQ(batches, (std::vector<std::size_t>{200, 200, 50}));
  EXPECT_EQ(service->calls_of("delete_object"),
            (std::vector<FakeStorageService::Call>{{"delete_object", "f/a/b/"}, {"delete_object", "f/a/"},
                                                   {"delete_object", "f/"}}));
  auto p = of<TransferEvent::Progress>();
  // Seven events: the 453 total, one after each batch (200, 400, 450), then one per marker (451,
  // 452, 453).
  ASSERT_EQ(p.size(), 7u);
  EXPECT_EQ(p[0], progress({}, {}, {}, 453));
  EXPECT_EQ(p[3], progress({}, 450, {}));
  EXPECT_EQ(p[6], progress({}, 453, {}));
  // One summary result covers the whole job, with the count of items deleted.
  EXPECT_EQ(of<ItemResult>(), (std::vector<ItemResult>{{std::nullopt, std::nullopt, "Delete", "453 items", true}}));
  EXPECT_TRUE(finished()->succeeded);
}

TEST_F(WorkerDelete, AnEmptyFolderStillDeletesItsMarkerAndKeysCollapse) {
  run(delete_job({"x.txt", "x.txt"}, {"empty/"}));
  // The repeated key is sent once; the empty folder's marker is still deleted. "2 items" is that
  // one key plus the marker.
  EXPECT_EQ(ops(), (std::vector<std::string>{"list_objects_recursive empty/", "delete_objects 1", "delete_object empty/"}));
  EXPECT_EQ(of<ItemResult>().at(0).detail, "2 items");
}

TEST_F(WorkerDelete, KeysTheReplyListsAsNotDeletedFailTheJob) {
  service->delete_objects_handler = [](const std::vector<std::string>&) -> StorageResult<void> {
    // Even a 200 reply fails the job when it lists keys that were not deleted; its line breaks
    // become spaces in the error.
    return fail(http_error(200, "2 of 3 objects were not deleted:\nb.txt: AccessDenied: Access Denied\nc.txt: "
                                "AccessDenied: Access Denied"));
  };
  run(delete_job({"a.txt", "b.txt", "c.txt"}, {}));
  EXPECT_TRUE(of<ItemResult>().empty());
  ASSERT_TRUE(finished());
  EXPECT_FALSE(finished()->succeeded);
  EXPECT_EQ(finished()->error, "Storage request failed (200): 2 of 3 objects were not deleted: b.txt: AccessDenied: "
                               "Access Denied c.txt: AccessDenied: Access Denied");
}

// Only 403 and 409 are retried, with waits growing by 250 ms each time. Seven 403 replies give six
// waits and then the final error. A 404 or a network error fails at once.
TEST_F(WorkerDelete, MarkerDeletesRetryOnlyOn403And409) {
  const struct {
    const char* name;
    std::vector<StorageError> replies;  // then success
    std::vector<std::chrono::milliseconds> waits;
    std::optional<std::string> error;
  } cases[] = {
      {"409 twice", {http_error(409, ""), http_error(409, "")}, {std::chrono::milliseconds(250), std::chrono::milliseconds(500)}, std::nullopt},
      {"404 at once", {http_error(404, error_xml("NoSuchKey"))}, {}, "Storage request failed (404). NoSuchKey"},
      {"network at once", {StorageError::network("down")}, {}, "Network error: down"},
      {"403 seven times",
       std::vector<StorageError>(7, http_error(403, "no")),
       {std::chrono::milliseconds(250), std::chrono::milliseconds(500), std::chrono::milliseconds(750),
        std::chrono::milliseconds(1000), std::chrono::milliseconds(1250), std::chrono::milliseconds(1500)},
       "Storage request failed (403). no"},
  };
  for (const auto& c : cases) {
    service = std::make_shared<FakeStorageService>();
    events.clear();
    // Clears the recorded delays, so each case sees only its own waits.
    waits.clear();
    std::size_t n = 0;
    service->delete_object_handler = [&](std::string_view) -> StorageResult<void> {
      if (n < c.replies.size()) return fail(c.replies[n++]);
      return {};
    };
    auto result = delete_object_with_retry(input_for(delete_job({}, {})), "m/");
    EXPECT_EQ(waits, c.waits) << c.name;
    EXPECT_EQ(result.ok(), !c.error) << c.name;
    if (c.error) {
      EXPECT_EQ(result.error(), *c.error) << c.name;
    }
  }
}

TEST_F(WorkerDelete, CancelBeforeABatchStopsTheJob) {
  std::vector<std::string> keys;
  for (int i = 0; i < 450; ++i) keys.push_back("k" + std::to_string(1000 + i));
  service->delete_objects_handler = [&](const std::vector<std::string>&) -> StorageResult<void> {
    cancel->store(true);
    return {};
  };
  run(delete_job(keys, {}));
  // The flag set during the first batch stops the job before the second batch, and no Finished
  // event is sent.
  EXPECT_EQ(service->calls_of("delete_objects").size(), 1u);
  EXPECT_FALSE(finished());
}

// ---- renames ------------------------------------------------------------

class WorkerRename : public WorkerTest {};

// On the first endpoint the copy itself is asked to move. On the plain endpoint the copy is
// followed by a delete of the source.
TEST_F(WorkerRename, AnObjectMovesInPlaceOnTheOwnServiceAndByCopyAndDeleteElsewhere) {
  const struct {
    const char* endpoint;
    bool move_flag;
    std::vector<std::string> ops;
  } cases[] = {
      {"https://s3.ostrel.invalid", true, {"copy_object a/x.txt->b/x.txt"}},
      {kPlainEndpoint, false, {"copy_object a/x.txt->b/x.txt", "delete_object a/x.txt"}},
  };
  for (const auto& c : cases) {
    service = std::make_shared<FakeStorageService>();
    events.clear();
    endpoint = c.endpoint;
    std::optional<bool> flag;
    service->copy_object_handler = [&](std::string_view, std::string_view, bool move) -> StorageResult<void> {
      flag = move;
      return {};
    };
    run(rename_job("a/x.txt", "b/x.txt", false));
    EXPECT_EQ(ops(), c.ops) << c.endpoint;
    EXPECT_EQ(flag, c.move_flag);
    EXPECT_EQ(of<TransferEvent::Progress>(), (std::vector{progress({}, {}, {}, 1), progress({}, 1, {})}));
    EXPECT_EQ(of<ItemResult>(),
              (std::vector<ItemResult>{{std::nullopt, std::nullopt, "Rename / Move", "a/x.txt -> b/x.txt", true}}));
    EXPECT_TRUE(finished()->succeeded);
  }
}

TEST_F(WorkerRename, AnObjectRenamedOntoItselfIsNeverDeleted) {
  // A rename onto the same key must not delete the source, since that key is also the only copy.
  run(rename_job("a/x.txt", "a/x.txt", false));
  EXPECT_TRUE(service->calls_of("delete_object").empty());
  EXPECT_TRUE(finished()->succeeded);
}

TEST_F(WorkerRename, CopyFailureTexts) {
  const std::string missing =
      "Source object no longer exists (it may have been renamed, moved or deleted). Refresh and try again: a.txt";
  const struct {
    StorageError error;
    std::string text;
  } cases[] = {
      {http_error(404, error_xml("NoSuchKey")), missing},
      {http_error(400, error_xml("InvalidArgument", "Copy Source must exist")), missing},
      {http_error(404, "not here"), missing},
      {http_error(404, error_xml("AccessDenied")), missing},
      {http_error(400, error_xml("InvalidArgument", "Bad header")), "Storage request failed (400 InvalidArgument): Bad header"},
      {http_error(409, error_xml("InvalidMoveDest")), "A folder with this name already exists at the destination: b.txt"},
      {StorageError::network("reset"), "Network error: reset"},
  };
  for (const auto& c : cases) {
    service = std::make_shared<FakeStorageService>();
    events.clear();
    service->copy_object_handler = [&](std::string_view, std::string_view, bool) -> StorageResult<void> {
      return fail(c.error);
    };
    run(rename_job("a.txt", "b.txt", false));
    EXPECT_EQ(finished()->error, c.text);
    EXPECT_TRUE(service->calls_of("delete_object").empty());  // the source stays when the copy failed
  }
}

// The source folder: a/ holds x.txt and sub/ (which holds y.txt).
void serve_folder(FakeStorageService& service) {
  // Lists one level with "/" as the delimiter: a/ has x.txt and the subfolder a/sub/. The
  // recursive listing below is used for counting.
  service.list_all_pages_handler = [](const BucketEntry&, std::string_view prefix,
                                      const std::optional<std::string>& delimiter) -> StorageResult<ObjectListPage> {
    EXPECT_EQ(delimiter, "/");
    ObjectListPage page;
    if (prefix == "a/") {
      page.objects = {entry("a/", 0), entry("a/x.txt")};
      page.common_prefixes = {"a/sub/"};
    } else if (prefix == "a/sub/") {
      page.objects = {entry("a/sub/", 0), entry("a/sub/y.txt")};
    }
    return page;
  };
  service.list_recursive_handler = [](const BucketEntry&, std::string_view) -> StorageResult<std::vector<ObjectEntry>> {
    return std::vector<ObjectEntry>{entry("a/", 0), entry("a/sub/", 0), entry("a/sub/y.txt"), entry("a/x.txt")};
  };
}

TEST_F(WorkerRename, AFolderMovesLevelByLevel) {
  endpoint = "https://s3.ostrel.invalid";
  serve_folder(*service);
  auto job = rename_job("a", "b", true);
  // The job counts on from 5, so its two files bring the counter to 6 and then 7.
  job.progress.files_done = 5;  // counts on from the job's counter
  run(job);
  // "a" is treated as "a/". The steps are: count by recursive listing, check that the destination
  // b/ is empty, make the b/ marker, then copy each level's files before going down a level.
  // Source markers are deleted last, deepest first.
  EXPECT_EQ(ops(), (std::vector<std::string>{
                       "list_objects_recursive a/", "list_objects_page b/", "put_folder_marker b/",
                       "list_objects_all_pages a/", "copy_object a/x.txt->b/x.txt", "put_folder_marker b/sub/",
                       "list_objects_all_pages a/sub/", "copy_object a/sub/y.txt->b/sub/y.txt",
                       "delete_object a/sub/", "delete_object a/"}));
  EXPECT_EQ(of<TransferEvent::Progress>(),
            (std::vector{progress({}, {}, {}, 2), progress({}, 6, {}), progress({}, 7, {})}));
  // The job announces only the destination marker it created for the folder itself.
  EXPECT_EQ(of<TransferEvent::MarkerCreated>(), std::vector<TransferEvent::MarkerCreated>{{"b/"}});
  EXPECT_EQ(of<ItemResult>().at(0).detail, "a -> b");
  EXPECT_TRUE(finished()->succeeded);
}

TEST_F(WorkerRename, AFolderOnAPlainEndpointDeletesEachSourceAfterItsCopy) {
  serve_folder(*service);
  service->on_list([](const FakeStorageService::ListCall&) -> FakeStorageService::ListReply {
    ObjectListPage page;
    page.objects = {entry("b/", 0)};  // the destination folder exists already
    return page;
  });
  auto job = rename_job("a/", "b/", true);
  // With the total already set, the recursive count listing is skipped, as the missing
  // list_objects_recursive shows.
  job.progress.files_total = 2;  // a retried move keeps its count
  run(job);
  EXPECT_EQ(ops(), (std::vector<std::string>{
                       "list_objects_page b/", "put_folder_marker b/", "list_objects_all_pages a/",
                       "copy_object a/x.txt->b/x.txt", "delete_object a/x.txt", "put_folder_marker b/sub/",
                       "list_objects_all_pages a/sub/", "copy_object a/sub/y.txt->b/sub/y.txt",
                       "delete_object a/sub/y.txt", "delete_object a/sub/", "delete_object a/"}));
  // The destination already existed, so no MarkerCreated event is sent, even though its marker is
  // written again.
  EXPECT_TRUE(of<TransferEvent::MarkerCreated>().empty());
}

TEST_F(WorkerRename, AFolderIntoItselfIsRefusedBeforeAnyRequest) {
  // A destination equal to the source, or inside it, is refused, with or without a trailing "/".
  for (const auto& destination : {"a/", "a", "a/b/", "a/b/c"}) {
    service = std::make_shared<FakeStorageService>();
    events.clear();
    run(rename_job("a", destination, true));
    EXPECT_TRUE(service->calls().empty()) << destination;
    EXPECT_EQ(finished()->error, t_args("move_into_itself", {destination}));
  }
  // A sibling that only shares the name's start is no such case.
  service = std::make_shared<FakeStorageService>();
  events.clear();
  // "ab" only begins with "a"; it is not under "a/", so the move runs.
  run(rename_job("a", "ab", true));
  EXPECT_TRUE(finished()->succeeded);
}

TEST_F(WorkerRename, AFailedCopyStopsTheMoveAndKeepsWhatMoved) {
  serve_folder(*service);
  service->copy_object_handler = [](std::string_view source, std::string_view, bool) -> StorageResult<void> {
    if (source == "a/sub/y.txt") return fail(StorageError::network("reset"));
    return {};
  };
  run(rename_job("a/", "b/", true));
  EXPECT_EQ(finished()->error, "Network error: reset");
  // No marker goes.
  EXPECT_EQ(service->calls_of("delete_object"),
            (std::vector<FakeStorageService::Call>{{"delete_object", "a/x.txt"}}));
  EXPECT_TRUE(of<ItemResult>().empty());
}

TEST_F(WorkerRename, CancelDuringAFolderMoveSendsNoOutcome) {
  serve_folder(*service);
  service->copy_object_handler = [&](std::string_view, std::string_view, bool) -> StorageResult<void> {
    cancel->store(true);
    return {};
  };
  run(rename_job("a/", "b/", true));
  // The cancel flag set during the first copy stops the move at once, and no Finished event is
  // sent.
  EXPECT_EQ(service->calls_of("copy_object").size(), 1u);
  EXPECT_FALSE(finished());
}

// ---- listings that never end --------------------------------------------

// Folder jobs over the real client and a server whose listing never ends:
// each job ends with the listing's error after a few pages.
TEST_F(WorkerTest, FolderJobsEndOnAListingThatNeverAdvances) {
  struct Server {
    std::string name;
    std::function<std::string(const std::string& token)> page;  // "" for the first page
  } servers[] = {
      {"tokens that come round (A, B, A, B)",
       [](const std::string& t) {
         // The continuation tokens alternate A, B, A, B, so the listing revisits pages forever.
         return "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>" +
                std::string(t == "A" ? "B" : "A") + "</NextContinuationToken><Contents><Key>p/k" + t +
                "</Key><Size>1</Size></Contents></ListBucketResult>";
       }},
      {"a new token on every page and nothing on it",
       [](const std::string& t) {
         // Each token adds a "+" ("", "+", "++", ...), so no token repeats, but every page is
         // empty.
         return "<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>" + t +
                "+</NextContinuationToken></ListBucketResult>";
       }},
  };
  struct Job {
    std::string name;
    std::function<TransferJob(const fs::path&)> make;
  } jobs[] = {
      {"folder download", [](const fs::path& d) { return download_job("p/", d / "dl", true); }},
      {"folder delete", [](const fs::path&) { return delete_job({}, {"p/"}); }},
      {"folder rename", [](const fs::path&) { return rename_job("p/", "q/", true); }},
  };
  for (const auto& server_case : servers) {
    for (const auto& job : jobs) {
      SCOPED_TRACE(server_case.name + ", " + job.name);
      FakeS3Server server;
      server.set_handler([&](const httplib::Request& req, httplib::Response& res) {
        // Only list requests get a body; every other request gets the server's default reply.
        if (req.has_param("list-type")) {
          const std::string token =
              req.has_param("continuation-token") ? req.get_param_value("continuation-token") : std::string();
          res.set_content(server_case.page(token), "application/xml");
        }
      });
      events.clear();
      WorkerInput input = input_for(job.make(dir.path()));
      input.bucket = server.bucket();
      // The real client parses these pages, so its own loop detection is what ends each job.
      input.storage = std::make_shared<StorageClient>(StorageClient::create());
      transfer_worker(std::move(input), [this](TransferEvent e) { events.push_back(std::move(e)); });

      ASSERT_TRUE(finished());
      EXPECT_EQ(finished()->error, "Unexpected storage response.");
      // Every job gives up within 10 requests instead of following the endless listing.
      EXPECT_LE(server.requests().size(), 10u);
    }
  }
}

}  // namespace
}  // namespace ostrel::testing
