// The browser in the real main window over the real S3 server: more than one
// page of objects listed and scrolled to the end, a file dropped in, one
// object downloaded (a fake answers the folder dialog) and one deleted (a
// fake answers the prompt). The server's listing and the downloaded bytes
// are checked afterwards.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QTest>
#include <fstream>

#include "app/l10n/l10n.h"
#include <thread>

#include "app/runtime/qt_executor.h"
#include "app/views/app_state_bridge.h"
#include "app/views/browser/browser_view.h"
#include "app/views/main_window.h"
#include "app/views/view_factory.h"
#include "tests/support/fake_file_dialogs.h"
#include "tests/support/fake_view_services.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/s3_app_state.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {
namespace {

// Runs one whole session against a live S3 bucket: it fills the bucket, opens the bucket root in a
// real MainWindow, then drives the browser with Qt events and waits for each effect with
// pump_until. The file dialogs and the prompts are fakes, so the test answers the folder request
// and the delete prompt itself. The upload, the download and the delete each wait for the transfer
// queue to drain with no transfer active, and the final checks go straight through the client.
// 1010 objects is ten more than the first page's 1000, so a second page has to be fetched.
constexpr int kObjects = 1010;

// Adding 10000 gives every index the same five digits, so keys sort in index order: 5 becomes
// obj-10005.txt and 1009 becomes obj-11009.txt.
std::string key_of(int i) { return "obj-" + std::to_string(10000 + i) + ".txt"; }

class BrowserServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skips rather than fails when the bucket cannot be used, giving the reason from S3TestBucket.
    if (!s3.available()) GTEST_SKIP() << s3.problem();
  }
  StorageClient client = StorageClient::create();
  S3TestBucket s3{client};
  ScratchDir dir;
};

TEST_F(BrowserServerTest, ListsPagesDropsDownloadsAndDeletes) {
  // Writes in parallel: a thousand small objects one after another take long.
  {
    std::vector<std::thread> writers;
    for (int w = 0; w < 8; ++w) {
      // Writer w uploads every eighth index from w, so the eight writers cover 0 to 1009 once
      // each; each rewrites its own source file before every upload, so no two threads share a
      // file.
      writers.emplace_back([&, w] {
        const auto file = dir.write_file("src-" + std::to_string(w), "");
        for (int i = w; i < kObjects; i += 8) {
          // The body is "content " and the index; index 5 is checked against it after the
          // download.
          std::ofstream(file, std::ios::binary | std::ios::trunc) << "content " << i;
          auto done = client.put_object_file(s3.bucket(), s3.credentials(), key_of(i), file, {}, nullptr);
          ASSERT_TRUE(done.ok()) << done.error().fmt();
        }
      });
    }
    for (auto& w : writers) w.join();
  }

  QtExecutor executor;
  S3AppState made = make_s3_app_state(executor, client, s3, dir.path() / "config" / "config.json");
  AppState& state = *made.state;
  // Temporary files go under the scratch directory, which has to exist before a transfer uses it.
  AppStateProbe(state).system_temp_dir() = dir.path() / "tmp";
  std::filesystem::create_directories(AppStateProbe(state).system_temp_dir());
  auto dialogs = std::make_shared<FakeFileDialogs>();
  // With the fake installed, a folder request is recorded in dialogs->folders and waits until the
  // test answers it.
  state.file_dialogs = dialogs;

  AppStateBridge bridge(state);
  FakePrompts prompts;
  FakeWindowControl window_control;
  ExecutorAnimationClock clock(executor);
  FakeUrlOpener urls;
  ViewFactory views;
  MainWindow window(state, bridge,
                    MainWindow::Services{prompts, window_control, clock, views, urls, executor, std::nullopt});
  window.resize(1240, 800);
  window.show();
  window.activateWindow();
  auto* browser = qobject_cast<BrowserView*>(window.browser());
  ASSERT_NE(browser, nullptr);

  state.open_bucket_root(made.bucket_id);
  // The first page is in once the state is not busy and at least 1000 rows are shown.
  ASSERT_TRUE(pump_until([&] { return !state.busy && browser->rows().size() >= 1000; }));
  EXPECT_TRUE(state.listing.has_more) << "the first page holds 1000 keys";
  // Scrolled to the end, the second page arrives.
  ASSERT_TRUE(pump_until([&] {
    // Scrolling is repeated on every poll, so the next page is requested once the rows are loaded;
    // the wait ends when all 1010 rows are shown and no more pages remain.
    browser->list()->scrollToBottom();
    return browser->rows().size() == static_cast<std::size_t>(kObjects) && !state.listing.has_more;
  }));

  // Returns rows.size() when the id is absent, so callers compare with the row count to test for
  // presence.
  auto index_of = [&](const std::string& id) {
    const auto& rows = browser->rows();
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (rows[i].id() == id) return i;
    return rows.size();
  };
  QWidget* viewport = browser->list()->viewport();
  // Scrolls the row into view first so the point lies in the viewport, then takes a point 60
  // pixels in from the row's left edge at mid-height.
  auto point_of = [&](std::size_t index) {
    const QModelIndex model_index = browser->list()->model()->index(static_cast<int>(index), 0);
    browser->list()->scrollTo(model_index);
    const QRect r = browser->list()->visualRect(model_index);
    return QPoint(r.left() + 60, r.center().y());
  };

  // A drop of a local file uploads it into the prefix.
  const auto dropped = dir.write_file("dropped.txt", "dropped bytes");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(dropped.string()))});
  // The browser has to accept the drag enter; the drop is sent only after that is checked.
  QDragEnterEvent enter(QPoint(20, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(browser, &enter);
  ASSERT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(20, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(browser, &drop);
  // Its row: the upload's own, or the listed object once a reload shows it.
  auto dropped_shown = [&] {
    for (const BrowserRow& row : browser->rows())
      if (const TransferJob* job = row.job(); job && job->title == "dropped.txt" && job->status == TransferStatus::Done)
        return true;
    return index_of("dropped.txt") < browser->rows().size();
  };
  // The upload is done when its row shows and the queue is empty with no active transfer; the wait
  // allows up to 120 seconds.
  const bool uploaded = pump_until(
      [&] {
        return dropped_shown() && state.transfer_queue.transfers.queue().empty() &&
               !AppStateProbe(state).active_transfer();
      },
      std::chrono::seconds(120));
  // On timeout, each job's title, status and error, and whether a sheet is open, are reported to
  // explain the failure.
  if (!uploaded) {
    for (const TransferJob& job : state.transfer_queue.transfers.jobs())
      ADD_FAILURE() << job.title << " status " << static_cast<int>(job.status) << " " << job.error.value_or("");
    ADD_FAILURE() << "sheet open: " << state.active_sheet.has_value();
  }
  ASSERT_TRUE(uploaded);

  // Download one, through its context menu; the fake answers the folder.
  const std::string download_key = key_of(5);
  const std::size_t download_row = index_of(download_key);
  ASSERT_LT(download_row, browser->rows().size());
  // A right press on the row opens the context menu, which is found by its object name
  // browser-menu.
  QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, point_of(download_row));
  auto* menu = browser->findChild<QMenu*>("browser-menu");
  ASSERT_NE(menu, nullptr);
  QAction* download = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QString::fromStdString(t("download"))) download = action;
  ASSERT_NE(download, nullptr);
  download->trigger();
  menu->close();
  // The download first asks for a folder; the fake holds that request until it is answered.
  ASSERT_TRUE(pump_until([&] { return !dialogs->folders.empty(); }));
  const auto downloads = dir.path() / "downloads";
  std::filesystem::create_directories(downloads);
  dialogs->answer_folder({downloads});
  ASSERT_TRUE(pump_until([&] {
    return std::filesystem::exists(downloads / download_key) && state.transfer_queue.transfers.queue().empty() &&
           !AppStateProbe(state).active_transfer();
  }));
  // Index 5 was uploaded with the body "content 5".
  EXPECT_EQ(ScratchDir::read_file(downloads / download_key), "content 5");

  // Delete one with the Delete key; the fake answers the prompt.
  const std::string delete_key = key_of(7);
  const std::size_t delete_row = index_of(delete_key);
  ASSERT_LT(delete_row, browser->rows().size());
  QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, point_of(delete_row));
  // The left click has to select the key before Delete is sent.
  ASSERT_TRUE(pump_until([&] { return state.selection.contains(delete_key); }));
  QTest::keyClick(browser->list(), Qt::Key_Delete);
  ASSERT_TRUE(pump_until([&] { return !prompts.open.empty(); }));
  // Answers the open prompt with its first choice.
  prompts.answer(0);
  // The delete is done once the queue drains and the key no longer has a row.
  ASSERT_TRUE(pump_until([&] {
    return state.transfer_queue.transfers.queue().empty() && !AppStateProbe(state).active_transfer() &&
           index_of(delete_key) == browser->rows().size();
  }));

  // The bucket is listed through the client directly, so the check does not depend on what the
  // window shows.
  auto listed = client.list_objects_recursive(s3.bucket(), s3.credentials(), "");
  ASSERT_TRUE(listed.ok()) << listed.error().fmt();
  std::set<std::string> keys;
  for (const auto& o : *listed) keys.insert(o.key);
  std::set<std::string> expected{"dropped.txt"};
  // Expected keys: every index except the deleted 7, plus the dropped file.
  for (int i = 0; i < kObjects; ++i)
    if (i != 7) expected.insert(key_of(i));
  EXPECT_EQ(keys, expected);
  auto fetched = dir.path() / "fetched";
  // The dropped file is fetched back so its bytes can be checked against what was dropped.
  ASSERT_TRUE(client.download_object(s3.bucket(), s3.credentials(), "dropped.txt", fetched, {}, nullptr).ok());
  EXPECT_EQ(ScratchDir::read_file(fetched), "dropped bytes");
}

}  // namespace
}  // namespace ostrel::testing
