// The inspector preview on virtual time: what is shown for a selection, the
// decision after the head request, the cached copy and the rendition, and
// which results are too late to show.

#include <sys/stat.h>

#include <fstream>
#include <limits>

#include "app/l10n/l10n.h"
#include "app/state/preview.h"
#include "app/state/temp_folders.h"
#include "core/common/mime_type_detector.h"
#include "core/common/size_text.h"
#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::AppStateTest;

// Tells whether the inspector preview currently holds alternative V of its variant, for checks
// where only the kind of state matters and not its payload.
template <class V>
bool shows(const AppState& state) {
  return std::holds_alternative<V>(state.inspector.preview.value);
}

// Fixture with one bucket selected and a scratch system temp folder. The fake download writes as
// many bytes as list() recorded for the key, so a later selection finds a copy of the listed
// length.
class PreviewTest : public AppStateTest {
  // The texts asserted here are the English ones.
  testing::LanguageGuard english_{Language::English};

 protected:
  // The temp folder is created up front because preview copies go below it, in the bucket's
  // "_preview" folder that preview_dir() names.
  PreviewTest() {
    bucket = add_account({"bkt"})[0];
    state->current_bucket = bucket;
    AppStateProbe(*state).system_temp_dir() = dir.path() / "tmp";
    fs::create_directory(AppStateProbe(*state).system_temp_dir());
    // Downloads write the object's listed size, so the copy can be reused.
    service->download_object_handler = [this](std::string_view key, const fs::path& target,
                                              const ProgressCallback& progress, const std::atomic<bool>*) {
      // sizes.at throws for a key list() never recorded, so every downloaded key must be listed
      // first.
      const std::int64_t size = sizes.at(std::string(key));
      std::ofstream(target, std::ios::binary) << std::string(static_cast<std::size_t>(size), 'x');
      if (progress) {
        // Two reports, at half and at full size; for a large copy these show up as 0.5 and 1.0
        // after the initial 0.0.
        progress(static_cast<std::uint64_t>(size / 2));
        progress(static_cast<std::uint64_t>(size));
      }
      return StorageResult<void>{};
    };
  }

  // Records each key's size for the download handler, then replaces the listing index; prefixes
  // such as "docs/" are the folder entries.
  void list(std::vector<ObjectEntry> objects, std::vector<std::string> prefixes = {}) {
    for (const auto& o : objects) sizes[o.key] = o.size;
    state->listing.index.assign(std::move(objects), std::move(prefixes));
  }
  // Every metadata request then succeeds, echoing the entry and its etag with the given content
  // type, which the decision weighs against key and size.
  void head_says(std::string content_type) {
    service->get_metadata_handler = [content_type](const ObjectEntry& entry) -> StorageResult<ObjectHead> {
      ObjectHead head;
      head.entry = entry;
      head.etag = entry.etag;
      head.content_type = content_type;
      return head;
    };
  }
  // Every metadata request then fails with a 403, leaving the key and the size as the only inputs
  // to the decision.
  void head_fails() {
    service->get_metadata_handler = [](const ObjectEntry&) -> StorageResult<ObjectHead> {
      return fail(StorageError::request_failed(403, "denied"));
    };
  }
  // Drains the executor after selecting, so every posted step of the refresh has run before the
  // test looks.
  void select(std::unordered_set<std::string> ids) {
    state->select_keys(std::move(ids));
    executor.run_until_idle();
  }
  // Number of fake service calls recorded under an operation name such as "download_object".
  std::size_t count(std::string_view op) const { return service->calls_of(op).size(); }
  fs::path preview_dir() const { return temp_bucket_dir(AppStateProbe(*state).system_temp_dir(), bucket) / "_preview"; }

  Uuid bucket;
  std::map<std::string, std::int64_t> sizes;
};

// Neither a multi-object selection nor a folder sends any request; a head planted beforehand is
// dropped when the selection is not a single object.
TEST_F(PreviewTest, NoSingleObjectShowsNoneOrFolderWithoutARequest) {
  list({object("a.txt"), object("b.txt")}, {"docs/"});
  // A stale head is planted to show that a selection of two objects clears it.
  state->inspector.inspected_head = ObjectHead{};
  select({"a.txt", "b.txt"});
  EXPECT_TRUE(shows<PreviewState::None>(*state));
  EXPECT_EQ(state->inspector.inspected_head, std::nullopt);

  // A lone prefix shows as a folder; mixed with an object it falls back to None.
  select({"docs/"});
  EXPECT_TRUE(shows<PreviewState::Folder>(*state));
  select({"docs/", "a.txt"});
  EXPECT_TRUE(shows<PreviewState::None>(*state));
  EXPECT_TRUE(service->calls().empty());
}

TEST_F(PreviewTest, AHiddenInspectorAsksNothingUntilShownAgain) {
  list({object("a.txt", 10)});
  // With the inspector hidden, the selection below must start no refresh.
  state->toggle_inspector();
  EXPECT_FALSE(state->inspector_visible);
  select({"a.txt"});
  EXPECT_TRUE(shows<PreviewState::None>(*state)) << "left as it was";
  EXPECT_TRUE(service->calls().empty());

  // Showing it again refreshes for the selection already in place: one head request, then the copy
  // under the cache name built from the key and size 10, without an etag.
  state->toggle_inspector();
  executor.run_until_idle();
  EXPECT_EQ(
      state->inspector.preview,
      (PreviewState{PreviewState::Loaded{
          "a.txt", (preview_dir() / preview_cache_file_name("a.txt", 10, std::nullopt, std::nullopt)).string()}}));
  EXPECT_EQ(count("get_object_metadata"), 1u);
}

TEST_F(PreviewTest, TheDecisionFollowsKeyContentTypeAndSize) {
  const std::int64_t limit = state->config.preview_size_limit_bytes;
  const std::string unsupported = t("preview_unsupported");
  const std::string too_large = t_args("preview_too_large", {format_size(limit)});
  // Confirms that the limit renders as "50 MB" in the too-large text, so the cases compare against
  // the right message.
  ASSERT_NE(too_large.find("50 MB"), std::string::npos) << too_large;
  // The table shows that video or audio on either side refuses, that a text type from the head
  // makes ".zip" previewable, and that a failed head leaves only the extension. Images without an
  // extension, or HEIC even at three times the limit, go through a rendition. A plain copy is
  // allowed up to exactly the limit.
  enum class Fetch { None, Copy, Rendition };
  struct Case {
    std::string key;
    std::int64_t size;
    std::optional<std::string> head_type;  // none: the head request fails
    Fetch fetch;
    std::string message;  // for Unsupported
  } cases[] = {
      {"clip.MOV", 10, "image/png", Fetch::None, unsupported},
      {"notes.txt", 10, "audio/mpeg", Fetch::None, unsupported},
      {"movie.bin", 10, "video/mp4", Fetch::None, unsupported},
      {"archive.zip", 10, "text/plain", Fetch::Copy, ""},
      {"archive.zip", 10, std::nullopt, Fetch::None, unsupported},
      {"data.json", 10, std::nullopt, Fetch::Copy, ""},
      {"data.json", 10, "application/octet-stream", Fetch::Copy, ""},
      {"photo.png", 600000, "image/png", Fetch::Copy, ""},
      {"picture", 10, "image/png", Fetch::Rendition, ""},
      {"scan.heic", limit * 3, "image/heic", Fetch::Rendition, ""},
      {"log.txt", limit, "text/plain", Fetch::Copy, ""},
      {"log.txt", limit + 1, "text/plain", Fetch::None, too_large},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key + " " + std::to_string(c.size));
    // A fresh service and state per case keep call counts and cached copies from leaking between
    // cases.
    service = std::make_shared<testing::FakeStorageService>();
    make_state();
    bucket = add_account({"bkt"})[0];
    state->current_bucket = bucket;
    AppStateProbe(*state).system_temp_dir() = dir.path() / "tmp";
    fs::create_directories(AppStateProbe(*state).system_temp_dir());
    // This download writes no file; only the call counts and the final state kind are checked.
    service->download_object_handler = [](std::string_view, const fs::path&, const ProgressCallback&,
                                          const std::atomic<bool>*) { return StorageResult<void>{}; };
    list({object(c.key, c.size)});
    if (c.head_type) head_says(*c.head_type); else head_fails();

    select({c.key});
    // Exactly one head request in every case, including those where it fails.
    EXPECT_EQ(count("get_object_metadata"), 1u);
    EXPECT_EQ(count("download_object"), c.fetch == Fetch::Copy ? 1u : 0u);
    EXPECT_EQ(count("download_url"), c.fetch == Fetch::Rendition ? 1u : 0u);
    if (c.fetch == Fetch::None) {
      EXPECT_EQ(state->inspector.preview, (PreviewState{PreviewState::Unsupported{c.message}}));
    } else {
      EXPECT_TRUE(shows<PreviewState::Loaded>(*state));
    }
    // The head is kept exactly when its request succeeded.
    EXPECT_EQ(state->inspector.inspected_head.has_value(), c.head_type.has_value());
  }
}

TEST_F(PreviewTest, LargeCopiesShowProgressSmallOnesAndRenditionsDoNot) {
  struct Case {
    std::string key;
    std::int64_t size;
    bool large;
  } cases[] = {{"photo.png", 600000, true}, {"small.png", 512000, false}, {"scan.heic", 900000, false}};
  service->download_url_handler = [](std::string_view, const fs::path& target, std::uint64_t,
                                     const ProgressCallback&) -> StorageResult<std::uint64_t> {
    std::ofstream(target) << "jpeg";
    return std::uint64_t{4};
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    list({object(c.key, c.size)});
    std::vector<std::pair<std::size_t, double>> seen;  // (variant, progress) at each notify
    // Records which alternative and which progress value are current at each notify.
    state->set_observer(
        [&] { seen.emplace_back(state->inspector.preview.value.index(), state->inspector.preview_progress); });
    // Starting at -1 means a recorded 0.0 comes from the refresh itself.
    state->inspector.preview_progress = -1;
    select({c.key});
    const std::size_t loading_large = PreviewState{PreviewState::LoadingLarge{}}.value.index();
    const std::size_t loading = PreviewState{PreviewState::Loading{}}.value.index();
    std::vector<double> progress;
    bool any_large = false;
    // Repeats are collapsed, so with the handler's reports at size/2 and size the expected run is
    // 0.0, 0.5, 1.0.
    for (auto& [variant, value] : seen) {
      if (variant == loading_large) {
        any_large = true;
        if (progress.empty() || progress.back() != value) progress.push_back(value);
      }
    }
    EXPECT_EQ(any_large, c.large);
    if (c.large) {
      EXPECT_EQ(progress, (std::vector<double>{0.0, 0.5, 1.0}));
    }
    ASSERT_FALSE(seen.empty());
    // Each refresh first shows plain Loading, even one that then becomes LoadingLarge.
    EXPECT_EQ(seen.front().first, loading);
    EXPECT_TRUE(shows<PreviewState::Loaded>(*state));
  }
}

TEST_F(PreviewTest, RenditionIsAPresignedLinkStreamedUnderTheLimit) {
  ObjectEntry scan = object("photos/scan.heic", 123);
  scan.etag = "e1";
  list({scan});
  std::string url_seen;
  std::uint64_t limit_seen = 0;
  fs::path target_seen;
  service->download_url_handler = [&](std::string_view url, const fs::path& target, std::uint64_t max_bytes,
                                      const ProgressCallback&) -> StorageResult<std::uint64_t> {
    url_seen = std::string(url);
    limit_seen = max_bytes;
    target_seen = target;
    std::ofstream(target) << "jpeg";
    return std::uint64_t{4};
  };
  select({"photos/scan.heic"});
  const std::string cache = preview_cache_file_name("photos/scan.heic", 123, std::nullopt, std::string("e1"));
  // The rendition file is the etag-bearing cache name with its last five characters replaced by
  // "_w1000.jpg", matching the "w=1000" width asked for in the link.
  EXPECT_EQ(target_seen, preview_dir() / (cache.substr(0, cache.size() - 5) + "_w1000.jpg"));
  // The stream is capped at the configured preview limit, not at the listed 123 bytes.
  EXPECT_EQ(limit_seen, static_cast<std::uint64_t>(state->config.preview_size_limit_bytes));
  EXPECT_NE(url_seen.find("w=1000"), std::string::npos) << url_seen;
  // The link is a presigned query URL valid for 600 seconds.
  EXPECT_NE(url_seen.find("X-Amz-Expires=600"), std::string::npos) << url_seen;
  EXPECT_NE(url_seen.find("X-Amz-Signature="), std::string::npos) << url_seen;
  EXPECT_EQ(state->inspector.preview, (PreviewState{PreviewState::Loaded{"photos/scan.heic", target_seen.string()}}));

  // A rendition past the limit fails the preview with the transfer's error.
  service->download_url_handler = [](std::string_view, const fs::path&, std::uint64_t max_bytes,
                                     const ProgressCallback&) -> StorageResult<std::uint64_t> {
    return fail(StorageError::network("reply body larger than the limit of " + std::to_string(max_bytes) + " bytes"));
  };
  // Reruns the preview for the unchanged selection, now with the failing handler.
  state->refresh_preview();
  executor.run_until_idle();
  // The failure text carries the max_bytes passed in, which equals the configured limit checked
  // above.
  ASSERT_TRUE(shows<PreviewState::Failed>(*state));
  EXPECT_EQ(std::get<PreviewState::Failed>(state->inspector.preview.value).message,
            "Network error: reply body larger than the limit of 52428800 bytes");
}

TEST_F(PreviewTest, ACopyOfAnObjectThatGrewStopsAtTheLimit) {
  state->config.preview_size_limit_bytes = 1000;
  list({object("log.txt", 10)});
  // The object now has 5,000 bytes: the download refuses what is past its
  // limit, as the client does.
  service->download_object_handler = [&](std::string_view, const fs::path&, const ProgressCallback&,
                                         const std::atomic<bool>*) -> StorageResult<void> {
    // The fake reads the cap the app passed in; 5000 exceeds the configured 1000, so it fails the
    // way a capped transfer would.
    const std::uint64_t limit = service->download_limits.back();
    if (5000 > limit)
      return fail(StorageError::network("reply body larger than the limit of " + std::to_string(limit) + " bytes"));
    return StorageResult<void>{};
  };
  select({"log.txt"});
  // The copy is capped at the configured limit, not at the listed 10 bytes.
  EXPECT_EQ(service->download_limits, std::vector<std::uint64_t>{1000});
  EXPECT_EQ(state->inspector.preview,
            (PreviewState{PreviewState::Failed{"Network error: reply body larger than the limit of 1000 bytes"}}));
}

// A stored limit past the stepper's 2 GiB (an edited file) is kept in the
// configuration but bounds no preview beyond 2 GiB.
TEST_F(PreviewTest, AStoredLimitAboveTwoGiBStopsAtTwoGiB) {
  const std::int64_t two_gib = 2048 * kMiB;
  state->config.preview_size_limit_bytes = std::numeric_limits<std::int64_t>::max();
  list({object("huge.txt", two_gib + 1), object("big.txt", two_gib)});
  // One byte over 2 GiB is refused with the too-large text naming 2 GiB rather than the stored
  // maximum, and nothing is downloaded.
  select({"huge.txt"});
  EXPECT_EQ(state->inspector.preview,
            (PreviewState{PreviewState::Unsupported{t_args("preview_too_large", {format_size(two_gib)})}}));
  EXPECT_EQ(count("download_object"), 0u);
  // At exactly 2 GiB the copy goes ahead, capped at 2 GiB.
  select({"big.txt"});
  EXPECT_EQ(service->download_limits, std::vector<std::uint64_t>{static_cast<std::uint64_t>(two_gib)});
  EXPECT_EQ(state->config.preview_size_limit_bytes, std::numeric_limits<std::int64_t>::max());
}

TEST_F(PreviewTest, TheCachedCopyIsReusedOnlyWhileVersionAndLengthMatch) {
  ObjectEntry doc = object("doc.txt", 5);
  doc.etag = "v1";
  list({doc, object("other.txt", 3)});
  // The third selection finds doc.txt's copy from the first and downloads nothing.
  select({"doc.txt"});
  select({"other.txt"});
  select({"doc.txt"});
  EXPECT_EQ(count("download_object"), 2u) << "doc.txt once, other.txt once";
  const auto first = std::get<PreviewState::Loaded>(state->inspector.preview.value).path;

  // A new version on the server gets a new name and a new download.
  doc.etag = "v2";
  // Relisting with etag v2 gives a new cache name, so the v1 file no longer matches.
  list({doc});
  // The empty selection in between makes the next selection of doc.txt a change that starts a
  // refresh.
  select({});
  select({"doc.txt"});
  EXPECT_EQ(count("download_object"), 3u);
  const auto second = std::get<PreviewState::Loaded>(state->inspector.preview.value).path;
  EXPECT_NE(first, second);

  // What sits under the copy's name is reused only as a regular file of the listed length.
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> plant;
    bool downloads;
  } cases[] = {
      {"right length", [](const fs::path& p) { std::ofstream(p) << "12345"; }, false},
      {"wrong length", [](const fs::path& p) { std::ofstream(p) << "1234"; }, true},
      {"link to a right-length file",
       [this](const fs::path& p) {
         // A symlink is not a regular file even when its target has the right length, so it forces
         // a download.
         const fs::path real = dir.path() / "real";
         std::ofstream(real) << "12345";
         fs::create_symlink(real, p);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case replaces the v2 copy with its own planted entry under the same name.
    fs::remove(second);
    c.plant(second);
    const std::size_t before = count("download_object");
    select({});
    select({"doc.txt"});
    EXPECT_EQ(count("download_object") - before, c.downloads ? 1u : 0u);
    EXPECT_TRUE(shows<PreviewState::Loaded>(*state));
  }
}

TEST_F(PreviewTest, AnOlderRefreshNeverShowsItsProgressOrResult) {
  list({object("big.txt", 2000000), object("b.txt", 4)});
  service->download_object_handler = [this](std::string_view key, const fs::path& target,
                                            const ProgressCallback& progress, const std::atomic<bool>*) {
    // The user picks another object while big.txt is still arriving.
    if (key == "big.txt") executor.post([this] { state->select_keys({"b.txt"}); });
    const std::int64_t size = sizes.at(std::string(key));
    if (progress) progress(static_cast<std::uint64_t>(size / 2));
    std::ofstream(target) << std::string(static_cast<std::size_t>(size), 'x');
    return StorageResult<void>{};
  };
  std::vector<PreviewState> seen;
  std::vector<double> progress_seen;
  state->set_observer([&] {
    seen.push_back(state->inspector.preview);
    progress_seen.push_back(state->inspector.preview_progress);
  });
  select({"big.txt"});
  // The newer selection does not stop the older transfer; only its outcome is discarded.
  EXPECT_EQ(count("download_object"), 2u) << "the old download ran to its end";
  for (const auto& s : seen) {
    if (const auto* loaded = std::get_if<PreviewState::Loaded>(&s.value)) {
      EXPECT_EQ(loaded->key, "b.txt");
    }
  }
  // Every notify carries 0.0, so neither big.txt's half-way report nor b.txt's own reached the
  // shown progress.
  for (double p : progress_seen) EXPECT_EQ(p, 0.0) << "big.txt's progress never shows";
  ASSERT_TRUE(shows<PreviewState::Loaded>(*state));
  EXPECT_EQ(std::get<PreviewState::Loaded>(state->inspector.preview.value).key, "b.txt");
}

TEST_F(PreviewTest, FailuresAreShownAsTheirDisplayText) {
  list({object("a.txt", 3)});
  service->download_object_handler = [](std::string_view, const fs::path&, const ProgressCallback&,
                                        const std::atomic<bool>*) -> StorageResult<void> {
    return fail(StorageError::network("connection reset"));
  };
  select({"a.txt"});
  // The shown text is the storage error's display form, its kind followed by the message.
  EXPECT_EQ(state->inspector.preview, (PreviewState{PreviewState::Failed{"Network error: connection reset"}}));

  // A temporary folder that is not ours is refused before anything is fetched.
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directory(elsewhere);
  // The user temp root is replaced by a directory symlink pointing at another folder.
  fs::remove_all(user_temp_root(AppStateProbe(*state).system_temp_dir()));
  fs::create_directory_symlink(elsewhere, user_temp_root(AppStateProbe(*state).system_temp_dir()));
  const std::size_t before = count("download_object");
  select({});
  select({"a.txt"});
  ASSERT_TRUE(shows<PreviewState::Failed>(*state));
  EXPECT_TRUE(std::get<PreviewState::Failed>(state->inspector.preview.value)
                  .message.starts_with("I/O error: temporary folder"));
  // The check happens before fetching: no new download and nothing written through the link.
  EXPECT_EQ(count("download_object"), before);
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(PreviewTest, NothingIsRequestedInDemoModeOrWithoutCredentials) {
  // In demo mode the object is reported unsupported and no request is made.
  make_state(/*demo=*/true);
  bucket = add_account({"bkt"})[0];
  state->current_bucket = bucket;
  list({object("a.txt", 3)});
  select({"a.txt"});
  EXPECT_EQ(state->inspector.preview, (PreviewState{PreviewState::Unsupported{t("preview_unsupported")}}));

  make_state();
  // An account whose secret is empty: the state shows Loading for the key and the service is never
  // called.
  state->current_bucket = add_account({"bkt"}, "https://s3.example.com", /*secret=*/"")[0];
  list({object("a.txt", 3)});
  select({"a.txt"});
  EXPECT_EQ(state->inspector.preview, (PreviewState{PreviewState::Loading{"a.txt"}})) << "stays until the next refresh";
  EXPECT_TRUE(service->calls().empty());
}

}  // namespace
}  // namespace ostrel
