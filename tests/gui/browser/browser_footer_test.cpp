// The browser footer: status dot, crumbs, overall progress and repaints.

#include "app/l10n/l10n.h"
#include "app/views/browser/browser_footer.h"
#include "app/views/transfer_panel/transfer_panel.h"
#include "tests/gui/transfer_panel/transfer_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

// Each case traces build_crumbs: the empty prefix gives only the root crumb, which leads to ""; in
// "photos//may/" the empty segment gets no crumb, so "may" leads to "photos/may/"; in "/a/b" the
// leading slash is skipped and the last segment "b" still gets a trailing slash, "a/b/".
TEST(FooterCrumbs, OnePerNonEmptySegmentLeadingToItsPrefix) {
  struct Case {
    const char* prefix;
    std::vector<Crumb> expected;
  };
  const Case cases[] = {
      {"", {{"Root", ""}}},
      {"photos/2024/may/", {{"Root", ""}, {"photos", "photos/"}, {"2024", "photos/2024/"}, {"may", "photos/2024/may/"}}},
      {"photos//may/", {{"Root", ""}, {"photos", "photos/"}, {"may", "photos/may/"}}},
      {"/a/b", {{"Root", ""}, {"a", "a/"}, {"b", "a/b/"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(build_crumbs("Root", c.prefix), c.expected) << c.prefix;
}

// Worked numbers: half is 50 of 100 bytes, so 0.5; waiting is 0 of its one file, so 0; done is
// left out; the mean of 0.5 and 0 is 0.25. With no queued or running job, and with no jobs at all,
// there is no fraction rather than 0 or 1.
TEST(FooterProgress, MeanOfQueuedAndRunningJobs) {
  TransferJob half = make_job(TransferKind::Upload, TransferStatus::Running, "half");
  half.progress.bytes_total = 100;
  half.progress.bytes_done = 50;
  TransferJob waiting = make_job(TransferKind::Upload, TransferStatus::Queued, "waiting");  // 0 of 1 files
  TransferJob done = make_job(TransferKind::Upload, TransferStatus::Done, "done");
  EXPECT_DOUBLE_EQ(overall_transfer_fraction({half, waiting, done}).value(), 0.25);
  EXPECT_FALSE(overall_transfer_fraction({done}).has_value());
  EXPECT_FALSE(overall_transfer_fraction({}).has_value());
}

// The pairs pin a curve that is 0 at both ends and 1 at t = 0.5, with equal values at 0.25 and
// 0.75; 0.125 gives 0.125 but 0.25 gives 0.5, so the rise is not a straight line.
TEST(FooterPulse, RisesToOneAtTheMiddleAndFallsBack) {
  const std::pair<double, double> cases[] = {{0, 0}, {0.125, 0.125}, {0.25, 0.5}, {0.5, 1}, {0.75, 0.5}, {1, 0}};
  for (auto [t, d] : cases) EXPECT_NEAR(status_dot_ease(t), d, 1e-12) << t;
}

// The footer sits at the host's origin at the full host width, so the points from hit_rect are the
// ones click() is given.
class BrowserFooterTest : public TransferViewTest {
 protected:
  BrowserFooterTest() {
    host.resize(700, BrowserFooter::kHeight);
    footer = new BrowserFooter(context(), &host);
    footer->setGeometry(0, 0, 700, BrowserFooter::kHeight);
    host.show();
    // Qt's default of 5 s is within reach of a busy machine.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host, 60'000));
    settle();
  }
  // An empty rect means the part is not laid out; the assertion records that and leaves the helper
  // before any click.
  void click_part(const std::string& id) {
    const QRect r = footer->hit_rect(id);
    ASSERT_FALSE(r.isEmpty()) << id;
    click(footer, r.center());
    settle();
  }
  QWidget host;
  BrowserFooter* footer = nullptr;
};

// The dot goes Idle with nothing to do, Active while the state is busy or a job runs, and Failure
// once a failed job is listed, even with a job still running. The tooltip is only over the dot: a
// point elsewhere gives "". LanguageGuard holds English so the texts can be compared.
TEST_F(BrowserFooterTest, DotStatesAndTooltips) {
  LanguageGuard english(Language::English);
  state->status_text = "Ready";
  state->notify();
  settle();
  EXPECT_EQ(footer->dot_state(), StatusDotState::Idle);
  EXPECT_EQ(footer->tooltip_at(footer->hit_rect("status-dot").center()), "Ready");
  EXPECT_EQ(footer->tooltip_at(QPoint(400, 22)), "");

  state->busy = true;
  state->notify();
  settle();
  EXPECT_EQ(footer->dot_state(), StatusDotState::Active);
  state->busy = false;
  add_running();
  EXPECT_EQ(footer->dot_state(), StatusDotState::Active);
  add(make_job(TransferKind::Download, TransferStatus::Failed, "f"));
  EXPECT_EQ(footer->dot_state(), StatusDotState::Failure);
  EXPECT_EQ(footer->tooltip_at(footer->hit_rect("status-dot").center()), "Some tasks failed");
}

// Opening the transfers window marks the failures present as seen, so the dot turns Idle while
// both failed jobs are still in the list.
TEST_F(BrowserFooterTest, TheDotOpensTheTransfersWindowWhichMarksFailuresSeen) {
  const TransferId first = add(make_job(TransferKind::Download, TransferStatus::Failed, "f1"));
  add(make_job(TransferKind::Delete, TransferStatus::Failed, "f2"));
  ASSERT_EQ(footer->dot_state(), StatusDotState::Failure);
  click_part("status-dot");
  TransferPanel* panel = TransferPanel::open_instance();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->parentWidget(), nullptr) << "a window of its own";
  EXPECT_EQ(footer->dot_state(), StatusDotState::Idle);

  // Retried and failed again: already seen, the dot stays as it is.
  job(first)->status = TransferStatus::Queued;
  // Both assignments come before one notify, so the footer only sees the same job id still failed;
  // it is already seen and the dot stays Idle.
  job(first)->status = TransferStatus::Failed;
  state->notify();
  settle();
  EXPECT_EQ(footer->dot_state(), StatusDotState::Idle);

  // A failure of a job not yet seen turns the dot back to Failure.
  add(make_job(TransferKind::Upload, TransferStatus::Failed, "f3"));
  EXPECT_EQ(footer->dot_state(), StatusDotState::Failure);
  // A second click must reuse the window already open, and it marks this failure seen too.
  click_part("status-dot");
  EXPECT_EQ(TransferPanel::open_instance(), panel) << "the open window again, not a second one";
  EXPECT_EQ(footer->dot_state(), StatusDotState::Idle);
}

// "photos/2024/" gives three crumbs: the bucket's name, "photos" and "2024"; ids count from 0, so
// crumb-2 is the last and crumb-3 has an empty rect. Clicking crumb-1 goes to "photos/" and pushes
// the old prefix onto the back stack; a click on the crumb of the prefix already shown pushes
// nothing.
TEST_F(BrowserFooterTest, CrumbsShowTheBucketAndNavigate) {
  const std::vector<Uuid> buckets = add_account({"photos-bucket"});
  state->current_bucket = buckets[0];
  state->prefix = "photos/2024/";
  state->notify();
  settle();
  ASSERT_EQ(footer->crumbs().size(), 3u);
  EXPECT_EQ(footer->crumbs()[0].label, "photos-bucket");
  EXPECT_FALSE(footer->hit_rect("crumb-2").isEmpty());
  EXPECT_TRUE(footer->hit_rect("crumb-3").isEmpty());

  click_part("crumb-1");
  EXPECT_EQ(state->prefix, "photos/");
  EXPECT_EQ(state->navigation.back_stack, std::vector<std::string>{"photos/2024/"});
  ASSERT_EQ(footer->crumbs().size(), 2u);
  click_part("crumb-1");  // the prefix shown: nothing happens
  EXPECT_EQ(state->navigation.back_stack.size(), 1u);
}

// The progress part takes 160 pixels only while some job waits or runs; a running job with no
// bytes yet shows 0, and once it is Done the part goes again.
TEST_F(BrowserFooterTest, ProgressOnlyWhileJobsWaitOrRun) {
  EXPECT_TRUE(footer->hit_rect("footer-progress").isEmpty());
  const TransferId running = add_running();
  EXPECT_EQ(footer->hit_rect("footer-progress").width(), 160);
  EXPECT_DOUBLE_EQ(footer->progress().value(), 0);
  job(running)->status = TransferStatus::Done;
  state->notify();
  settle();
  EXPECT_TRUE(footer->hit_rect("footer-progress").isEmpty());
}

// At 1400 ms the pulse is 1, the middle of the ease curve, so 700 ms is a quarter, where the ease
// gives 0.5; adding a job resets the pulse to 0 rather than carrying on from 0.5.
TEST_F(BrowserFooterTest, AChangeOfStateStartsThePulseAfresh) {
  advance(Millis(700));
  EXPECT_NEAR(footer->pulse(), 0.5, 1e-9);
  add_running();
  EXPECT_NEAR(footer->pulse(), 0, 1e-9);
  advance(Millis(1400));
  EXPECT_NEAR(footer->pulse(), 1, 1e-9);
}

}  // namespace
}  // namespace ostrel::testing
