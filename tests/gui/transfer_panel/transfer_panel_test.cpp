// The Transfers window: its rows, buttons, one-window rule and updates.

#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWindow>

#include "app/l10n/l10n.h"
#include "app/views/browser/browser_footer.h"
#include "core/common/size_text.h"
#include "app/views/transfer_panel/transfer_panel.h"
#include "app/views/transfer_panel/transfer_rows.h"
#include "tests/gui/transfer_panel/transfer_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel::testing {
namespace {

// Header rows are prefixed with "# " to tell them apart from job titles in one flat list.
std::vector<std::string> row_texts(const std::vector<TransferPanelRow>& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.header() ? "# " + row.header()->text : row.job()->title);
  return out;
}

TEST(TransferRows, SectionsInOrderNewestFirstWithoutEmptyOnes) {
  LanguageGuard english(Language::English);
  std::vector<TransferJob> jobs = {
      make_job(TransferKind::Upload, TransferStatus::Done, "done-a"),
      make_job(TransferKind::Upload, TransferStatus::Queued, "queued-a"),
      make_job(TransferKind::Delete, TransferStatus::Failed, "failed-a"),
      make_job(TransferKind::Download, TransferStatus::Running, "running-b"),
      make_job(TransferKind::Upload, TransferStatus::Queued, "queued-c"),
  };
  // Queued and running jobs share "In Progress". Each section lists its newest job first, so
  // queued-c, appended last, leads. Each header ends with its count after the "·".
  EXPECT_EQ(row_texts(build_transfer_rows(jobs)),
            (std::vector<std::string>{"# In Progress · 3", "queued-c", "running-b", "queued-a", "# Failed · 1",
                                      "failed-a", "# Completed · 1", "done-a"}));
  EXPECT_TRUE(has_finished_transfers(jobs));

  // Three identical running jobs all appear. Without a done or failed job nothing counts as
  // finished.
  std::vector<TransferJob> running(3, make_job(TransferKind::Upload, TransferStatus::Running, "r"));
  EXPECT_EQ(row_texts(build_transfer_rows(running)), (std::vector<std::string>{"# In Progress · 3", "r", "r", "r"}));
  EXPECT_FALSE(has_finished_transfers(running));
  // No jobs give no rows at all, not headers with a zero count.
  EXPECT_TRUE(build_transfer_rows({}).empty());
}

TEST(TransferRows, StatusTexts) {
  LanguageGuard english(Language::English);
  const MonoTime start{};
  struct Case {
    const char* name;
    TransferKind kind;
    TransferStatus status;
    TransferProgress progress;
    std::optional<MonoTime> finished;
    std::optional<std::string> error;
    std::string expected;
  };
  // The average is bytes over time: 3,000,000 bytes in 2 s gives 1.5e6 per second. Under 0.01 s,
  // or with no bytes, the average is left out. A running delete shows no speed even with one set.
  const Case cases[] = {
      {"queued", TransferKind::Upload, TransferStatus::Queued, {}, {}, {}, "Waiting"},
      {"running upload with speed", TransferKind::Upload, TransferStatus::Running, {3, 10, 0, 0, 0, 1.2e6}, {}, {},
       "3 / 10 items  " + format_speed(1.2e6)},
      {"running delete: no speed", TransferKind::Delete, TransferStatus::Running, {1, 4, 0, 0, 0, 500}, {}, {},
       "1 / 4 items"},
      {"done with average", TransferKind::Download, TransferStatus::Done, {10, 10, 0, 3000000, 3000000, 0},
       start + std::chrono::seconds(2), {}, "10 / 10 items · Done · avg " + format_speed(1.5e6)},
      {"done within 0.01 s", TransferKind::Upload, TransferStatus::Done, {1, 1, 0, 100, 100, 0},
       start + std::chrono::milliseconds(5), {}, "1 / 1 items · Done"},
      {"done with no bytes", TransferKind::Delete, TransferStatus::Done, {2, 2, 0, 0, 0, 0},
       start + std::chrono::seconds(2), {}, "2 / 2 items · Done"},
      {"failed with error", TransferKind::Upload, TransferStatus::Failed, {}, {}, "Network error: reset",
       "Network error: reset"},
      {"failed download without error", TransferKind::Download, TransferStatus::Failed, {}, {}, {}, "Upload failed"},
  };
  for (const Case& c : cases) {
    TransferJob job = make_job(c.kind, c.status, "x");
    job.progress = c.progress;
    // The start time is set only alongside a finish time, so the average comes from their
    // difference.
    if (c.finished) {
      job.started_at = start;
      job.finished_at = c.finished;
    }
    job.error = c.error;
    EXPECT_EQ(transfer_status_text(job), c.expected) << c.name;
  }
}

TEST(TransferRows, Fraction) {
  struct Case {
    TransferProgress progress;
    double expected;
  };
  // Progress fields here run items done, items total, the running item's fraction, bytes total,
  // bytes done and speed. Bytes win when known: 50 / 200 = 0.25. Otherwise (1 + 0.5) / 4 = 0.375.
  // Bytes past the total clamp to 1.0.
  const Case cases[] = {
      {{0, 1, 0, 200, 50, 0}, 0.25},   // bytes first
      {{1, 4, 0.5, 0, 0, 0}, 0.375},   // items and the running item's fraction
      {{0, 0, 0, 0, 0, 0}, 0.0},       // nothing known: an empty bar
      {{0, 1, 0, 100, 150, 0}, 1.0},   // more bytes than the total: a full bar
  };
  for (const Case& c : cases) {
    TransferJob job = make_job(TransferKind::Upload, TransferStatus::Running, "x");
    job.progress = c.progress;
    EXPECT_DOUBLE_EQ(transfer_fraction(job), c.expected);
  }
}

class TransferPanelTest : public TransferViewTest {
 protected:
  TransferPanel* open() {
    TransferPanel* panel = TransferPanel::open_window(context(), &owner);
    settle();
    return panel;
  }
  // The centre of a drawn element's hit area, in list viewport coordinates. An empty area records
  // a failure but still returns a point.
  QPoint centre_of(TransferPanel* panel, const std::string& id) {
    const QRect r = panel->hit_rect(id);
    EXPECT_FALSE(r.isEmpty()) << id;
    return r.center();
  }
  void click_row_part(TransferPanel* panel, const std::string& id) {
    QTest::mouseClick(panel->list()->viewport(), Qt::LeftButton, Qt::NoModifier, centre_of(panel, id));
    settle();
  }
  QWidget owner;
};

// The Transfers windows in existence (a closed one waits for its deletion).
std::size_t transfer_windows() {
  // A closed panel is deleted later, so deferred deletions are run first to keep it out of the
  // count.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  std::size_t count = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) count += qobject_cast<TransferPanel*>(w) ? 1 : 0;
  return count;
}

TEST_F(TransferPanelTest, OneWindowOfItsOwnThatMarksFailuresSeenEachTime) {
  LanguageGuard english(Language::English);
  owner.show();
  const TransferId a = add(make_job(TransferKind::Upload, TransferStatus::Failed, "a"));
  TransferPanel* panel = open();
  ASSERT_NE(panel, nullptr);
  // Not a window held above its owner: none is its parent.
  EXPECT_EQ(panel->parentWidget(), nullptr);
  ASSERT_NE(panel->windowHandle(), nullptr);
  EXPECT_EQ(panel->windowHandle()->transientParent(), nullptr);
  EXPECT_TRUE(panel->isWindow());
  EXPECT_TRUE(panel->windowFlags() & Qt::Window);
  EXPECT_EQ(panel->windowTitle(), "Transfers");
  // The panel opens at 540×480 and cannot shrink below 380×280.
  EXPECT_EQ(panel->size(), QSize(540, 480));
  EXPECT_EQ(panel->minimumSize(), QSize(380, 280));
  // Opening marks every failed job already present as seen.
  EXPECT_EQ(AppStateProbe(*state).seen_failed_transfers(), std::set<TransferId>{a});

  const TransferId b = add(make_job(TransferKind::Delete, TransferStatus::Failed, "b"));
  EXPECT_TRUE(state->has_unseen_failed_transfers());
  // A second open returns the same panel and also marks the newly failed job b as seen.
  EXPECT_EQ(open(), panel) << "the open window comes to the front";
  EXPECT_EQ(transfer_windows(), 1u);
  EXPECT_EQ(AppStateProbe(*state).seen_failed_transfers(), (std::set<TransferId>{a, b}));

  panel->close();
  settle();
  // Closing clears the open instance. The next open builds a new visible window, still only one.
  EXPECT_EQ(TransferPanel::open_instance(), nullptr);
  TransferPanel* again = open();
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->isVisible());
  EXPECT_EQ(transfer_windows(), 1u);
}

// Without a window manager there is no frame to close it by.
TEST_F(TransferPanelTest, EscapeClosesTheWindowWhereverItsFocusIs) {
  owner.show();
  add(make_job(TransferKind::Upload, TransferStatus::Failed, "a"));
  for (bool on_list : {false, true}) {
    SCOPED_TRACE(on_list ? "list" : "window");
    TransferPanel* panel = open();
    ASSERT_NE(panel, nullptr);
    // Escape is sent once to the panel itself and once to its list. Both must close the window and
    // delete it.
    QWidget* target = on_list ? static_cast<QWidget*>(panel->list()) : panel;
    QTest::keyClick(target, Qt::Key_Escape);
    settle();
    EXPECT_EQ(TransferPanel::open_instance(), nullptr);
    EXPECT_EQ(transfer_windows(), 0u);
  }
}

TEST_F(TransferPanelTest, TheWindowGoesWithTheWindowItWasOpenedFrom) {
  auto* other = new QWidget;
  auto* inside = new QWidget(other);
  other->show();
  QPointer<TransferPanel> panel = TransferPanel::open_window(context(), inside);
  settle();
  ASSERT_FALSE(panel.isNull());
  // Deleting the opener's window deletes the panel with it and clears the open instance.
  delete other;
  EXPECT_TRUE(panel.isNull());
  EXPECT_EQ(TransferPanel::open_instance(), nullptr);
}

TEST_F(TransferPanelTest, TitleFollowsALanguageChangeAtOnce) {
  LanguageGuard english(Language::English);
  owner.show();
  TransferPanel* panel = open();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->windowTitle(), "Transfers");
  // After a settle, the title follows each switch of language without reopening.
  state->set_language("zh");
  settle();
  EXPECT_EQ(panel->windowTitle(), QString::fromUtf8("传输"));
  state->set_language("en");
  settle();
  EXPECT_EQ(panel->windowTitle(), "Transfers");
}

TEST_F(TransferPanelTest, EmptyTextWithoutJobsAndClearFinishedOnlyWithFinishedOnes) {
  TransferPanel* panel = open();
  auto* empty = panel->findChild<QLabel*>("transfers-empty");
  auto* clear = panel->findChild<QWidget*>("clear-finished");
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(clear, nullptr);
  EXPECT_TRUE(empty->isVisible());
  EXPECT_EQ(empty->text().toStdString(), t("transfers_empty"));
  EXPECT_FALSE(clear->isVisible());

  // A running job holds the transfer thread and is not finished, so neither the empty text nor
  // "clear-finished" shows.
  const TransferId running = add_running();
  EXPECT_FALSE(empty->isVisible());
  EXPECT_FALSE(clear->isVisible());
  add(make_job(TransferKind::Upload, TransferStatus::Failed, "f"));
  add(make_job(TransferKind::Upload, TransferStatus::Done, "d"));
  ASSERT_TRUE(clear->isVisible());
  click(clear);
  settle();
  ASSERT_EQ(state->transfer_queue.transfers.jobs().size(), 1u);
  // Clearing removes both the failed and the done job, leaving only the running one, and the
  // button hides again.
  EXPECT_EQ(state->transfer_queue.transfers.jobs()[0].id, running);
  EXPECT_FALSE(clear->isVisible());
}

TEST_F(TransferPanelTest, RetryOnFailedRowsCancelOnAllButDoneEachOnAClick) {
  add_running();
  const TransferId failed = add(make_job(TransferKind::Download, TransferStatus::Failed, "failed"));
  const TransferId queued = add(make_job(TransferKind::Upload, TransferStatus::Queued, "queued"));
  const TransferId done = add(make_job(TransferKind::Upload, TransferStatus::Done, "done"));
  TransferPanel* panel = open();

  // Queued rows have cancel but no retry. Done rows have neither: an empty hit area means the
  // element is not drawn.
  EXPECT_TRUE(panel->hit_rect(transfer_element_id("tp-retry-", queued)).isEmpty());
  EXPECT_FALSE(panel->hit_rect(transfer_element_id("tp-cancel-", queued)).isEmpty());
  EXPECT_TRUE(panel->hit_rect(transfer_element_id("tp-retry-", done)).isEmpty());
  EXPECT_TRUE(panel->hit_rect(transfer_element_id("tp-cancel-", done)).isEmpty());

  // A press on cancel released elsewhere does nothing.
  QWidget* viewport = panel->list()->viewport();
  // The press lands on cancel but the release lands elsewhere, so no click happens and the queued
  // job survives.
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier,
                    centre_of(panel, transfer_element_id("tp-cancel-", queued)));
  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  settle();
  ASSERT_NE(job(queued), nullptr);

  click_row_part(panel, transfer_element_id("tp-retry-", failed));
  ASSERT_NE(job(failed), nullptr);
  // Retry keeps the job's id and sets it back to Queued.
  EXPECT_EQ(job(failed)->status, TransferStatus::Queued);

  click_row_part(panel, transfer_element_id("tp-cancel-", queued));
  EXPECT_EQ(job(queued), nullptr);
  // Cancel removes the job from the list and from the queue, so the queue holds no trace of its
  // id.
  EXPECT_EQ(std::count(state->transfer_queue.transfers.queue().begin(), state->transfer_queue.transfers.queue().end(),
                       queued),
            0);
}

TEST_F(TransferPanelTest, TooltipsOfButtonsAndOfAFailedRowsText) {
  LanguageGuard english(Language::English);
  add_running("running");
  TransferJob failing = make_job(TransferKind::Upload, TransferStatus::Failed, "f");
  failing.error = std::string(300, 'e');
  const TransferId failed = add(failing);
  TransferPanel* panel = open();
  TransferRowList* list = panel->list();
  EXPECT_EQ(list->tooltip_at(centre_of(panel, transfer_element_id("tp-retry-", failed))), "Retry");
  EXPECT_EQ(list->tooltip_at(centre_of(panel, transfer_element_id("tp-cancel-", failed))), "Cancel");
  // A failed row's detail tooltip carries the whole 300-character error. The running row's detail
  // has an empty tooltip.
  EXPECT_EQ(list->tooltip_at(centre_of(panel, transfer_element_id("tp-detail-", failed))), std::string(300, 'e'));
  EXPECT_EQ(list->tooltip_at(
                centre_of(panel, transfer_element_id("tp-detail-", AppStateProbe(*state).active_transfer()->id))),
            "");
}

TEST_F(TransferPanelTest, ProgressRedrawsOnlyItsRowNewJobsResetKeepingTheScroll) {
  // Twenty done jobs fill the Completed section. The running job's row is row 1, under the "In
  // Progress" header at row 0.
  for (int i = 0; i < 20; ++i) add(make_job(TransferKind::Upload, TransferStatus::Done, "d" + std::to_string(i)));
  const TransferId running = add_running();
  TransferPanel* panel = open();
  QSignalSpy changed(panel->model(), &QAbstractItemModel::dataChanged);
  QSignalSpy reset(panel->model(), &QAbstractItemModel::modelReset);

  state->notify();
  settle();
  // A notify with nothing changed emits no dataChanged at all.
  EXPECT_EQ(changed.count(), 0) << "nothing changed: nothing redrawn";

  job(running)->progress.bytes_total = 100;
  job(running)->progress.bytes_done = 40;
  state->notify();
  settle();
  // A progress change emits exactly one dataChanged, spanning the running job's row alone and
  // without a reset.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 1);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 1);
  EXPECT_EQ(reset.count(), 0);

  panel->list()->verticalScrollBar()->setValue(200);
  add(make_job(TransferKind::Upload, TransferStatus::Done, "d-new"));
  // A new job changes the row list, so the model resets, yet the scroll position of 200 is kept.
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(panel->list()->verticalScrollBar()->value(), 200);
}

// The main window: the footer's dot opens the window, and closing
// the main window quits while the Transfers window is open.
class FooterViews final : public ViewFactory {
 public:
  QWidget* make_browser(const ViewContext& context, QWidget* parent) override;
};

// Builds the usual browser pane, then places a BrowserFooter in it at y 700, so the main window
// has the status dot to click.
QWidget* FooterViews::make_browser(const ViewContext& context, QWidget* parent) {
  QWidget* pane = ViewFactory::make_browser(context, parent);
  auto* footer = new BrowserFooter(context, pane);
  footer->setGeometry(0, 700, 600, BrowserFooter::kHeight);
  return pane;
}

class TransfersFromMainWindowTest : public GuiTest {};

TEST_F(TransfersFromMainWindowTest, TheDotOpensAWindowOfItsOwnAndClosingTheMainWindowQuits) {
  FooterViews footer_views;
  // The main window is built here with the footer factory in place of the fixture's, so the footer
  // exists in it.
  bridge = std::make_unique<AppStateBridge>(*state);
  window = std::make_unique<MainWindow>(
      *state, *bridge, MainWindow::Services{prompts, window_control, clock, footer_views, urls, executor, std::nullopt});
  window->resize(1240, 800);
  window->show();
  settle();
  auto* footer = window->findChild<BrowserFooter*>();
  ASSERT_NE(footer, nullptr);
  // A click at the centre of the status dot's hit area opens the Transfers window as a top-level
  // window with no parent.
  click(footer, footer->hit_rect("status-dot").center());
  settle();
  TransferPanel* panel = TransferPanel::open_instance();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->parentWidget(), nullptr);
  EXPECT_TRUE(panel->isWindow());
  EXPECT_TRUE(panel->isVisible());

  // Closing the main window asks for quitting once, even with the Transfers window still open.
  window->close();
  EXPECT_EQ(window_control.quits, 1);
}

}  // namespace
}  // namespace ostrel::testing
