#pragma once
// The browser pane in a real main window over AppState on virtual time: one
// account with one bucket whose first listing the test gives, and jobs put
// straight into the transfer list.

#include <QLineEdit>
#include <QScrollBar>

#include "app/views/browser/browser_view.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {

class BrowserTest : public GuiTest {
 protected:
  BrowserTest() { bucket = add_account({"photos"}).front(); }

  // Opens the window with the bucket listed at `at` from `listing`.
  void open_listing(ObjectListPage listing, const std::string& at = "") {
    service->queue_list_reply(std::move(listing));
    open_window();
    activate();
    state->open_bucket_root(bucket);
    if (!at.empty()) {
      state->navigate_to(at);
      service->queue_list_reply(ObjectListPage{});
    }
    settle();
  }

  // Focus events reach only the active window.
  void activate() {
    window->activateWindow();
    QApplication::setActiveWindow(window.get());
    settle();
  }

  // A running job the queue waits for, so jobs queued meanwhile stay queued.
  void hold_queue() {
    TransferJob& running = add_job(upload("holding", "elsewhere/", TransferStatus::Running));
    AppStateProbe(*state).active_transfer() =
        TransferQueue::ActiveTransfer{running.id, std::make_shared<std::atomic<bool>>(false)};
  }

  BrowserView* browser() const { return qobject_cast<BrowserView*>(window->browser()); }
  QWidget* viewport() const { return browser()->list()->viewport(); }

  std::vector<std::string> row_ids() const {
    std::vector<std::string> ids;
    for (const auto& row : browser()->rows()) ids.push_back(row.id());
    return ids;
  }
  std::size_t index_of(const std::string& id) const {
    const auto ids = row_ids();
    return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), id) - ids.begin());
  }
  // The centre of row `index` in the list's viewport.
  QPoint row_point(std::size_t index, int x = 60) const {
    const QRect r = browser()->list()->visualRect(browser()->list()->model()->index(static_cast<int>(index), 0));
    return {r.left() + x, r.center().y()};
  }
  void press_row(std::size_t index, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                 Qt::MouseButton button = Qt::LeftButton) {
    QTest::mousePress(viewport(), button, modifiers, row_point(index));
    QTest::mouseRelease(viewport(), button, modifiers, row_point(index));
    settle();
  }
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(browser()->list(), static_cast<Qt::Key>(key), modifiers);
    settle();
  }

  // A job of this bucket, added to the transfer list as it is.
  TransferJob& add_job(TransferJob job) {
    job.bucket_id = bucket;
    state->transfer_queue.transfers.jobs().push_back(std::move(job));
    return state->transfer_queue.transfers.jobs().back();
  }
  static TransferJob upload(const std::string& title, const std::string& into, TransferStatus status,
                            UploadConflictPolicy policy = UploadConflictPolicy::Ask, bool folder = false) {
    UploadSpec spec;
    spec.conflict_policy = policy;
    spec.dest_prefix = into;
    TransferJob job = TransferJob::make(TransferKind::Upload, title, "", folder, spec, DateTime{} + std::chrono::hours(1));
    job.status = status;
    return job;
  }

  std::set<std::string> selection() const { return {state->selection.begin(), state->selection.end()}; }

  Uuid bucket;
};

}  // namespace ostrel::testing
