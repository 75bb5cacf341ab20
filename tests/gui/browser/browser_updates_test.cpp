// How the browser follows AppState cheaply: a page that only adds objects at
// the end of the listing adds rows without building the others again, and
// the result is always what a full build gives; a notify repaints the list
// only when something its rows show changed.

#include <set>

#include <QPaintEvent>
#include <QScrollBar>
#include <QSignalSpy>

#include "tests/gui/browser/browser_fixture.h"
#include "tests/support/test_jobs.h"

namespace ostrel::testing {
namespace {

// Keys are "k" plus 100000 + i, so they keep one width and string order follows i; sizes are i. A
// continuation token is set only when more pages follow.
ObjectListPage page_of(int from, int count, bool more, std::vector<std::string> folders = {}) {
  ObjectListPage page;
  for (int i = from; i < from + count; ++i) {
    ObjectEntry e;
    e.key = "k" + std::to_string(100000 + i);
    e.size = i;
    page.objects.push_back(std::move(e));
  }
  page.common_prefixes = std::move(folders);
  page.is_truncated = more;
  if (more) page.next_continuation_token = "after-" + std::to_string(from + count);
  return page;
}

// The key page_of gives to object i.
std::string key_at(int i) { return "k" + std::to_string(100000 + i); }

// A row as a text of everything it shows.
std::string describe(const BrowserRow& row) {
  if (row.is_parent()) return "..";
  if (const std::string* f = row.folder()) return "F:" + *f;
  if (const ObjectEntry* o = row.object()) return "O:" + o->key + ":" + std::to_string(o->size);
  const TransferJob& j = *row.job();
  return "J:" + j.row_id() + ":" + j.title + ":" + std::to_string(static_cast<int>(j.status)) + ":" +
         std::to_string(j.progress.bytes_done);
}

std::vector<std::string> describe(const BrowserRows& rows) {
  std::vector<std::string> out;
  for (const BrowserRow& row : rows) out.push_back(describe(row));
  return out;
}

// Counts the paints of a widget.
class PaintCounter final : public QObject {
 public:
  // Returning false lets each paint go on to the widget; the filter only counts.
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
  int paints = 0;
};

// The using declarations make these protected members public, so the lambdas in the case tables
// can call them through a reference to the fixture.
class BrowserUpdatesTest : public BrowserTest {
 public:
  // For the tables' set-up steps.
  using BrowserTest::add_job;
  using BrowserTest::upload;
  using BrowserTest::state;

  // The rows a full build over AppState as it is now gives.
  std::vector<std::string> full_build() const {
    // The transfer list is copied into a vector for RowSources; the build reads AppState as it is
    // at the call.
    std::vector<TransferJob> jobs(state->transfer_queue.transfers.jobs().begin(),
                                  state->transfer_queue.transfers.jobs().end());
    return describe(build_rows(
        RowSources{state->prefix, state->current_bucket, state->common_prefixes(), state->objects(), jobs}));
  }
  // Lists an object whose key is the row id of clashing_upload().
  void list_clashing_key();
  // Gives the first job with that title; a title not in the list throws, so a case that names the
  // wrong job fails at once.
  TransferJob& job_titled(const std::string& title) {
    for (TransferJob& job : state->transfer_queue.transfers.jobs())
      if (job.title == title) return job;
    throw std::logic_error("no job " + title);
  }
};

struct AppendCase {
  const char* name;
  // Jobs in the transfer list before the first page.
  std::function<void(BrowserUpdatesTest&)> jobs;
  // Changes made together with the second page's arrival, in one notify.
  std::function<void(BrowserUpdatesTest&)> with_page;
  std::vector<std::string> second_page_folders;
  // The rows shown so far stay as they are: the new ones are added.
  bool rows_stay = true;
};

// Two hours after the default time, later than the one hour upload() stamps, so these renames
// count as later than those uploads.
const DateTime kLater = DateTime{} + std::chrono::hours(2);

const AppendCase kAppendCases[] = {
    {"PageAppended", [](BrowserUpdatesTest&) {}, [](BrowserUpdatesTest&) {}, {}},
    {"RunningUploadReplacesAKeyOfTheNewPage",
     [](BrowserUpdatesTest& t) {
       // Key 310 is on the second page, so this Replace upload stands for an object the first page
       // has not listed yet.
       TransferJob& up = t.add_job(BrowserUpdatesTest::upload(key_at(310), "", TransferStatus::Running,
                                                       UploadConflictPolicy::Replace));
       up.progress.bytes_total = 100;
       up.progress.bytes_done = 30;
     },
     [](BrowserUpdatesTest&) {}, {}},
    {"RenamesInBothPagesAndAChainEndingInAJobShownAlready",
     [](BrowserUpdatesTest& t) {
       // k5 is on the first page and k320 on the second.
       t.add_job(rename_job(key_at(5), "x1", false, kLater, "r1"));
       t.add_job(rename_job(key_at(320), "x2", false, kLater, "r2"));
       // k5 goes on to x3; so does k330, through x1: one row for both.
       t.add_job(rename_job("x1", "x3", false, kLater, "r3"));
       t.add_job(rename_job(key_at(330), "x1", false, kLater, "r4"));
     },
     [](BrowserUpdatesTest&) {}, {}},
    {"AnObjectWhoseKeyIsAJobRowsId",
     [](BrowserUpdatesTest& t) { t.add_job(BrowserUpdatesTest::upload("u", "", TransferStatus::Running)); },
     [](BrowserUpdatesTest& t) {
       // Listed after the upload's row, whose id it repeats: no row of its own.
       ObjectEntry clash;
       clash.key = t.job_titled("u").row_id();
       t.state->listing.index.append_new({clash}, {});
     },
     {}},
    {"UploadFinishesAsThePageArrives",
     [](BrowserUpdatesTest& t) {
       TransferJob& up = t.add_job(BrowserUpdatesTest::upload("new.bin", "", TransferStatus::Running));
       up.progress.bytes_total = 10;
     },
     [](BrowserUpdatesTest& t) {
       TransferJob& up = t.job_titled("new.bin");
       up.status = TransferStatus::Done;
       up.progress.bytes_done = 10;
     },
     {}},
    {"RenameQueuedAsThePageArrives", [](BrowserUpdatesTest&) {},
     [](BrowserUpdatesTest& t) { t.add_job(rename_job(key_at(2), "moved", false, kLater, "moved")); }, {}, false},
    {"PageAddsAFolder", [](BrowserUpdatesTest&) {}, [](BrowserUpdatesTest&) {}, {"late/"}, false},
};

class BrowserAppendTest : public BrowserUpdatesTest, public ::testing::WithParamInterface<AppendCase> {};

// The first page of 300 objects with folder "a/" is marked truncated; the single list call shows
// the list fetched no page by itself. The second page of 100 arrives on load_next_page with the
// case's changes in the same notify.
TEST_P(BrowserAppendTest, GivesTheRowsOfAFullBuild) {
  const AppendCase& c = GetParam();
  // Enough rows that the list asks for no page by itself.
  service->queue_list_reply(page_of(0, 300, true, {"a/"}));
  c.jobs(*this);
  open_window();
  state->open_bucket_root(bucket);
  settle();
  ASSERT_EQ(service->list_calls().size(), 1u);
  EXPECT_EQ(describe(browser()->rows()), full_build());

  QSignalSpy resets(browser()->list()->model(), &QAbstractItemModel::modelReset);
  service->queue_list_reply(page_of(300, 100, false, c.second_page_folders));
  c.with_page(*this);
  state->load_next_page();
  settle();
  // At least 400: the clash case adds one more object to the index itself.
  ASSERT_GE(state->objects().size(), 400u);
  EXPECT_EQ(describe(browser()->rows()), full_build());
  // Where rows_stay is false the case's change touches rows already shown, and only the final rows
  // are checked.
  if (c.rows_stay) {
    EXPECT_EQ(resets.count(), 0) << "rows added, none built again";
  }
}

INSTANTIATE_TEST_SUITE_P(Pages, BrowserAppendTest, ::testing::ValuesIn(kAppendCases),
                         [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.name); });

// A job queued, removed or changed edits the rows it touches; what the
// list then shows is what a full build gives, with no reset of the list
// and the scroll position kept.
struct JobChangeCase {
  const char* name;
  // The jobs (and any listing change) before the change.
  std::function<void(BrowserUpdatesTest&)> before;
  // The change, in one notify.
  std::function<void(BrowserUpdatesTest&)> change;
};

// No bucket is set here; add_job gives it the fixture's bucket. The title can differ from the
// target.
TransferJob folder_rename_job(const std::string& title, const std::string& from, const std::string& to) {
  return TransferJob::make(TransferKind::Rename, title, "", true, RenameSpec{true, from, to}, kLater);
}

// Built once, so list_clashing_key and add_job see the same job id and so the same row id.
const TransferJob& clashing_upload() {
  static const TransferJob job = BrowserUpdatesTest::upload("clash", "", TransferStatus::Queued);
  return job;
}

void remove_titled(BrowserUpdatesTest& t, const std::string& title) {
  t.state->remove_transfer(t.job_titled(title).id);
}

const JobChangeCase kJobChangeCases[] = {
    {"UploadQueued", [](BrowserUpdatesTest&) {},
     [](BrowserUpdatesTest& t) { t.add_job(BrowserUpdatesTest::upload("new.bin", "", TransferStatus::Queued)); }},
    {"UploadRemoved",
     [](BrowserUpdatesTest& t) {
       t.add_job(BrowserUpdatesTest::upload("first.bin", "", TransferStatus::Queued));
       t.add_job(BrowserUpdatesTest::upload("new.bin", "", TransferStatus::Queued));
     },
     [](BrowserUpdatesTest& t) { remove_titled(t, "first.bin"); }},
    {"UploadIntoAnotherPrefixOrBucket", [](BrowserUpdatesTest&) {},
     [](BrowserUpdatesTest& t) {
       t.add_job(BrowserUpdatesTest::upload("elsewhere.bin", "other/", TransferStatus::Queued));
       TransferJob other = BrowserUpdatesTest::upload("other-bucket.bin", "", TransferStatus::Queued);
       other.bucket_id = Uuid::random_v4();
       // Pushed straight into the list, not through add_job, so its random bucket id is kept.
       t.state->transfer_queue.transfers.jobs().push_back(other);
     }},
    {"NewerUploadOfTheSameKey",
     [](BrowserUpdatesTest& t) { t.add_job(BrowserUpdatesTest::upload("same.bin", "", TransferStatus::Failed)); },
     [](BrowserUpdatesTest& t) {
       TransferJob later = BrowserUpdatesTest::upload("same.bin", "", TransferStatus::Queued);
       // A minute later than the failed one, so this upload is the newer for the same key.
       later.created_at += std::chrono::minutes(1);
       t.add_job(later);
     }},
    {"UploadFails",
     [](BrowserUpdatesTest& t) { t.add_job(BrowserUpdatesTest::upload("new.bin", "", TransferStatus::Running)); },
     [](BrowserUpdatesTest& t) { t.job_titled("new.bin").status = TransferStatus::Failed; }},
    {"ReplaceUploadFinishesAndHidesTheListedObject",
     [](BrowserUpdatesTest& t) {
       // A Replace upload of k100005, listed on the first page; once Done the object row goes and
       // the job row stays.
       t.add_job(BrowserUpdatesTest::upload(key_at(5), "", TransferStatus::Running, UploadConflictPolicy::Replace));
     },
     [](BrowserUpdatesTest& t) { t.job_titled(key_at(5)).status = TransferStatus::Done; }},
    {"FinishedReplaceUploadRemovedShowsTheObjectAgain",
     [](BrowserUpdatesTest& t) {
       t.add_job(BrowserUpdatesTest::upload(key_at(5), "", TransferStatus::Done, UploadConflictPolicy::Replace));
     },
     [](BrowserUpdatesTest& t) { remove_titled(t, key_at(5)); }},
    {"FolderReplaceUploadFinishesAndHidesTheListedFolder",
     [](BrowserUpdatesTest& t) {
       // With the folder flag, "c" into the root stands for the listed folder "c/".
       t.add_job(BrowserUpdatesTest::upload("c", "", TransferStatus::Running, UploadConflictPolicy::Replace, true));
     },
     [](BrowserUpdatesTest& t) { t.job_titled("c").status = TransferStatus::Done; }},
    {"RenameQueued", [](BrowserUpdatesTest&) {},
     [](BrowserUpdatesTest& t) { t.add_job(rename_job(key_at(7), "moved", false, kLater, "moved")); }},
    {"RenameRemoved", [](BrowserUpdatesTest& t) { t.add_job(rename_job(key_at(7), "moved", false, kLater, "moved")); },
     [](BrowserUpdatesTest& t) { remove_titled(t, "moved"); }},
    {"RenameChainGrows", [](BrowserUpdatesTest& t) { t.add_job(rename_job(key_at(7), "x1", false, kLater, "r1")); },
     [](BrowserUpdatesTest& t) { t.add_job(rename_job("x1", "x2", false, kLater, "r2")); }},
    {"TwoRenamesJoinInOneRowAndPartAgain",
     [](BrowserUpdatesTest& t) {
       t.add_job(rename_job(key_at(7), "x1", false, kLater, "r1"));
       t.add_job(rename_job("x1", "x3", false, kLater, "r2"));
     },
     [](BrowserUpdatesTest& t) { t.add_job(rename_job(key_at(9), "x1", false, kLater, "r3")); }},
    {"ARenameThatClosesACycle",
     [](BrowserUpdatesTest& t) { t.add_job(rename_job(key_at(7), "x", false, kLater, "there")); },
     [](BrowserUpdatesTest& t) { t.add_job(rename_job("x", key_at(7), false, kLater, "back")); }},
    {"AFinishedUploadTakenOverByARename",
     [](BrowserUpdatesTest& t) {
       TransferJob& up = t.add_job(BrowserUpdatesTest::upload("new.bin", "", TransferStatus::Done));
       // Finished at its creation time, an hour before the rename's kLater, so the rename takes
       // the finished upload over.
       up.finished_date = up.created_at;
     },
     [](BrowserUpdatesTest& t) { t.add_job(rename_job("new.bin", "b.bin", false, kLater, "renamed")); }},
    {"FolderRenameQueued", [](BrowserUpdatesTest&) {},
     [](BrowserUpdatesTest& t) { t.add_job(folder_rename_job("b", "a", "b")); }},
    // A listed object whose key is a job row's id: the job's row comes
    // first, so while the job is listed that object shows no row.
    {"AnUploadQueuedWhoseRowIdIsAListedKey", [](BrowserUpdatesTest& t) { t.list_clashing_key(); },
     [](BrowserUpdatesTest& t) { t.add_job(clashing_upload()); }},
    {"ThatUploadRemoved",
     [](BrowserUpdatesTest& t) {
       t.list_clashing_key();
       t.add_job(clashing_upload());
     },
     [](BrowserUpdatesTest& t) { remove_titled(t, "clash"); }},
    {"JobsChangeAsAPageArrives",
     [](BrowserUpdatesTest& t) { t.add_job(rename_job(key_at(3), "g", false, kLater, "gone")); },
     [](BrowserUpdatesTest& t) {
       remove_titled(t, "gone");
       t.add_job(BrowserUpdatesTest::upload("new.bin", "", TransferStatus::Queued));
       t.add_job(rename_job(key_at(305), "l", false, kLater, "late"));
       // Ten new objects join the listing in the same notify as the job changes.
       t.state->listing.index.append_new(page_of(300, 10, false).objects, {});
     }},
    {"ManyAtOnce",
     [](BrowserUpdatesTest& t) {
       t.add_job(BrowserUpdatesTest::upload(key_at(5), "", TransferStatus::Done, UploadConflictPolicy::Replace));
       t.add_job(rename_job(key_at(7), "x1", false, kLater, "r1"));
       t.add_job(BrowserUpdatesTest::upload("old.bin", "", TransferStatus::Queued));
     },
     [](BrowserUpdatesTest& t) {
       remove_titled(t, key_at(5));
       remove_titled(t, "old.bin");
       t.add_job(rename_job(key_at(2), "x1", false, kLater, "r2"));
       t.add_job(BrowserUpdatesTest::upload(key_at(1), "", TransferStatus::Done, UploadConflictPolicy::Replace));
       t.add_job(BrowserUpdatesTest::upload("new.bin", "", TransferStatus::Queued));
     }},
};

// Appends to the listing index without a notify; the test notifies after before() runs.
void BrowserUpdatesTest::list_clashing_key() {
  ObjectEntry clash;
  clash.key = clashing_upload().row_id();
  state->listing.index.append_new({clash}, {});
}

class BrowserJobChangeTest : public BrowserUpdatesTest, public ::testing::WithParamInterface<JobChangeCase> {};

// After the change the rows must equal a full build, the model must not be reset, the scroll
// position at half the range must stay, and the model's row count must match the rows. scrolled >
// 0 shows the list was scrolled at all.
TEST_P(BrowserJobChangeTest, EditsTheRowsToThoseOfAFullBuild) {
  const JobChangeCase& c = GetParam();
  open_listing(page_of(0, 300, true, {"a/", "c/"}));
  c.before(*this);
  state->notify();
  settle();
  ASSERT_EQ(describe(browser()->rows()), full_build());
  QScrollBar* bar = browser()->list()->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  const int scrolled = bar->value();
  ASSERT_GT(scrolled, 0);

  QSignalSpy resets(browser()->list()->model(), &QAbstractItemModel::modelReset);
  c.change(*this);
  state->notify();
  settle();
  EXPECT_EQ(describe(browser()->rows()), full_build());
  EXPECT_EQ(resets.count(), 0) << "rows edited, not built again";
  EXPECT_EQ(bar->value(), scrolled);
  // The list's idea of the rows is the rows'.
  EXPECT_EQ(browser()->list()->model()->rowCount(), static_cast<int>(browser()->rows().size()));
}

INSTANTIATE_TEST_SUITE_P(Jobs, BrowserJobChangeTest, ::testing::ValuesIn(kJobChangeCases),
                         [](const ::testing::TestParamInfo<JobChangeCase>& info) { return std::string(info.param.name); });

TEST_F(BrowserUpdatesTest, AnInlineRenameKeepsToItsRowThroughJobChanges) {
  open_listing(page_of(0, 300, true));
  // Finished after the listing came, so the listing does not drop it.
  TransferJob& done = add_job(upload(key_at(4), "", TransferStatus::Done));
  done.finished_date = done.created_at;
  // The upload's row id, not the key, is what the inline rename starts on.
  const std::string upload_row = done.row_id();
  state->notify();
  settle();
  press_row(index_of(upload_row));
  // Return on the pressed row opens the inline rename input.
  key(Qt::Key_Return);
  ASSERT_EQ(browser()->renaming_row(), upload_row);

  // A job listed before it moves the row down; the input goes with it.
  TransferJob first = upload("new.bin", "", TransferStatus::Queued);
  first.bucket_id = bucket;
  // Inserted at the front, so its row comes before the upload's and pushes it down by one.
  state->transfer_queue.transfers.jobs().insert(state->transfer_queue.transfers.jobs().begin(), first);
  const std::size_t was_at = index_of(upload_row);
  state->notify();
  settle();
  ASSERT_NE(browser()->inline_rename_input(), nullptr);
  EXPECT_EQ(browser()->renaming_row(), upload_row);
  ASSERT_EQ(index_of(upload_row), was_at + 1);
  const QRect row_rect =
      browser()->list()->visualRect(browser()->list()->model()->index(static_cast<int>(index_of(upload_row)), 0));
  // The input must move with the row, to within a pixel of its centre.
  EXPECT_NEAR(browser()->inline_rename_input()->geometry().center().y(), row_rect.center().y(), 1);

  // The upload's row goes: the rename follows the listed entry it became.
  state->remove_transfer(job_titled(key_at(4)).id);
  settle();
  EXPECT_EQ(browser()->renaming_row(), key_at(4));
  ASSERT_NE(browser()->inline_rename_input(), nullptr);
  EXPECT_EQ(describe(browser()->rows()), full_build());
}

TEST_F(BrowserUpdatesTest, ProgressAloneGivesTheRowsOfAFullBuild) {
  // hold_queue keeps a job running so the ones added here keep the states set.
  hold_queue();
  add_job(upload("up.bin", "", TransferStatus::Running)).progress.bytes_total = 100;
  // An older upload of the same key: no row of its own.
  TransferJob& older = add_job(upload("up.bin", "", TransferStatus::Running));
  older.created_at -= std::chrono::hours(1);
  older.progress.bytes_total = 100;
  // A rename standing in for a listed object, in the middle of the rows.
  TransferJob& moving = add_job(rename_job(key_at(150), "moved", false, kLater, "moving"));
  moving.status = TransferStatus::Running;
  open_listing(page_of(0, 300, true));
  ASSERT_EQ(describe(browser()->rows()), full_build());

  QSignalSpy resets(browser()->list()->model(), &QAbstractItemModel::modelReset);
  // Each job's bytes go up by 7; the rows must follow with no reset, though only progress changed.
  for (TransferJob& job : state->transfer_queue.transfers.jobs()) job.progress.bytes_done += 7;
  state->notify();
  settle();
  EXPECT_EQ(describe(browser()->rows()), full_build());
  EXPECT_EQ(resets.count(), 0);
  // The rows hold copies: a later change of the list shows only after a notify.
  job_titled("moving").progress.bytes_done = 99;
  // The rename row still shows 7: it took a copy at the last notify, and the later 99 is not seen.
  EXPECT_EQ(browser()->rows()[index_of(job_titled("moving").row_id())].job()->progress.bytes_done, 7u);
}

TEST_F(BrowserUpdatesTest, AListingReplacedAfterAppendsIsBuiltAfresh) {
  service->queue_list_reply(page_of(0, 300, true));
  open_window();
  state->open_bucket_root(bucket);
  settle();
  service->queue_list_reply(page_of(300, 50, false));
  state->load_next_page();
  settle();
  // 300 + 50 objects at the root, no folders and no parent row, so 350 rows.
  ASSERT_EQ(browser()->rows().size(), 350u);
  // The same number of objects again, other keys: not an append.
  state->listing.index.assign(page_of(1000, 350, false).objects, {});
  state->notify();
  settle();
  EXPECT_EQ(describe(browser()->rows()), full_build());
  // 10 then 400 more keys in one notify: more objects than before, but the earlier ones differ, so
  // appending to the old rows would be wrong.
  state->listing.index.assign(page_of(2000, 10, false).objects, {});
  state->listing.index.append_new(page_of(3000, 400, false).objects, {});
  state->notify();
  settle();
  EXPECT_EQ(describe(browser()->rows()), full_build());
}

TEST_F(BrowserUpdatesTest, ANotifyRepaintsTheListOnlyForWhatItsRowsShow) {
  hold_queue();
  add_job(upload("visible.bin", "", TransferStatus::Running)).progress.bytes_total = 100;
  add_job(upload("elsewhere.bin", "other/", TransferStatus::Running)).progress.bytes_total = 100;
  // Stands in for an object far below the visible rows.
  TransferJob& below = add_job(rename_job(key_at(250), "renamed", false, kLater, "below"));
  below.status = TransferStatus::Running;
  below.progress.files_total = 1;
  // k250's row is far below the rows in sight, while visible.bin's row must be among the first
  // five.
  open_listing(page_of(0, 300, true));
  // Paints reach only an exposed window: the platform's expose comes with
  // its own events.
  QCoreApplication::processEvents();
  settle();
  // Counts from here; the forced update checks the counter sees the list's paints at all.
  PaintCounter counter(viewport());
  viewport()->update();
  settle();
  ASSERT_GT(counter.paints, 0) << "the counter sees the list's paints";
  const std::size_t visible_row = index_of(job_titled("visible.bin").row_id());
  ASSERT_LT(visible_row, 5u);

  struct Step {
    const char* name;
    std::function<void()> change;
    bool paints;
  };
  // Only k100002, in sight near the top, changes size.
  ObjectListPage resized = page_of(0, 300, true);
  resized.objects[2].size = 12345;
  // Each step is followed by one notify; a change must repaint only when a row in sight shows it.
  // Setting the same selection or reloading the same listing must paint nothing.
  const Step steps[] = {
      {"a notify that changes nothing", [] {}, false},
      {"the status text", [&] { state->status_text = "elsewhere"; }, false},
      {"progress of a job in another prefix", [&] { job_titled("elsewhere.bin").progress.bytes_done = 50; }, false},
      {"progress of a row out of sight", [&] { job_titled("below").progress.item_fraction = 0.5; }, false},
      {"progress of a visible row", [&] { job_titled("visible.bin").progress.bytes_done = 40; }, true},
      {"the selection", [&] { state->selection = {key_at(3)}; }, true},
      {"the same selection again", [&] { state->selection = {key_at(3)}; }, false},
      {"the listing loaded again as it was", [&] { state->listing.index.assign(page_of(0, 300, true).objects, {}); },
       false},
      {"a visible object's size", [&] { state->listing.index.assign(resized.objects, {}); }, true},
  };
  for (const Step& step : steps) {
    const int before = counter.paints;
    step.change();
    state->notify();
    settle();
    if (step.paints)
      EXPECT_GT(counter.paints, before) << step.name;
    else
      EXPECT_EQ(counter.paints, before) << step.name;
  }
}

// Records what each paint of a widget covers.
class PaintRegions final : public QObject {
 public:
  explicit PaintRegions(QWidget* widget) { widget->installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    // Regions of all paints are joined, so one check covers every paint after a change.
    if (event->type() == QEvent::Paint) painted += static_cast<QPaintEvent*>(event)->region();
    return false;
  }
  QRegion painted;
};

TEST_F(BrowserUpdatesTest, ASelectionChangeRepaintsTheRowsWhoseLookChangedAndNoOthers) {
  open_listing(page_of(0, 300, true));
  QCoreApplication::processEvents();
  settle();
  // The visual rect of the row of object i, found by its key.
  auto rect_of = [&](int i) { return browser()->list()->visualRect(browser()->list()->model()->index(index_of(key_at(i)), 0)); };
  struct Case {
    const char* name;
    std::set<std::string> from, to;
    std::vector<int> repainted, kept;
  };
  const Case cases[] = {
      {"one row to another", {key_at(3)}, {key_at(7)}, {3, 7}, {2, 5, 10}},
      {"a row added", {key_at(3)}, {key_at(3), key_at(9)}, {9}, {3, 6}},
      {"all cleared", {key_at(1), key_at(4)}, {}, {1, 4}, {2, 3}},
  };
  // Each case first sets the starting selection and settles; only paints after that are recorded.
  for (const Case& c : cases) {
    state->selection = {c.from.begin(), c.from.end()};
    state->notify();
    settle();
    PaintRegions regions(viewport());
    state->selection = {c.to.begin(), c.to.end()};
    state->notify();
    settle();
    for (int i : c.repainted) EXPECT_TRUE(regions.painted.contains(rect_of(i))) << c.name << ": row " << i;
    // Each kept rect is narrowed by a pixel top and bottom, so a neighbour's repaint that shares
    // an edge does not count.
    for (int i : c.kept) EXPECT_FALSE(regions.painted.intersects(rect_of(i).adjusted(0, 1, 0, -1))) << c.name << ": row " << i;
  }
}

// The first repaint comes 60 seconds after the view was built: none 59 seconds after that tick,
// and one at the full 60.
TEST_F(BrowserUpdatesTest, TheRowsAreDrawnAgainEachMinuteForTheirAgeingTimes) {
  open_listing(page_of(0, 20, false));
  QCoreApplication::processEvents();
  settle();
  PaintCounter counter(viewport());
  advance(std::chrono::seconds(30));
  const int before = counter.paints;
  advance(std::chrono::seconds(30));
  EXPECT_GT(counter.paints, before) << "a minute after the view was built";
  const int after_tick = counter.paints;
  advance(std::chrono::seconds(59));
  EXPECT_EQ(counter.paints, after_tick) << "not before the next minute";
  advance(std::chrono::seconds(1));
  EXPECT_GT(counter.paints, after_tick);
}

}  // namespace
}  // namespace ostrel::testing
