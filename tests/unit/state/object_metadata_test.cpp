// The metadata sheet on virtual time: the head it opens on, the rows it
// starts with, what a save sends and when a save is refused.

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/object_metadata.h"
#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using testing::AppStateTest;

// The sheet values that active_sheet is compared against.
const ActiveSheet kMetadataSheet{ActiveSheet::Metadata{}};
const ActiveSheet kSettingsSheet{ActiveSheet::Settings{}};

// Fixture that keeps a server map of heads. Its handlers serve head reads from that map and record
// every metadata write.
class ObjectMetadataTest : public AppStateTest {
  // The texts asserted here are the English ones.
  testing::LanguageGuard english_{Language::English};

 protected:
  // One recorded update_metadata_with_headers call: the key, the metadata map, the content type
  // and the object headers it was sent.
  struct Write {
    std::string key;
    ObjectMetadata metadata;
    std::optional<std::string> content_type;
    HeaderList object_headers;
  };

  // reset runs here and again at the start of each looped case, so each case has its own service,
  // state, server and records.
  ObjectMetadataTest() { reset(); }

  // A fresh AppState on a fresh service, with the bucket selected and listed.
  void reset() {
    // The service is replaced before make_state, so the new state uses it. The handlers set below
    // go onto that same service.
    service = std::make_shared<testing::FakeStorageService>();
    make_state();
    events.clear();
    bucket = add_account({"bkt"})[0];
    state->current_bucket = bucket;
    // Temporary files go under the scratch directory, which is created here.
    AppStateProbe(*state).system_temp_dir() = dir.path() / "tmp";
    fs::create_directories(AppStateProbe(*state).system_temp_dir());
    // The listing holds three objects and the folder docs/, so the selection queries can find
    // them.
    state->listing.index.assign({object("doc.txt"), object("other.txt"), object("noext")}, {"docs/"});
    // The server: each key's head as it stands; a metadata copy replaces
    // the metadata it was sent.
    server.clear();
    writes.clear();
    head_failures = 0;
    copy_fails = false;
    // Every key starts with type text/markdown and a single owner entry naming it. The failed-save
    // test checks against this value.
    for (const char* key : {"doc.txt", "other.txt", "noext"}) {
      ObjectHead& head = server[key];
      head.entry = object(key);
      head.content_type = "text/markdown";
      head.metadata = {{"owner", std::string("owner of ") + key}};
    }
    // The lock guards server, writes and head_failures, which both handlers touch. While
    // head_failures is above zero, each read uses one up and fails with a 403. Otherwise the
    // handler returns the server's head with the requested entry in it.
    service->get_metadata_handler = [this](const ObjectEntry& entry) -> StorageResult<ObjectHead> {
      std::lock_guard<std::mutex> guard(lock);
      if (head_failures > 0) {
        --head_failures;
        return fail(StorageError::request_failed(403, "denied"));
      }
      ObjectHead head = server.at(entry.key);
      head.entry = entry;
      return head;
    };
    // Every call is recorded before the outcome is decided. When copy_fails is set, the call fails
    // with a 400 and the server keeps its old metadata. Otherwise the metadata is replaced as a
    // whole.
    service->update_metadata_with_headers_handler =
        [this](std::string_view key, const ObjectMetadata& metadata, const std::optional<std::string>& type,
               const HeaderList& headers) -> StorageResult<void> {
      std::lock_guard<std::mutex> guard(lock);
      writes.push_back({std::string(key), metadata, type, headers});
      if (copy_fails) return fail(StorageError::request_failed(400, "InvalidRequest"));
      server.at(std::string(key)).metadata = metadata;
      return {};
    };
  }

  // Running until idle lets the inspector's head read for the new selection finish.
  void select(std::unordered_set<std::string> ids) {
    state->select_keys(std::move(ids));
    executor.run_until_idle();
  }
  // Opens the sheet and lets its head read, if any, come back.
  void open_sheet() {
    state->open_metadata_sheet();
    executor.run_until_idle();
  }
  // Counts get_object_metadata calls made on the fake service.
  std::size_t head_reads() const { return service->calls_of("get_object_metadata").size(); }
  // The text and success flag of every toast event, in order.
  std::vector<std::pair<std::string, bool>> all_toasts() const {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& e : events)
      if (const auto* t = e.get_if<AppStateEvent::Toast>()) out.emplace_back(t->text, t->success);
    return out;
  }
  // The expected toasts for a single failure toast.
  static std::vector<std::pair<std::string, bool>> error(std::string text) { return {{std::move(text), false}}; }

  Uuid bucket;
  std::mutex lock;
  std::map<std::string, ObjectHead> server;
  int head_failures = 0;
  bool copy_fails = false;
  std::vector<Write> writes;
};

// Rows are sorted by bytes: digits, then uppercase, then lowercase, then the multibyte key, whose
// first byte is above every ASCII byte. The inspector's head is used without a new read, and the
// metadata sheet replaces the settings sheet.
TEST_F(ObjectMetadataTest, TheSheetOpensOnTheInspectorsHeadWithRowsInByteOrder) {
  server["doc.txt"].metadata = {{"b", "2"}, {"a", "1"}, {"9lives", "n"}, {"\xC3\xA9t\xC3\xA9", "e"}, {"Z", "z"}};
  select({"doc.txt"});
  const std::size_t reads = head_reads();
  state->open_settings();

  state->open_metadata_sheet();
  EXPECT_EQ(head_reads(), reads) << "the inspector's head serves";
  EXPECT_EQ(state->active_sheet, kMetadataSheet);
  EXPECT_EQ(state->metadata_editing.metadata_rows,
            (MetadataRows{{"9lives", "n"}, {"Z", "z"}, {"a", "1"}, {"b", "2"}, {"\xC3\xA9t\xC3\xA9", "e"}}));
  ASSERT_TRUE(AppStateProbe(*state).metadata_subject());
  EXPECT_EQ(AppStateProbe(*state).metadata_subject()->head.entry.key, "doc.txt");
  EXPECT_EQ(AppStateProbe(*state).metadata_subject()->bucket, bucket);
}

// When the inspector's head cannot be trusted, the sheet reads the head itself. The server's value
// changes to "now" after arrange, so rows of "now" prove a fresh read. The sheet stays closed and
// busy is set until that read returns.
TEST_F(ObjectMetadataTest, WithoutAHeadOfTheSelectedObjectTheSheetReadsOneFirst) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
  } cases[] = {
      {"the inspector's read failed",
       [this] {
         // One failure is used up by the inspector's read, so the sheet's own read succeeds.
         head_failures = 1;
         select({"doc.txt"});
         ASSERT_FALSE(state->inspector.inspected_head);
       }},
      {"the inspector holds another object's head",
       [this] {
         select({"doc.txt"});
         // Renaming the key makes the held head belong to another object.
         state->inspector.inspected_head->entry.key = "other.txt";
       }},
      {"the inspector is hidden and its head may be old",
       [this] {
         select({"doc.txt"});
         // With the inspector hidden, reselecting doc.txt reads nothing. The held head is still
         // doc.txt's, but from before the change.
         state->toggle_inspector();
         select({"other.txt"});
         select({"doc.txt"});
         ASSERT_EQ(state->inspector.inspected_head->entry.key, "doc.txt");
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    server["doc.txt"].metadata = {{"owner", "old"}};
    c.arrange();
    server["doc.txt"].metadata = {{"owner", "now"}};
    const std::size_t reads = head_reads();

    state->open_metadata_sheet();
    EXPECT_FALSE(state->active_sheet) << "not before the head is there";
    EXPECT_TRUE(state->busy);
    executor.run_until_idle();
    EXPECT_EQ(head_reads(), reads + 1);
    EXPECT_EQ(state->active_sheet, kMetadataSheet);
    EXPECT_EQ(state->metadata_editing.metadata_rows, (MetadataRows{{"owner", "now"}}));
    EXPECT_FALSE(state->busy);
    EXPECT_EQ(state->status_text, t("status_ready"));
  }
}

// Two failures: the inspector's read and the sheet's read both fail. The expected list shows a
// single error toast. busy ends and the status returns to ready.
TEST_F(ObjectMetadataTest, AHeadThatCannotBeReadOpensNoSheet) {
  head_failures = 2;
  select({"doc.txt"});
  open_sheet();
  EXPECT_FALSE(state->active_sheet);
  EXPECT_EQ(all_toasts(), error(error_text(StorageError::request_failed(403, "denied"))));
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(state->status_text, t("status_ready"));
}

// The inspector's read fails, so opening the sheet must read the head. The user's action runs
// before that read returns. No metadata sheet opens and no rows are filled, though a sheet opened
// meanwhile stays open.
TEST_F(ObjectMetadataTest, AHeadArrivingAfterTheUserMovedOnOpensNothing) {
  struct Case {
    std::string name;
    std::function<void()> meanwhile;
    std::optional<ActiveSheet> sheet_after;
  } cases[] = {
      {"another object selected", [this] { state->select_keys({"other.txt"}); }, std::nullopt},
      {"two objects selected", [this] { state->select_keys({"doc.txt", "other.txt"}); }, std::nullopt},
      {"another bucket", [this] { state->select_bucket(add_account({"second"})[0], ""); }, std::nullopt},
      {"another sheet opened", [this] { state->open_settings(); }, kSettingsSheet},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    head_failures = 1;
    select({"doc.txt"});

    state->open_metadata_sheet();
    c.meanwhile();
    executor.run_until_idle();
    EXPECT_EQ(state->active_sheet, c.sheet_after);
    EXPECT_TRUE(state->metadata_editing.metadata_rows.empty());
    EXPECT_FALSE(state->busy);
  }
}

// An empty selection, a folder alone, two objects, or an object with a folder gives no single
// object. The sheet stays closed, nothing notifies and no service call is made.
TEST_F(ObjectMetadataTest, NoSingleSelectedObjectOpensNoSheet) {
  for (const auto& selection : std::vector<std::unordered_set<std::string>>{
           {}, {"docs/"}, {"doc.txt", "other.txt"}, {"doc.txt", "docs/"}}) {
    select(selection);
    const auto notified = state->notify_count();
    const std::size_t calls = service->calls().size();
    open_sheet();
    EXPECT_FALSE(state->active_sheet);
    EXPECT_EQ(state->notify_count(), notified);
    EXPECT_EQ(service->calls().size(), calls);
  }
}

// metadata_from_rows trims keys, including the tab and non-ASCII blanks used here, and drops rows
// whose key becomes empty. Values are kept as typed, keys are case-sensitive, and a later row
// overwrites an earlier one with the same trimmed key.
TEST_F(ObjectMetadataTest, RowsMakeTheMapTrimmedWithTheLaterRowWinning) {
  struct Case {
    std::string name;
    MetadataRows rows;
    ObjectMetadata map;
  } cases[] = {
      {"no rows", {}, {}},
      {"only empty or blank keys", {{"", "a"}, {"  ", "b"}, {"\xE3\x80\x80\t", "c"}}, {}},
      {"keys trimmed, values kept as entered", {{" owner\t", "  ann "}, {"\xC2\xA0tag\xE3\x80\x80", ""}},
       {{"owner", "  ann "}, {"tag", ""}}},
      {"a later row of the same trimmed key wins", {{"k", "first"}, {" k ", "second"}}, {{"k", "second"}}},
      {"letter case makes two keys", {{"Owner", "a"}, {"owner", "b"}}, {{"Owner", "a"}, {"owner", "b"}}},
      {"inner spaces stay", {{"my key", "v"}}, {{"my key", "v"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(metadata_from_rows(c.rows), c.map);
  }
}

// A save closes the sheet and sets busy before sending. It writes once, with the trimmed map, the
// head's content type and its other headers. One history entry is recorded, and the inspector
// reads the head again.
TEST_F(ObjectMetadataTest, SavingReplacesTheMetadataAndKeepsTheTypeAndStandardHeaders) {
  const HeaderList kept = {{"Cache-Control", "max-age=60"}, {"Content-Encoding", "gzip"}};
  server["doc.txt"].object_headers = kept;
  server["doc.txt"].metadata = {{"old", "x"}};
  select({"doc.txt"});
  open_sheet();
  ASSERT_EQ(state->active_sheet, kMetadataSheet);
  const std::size_t reads = head_reads();

  // " owner " is trimmed to owner, and the row with an empty key is dropped.
  state->save_metadata({{" owner ", "ann"}, {"", "dropped"}});
  EXPECT_FALSE(state->active_sheet) << "closed before the request is sent";
  EXPECT_TRUE(state->busy);
  EXPECT_EQ(state->status_text, t("status_loading"));
  executor.run_until_idle();

  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].key, "doc.txt");
  EXPECT_EQ(writes[0].metadata, (ObjectMetadata{{"owner", "ann"}}));
  EXPECT_EQ(writes[0].content_type, "text/markdown");
  EXPECT_EQ(writes[0].object_headers, kept);
  EXPECT_TRUE(service->calls_of("update_object_metadata").empty()) << "never the copy that drops the headers";
  EXPECT_TRUE(all_toasts().empty());
  ASSERT_EQ(AppStateProbe(*state).pending_history().size(), 1u);
  EXPECT_EQ(AppStateProbe(*state).pending_history()[0].action, t("edit_metadata"));
  EXPECT_EQ(AppStateProbe(*state).pending_history()[0].detail, "doc.txt");
  EXPECT_EQ(AppStateProbe(*state).pending_history()[0].bucket_name, "bkt");
  EXPECT_TRUE(AppStateProbe(*state).pending_history()[0].succeeded);
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(state->status_text, t("status_ready"));

  // The inspector read the head again and shows the new metadata, and the
  // sheet opens on it.
  EXPECT_EQ(head_reads(), reads + 1);
  ASSERT_TRUE(state->inspector.inspected_head);
  EXPECT_EQ(state->inspector.inspected_head->metadata, (ObjectMetadata{{"owner", "ann"}}));
  // Reopening uses the inspector's refreshed head, so the rows show the saved metadata and no
  // further read is made.
  open_sheet();
  EXPECT_EQ(state->metadata_editing.metadata_rows, (MetadataRows{{"owner", "ann"}}));
  EXPECT_EQ(head_reads(), reads + 1);
}

// When the head has no content type, the key decides it: .txt gives text/plain and a name without
// an extension gives application/octet-stream. Empty rows send an empty map.
TEST_F(ObjectMetadataTest, WithoutAContentTypeInTheHeadTheKeyDecidesIt) {
  for (const auto& [key, type] : std::vector<std::pair<std::string, std::string>>{
           {"doc.txt", "text/plain"}, {"noext", "application/octet-stream"}}) {
    SCOPED_TRACE(key);
    server[key].content_type.reset();
    writes.clear();
    select({key});
    open_sheet();
    state->save_metadata({});
    executor.run_until_idle();
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].content_type, type);
    EXPECT_TRUE(writes[0].metadata.empty());
  }
}

// A save is refused with the metadata_not_read toast when the sheet has no head, the head is for
// another object, or the head is from another bucket. The sheet and its edits stay, nothing is
// written and no operation starts.
TEST_F(ObjectMetadataTest, ASaveIsRefusedUnlessTheSheetShowsThisObjectsHead) {
  struct Case {
    std::string name;
    std::function<void()> arrange;
  } cases[] = {
      {"no head was read",
       [this] {
         select({"doc.txt"});
         // Clearing the subject and setting the sheet directly gives an open sheet with no head
         // behind it.
         AppStateProbe(*state).metadata_subject().reset();
         state->set_sheet(kMetadataSheet);
       }},
      {"another object selected under the sheet",
       [this] {
         select({"doc.txt"});
         open_sheet();
         select({"other.txt"});
       }},
      {"the head is another bucket's",
       [this] {
         select({"doc.txt"});
         open_sheet();
         // A random bucket id makes the subject's bucket differ from the current one.
         AppStateProbe(*state).metadata_subject()->bucket = Uuid::random_v4();
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.arrange();
    ASSERT_EQ(state->active_sheet, kMetadataSheet);

    state->save_metadata({{"owner", "mallory"}});
    executor.run_until_idle();
    EXPECT_EQ(all_toasts(), error(t("metadata_not_read")));
    EXPECT_EQ(state->active_sheet, kMetadataSheet) << "the edits stay on screen";
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
  }
}

// With the selection set directly to two objects, the save is ignored. There is no notify, no
// event and no write, and the sheet stays open.
TEST_F(ObjectMetadataTest, ASaveWithoutOneSelectedObjectDoesNothing) {
  select({"doc.txt"});
  open_sheet();
  state->selection = {"doc.txt", "other.txt"};
  const auto notified = state->notify_count();
  state->save_metadata({{"owner", "x"}});
  executor.run_until_idle();
  EXPECT_EQ(state->active_sheet, kMetadataSheet);
  EXPECT_EQ(state->notify_count(), notified);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(writes.empty());
}

// A failing write shows its error text and closes the sheet. It records no history and reads no
// head again, and the server's metadata stays "owner of doc.txt".
TEST_F(ObjectMetadataTest, AFailedSaveShowsItsErrorAndKeepsTheOldMetadata) {
  select({"doc.txt"});
  open_sheet();
  const std::size_t reads = head_reads();
  copy_fails = true;
  state->save_metadata({{"owner", "x"}});
  executor.run_until_idle();
  EXPECT_EQ(all_toasts(), error(error_text(StorageError::request_failed(400, "InvalidRequest"))));
  EXPECT_FALSE(state->active_sheet);
  EXPECT_TRUE(AppStateProbe(*state).pending_history().empty());
  EXPECT_EQ(head_reads(), reads) << "the preview is not reloaded";
  EXPECT_EQ(server["doc.txt"].metadata, (ObjectMetadata{{"owner", "owner of doc.txt"}}));
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(state->status_text, t("status_ready"));
}

TEST_F(ObjectMetadataTest, MissingCredentialsCloseTheSheetWithAnError) {
  select({"doc.txt"});
  open_sheet();
  (void)store->inner.remove(s3_secret_account("https://s3.example.com", "us-east-1", "AKID0"));
  // Both the stored secret and the cached copy are removed, so the save finds no credentials. It
  // starts no operation, and the error toast arrives only once the executor runs.
  AppStateProbe(*state).secret_cache().clear();
  state->save_metadata({{"owner", "x"}});
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
  executor.run_until_idle();
  EXPECT_EQ(all_toasts(), error("Missing access secret."));
  EXPECT_FALSE(state->active_sheet);
  EXPECT_TRUE(writes.empty());
}

}  // namespace
}  // namespace ostrel
