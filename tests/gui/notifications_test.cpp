// Toasts, the flash bubble and the prompts of the main window.

#include <QFontMetricsF>
#include <fstream>

#include "app/l10n/l10n.h"
#include "app/views/notification_widgets.h"
#include "app/views/prompt_texts.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/test_account.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {
namespace {

class NotificationsTest : public GuiTest {
 protected:
  // Each test starts with the main window already open, so `window` and its toasts can be read at
  // once.
  NotificationsTest() { open_window(); }

  // Returns the texts in the window's own order, oldest first as the eviction test shows, so a
  // whole sequence can be compared in one assertion.
  std::vector<std::string> toast_texts() const {
    std::vector<std::string> out;
    for (const Toast& t : window->toasts()) out.push_back(t.text);
    return out;
  }
  // Widgets are found by the object name "toast-<id>". A null result is how the tests check that a
  // toast's widget was taken down along with its entry.
  ToastWidget* toast_widget(std::uint64_t id) const {
    return find<ToastWidget>(QStringLiteral("toast-%1").arg(id));
  }
};

TEST_F(NotificationsTest, AToastEventShowsAToastThatFadesInAndGoesAfterTwoSeconds) {
  // The toast is only emitted here; the window learns of it in `settle()`.
  state->toast("saved", true);
  EXPECT_TRUE(window->toasts().empty()) << "events arrive after the update that emitted them";
  settle();
  ASSERT_EQ(toast_texts(), std::vector<std::string>{"saved"});
  const std::uint64_t id = window->toasts()[0].id;
  ToastWidget* widget = toast_widget(id);
  ASSERT_NE(widget, nullptr);
  // Timeline of this test: opacity is 0 when shown, about 0.5 after 90 ms and 1 by 290 ms.
  EXPECT_FLOAT_EQ(widget->opacity(), 0);
  advance(Millis(90));
  EXPECT_NEAR(widget->opacity(), 0.5, 0.1);
  advance(Millis(200));
  EXPECT_FLOAT_EQ(widget->opacity(), 1);

  // 90 + 200 + 1710 = 2000 ms: the toast is still listed, but its fade has begun.
  advance(Millis(1710));  // 2 s after it was shown
  ASSERT_EQ(window->toasts().size(), 1u);
  EXPECT_TRUE(window->toasts()[0].fading_since.has_value());
  // The fade lasts 200 ms. At 199 ms the entry is still there; at 200 ms both the entry and its
  // widget are gone.
  advance(Millis(199));
  EXPECT_EQ(window->toasts().size(), 1u);
  advance(Millis(1));
  EXPECT_TRUE(window->toasts().empty());
  EXPECT_EQ(toast_widget(id), nullptr);
}

TEST_F(NotificationsTest, AFifthToastPushesOutTheOldestAtOnce) {
  // Four toasts, 10 ms apart, fill the window to its limit, so the fifth has to evict one.
  for (const char* text : {"1", "2", "3", "4"}) {
    state->toast(text, false);
    advance(Millis(10));
  }
  const std::uint64_t first = window->toasts().front().id;
  state->toast("5", false);
  settle();
  // The oldest is removed at once, with no fade, and its widget goes with it.
  EXPECT_EQ(toast_texts(), (std::vector<std::string>{"2", "3", "4", "5"}));
  EXPECT_EQ(toast_widget(first), nullptr);
  // The first one's timer finds nothing and changes nothing.
  advance(Millis(1960));
  EXPECT_EQ(window->toasts().size(), 4u);
  // Newest at the bottom.
  EXPECT_LT(toast_widget(window->toasts()[0].id)->y(), toast_widget(window->toasts()[3].id)->y());
}

TEST_F(NotificationsTest, ClickingAToastStartsItsFadeAndTheTwoSecondTimerThenDoesNothing) {
  state->toast("clicked", true);
  settle();
  const std::uint64_t id = window->toasts()[0].id;
  advance(Millis(1000));
  // Clicking at t = 1000 ms starts the 200 ms fade early.
  click(toast_widget(id));
  ASSERT_TRUE(window->toasts()[0].fading_since.has_value());
  const auto faded_at = *window->toasts()[0].fading_since;
  advance(Millis(199));
  ASSERT_EQ(window->toasts().size(), 1u);
  // The fade start is unchanged, so the fade is not restarted while it runs.
  EXPECT_EQ(*window->toasts()[0].fading_since, faded_at);
  advance(Millis(1));
  EXPECT_TRUE(window->toasts().empty());
  // This passes t = 2000, when the toast's own timer fires; with the entry already gone it must
  // not bring anything back.
  advance(Millis(2000));
  EXPECT_TRUE(window->toasts().empty());
}

TEST_F(NotificationsTest, TheCloseElementDismissesItsToast) {
  state->toast("a", true);
  state->toast("b", true);
  settle();
  const std::uint64_t second = window->toasts()[1].id;
  // The close element is named "toast-x-<id>" and acts only on its own toast; the other toast
  // keeps no fade.
  click(find(QStringLiteral("toast-x-%1").arg(second)));
  EXPECT_FALSE(window->toasts()[0].fading_since.has_value());
  EXPECT_TRUE(window->toasts()[1].fading_since.has_value());
}

TEST_F(NotificationsTest, ALongToastIsCutAfterThreeLines) {
  // 2000 characters with no break must still be capped in width and height.
  state->toast(std::string(2000, 'w'), false);
  state->toast("short", false);
  settle();
  ToastWidget* big = toast_widget(window->toasts()[0].id);
  ToastWidget* small = toast_widget(window->toasts()[1].id);
  // The test takes a 12 px font's line spacing as the unit for toast text lines.
  const int line = QFontMetrics([] {
                     QFont f;
                     f.setPixelSize(12);
                     return f;
                   }()).lineSpacing();
  EXPECT_LE(big->width(), ToastWidget::kMaxWidth);
  // 2 plus 9 above and below, plus exactly three lines, however long the text.
  EXPECT_EQ(big->height(), 2 + 2 * 9 + 3 * line);
  // A one-line toast is at least 16 px tall in its text row, even when a line is shorter than
  // that.
  EXPECT_EQ(small->height(), 2 + 2 * 9 + std::max(line, 16));
}

// What a card 300 wide shows of `text`, fully faded in.
QImage toast_picture(const std::string& text) {
  // Opacity 1 keeps the fade-in out of the pixels. Sizing by `height_for(300)` gives the height
  // the card chooses for that width.
  ToastWidget toast(1, text, false, nullptr);
  toast.set_opacity(1);
  toast.resize(300, toast.height_for(300));
  return toast.grab().toImage();
}

// Light text pixels in rows [top, bottom) right of the mark.
int text_ink(const QImage& picture, int top, int bottom) {
  // Columns 1 + 12 + 16 + 8 = 37 on the left and 30 on the right are skipped, so only the text
  // column is counted. A pixel counts when its lightness is over 0.5. The row loop is clamped to
  // the picture's height.
  int ink = 0;
  for (int y = top; y < std::min(bottom, picture.height()); ++y)
    for (int x = 1 + 12 + 16 + 8; x < picture.width() - 30; ++x) ink += QColor(picture.pixel(x, y)).lightnessF() > 0.5;
  return ink;
}

// A longer text shows its first three lines whole, just as a text of only
// those lines does: not its middle, not sliced lines.
TEST(ToastText, ALongTextShowsItsFirstThreeLinesWhole) {
  QFont font;
  font.setPixelSize(12);
  const QFontMetrics metrics(font);
  // Words a little over half the text column (300 less the card's chrome)
  // wide, so that each takes a line of its own.
  auto word = [&](char letter) {
    std::string w;
    while (metrics.horizontalAdvance(QString::fromStdString(w)) < 140) w += letter;
    return w;
  };
  const std::string m = word('m'), n = word('n'), o = word('o'), p = word('p'), q = word('q');
  const struct {
    const char* name;
    std::string text;
    std::string first_three_lines;
  } cases[] = {
      {"line feeds, five lines", "one\ntwo\nthree\nfour\nfive", "one\ntwo\nthree"},
      {"line feeds, four lines", "one\ntwo\nthree\nfour", "one\ntwo\nthree"},
      {"wrapped words", m + " " + n + " " + o + " " + p + " " + q, m + " " + n + " " + o},
  };
  const int line = metrics.lineSpacing();
  for (const auto& c : cases) {
    // The reference is a card holding only the three expected lines.
    const QImage whole = toast_picture(c.first_three_lines);
    EXPECT_EQ(whole.height(), 2 + 2 * 9 + 3 * line) << c.name;
    for (int i = 0; i < 3; ++i)
      EXPECT_GT(text_ink(whole, 10 + i * line, 10 + (i + 1) * line), 0) << c.name << ": line " << i + 1;
    // Pixel-equal pictures prove the longer text shows exactly its first three lines.
    EXPECT_TRUE(toast_picture(c.text) == whole) << c.name << ": not the same picture";
  }
}

TEST_F(NotificationsTest, ANewerFlashReplacesTheOlderAndLivesByItsOwnTimer) {
  // Timeline: "first" at t = 0 ms, "second" at t = 1000 ms. A flash lives 2300 ms by its own
  // timer.
  state->emit_event(AppStateEvent{AppStateEvent::Flash{"first"}});
  settle();
  ASSERT_TRUE(window->flash().has_value());
  advance(Millis(1000));
  state->emit_event(AppStateEvent{AppStateEvent::Flash{"second"}});
  settle();
  EXPECT_EQ(window->flash()->text, "second");
  advance(Millis(1300));  // the first flash's timer: the second is 1.3 s old
  ASSERT_TRUE(window->flash().has_value());
  EXPECT_EQ(window->flash()->text, "second");
  // "second" is now 2299 ms old: still shown. One more millisecond removes it and hides the
  // bubble.
  advance(Millis(999));
  EXPECT_TRUE(window->flash().has_value());
  advance(Millis(1));
  EXPECT_FALSE(window->flash().has_value());
  EXPECT_FALSE(find("flash")->isVisible());
}

TEST_F(NotificationsTest, TheFlashSitsOverTheStatusDotAsWideAsItsText) {
  struct Case {
    const char* text;
    int left;  // placed by the estimate
  };
  // left = 300 + 24 − half the estimated width. For example, "0123456789" is estimated at 130, so
  // 300 + 24 − 65 = 259. Width comes from the real text, but position comes from the estimate.
  const Case cases[] = {
      {"0123456789", 300 + 24 - 65},
      {"OK", 300 + 24 - 21},
      {"已开始下载", 300 + 24 - 37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    state->emit_event(AppStateEvent{AppStateEvent::Flash{c.text}});
    settle();
    QWidget* bubble = find("flash");
    ASSERT_TRUE(bubble->isVisible());
    const double text_width = QFontMetricsF(bubble->font()).horizontalAdvance(QString::fromUtf8(c.text));
    // The width is measured from the real font, unlike the position.
    EXPECT_NEAR(bubble->width(), text_width + 20, 1.0) << "10 px of padding on each side";
    EXPECT_EQ(bubble->x(), c.left);
    // The bubble's bottom edge sits 35 px above the window's bottom.
    EXPECT_EQ(bubble->geometry().bottom() + 1, window->height() - 35);
  }
}

struct FlashCase {
  double seconds;
  float opacity;
};

TEST(FlashOpacity, FadesInSteadyAndOut) {
  // Linear fade-in over 0–0.18 s, full from then to 2.0 s, then linear fade-out to 0 at 2.2 s,
  // staying 0 after.
  for (const FlashCase& c : {FlashCase{0, 0}, FlashCase{0.09, 0.5}, FlashCase{0.18, 1}, FlashCase{1.0, 1},
                             FlashCase{2.0, 1}, FlashCase{2.1, 0.5}, FlashCase{2.2, 0}, FlashCase{5, 0}})
    EXPECT_NEAR(flash_opacity(c.seconds), c.opacity, 1e-4) << c.seconds;
}

TEST(FlashBubble, WidthIsEstimatedFromCharactersAndCapped) {
  // The values fit 11 px per character plus 20, capped at 320. For example, 10·11 + 20 = 130 and
  // 40·11 + 20 = 460, which is capped to 320.
  EXPECT_FLOAT_EQ(flash_bubble_width("0123456789"), 130);
  EXPECT_FLOAT_EQ(flash_bubble_width(std::string(40, 'x')), 320);
  EXPECT_FLOAT_EQ(flash_bubble_width("已开始下载"), 75);  // five characters, not fifteen bytes
  EXPECT_FLOAT_EQ(flash_bubble_left(300, 130), 259);
  // 0 + 24 − 160 = −136 is clamped up to 4.
  EXPECT_FLOAT_EQ(flash_bubble_left(0, 320), 4);
}

// --- prompts -------------------------------------------------------------------

struct DeleteCase {
  const char* name;
  std::size_t objects;
  std::size_t folders;
  const char* title;
  std::string message;
};

class DeletePromptTest : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeletePromptTest, TextsCountTheRequest) {
  LanguageGuard guard(Language::English);
  const DeleteCase& c = GetParam();
  DeleteRequest request;
  // The keys and prefixes are placeholders; only their counts reach the texts.
  for (std::size_t i = 0; i < c.objects; ++i) request.keys.push_back("k" + std::to_string(i));
  for (std::size_t i = 0; i < c.folders; ++i) request.prefixes.push_back("p" + std::to_string(i) + "/");
  const PromptSpec spec = delete_prompt(request);
  EXPECT_EQ(spec.title, c.title);
  EXPECT_EQ(spec.message, c.message);
  EXPECT_EQ(spec.buttons, (std::vector<std::string>{"Delete", "Cancel"}));
}

// No selection at all falls back to the one-file wording. Each case is named by its `name` field
// for the test output.
INSTANTIATE_TEST_SUITE_P(
    Counts, DeletePromptTest,
    ::testing::Values(
        DeleteCase{"one_file", 1, 0, "Delete selected item?", "This removes the selected file from the remote bucket."},
        DeleteCase{"nothing", 0, 0, "Delete selected item?", "This removes the selected file from the remote bucket."},
        DeleteCase{"one_folder", 0, 1, "Delete selected item?",
                   "This removes the selected folder and its contents from the remote bucket."},
        DeleteCase{"folders", 0, 3, "Delete selected items?",
                   "This removes 3 selected folders and their contents from the remote bucket."},
        DeleteCase{"files", 2, 0, "Delete selected items?", "This removes 2 selected files from the remote bucket."},
        DeleteCase{"mixed", 1, 1, "Delete selected items?",
                   "This removes 2 selected items from the remote bucket, including 1 files and 1 folders."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(NotificationsTest, TheImportPromptAppliesTheImportOnlyOnItsFirstButton) {
  LanguageGuard guard(Language::English);
  struct Case {
    std::optional<int> answer;
    bool applied;
  };
  // Answer 1 is Cancel, nullopt is a closed dialog and 0 is Import. Only the last applies the
  // configuration.
  for (const Case& c : {Case{1, false}, Case{std::nullopt, false}, Case{0, true}}) {
    PendingImport pending;
    pending.config.profiles.push_back(TestAccount().name("imported").profile());
    // The pending import is set directly, bypassing any file reading.
    AppStateProbe(*state).pending_import() = pending;
    state->emit_event(AppStateEvent{AppStateEvent::ConfirmImport{1}});
    settle();
    ASSERT_EQ(prompts.open.size(), 1u);
    EXPECT_EQ(prompts.open[0].spec.title, "Replace the current configuration?");
    EXPECT_NE(prompts.open[0].spec.message.find("The file contains 1 account(s)."), std::string::npos);
    EXPECT_EQ(prompts.open[0].spec.buttons, (std::vector<std::string>{"Import", "Cancel"}));
    prompts.answer(c.answer);
    settle();
    // The pending import is cleared whatever the answer, so a later prompt cannot apply a stale
    // one.
    EXPECT_FALSE(AppStateProbe(*state).pending_import().has_value()) << "every answer takes the pending import";
    EXPECT_EQ(state->config.profiles.size(), c.applied ? 1u : 0u);
  }
}

TEST_F(NotificationsTest, TheImportReportHasOneOkButton) {
  state->emit_event(AppStateEvent{AppStateEvent::ImportReport{"Missing keys", "acct"}});
  settle();
  ASSERT_EQ(prompts.open.size(), 1u);
  EXPECT_EQ(prompts.open[0].spec, (PromptSpec{"Missing keys", "acct", {"OK"}}));
  // Answered so the prompt does not stay open past the test.
  prompts.answer(0);
}

TEST_F(NotificationsTest, AnAnswerAfterTheWindowIsGoneDoesNothing) {
  AppStateProbe(*state).pending_import() = PendingImport{};
  state->emit_event(AppStateEvent{AppStateEvent::ConfirmImport{1}});
  settle();
  ASSERT_EQ(prompts.open.size(), 1u);
  // The window is destroyed while its prompt is still open. The late answer must neither apply nor
  // clear the pending import.
  window.reset();
  prompts.answer(0);
  EXPECT_TRUE(AppStateProbe(*state).pending_import().has_value());
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

class ConfirmationTest : public GuiTest {
 protected:
  ConfirmationTest() {
    // One account with one bucket. The listing holds two files and the folder prefix "docs/".
    bucket = add_account({"b1"})[0];
    state->current_bucket = bucket;
    state->listing.index.assign({object("one.txt"), object("two.txt")}, {"docs/"});
    open_window();
  }
  // Counts only Delete jobs in the transfer queue, so other job kinds do not affect the
  // assertions.
  std::size_t delete_jobs() const {
    std::size_t n = 0;
    for (const TransferJob& job : state->transfer_queue.transfers.jobs()) n += job.kind == TransferKind::Delete;
    return n;
  }
  Uuid bucket;
  // A member, so English lasts for the whole test, prompts included.
  LanguageGuard english{Language::English};
};

TEST_F(ConfirmationTest, TheDeleteButtonAsksAboutWhatItWillDeleteAndOnlyYesDeletes) {
  state->select_keys({"one.txt", "docs/"});
  settle();
  click(find("tb-delete"));
  settle();
  ASSERT_EQ(prompts.open.size(), 1u);
  // The selection changes before the answer: the question stays about the request.
  state->select_keys({"one.txt", "two.txt", "docs/"});
  settle();
  // The texts still describe the two items captured when Delete was pressed, not the three
  // selected now.
  EXPECT_EQ(prompts.open[0].spec.title, "Delete selected items?");
  EXPECT_EQ(prompts.open[0].spec.message,
            "This removes 2 selected items from the remote bucket, including 1 files and 1 folders.");
  prompts.answer(1);
  settle();
  EXPECT_EQ(delete_jobs(), 0u);

  click(find("tb-delete"));
  settle();
  ASSERT_EQ(prompts.open.size(), 1u);
  prompts.answer(std::nullopt);  // closed: the same as Cancel
  settle();
  EXPECT_EQ(delete_jobs(), 0u);

  state->select_keys({"two.txt"});
  settle();
  click(find("tb-delete"));
  settle();
  ASSERT_EQ(prompts.open.size(), 1u);
  EXPECT_EQ(prompts.open[0].spec.message, "This removes the selected file from the remote bucket.");
  // Only answer 0 (Delete) queues work: one job for the single selected file.
  prompts.answer(0);
  settle();
  EXPECT_EQ(delete_jobs(), 1u);
}

TEST_F(ConfirmationTest, UploadDownloadAndPartsButtonsRunTheirOperations) {
  click(find("tb-upload"));
  // The upload button asks for paths; Download needs a selection first and then asks for a folder.
  EXPECT_EQ(dialogs->uploads.size(), 1u);
  state->select_keys({"one.txt"});
  settle();
  click(find("tb-download"));
  EXPECT_EQ(dialogs->folders.size(), 1u);
  click(find("tb-multipart-b"));
  ASSERT_TRUE(state->active_sheet.has_value());
  EXPECT_TRUE(state->active_sheet->is<ActiveSheet::Multipart>());
  // The sheet and the loading flag are set synchronously on click. The listing request runs in
  // `settle()`, which clears the flag.
  EXPECT_TRUE(state->multipart.multipart_loading);
  settle();
  EXPECT_EQ(service->calls_of("list_multipart_uploads").size(), 1u);
  EXPECT_FALSE(state->multipart.multipart_loading);
}

TEST_F(ConfirmationTest, AbortAllAsksAndAbortsOnlyOnItsFirstButton) {
  int aborts = 0;
  // The handler counts abort calls and reports success each time.
  service->abort_multipart_handler = [&](std::string_view, std::string_view) {
    ++aborts;
    return StorageResult<void>{};
  };
  MultipartUploadInfo upload;
  upload.key = "big.bin";
  upload.upload_id = "u1";
  state->multipart.multipart_uploads = {upload};
  // Cancel, closed, then the first button. The prompt is asked afresh each round, and only the
  // last round aborts, once, for the one loaded upload.
  for (std::optional<int> answer : {std::optional<int>(1), std::optional<int>(), std::optional<int>(0)}) {
    state->request_abort_all_uploads();
    settle();
    ASSERT_EQ(prompts.open.size(), 1u);
    EXPECT_EQ(prompts.open[0].spec,
              (PromptSpec{"Abort all multipart uploads?",
                          "This aborts all loaded incomplete multipart uploads and releases their uploaded parts. "
                          "This cannot be undone.",
                          {"Abort All", "Cancel"}}));
    prompts.answer(answer);
    settle();
    EXPECT_EQ(aborts, answer == 0 ? 1 : 0);
  }
}

// "Open" that no program takes: the window shows an error toast naming the
// file, in the window's language, instead of doing nothing.
TEST_F(NotificationsTest, AnOpenNoProgramTakesShowsAnErrorToast) {
  const Uuid bucket = add_account({"bkt"}).front();
  // The listing page lets the bucket root show "report.odt" for opening.
  service->queue_list_reply(page({"report.odt"}));
  state->open_bucket_root(bucket);
  settle();
  // Writes the downloaded file, so opening gets as far as the desktop shell.
  service->download_object_handler = [](std::string_view, const std::filesystem::path& target, const ProgressCallback&,
                                        const std::atomic<bool>*) -> StorageResult<void> {
    std::ofstream(target) << "text";
    return {};
  };
  const std::pair<Language, const char*> cases[] = {
      {Language::English, "No program could open “report.odt”. Download it and open it yourself."},
      {Language::Chinese, "没有可以打开“report.odt”的程序。请下载后自行打开。"},
  };
  for (const auto& [language, text] : cases) {
    SCOPED_TRACE(text);
    LanguageGuard guard(language);
    state->select_and_open_object("report.odt");
    settle();
    // The shell records a failure callback per open. No toast may appear until that callback is
    // run.
    ASSERT_FALSE(shell->failures.empty());
    EXPECT_TRUE(window->toasts().empty()) << "nothing is wrong until the desktop says so";
    shell->failures.back()();
    settle();
    ASSERT_EQ(window->toasts().size(), 1u);
    EXPECT_EQ(window->toasts()[0].text, text);
    EXPECT_FALSE(window->toasts()[0].success);
    // 2300 ms covers the toast's 2 s plus its 200 ms fade, so the next language starts with no
    // toasts.
    advance(Millis{2300});
    ASSERT_TRUE(window->toasts().empty());
  }
}

}  // namespace
}  // namespace ostrel::testing
