// The share and metadata sheets over the real S3 server, in the program's
// main window with its own executor, storage client and Qt clipboard. The
// sheets open from the inspector's "share-link" and "edit-meta" buttons.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <random>

#include "app/runtime/qt_executor.h"
#include "app/views/app_state_bridge.h"
#include "app/views/main_window.h"
#include "app/views/qt_platform.h"
#include "app/views/sheets/metadata_sheet.h"
#include "app/views/sheets/share_sheet.h"
#include "app/views/view_factory.h"
#include "tests/support/fake_view_services.h"
#include "tests/support/link_checks.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/s3_app_state.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/server_window_test.h"
#include "tests/support/storage_fixtures.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {
namespace {

// The longest each pump_until here waits for the server or the event loop; a slower step makes its
// assertion fail.
constexpr std::chrono::seconds kWait{120};

class ObjectSheetsServerTest : public ServerWindowTest {
 protected:
  // The test is skipped when the bucket has no server. XDG_CONFIG_HOME is set before the state is
  // made, so the config.json path passed to make_s3_app_state lies in the scratch folder.
  void SetUp() override {
    if (!s3.available()) GTEST_SKIP() << s3.problem();
    std::filesystem::create_directories(dir.path() / "xdg");
    setenv("XDG_CONFIG_HOME", (dir.path() / "xdg").c_str(), 1);
    // What main builds: the Qt executor, the storage client, the Qt clipboard;
    // the account's secret in an in-memory store.
    executor = std::make_unique<QtExecutor>();
    // Besides the state, this gives the id of the test bucket's entry, which list_and_select
    // selects.
    S3AppState made = make_s3_app_state(*executor, client, s3, dir.path() / "xdg" / "OstrelManager" / "config.json");
    owned_state = std::move(made.state);
    bucket_id = made.bucket_id;
    state = owned_state.get();
    // The probe moves the state's temporary folder into the scratch folder, and the next line
    // creates that folder.
    AppStateProbe(*state).system_temp_dir() = dir.path() / "tmp";
    std::filesystem::create_directories(AppStateProbe(*state).system_temp_dir());
    // With the Qt clipboard, the sheet's copy button writes to QGuiApplication::clipboard(), which
    // the presigned-link test reads back.
    state->clipboard = std::make_shared<QtClipboard>();
    // Every toast is recorded. Both tests expect none, so a failed request shows up in the failure
    // message.
    state->set_event_sink([this](const AppStateEvent& e) {
      if (const auto* t = e.get_if<AppStateEvent::Toast>()) toasts.push_back(t->text);
    });
    open_window(*state, *executor, views);
  }
  // Teardown runs in the reverse order of SetUp: the window goes first, then the state it shows,
  // then the executor the state was made with.
  void TearDown() override {
    close_window();
    state = nullptr;
    owned_state.reset();
    executor.reset();
    unsetenv("XDG_CONFIG_HOME");
  }

  // For "shared/random.bin", rfind('/') is 6, so the bucket opens at "shared/". A key with no
  // slash gives npos + 1 = 0, which is the root "". The key is selected only once the listing
  // holds it.
  void list_and_select(const std::string& key) {
    // The key's own folder, where the browser lists it.
    state->select_bucket(bucket_id, key.substr(0, key.rfind('/') + 1));
    ASSERT_TRUE(pump_until([&] { return !state->busy && state->listing.index.has_key(key); }, kWait));
    state->select_keys({key});
    ASSERT_TRUE(pump_until([&] { return !state->busy; }, kWait));
  }
  // The inspector's button `id` once it is shown (the metadata one comes with
  // the head read of the selection).
  QWidget* inspector_button(const QString& id) const {
    // Keeps the last visible child named `id`. The result of pump_until is dropped, so null means
    // none showed within kWait.
    QWidget* shown = nullptr;
    pump_until(
        [&] {
          for (QWidget* w : window->inspector()->findChildren<QWidget*>(id))
            if (w->isVisible()) shown = w;
          return shown != nullptr;
        },
        kWait);
    return shown;
  }
  // Handles only the events already queued; unlike pump_until, it neither waits nor checks a
  // condition.
  static void pump() { QCoreApplication::processEvents(); }
  // Uploads through the test's own client, not the app state, so the object is on the server
  // before the browser lists it.
  void put(const std::string& key, const std::string& content) const {
    auto file = dir.write_file("put-source", content);
    auto done = client.put_object_file(s3.bucket(), s3.credentials(), key, file, {}, nullptr);
    ASSERT_TRUE(done.ok()) << key << ": " << done.error().fmt();
  }

  // English keeps the "Presigned" menu text matchable.
  LanguageGuard english{Language::English};
  ScratchDir dir;
  StorageClient client = StorageClient::create();
  S3TestBucket s3{client};
  std::unique_ptr<QtExecutor> executor;
  std::unique_ptr<AppState> owned_state;
  Uuid bucket_id;
  AppState* state = nullptr;
  std::vector<std::string> toasts;
  ViewFactory views;
};

TEST_F(ObjectSheetsServerTest, APresignedLinkOfTwoMinutesFetchesTheObjectsBytes) {
  // The 40,000 bytes come from a generator seeded per run, with & 0xff keeping each value to one
  // byte. A truncated body or other bytes cannot match by chance.
  std::string bytes(40000, '\0');
  std::mt19937 random(std::random_device{}());
  for (char& c : bytes) c = static_cast<char>(random() & 0xff);
  put("shared/random.bin", bytes);
  list_and_select("shared/random.bin");
  // An ASSERT in list_and_select returns only from that helper, so the test stops here on its
  // fatal failure.
  if (HasFatalFailure()) return;

  click(inspector_button("share-link"));
  ASSERT_TRUE(pump_until([&] { return qobject_cast<ShareSheet*>(window->sheet_view()) != nullptr; }, kWait));
  auto* kind = in_sheet<SheetDropdown>("kind");
  ASSERT_NE(kind, nullptr);
  // The click opens the dropdown's menu. The action is triggered directly and the menu hidden by
  // hand; pump then lets the sheet react to the new kind.
  click(kind);
  ASSERT_NE(kind->menu(), nullptr);
  QAction* presigned = nullptr;
  for (QAction* item : kind->menu()->actions())
    if (item->text() == "Presigned") presigned = item;
  ASSERT_NE(presigned, nullptr);
  presigned->trigger();
  kind->menu()->hide();
  pump();

  auto* expires = in_sheet<QLineEdit>("expires");
  ASSERT_NE(expires, nullptr);
  ASSERT_TRUE(expires->isVisibleTo(window->sheet_view()));
  // The download limit starts at "0", and the link checked below must carry no max-requests pair.
  EXPECT_EQ(in_sheet<QLineEdit>("max-requests")->text(), "0");
  expires->setFocus();
  // Selecting everything first makes the typed keys replace the field's text, so it then reads
  // exactly "120".
  expires->selectAll();
  QTest::keyClicks(expires, "120");
  EXPECT_EQ(expires->text(), "120");
  click(in_sheet("copy"));
  // The copy can finish after the click returns, so the test waits for the clipboard to hold text.
  ASSERT_TRUE(pump_until([&] { return !QGuiApplication::clipboard()->text().isEmpty(); }, kWait));

  const std::string link = QGuiApplication::clipboard()->text().toStdString();
  // X-Amz-Expires is the presigned URL's lifetime in seconds, so 120 must appear exactly as typed.
  EXPECT_NE(link.find("X-Amz-Expires=120"), std::string::npos) << link;
  // No download limit: that pair is only the service's own extension.
  EXPECT_EQ(link.find("max-requests"), std::string::npos) << link;
  const auto body = dir.path() / "fetched.bin";
  // The link alone, without the test's credentials, must fetch the object with status 200 and the
  // same bytes.
  EXPECT_EQ(curl_get(link, body), "200");
  EXPECT_EQ(ScratchDir::read_file(body), bytes);
  EXPECT_TRUE(toasts.empty());
}

TEST_F(ObjectSheetsServerTest, EditingTheMetadataWritesExactlyTheNewPairsAndKeepsTheContentType) {
  put("meta/doc.txt", "hello");
  // The content type is set with the pairs so the test can show that saving from the sheet keeps
  // it.
  auto set = client.update_object_metadata(s3.bucket(), s3.credentials(), "meta/doc.txt",
                                           ObjectMetadata{{"colour", "red"}, {"owner", "ann"}},
                                           std::string("text/x-ostrel-test"));
  ASSERT_TRUE(set.ok()) << set.error().fmt();
  list_and_select("meta/doc.txt");
  if (HasFatalFailure()) return;

  click(inspector_button("edit-meta"));
  ASSERT_TRUE(pump_until([&] { return qobject_cast<MetadataSheet*>(window->sheet_view()) != nullptr; }, kWait));
  auto* sheet = qobject_cast<MetadataSheet*>(window->sheet_view());
  // The sheet lists the pairs as rows, here in key order.
  ASSERT_EQ(sheet->rows().size(), 2u);
  EXPECT_EQ(sheet->rows()[0].key->text(), "colour");
  EXPECT_EQ(sheet->rows()[1].key->text(), "owner");

  QLineEdit* colour = sheet->rows()[0].value->line_edit();
  colour->setFocus();
  colour->selectAll();
  QTest::keyClicks(colour, "blue");
  // "del-meta-1" removes row 1 ("owner"), and "add-meta" appends an empty row. The count stays 2,
  // with the new row at index 1.
  click(in_sheet("del-meta-1"));
  pump();
  click(in_sheet("add-meta"));
  pump();
  ASSERT_EQ(sheet->rows().size(), 2u);
  QTest::keyClicks(sheet->rows()[1].key->line_edit(), "reviewed");
  QTest::keyClicks(sheet->rows()[1].value->line_edit(), "yes");
  click(in_sheet("save"));
  // Saving is done once the sheet has closed and the state is no longer busy.
  ASSERT_TRUE(pump_until([&] { return !state->active_sheet && !state->busy; }, kWait));
  // toasts.front() is evaluated only in the failure message, that is, only when toasts is not
  // empty.
  EXPECT_TRUE(toasts.empty()) << toasts.front();

  ObjectEntry entry;
  entry.key = "meta/doc.txt";
  // The head is read straight from the server. "owner" must be gone, "colour" changed and
  // "reviewed" added, with the content type unchanged.
  auto head = client.get_object_metadata(s3.bucket(), s3.credentials(), entry);
  ASSERT_TRUE(head.ok()) << head.error().fmt();
  EXPECT_EQ(head->metadata, (ObjectMetadata{{"colour", "blue"}, {"reviewed", "yes"}}));
  EXPECT_EQ(head->content_type, "text/x-ostrel-test");
}

}  // namespace
}  // namespace ostrel::testing
