// The browser pane in the main window: header texts, update in place, the
// next-page rule, keys, presses, inline rename, menus, row buttons, drops.

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <functional>

#include "app/l10n/l10n.h"
#include "tests/gui/browser/browser_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {
namespace {

// Returns the text of the label named `id` only if it exists and would be visible when `root` is
// shown. A missing or hidden label both give an empty string, so a check for "" covers both.
QString label_text(QWidget* root, const char* id) {
  auto* label = root->findChild<QLabel*>(QString::fromLatin1(id));
  return label && label->isVisibleTo(root) ? label->text() : QString();
}

// Builds a page of `count` objects of size 1 named prefix + "k" + (100000 + i). For example,
// many(3, "z") gives zk100000, zk100001 and zk100002. With `truncated`, the page carries the token
// "next", so the browser may ask for another page.
ObjectListPage many(int count, const std::string& prefix = "", bool truncated = false) {
  std::vector<std::string> keys;
  // The 100000 offset gives every key six digits, so string order matches index order; k100400 is
  // the 401st key.
  for (int i = 0; i < count; ++i) keys.push_back(prefix + "k" + std::to_string(100000 + i));
  ObjectListPage p;
  for (auto& k : keys) {
    ObjectEntry e;
    e.key = k;
    e.size = 1;
    p.objects.push_back(e);
  }
  p.is_truncated = truncated;
  if (truncated) p.next_continuation_token = "next";
  return p;
}

TEST_F(BrowserTest, HeaderAndEmptyStatesFollowTheState) {
  LanguageGuard english(Language::English);
  open_window();
  // With no bucket open, the title is the application name and no usage is drawn.
  EXPECT_EQ(label_text(browser(), "browser-title"), "OstrelManager");
  EXPECT_EQ(label_text(browser(), "browser-usage"), "");
  EXPECT_EQ(label_text(browser(), "empty-state"),
            "Your S3 and Quelfin Ostrel buckets are stored locally on this computer.");
  ASSERT_NE(browser()->findChild<QWidget*>("browser-footer"), nullptr);
  EXPECT_EQ(browser()->findChild<QWidget*>("browser-footer")->height(), 44);

  // While the first listing loads, the loading text; an empty result then
  // says there is nothing.
  service->on_list([](const FakeStorageService::ListCall&) { return FakeStorageService::ListReply(ObjectListPage{}); });
  // The listing handler answers every request with an empty page, so the bucket lists as empty.
  state->open_bucket_root(bucket);
  settle();
  // busy is set by hand to reproduce a request in flight; notify() makes the browser read the
  // state again.
  state->busy = true;  // as while the request runs
  state->notify();
  settle();
  EXPECT_EQ(label_text(browser(), "empty-state"), "Loading…");
  state->busy = false;
  state->notify();
  settle();
  EXPECT_EQ(label_text(browser(), "empty-state"), "No objects in this bucket");
  EXPECT_EQ(label_text(browser(), "browser-title"), "photos");

  // An unknown usage is not drawn as an empty bucket.
  state->listing.index.assign(many(37).objects, {});
  state->bucket_usage.current_usage.reset();
  state->notify();
  settle();
  EXPECT_EQ(label_text(browser(), "browser-usage"), "");
  EXPECT_EQ(label_text(browser(), "empty-state"), "");
  // The expected text implies 1024-based units: 925694771 / 1048576 ≈ 882.8 MB, with 48 as the
  // object count.
  state->bucket_usage.current_usage = BucketUsage{48, 925694771};
  state->notify();
  settle();
  EXPECT_EQ(label_text(browser(), "browser-usage"), "Usage: 882.8 MB · 48 objects");
}

// A first page that failed is not an empty bucket, whatever made it fail:
// the browser says so, with the error, and its button asks again.
TEST_F(BrowserTest, AFailedFirstPageShowsTheErrorAndARetry) {
  // Each case names a way to break the next listing and the title, error and button texts expected
  // in its language.
  struct Case {
    const char* name;
    Language language;
    std::function<void()> break_listing;
    const char* title;
    const char* error;
    const char* retry;
  };
  const Case cases[] = {
      {"locked keyring", Language::English, [this] { store->fail_reads = true; },
       "The objects could not be listed.", "Missing access secret.", "Retry"},
      {"wrong secret", Language::English,
       [this] {
         service->queue_list_reply(fail(StorageError::request_failed(403, "SignatureDoesNotMatch: no match")));
       },
       "The objects could not be listed.", "Storage request failed (403). SignatureDoesNotMatch: no match", "Retry"},
      {"stopped server", Language::Chinese,
       [this] {
         service->queue_list_reply(fail(StorageError::network("Failed to connect to 127.0.0.1 port 9: refused")));
       },
       "无法列出对象。", "网络错误：无法连接到服务器（Failed to connect to 127.0.0.1 port 9: refused）", "重试"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The guard sets the case's language and restores the previous one when the iteration ends.
    LanguageGuard language(c.language);
    open_window();
    // Each case starts from a bucket never listed, its secret and usage
    // not known.
    state->listing.index.clear();
    // The secret cache is cleared so the secret must be read from the store again; a cached secret
    // would let the locked-keyring case list normally.
    AppStateProbe(*state).secret_cache().clear();
    // Usage from a previous case is dropped, so it cannot leak into this case's usage label.
    AppStateProbe(*state).usage().clear();
    state->bucket_usage.current_usage.reset();
    c.break_listing();
    state->open_bucket_root(bucket);
    settle();
    EXPECT_TRUE(state->objects().empty());
    EXPECT_EQ(label_text(browser(), "empty-state"), "");
    EXPECT_EQ(label_text(browser(), "browser-usage"), "");
    auto* failed = browser()->findChild<QWidget*>("listing-failed");
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(failed->isVisibleTo(browser()));
    EXPECT_EQ(label_text(browser(), "listing-failed-title"), QString::fromUtf8(c.title));
    EXPECT_EQ(label_text(browser(), "listing-failed-error"), QString::fromUtf8(c.error));
    auto* retry = browser()->findChild<QPushButton*>("listing-retry");
    ASSERT_NE(retry, nullptr);
    EXPECT_EQ(retry->text(), QString::fromUtf8(c.retry));
    // The notice lies over the table area, so it is drawn in the rows' place and not somewhere
    // else in the pane.
    EXPECT_TRUE(failed->geometry().intersects(browser()->findChild<QWidget*>("table-area")->rect()));

    // Mended, the button lists again and the rows take the notice's place.
    store->fail_reads = false;
    // The queued page answers the listing that the Retry click starts.
    service->queue_list_reply(page({"back.txt"}));
    click(retry);
    settle();
    EXPECT_EQ(row_ids(), std::vector<std::string>{"back.txt"});
    EXPECT_FALSE(failed->isVisibleTo(browser()));
    EXPECT_EQ(state->listing.listing_error, std::nullopt);
  }
}

// A failure that arrives for a listing no longer current leaves the
// current one alone.
TEST_F(BrowserTest, AStaleFailureDoesNotMarkTheListingFailed) {
  LanguageGuard english(Language::English);
  open_window();
  // Replies are queued in request order: the first listing gets the network failure and the second
  // gets an empty page.
  service->queue_list_reply(fail(StorageError::network("connection closed")));
  service->queue_list_reply(ObjectListPage{});
  state->open_bucket_root(bucket);
  // The second open supersedes the first, so the failure that answers the first request is stale
  // and must not set listing_error.
  state->open_bucket_root(bucket);  // asked again before the first answer
  settle();
  EXPECT_EQ(state->listing.listing_error, std::nullopt);
  EXPECT_EQ(label_text(browser(), "empty-state"), "No objects in this bucket");
  EXPECT_FALSE(browser()->findChild<QWidget*>("listing-failed")->isVisibleTo(browser()));
}

TEST_F(BrowserTest, ChangesUpdateTheListInPlace) {
  open_listing(many(300, "", true));
  BrowserList* list = browser()->list();
  // rebuild_count is the baseline for counting row rebuilds that later notifications cause.
  const std::uint64_t rebuilds = browser()->rebuild_count();
  state->notify();
  settle();
  EXPECT_EQ(browser()->rebuild_count(), rebuilds) << "nothing the rows read changed";

  // This scroll position must survive the updates below.
  list->verticalScrollBar()->setValue(500);
  // A job's progress: the same rows, the same scroll.
  TransferJob& job = add_job(upload("new.bin", "", TransferStatus::Running));
  state->notify();
  settle();
  const std::uint64_t after_job = browser()->rebuild_count();
  EXPECT_GT(after_job, rebuilds);
  job.progress.bytes_done = 10;
  state->notify();
  settle();
  // A progress change costs exactly one rebuild, yet the list widget and scroll value stay the
  // same, so rows are refreshed in place.
  EXPECT_EQ(browser()->rebuild_count(), after_job + 1);
  EXPECT_EQ(list->verticalScrollBar()->value(), 500);
  EXPECT_EQ(browser()->list(), list) << "the list is kept, not built again";
  EXPECT_EQ(row_ids().size(), 301u);
}

TEST_F(BrowserTest, AsksForTheNextPageOnceNearTheEnd) {
  // Counts list requests: the first request has no token and gets 200 keys marked truncated; a
  // request with a token gets 5 final "z" keys.
  std::atomic<int> pages{0};
  service->on_list([&](const FakeStorageService::ListCall& call) {
    ++pages;
    if (!call.token) return FakeStorageService::ListReply(many(200, "", true));
    return FakeStorageService::ListReply(many(5, "z"));
  });
  // An 800-pixel-high window shows only the top of 200 rows, so no second page is wanted at first.
  open_window(1240, 800);
  state->open_bucket_root(bucket);
  settle();
  ASSERT_EQ(pages.load(), 1) << "the first screen lies far from the end";
  ASSERT_TRUE(state->listing.has_more);
  browser()->list()->scrollToBottom();
  settle();
  EXPECT_EQ(pages.load(), 2);
  // 200 keys from the first page plus 5 from the second give 205 rows.
  EXPECT_EQ(row_ids().size(), 205u);
  EXPECT_FALSE(state->listing.has_more);
  // Scrolling away and back to the bottom once has_more is false must not ask for another page.
  browser()->list()->scrollToTop();
  browser()->list()->scrollToBottom();
  settle();
  EXPECT_EQ(pages.load(), 2) << "no more pages: nothing asked";
}

TEST_F(BrowserTest, ArrowsSkipUnfinishedTransfersAndShiftExtends) {
  open_listing(page({"p/b", "p/c"}), "p/");
  state->listing.index.assign(page({"p/b", "p/c"}).objects, {});
  add_job(upload("up", "p/", TransferStatus::Running));
  state->notify();
  settle();
  // Index 0 is the parent row "..", which the arrows can select.
  ASSERT_EQ(row_ids()[0], "..");
  browser()->list()->setFocus();
  key(Qt::Key_Down);
  // The first Down selects the parent row, and the next goes to p/b. The unfinished upload is
  // never an arrow target.
  EXPECT_EQ(selection(), (std::set<std::string>{".."}));
  key(Qt::Key_Down);
  EXPECT_EQ(selection(), (std::set<std::string>{"p/b"}));
  key(Qt::Key_Up);
  EXPECT_EQ(selection(), (std::set<std::string>{".."}));
  // Shift extends from the anchor "..". The upload row stays out even though the range passes it.
  key(Qt::Key_Down, Qt::ShiftModifier);
  key(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(selection(), (std::set<std::string>{"..", "p/b", "p/c"})) << "the upload stays out of the range";
}

TEST_F(BrowserTest, ClicksSelectToggleAndExtend) {
  open_listing(page({"a", "b", "c"}, {"d/"}));
  press_row(index_of("a"));
  EXPECT_EQ(selection(), (std::set<std::string>{"a"}));
  // Shift selects every row from the anchor a through c, b included.
  press_row(index_of("c"), Qt::ShiftModifier);
  EXPECT_EQ(selection(), (std::set<std::string>{"a", "b", "c"}));
  press_row(index_of("b"), Qt::ControlModifier);
  EXPECT_EQ(selection(), (std::set<std::string>{"a", "c"}));
  press_row(index_of("c"));
  // A Ctrl press on the only selected row clears the selection but leaves the anchor on that row.
  press_row(index_of("c"), Qt::ControlModifier);
  EXPECT_TRUE(selection().empty());
  EXPECT_EQ(browser()->selection_anchor(), index_of("c"));

  // Double click on a folder enters it.
  QTest::mouseDClick(viewport(), Qt::LeftButton, Qt::NoModifier, row_point(index_of("d/")));
  settle();
  EXPECT_EQ(state->prefix, "d/");
}

TEST_F(BrowserTest, KeysAskCopyAndPaste) {
  open_listing(page({"x.txt"}, {"f/", "g/"}));
  press_row(index_of("f/"));
  press_row(index_of("g/"), Qt::ShiftModifier);
  // f/ and g/ are selected as a range; Ctrl+C writes their prefixes joined by newlines.
  key(Qt::Key_C, Qt::ControlModifier);
  ASSERT_FALSE(clipboard->written.empty());
  EXPECT_EQ(clipboard->written.back(), "f/\ng/") << "folders copy their prefixes";

  // Plain Delete and Backspace ask first; nothing is deleted yet.
  for (int k : {Qt::Key_Delete, Qt::Key_Backspace}) {
    // The prompt list is cleared for each key, so each key must open exactly one confirmation of
    // its own.
    prompts.open.clear();
    key(k);
    EXPECT_EQ(prompts.open.size(), 1u) << k;
  }
  // No delete request may go out before the prompt is answered.
  EXPECT_TRUE(service->calls_of("delete_objects").empty());
  EXPECT_TRUE(service->calls_of("delete_object").empty());
}

TEST_F(BrowserTest, InlineRenamePreselectsTheStemAndSubmitsOnReturn) {
  open_listing(page({"report.final.pdf", ".env"}, {"docs/"}));
  struct Case {
    const char* row;
    const char* selected;
  };
  // The selection covers the name up to its last dot, so "report.final.pdf" selects
  // "report.final". A name whose only dot leads selects whole. A folder selects its name without
  // the trailing slash.
  for (const Case& c : {Case{"report.final.pdf", "report.final"}, Case{".env", ".env"}, Case{"docs/", "docs"}}) {
    press_row(index_of(c.row));
    key(Qt::Key_Return);
    QLineEdit* input = browser()->inline_rename_input();
    ASSERT_NE(input, nullptr) << c.row;
    EXPECT_EQ(input->objectName(), "inline-rename");
    EXPECT_EQ(input->selectedText(), c.selected) << c.row;
    QTest::keyClick(input, Qt::Key_Escape);
    settle();
    EXPECT_EQ(browser()->inline_rename_input(), nullptr) << "Escape cancels";
  }

  hold_queue();
  press_row(index_of("report.final.pdf"));
  key(Qt::Key_Return);
  QLineEdit* input = browser()->inline_rename_input();
  input->selectAll();
  QTest::keyClicks(input, "a/b.pdf");
  // The slash in "a/b.pdf" is dropped as it is typed, so the field reads "ab.pdf".
  EXPECT_EQ(input->text(), "ab.pdf") << "a slash cannot be typed";
  QTest::keyClick(input, Qt::Key_Return);
  settle();
  EXPECT_EQ(browser()->inline_rename_input(), nullptr);
  bool renamed = false;
  // Looks for a queued rename job from the old key to the new one.
  for (const TransferJob& job : state->transfer_queue.transfers.jobs())
    if (const RenameSpec* rn = job.rename()) renamed = renamed || (rn->source == "report.final.pdf" && rn->destination == "ab.pdf");
  EXPECT_TRUE(renamed);
  // The file's new job row is the selection, and a row is there for it.
  ASSERT_EQ(selection().size(), 1u);
  // After submitting, the selection moves to the rename job's own row, whose id starts with
  // "upload:", and that row is present.
  EXPECT_TRUE(selection().begin()->starts_with("upload:"));
  EXPECT_LT(index_of(*selection().begin()), row_ids().size());
}

TEST_F(BrowserTest, InlineRenameEndsWhenTheFocusLeaves) {
  open_listing(page({"a.txt"}));
  press_row(index_of("a.txt"));
  key(Qt::Key_Return);
  ASSERT_NE(browser()->inline_rename_input(), nullptr);
  // Keys go to the input while renaming, not to the table.
  key(Qt::Key_Down);
  EXPECT_EQ(selection(), (std::set<std::string>{"a.txt"}));
  // Moving focus to the search field ends the rename without submitting it; no job is queued.
  find<QLineEdit>("search")->setFocus(Qt::MouseFocusReason);
  settle();
  EXPECT_EQ(browser()->inline_rename_input(), nullptr);
  EXPECT_TRUE(state->transfer_queue.transfers.jobs().empty()) << "no rename requested";
}

TEST_F(BrowserTest, RightPressesChooseTheMenuAndTheSelection) {
  open_listing(page({"p/a", "p/b", "p/c"}), "p/");
  state->listing.index.assign(page({"p/a", "p/b", "p/c"}).objects, {});
  add_job(upload("running", "p/", TransferStatus::Running));
  state->notify();
  settle();
  // Right-presses a row and returns the menu it opened, or null if none opened. The menu is closed
  // at once so the next press starts clean; the pointer is only compared with null.
  auto open_menu = [&](std::size_t index) -> QMenu* {
    press_row(index, Qt::NoModifier, Qt::RightButton);
    QMenu* menu = browser()->findChild<QMenu*>("browser-menu");
    if (menu) {
      menu->close();
      settle();
    }
    return menu;
  };
  press_row(index_of("p/a"));
  press_row(index_of("p/b"), Qt::ControlModifier);
  // Row 0 is the parent row; a right press there opens no menu and leaves the selection as it was.
  EXPECT_EQ(open_menu(0), nullptr) << "the parent row has no menu";
  EXPECT_EQ(selection(), (std::set<std::string>{"p/a", "p/b"}));
  EXPECT_NE(open_menu(index_of("p/b")), nullptr);
  EXPECT_EQ(selection(), (std::set<std::string>{"p/a", "p/b"})) << "a selected row keeps the selection";
  // A right press on a row outside the selection makes that row the whole selection before the
  // menu opens.
  EXPECT_NE(open_menu(index_of("p/c")), nullptr);
  EXPECT_EQ(selection(), (std::set<std::string>{"p/c"}));
  // Row 1 holds the running upload, which has no menu and leaves the selection on p/c.
  EXPECT_EQ(open_menu(1), nullptr) << "a running upload has no menu";
  EXPECT_EQ(selection(), (std::set<std::string>{"p/c"}));
  // An index no longer in the rows opens nothing.
  browser()->show_context_menu(99, QPoint());
  EXPECT_EQ(browser()->findChild<QMenu*>("browser-menu"), nullptr);
}

TEST_F(BrowserTest, MenuItemsDispatchThroughTheMainWindow) {
  open_listing(page({"a"}, {"d/"}));
  press_row(index_of("d/"), Qt::NoModifier, Qt::RightButton);
  QMenu* menu = browser()->findChild<QMenu*>("browser-menu");
  ASSERT_NE(menu, nullptr);
  QAction* copy = nullptr;
  for (QAction* action : menu->actions())
    if (action->text() == QString::fromStdString(t("copy_key"))) copy = action;
  ASSERT_NE(copy, nullptr);
  copy->trigger();
  menu->close();
  settle();
  ASSERT_FALSE(clipboard->written.empty());
  EXPECT_EQ(clipboard->written.back(), "d/");
}

TEST_F(BrowserTest, RetryAndDismissArePressAreasOfFailedRows) {
  open_listing(page({"a"}));
  hold_queue();
  TransferJob& failed = add_job(upload("bad.bin", "", TransferStatus::Failed));
  failed.error = "boom";
  const TransferId id = failed.id;
  // Only the job's place in the queue is cleared; the job stays listed with Failed status and its
  // error, so its row shows the buttons.
  state->transfer_queue.transfers.queue().clear();
  state->notify();
  settle();
  const std::string id_text = id.to_string();
  // Each failed row has hit areas named "retry-<id>" and "dismiss-<id>", with Retry to the left of
  // Dismiss.
  const std::optional<QRect> retry = browser()->hit_rect("retry-" + id_text);
  const std::optional<QRect> dismiss = browser()->hit_rect("dismiss-" + id_text);
  ASSERT_TRUE(retry && dismiss);
  EXPECT_LT(retry->right(), dismiss->left());

  // A click inside the Retry area sets the job back to Queued and does not change the row
  // selection.
  QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, retry->center());
  settle();
  EXPECT_TRUE(selection().empty()) << "the button's press does not select the row";
  const TransferJob* job = state->transfer_queue.transfers.get(id);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->status, TransferStatus::Queued);

  TransferJob& again = *state->transfer_queue.transfers.find(id);
  // The job is failed again so its Dismiss area is drawn once more.
  again.status = TransferStatus::Failed;
  state->notify();
  settle();
  // Dismiss removes the job itself, and its hit area goes with the row.
  QTest::mouseClick(viewport(), Qt::LeftButton, Qt::NoModifier, browser()->hit_rect("dismiss-" + id_text)->center());
  settle();
  EXPECT_EQ(state->transfer_queue.transfers.get(id), nullptr);
  EXPECT_FALSE(browser()->hit_rect("dismiss-" + id_text));
}

TEST_F(BrowserTest, DroppedFilesAreUploadedIntoThePrefix) {
  open_listing(page({"a"}));
  hold_queue();
  const auto file = dir.write_file("dropped.txt", "hello");
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(file.string()))});
  // A drag carrying a local file URL is accepted on entry. The drop then queues an upload titled
  // with the file's name into the current prefix.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(browser(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(browser(), &drop);
  settle();
  bool queued = false;
  for (const TransferJob& job : state->transfer_queue.transfers.jobs()) queued = queued || job.title == "dropped.txt";
  EXPECT_TRUE(queued);
}

TEST_F(BrowserTest, SearchBoxWidensWhileFocusedAndFeedsTheFilter) {
  open_listing(page({"a"}));
  auto* search = find<QLineEdit>("search");
  // The field is 110 pixels wide without focus and grows to 220 with focus over an animation. At
  // 64 ms it is between 150 and 190, and 200 ms later it has finished.
  EXPECT_EQ(browser()->search_width(), 110);
  search->setFocus(Qt::MouseFocusReason);
  advance(Millis(64));
  EXPECT_GT(browser()->search_width(), 150);
  EXPECT_LT(browser()->search_width(), 190);
  advance(Millis(200));
  EXPECT_EQ(browser()->search_width(), 220);
  QTest::keyClicks(search, "ab");
  // Typing in the field sets the listing's filter text directly.
  EXPECT_EQ(state->listing.filter_text, "ab");
  browser()->list()->setFocus();
  // When focus leaves, the field shrinks back to 110.
  advance(Millis(200));
  EXPECT_EQ(browser()->search_width(), 110);
  // A navigation clears the filter and the unfocused field with it.
  state->navigate_to("x/");
  settle();
  EXPECT_EQ(search->text(), "");
}

TEST_F(BrowserTest, RevealScrollsTheKeyIntoView) {
  open_listing(many(500));
  // k100400 is row 401 of 500, far below the first screen; revealing it must scroll until its
  // row's center is inside the viewport.
  browser()->reveal_row("k100400");
  settle();
  const QRect shown = browser()->list()->visualRect(browser()->list()->model()->index(static_cast<int>(index_of("k100400")), 0));
  EXPECT_TRUE(viewport()->rect().contains(shown.center()));
}

}  // namespace
}  // namespace ostrel::testing
