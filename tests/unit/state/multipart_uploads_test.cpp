// The incomplete-uploads sheet's operations: loading the list, aborting the
// selected or all listed uploads, and what a stale reply or a failure leaves.

#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::AppStateTest;
using testing::LanguageGuard;

// Builds an upload entry with only its key and upload id set. The tests compare listed uploads by
// upload id alone, through listed_ids.
MultipartUploadInfo upload(std::string key, std::string id) {
  MultipartUploadInfo info;
  info.key = std::move(key);
  info.upload_id = std::move(id);
  return info;
}

// Wraps uploads in a page. The tests use it as a final page, one that ends the paging; truncated()
// sets is_truncated and the markers for pages that continue.
MultipartUploadPage page_of(std::vector<MultipartUploadInfo> uploads) {
  MultipartUploadPage page;
  page.uploads = std::move(uploads);
  return page;
}

// Fixture with one account holding the buckets "bkt" and "other", with "bkt" current. Every abort
// request is recorded in aborted, in call order. An abort fails with a 403 when its id is in
// failing_ids.
class MultipartUploadsTest : public AppStateTest {
  // The texts asserted here are the English ones.
  testing::LanguageGuard english_{Language::English};

 protected:
  // The English guard is a member declared before the constructor body runs, so the expected texts
  // below are the English ones from the start.
  MultipartUploadsTest() {
    ids = add_account({"bkt", "other"});
    state->current_bucket = ids[0];
    service->abort_multipart_handler = [this](std::string_view key,
                                              std::string_view upload_id) -> StorageResult<void> {
      // The id is recorded before the failure check, so a failing id still shows up in aborted.
      // The first-failure test relies on this to tell "u2 attempted" from "u3 never attempted".
      aborted.push_back(std::string(upload_id));
      if (failing_ids.contains(std::string(upload_id)))
        return fail(StorageError::request_failed(403, "<Error><Code>AccessDenied</Code></Error>"));
      (void)key;
      return {};
    };
  }

  // The sheet showing `uploads` for the current bucket.
  void show(std::vector<MultipartUploadInfo> uploads) {
    // The handler captures uploads by value, so it stays valid after show returns. It ignores both
    // markers, so every listing returns the same uploads.
    service->list_multipart_handler = [uploads](const auto&, const auto&) { return page_of(uploads); };
    state->open_multipart_sheet();
    // Runs the load that open_multipart_sheet queued, so the list is filled by the time show
    // returns.
    executor.run_until_idle();
  }

  // Upload ids in the order the sheet lists them, which is the order the assertions compare
  // against.
  std::vector<std::string> listed_ids() const {
    std::vector<std::string> out;
    for (const auto& u : state->multipart.multipart_uploads) out.push_back(u.upload_id);
    return out;
  }

  // ids[0] is "bkt" and ids[1] is "other", in the order they were given to add_account.
  std::vector<Uuid> ids;
  std::vector<std::string> aborted;
  std::set<std::string> failing_ids;
};

// Opening is checked in two phases. Before the executor runs, the old list and selection are
// already cleared and loading is set. After it runs, exactly one page is shown.
TEST_F(MultipartUploadsTest, OpeningTheSheetClearsTheOldListAndLoadsTheFirstPageOnly) {
  state->multipart.multipart_uploads = {upload("old", "u-old")};
  // A selection is seeded so the test can show that opening the sheet drops it along with the old
  // list.
  AppStateProbe(*state).selected_upload_ids() = {"u-old"};
  MultipartUploadPage reply = page_of({upload("a.bin", "u1"), upload("b/c.bin", "u2")});
  reply.is_truncated = true;
  reply.next_key_marker = "b/c.bin";
  reply.next_upload_id_marker = "u2";
  // The first request of a fresh list must carry neither a key marker nor an upload-id marker.
  service->list_multipart_handler = [&](const auto& key_marker, const auto& upload_id_marker) {
    EXPECT_EQ(key_marker, std::nullopt);
    EXPECT_EQ(upload_id_marker, std::nullopt);
    return reply;
  };

  state->open_multipart_sheet();
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::Multipart{}});
  EXPECT_TRUE(state->multipart.multipart_uploads.empty());
  EXPECT_TRUE(AppStateProbe(*state).selected_upload_ids().empty());
  EXPECT_TRUE(state->multipart.multipart_loading);

  // A baseline count, so that completing the load is shown to notify at least once.
  const auto notifies = state->notify_count();
  executor.run_until_idle();
  EXPECT_FALSE(state->multipart.multipart_loading);
  EXPECT_GT(state->notify_count(), notifies);
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"u1", "u2"}));
  EXPECT_EQ(service->calls_of("list_multipart_uploads").size(), 1u) << "a truncated reply is not followed";
  EXPECT_TRUE(toasts().empty());
}

// A page that claims more follows. Either marker may be nullopt, to model a reply that gives no
// point to continue from.
MultipartUploadPage truncated(std::vector<MultipartUploadInfo> uploads, std::optional<std::string> key_marker,
                              std::optional<std::string> upload_id_marker) {
  MultipartUploadPage page = page_of(std::move(uploads));
  page.is_truncated = true;
  page.next_key_marker = std::move(key_marker);
  page.next_upload_id_marker = std::move(upload_id_marker);
  return page;
}

using Markers = std::pair<std::optional<std::string>, std::optional<std::string>>;

// Adds a table-driven listing handler and records the marker pair of every request in sent, so the
// tests can check which pages were asked for.
class MultipartPagingTest : public MultipartUploadsTest {
 protected:
  // Answers each listing from a table of markers → reply.
  void serve(std::map<Markers, StorageResult<MultipartUploadPage>> replies) {
    // Marker pairs not in the table get an empty final page rather than an error. An unexpected
    // request therefore shows up only in sent.
    service->list_multipart_handler = [this, replies = std::move(replies)](const auto& key, const auto& id) {
      sent.push_back({key, id});
      auto it = replies.find({key, id});
      return it == replies.end() ? StorageResult<MultipartUploadPage>(page_of({})) : it->second;
    };
  }
  std::vector<Markers> sent;
};

// Trace: the first page lists u1 and u2 and points at (b,u2). The second page repeats u2 and adds
// u3, giving u1,u2,u3. The third page adds u4 and is not truncated, so paging ends. In total
// exactly three requests are sent.
TEST_F(MultipartPagingTest, FurtherPagesContinueFromTheMarkersOfTheListShown) {
  const Markers first{std::nullopt, std::nullopt};
  const Markers after_b{"b", "u2"};
  const Markers after_d{"d", "u3"};
  serve({{first, truncated({upload("a", "u1"), upload("b", "u2")}, "b", "u2")},
         {after_b, truncated({upload("b", "u2"), upload("d", "u3")}, "d", "u3")},
         {after_d, page_of({upload("e", "u4")})}});
  // Before the sheet has ever loaded there are no markers. No request goes out, which is why sent
  // begins with `first`.
  state->load_more_multipart_uploads();  // nothing listed yet: nothing to continue
  state->open_multipart_sheet();
  executor.run_until_idle();
  EXPECT_TRUE(AppStateProbe(*state).multipart_has_more());

  state->load_more_multipart_uploads();
  EXPECT_TRUE(state->multipart.multipart_loading);
  // This call arrives while the second page is still loading. If it were not ignored, after_b
  // would appear twice in sent.
  state->load_more_multipart_uploads();  // one request at a time
  executor.run_until_idle();
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"u1", "u2", "u3"})) << "an upload listed again is not doubled";
  EXPECT_TRUE(AppStateProbe(*state).multipart_has_more());
  state->load_more_multipart_uploads();
  executor.run_until_idle();
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"u1", "u2", "u3", "u4"}));
  EXPECT_FALSE(AppStateProbe(*state).multipart_has_more());
  EXPECT_FALSE(state->multipart.multipart_loading);
  // Paging has ended, so this call sends nothing. sent stays at three entries.
  state->load_more_multipart_uploads();
  executor.run_until_idle();
  EXPECT_EQ(sent, (std::vector<Markers>{first, after_b, after_d}));

  // A refresh starts from the first page again.
  state->load_multipart_uploads();
  // A refresh resets has_more at once, before its reply arrives.
  EXPECT_FALSE(AppStateProbe(*state).multipart_has_more());
  executor.run_until_idle();
  EXPECT_EQ(sent.back(), first);
  // The refresh replaces the list with the first page only. It does not add to the four uploads
  // already shown.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"u1", "u2"}));
}

TEST_F(MultipartPagingTest, AFurtherPageThatCannotGoOnEndsThePaging) {
  // Second-page replies that cannot advance the paging. One repeats the markers just sent, which
  // would loop. One is truncated without markers. One brings only uploads already listed. Each
  // ends the paging quietly. A failure instead keeps has_more true and toasts.
  struct Case {
    std::string name;
    StorageResult<MultipartUploadPage> reply;
    bool more_after;
    std::vector<std::string> toasts;
  } cases[] = {
      {"the markers just sent", truncated({upload("c", "u3")}, "b", "u2"), false, {}},
      {"truncated without markers", truncated({upload("c", "u3")}, std::nullopt, std::nullopt), false, {}},
      {"nothing new, new markers", truncated({upload("b", "u2")}, "z", "u9"), false, {}},
      {"a failure, asked again at the next scroll", fail(StorageError::network("reset")), true,
       {"Network error: reset"}},
  };
  // Each case reopens the sheet, which clears the list. Clearing events means toasts() sees only
  // this case's toasts.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    serve({{{std::nullopt, std::nullopt}, truncated({upload("a", "u1"), upload("b", "u2")}, "b", "u2")},
           {{"b", "u2"}, c.reply}});
    state->open_multipart_sheet();
    executor.run_until_idle();
    state->load_more_multipart_uploads();
    executor.run_until_idle();
    EXPECT_EQ(AppStateProbe(*state).multipart_has_more(), c.more_after);
    EXPECT_FALSE(state->multipart.multipart_loading);
    EXPECT_EQ(toasts(), c.toasts);
    // The second page never replaces the first one, and a failure does not clear it.
    EXPECT_EQ(listed_ids().front(), "u1") << "the list shown stays";
  }
}

TEST_F(MultipartPagingTest, AFurtherPageOfAListStartedOverIsDropped) {
  serve({{{std::nullopt, std::nullopt}, truncated({upload("a", "u1")}, "a", "u1")},
         {{"a", "u1"}, page_of({upload("b", "u2")})}});
  state->open_multipart_sheet();
  executor.run_until_idle();
  // The request with markers (a,u1) goes out, but its reply is handled only after the bucket
  // changes twice.
  state->load_more_multipart_uploads();
  // Away and back before the reply: the list of the bucket starts empty.
  state->select_bucket(ids[1], "");
  state->select_bucket(ids[0], "");
  // The late reply would have added u2. It is dropped, so the list of the reselected bucket stays
  // empty and loading does not stay set.
  executor.run_until_idle();
  EXPECT_TRUE(state->multipart.multipart_uploads.empty());
  EXPECT_FALSE(AppStateProbe(*state).multipart_has_more());
  EXPECT_FALSE(state->multipart.multipart_loading);
}

TEST_F(MultipartUploadsTest, OpeningWithoutABucketEntryDoesNotLoadForever) {
  // Two passes: first with no current bucket, then with a current bucket whose profile no longer
  // names it.
  for (bool entry_gone : {false, true}) {
    if (entry_gone) {
      state->current_bucket = ids[0];
      // Profile 0 keeps only "other", so ids[0] has no bucket entry left.
      state->config.profiles[0].bucket_names = {"other"};
    } else {
      state->current_bucket.reset();
    }
    state->open_multipart_sheet();
    executor.run_until_idle();
    EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::Multipart{}});
    // The sheet still opens, but loading must clear without any listing request. The check at the
    // end covers both passes.
    EXPECT_FALSE(state->multipart.multipart_loading) << (entry_gone ? "entry gone" : "no bucket");
  }
  EXPECT_TRUE(service->calls_of("list_multipart_uploads").empty());
}

TEST_F(MultipartUploadsTest, AFailedRefreshKeepsTheListAndToasts) {
  show({upload("a.bin", "u1")});
  service->list_multipart_handler = [](const auto&, const auto&) -> StorageResult<MultipartUploadPage> {
    return fail(StorageError::network("connection reset"));
  };
  // A refresh while a list is shown keeps that list visible during and after a failed load.
  state->load_multipart_uploads();
  EXPECT_TRUE(state->multipart.multipart_loading);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"u1"}) << "the list stays visible while loading";
  executor.run_until_idle();
  EXPECT_FALSE(state->multipart.multipart_loading);
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"u1"});
  EXPECT_EQ(toasts(), std::vector<std::string>{"Network error: connection reset"});
  // The failure toast is marked as not successful.
  EXPECT_FALSE(events.back().get_if<AppStateEvent::Toast>()->success);
}

TEST_F(MultipartUploadsTest, AReplyForABucketNoLongerCurrentIsDropped) {
  service->list_multipart_handler = [](const auto&, const auto&) { return page_of({upload("x", "from-bkt")}); };
  state->load_multipart_uploads();
  // The bucket changes before the reply for "bkt" is handled.
  state->select_bucket(ids[1], "");
  // A list set here for the other bucket must survive the late reply from "bkt".
  state->multipart.multipart_uploads = {upload("y", "from-other")};
  executor.run_until_idle();
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"from-other"});
  EXPECT_FALSE(state->multipart.multipart_loading);

  // With no bucket at all the load does not start.
  state->current_bucket.reset();
  const auto calls = service->calls_of("list_multipart_uploads").size();
  state->load_multipart_uploads();
  executor.run_until_idle();
  EXPECT_EQ(service->calls_of("list_multipart_uploads").size(), calls);
}

TEST_F(MultipartUploadsTest, MissingSecretStopsLoadAndAbortWithAToast) {
  show({upload("a.bin", "u1")});
  (void)store->inner.remove(s3_secret_account("https://s3.example.com", "us-east-1", "AKID0"));
  AppStateProbe(*state).secret_cache().clear();
  const auto lists = service->calls_of("list_multipart_uploads").size();

  // The load fails before any request is sent, so the loading flag is already clear on return.
  state->load_multipart_uploads();
  EXPECT_FALSE(state->multipart.multipart_loading);
  state->abort_all_uploads();
  executor.run_until_idle();
  EXPECT_EQ(service->calls_of("list_multipart_uploads").size(), lists);
  EXPECT_TRUE(aborted.empty());
  // One toast comes from the load and one from the abort. Neither leaves a pending operation
  // behind.
  EXPECT_EQ(toasts(), (std::vector<std::string>{"Missing access secret.", "Missing access secret."}));
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
}

TEST_F(MultipartUploadsTest, AbortingSelectedUploadsGoesByUploadIdInListOrder) {
  LanguageGuard english(Language::English);
  // Two uploads of the same key differ only by their id.
  show({upload("same.bin", "u1"), upload("same.bin", "u2"), upload("c.bin", "u3")});
  // Aborts run in list order, u1 before u3, whatever order the ids are given in. Ids not in the
  // list are skipped. u2 shares its key with u1 but stays, because matching is by upload id.
  state->abort_selected_uploads({"u3", "u1", "gone-after-refresh"});
  // Busy and the status text are set at once, before any abort runs.
  EXPECT_TRUE(state->busy);
  EXPECT_EQ(state->status_text, "Loading objects...");
  executor.run_until_idle();

  EXPECT_EQ(aborted, (std::vector<std::string>{"u1", "u3"}));
  EXPECT_EQ(listed_ids(), std::vector<std::string>{"u2"});
  EXPECT_TRUE(AppStateProbe(*state).selected_upload_ids().empty());
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(state->status_text, "Ready");
  // The whole batch makes one history entry. Its detail counts the uploads aborted, here 2, and it
  // has no byte count or duration.
  ASSERT_EQ(AppStateProbe(*state).pending_history().size(), 1u);
  const auto& entry = AppStateProbe(*state).pending_history().front();
  EXPECT_EQ(entry.action, "Abort");
  EXPECT_EQ(entry.detail, "2 uploads");
  EXPECT_EQ(entry.bucket_name, "bkt");
  EXPECT_TRUE(entry.succeeded);
  EXPECT_EQ(entry.bytes, std::nullopt);
  EXPECT_EQ(entry.duration, std::nullopt);
  EXPECT_TRUE(toasts().empty());
}

TEST_F(MultipartUploadsTest, TheFirstFailedAbortStopsTheRestAndChangesNothing) {
  show({upload("a", "u1"), upload("b", "u2"), upload("c", "u3")});
  // u1 is aborted at the service before u2 fails. Even so, the list, the selection and the history
  // stay as they were.
  failing_ids = {"u2"};
  state->abort_selected_uploads({"u1", "u2", "u3"});
  executor.run_until_idle();

  EXPECT_EQ(aborted, (std::vector<std::string>{"u1", "u2"})) << "u3 is not attempted";
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{"u1", "u2", "u3"}));
  EXPECT_EQ(AppStateProbe(*state).selected_upload_ids(), (std::set<std::string>{"u1", "u2", "u3"}));
  EXPECT_EQ(toasts(), std::vector<std::string>{"Storage request failed (403). <Error><Code>AccessDenied</Code></Error>"});
  EXPECT_TRUE(AppStateProbe(*state).pending_history().empty());
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(state->status_text, t("status_ready"));
}

// The confirmation is a separate step. Abort-all then covers every listed upload, not only the
// selected ones.
TEST_F(MultipartUploadsTest, AbortAllAsksFirstAndAbortsOnlyTheListedUploads) {
  LanguageGuard english(Language::English);
  std::vector<MultipartUploadInfo> listed;
  for (int i = 0; i < 1000; ++i) listed.push_back(upload("k" + std::to_string(i), "u" + std::to_string(i)));
  show(listed);
  // A selection of only u5 must not narrow abort-all.
  AppStateProbe(*state).selected_upload_ids() = {"u5"};

  events.clear();
  // Requesting only emits the confirmation event. The aborting starts with abort_all_uploads.
  state->request_abort_all_uploads();
  EXPECT_EQ(events, std::vector<AppStateEvent>{AppStateEvent{AppStateEvent::ConfirmAbortAllUploads{}}});
  executor.run_until_idle();
  EXPECT_TRUE(aborted.empty()) << "nothing before the user confirms";

  // All 1000 listed ids are aborted in list order, from u0 to u999. One history entry then reports
  // "1000 uploads".
  state->abort_all_uploads();
  executor.run_until_idle();
  EXPECT_EQ(aborted.size(), 1000u);
  EXPECT_EQ(aborted.front(), "u0");
  EXPECT_EQ(aborted.back(), "u999");
  EXPECT_TRUE(state->multipart.multipart_uploads.empty());
  EXPECT_TRUE(AppStateProbe(*state).selected_upload_ids().empty());
  ASSERT_EQ(AppStateProbe(*state).pending_history().size(), 1u);
  EXPECT_EQ(AppStateProbe(*state).pending_history().front().detail, "1000 uploads");
}

TEST_F(MultipartUploadsTest, NothingToAbortDoesNothing) {
  // Each case must send no abort, emit no event, not notify, and leave no pending operation or
  // history entry.
  struct Case {
    const char* name;
    std::vector<MultipartUploadInfo> listed;
    std::function<void()> act;
  } cases[] = {
      {"abort-all on an empty list", {}, [&] { state->abort_all_uploads(); }},
      {"nothing marked", {upload("a", "u1")}, [&] { state->abort_selected_uploads({}); }},
      {"marked ids not listed", {upload("a", "u1")}, [&] { state->abort_selected_uploads({"u9"}); }},
      {"no bucket selected", {upload("a", "u1")}, [&] {
         state->current_bucket.reset();
         state->abort_all_uploads();
       }},
  };
  for (const auto& c : cases) {
    // The last case resets the bucket, so each iteration restores it before show reloads the list.
    state->current_bucket = ids[0];
    show(c.listed);
    events.clear();
    // Baseline for checking that the act does not notify.
    const auto notifies = state->notify_count();
    c.act();
    executor.run_until_idle();
    EXPECT_TRUE(aborted.empty()) << c.name;
    EXPECT_TRUE(events.empty()) << c.name;
    EXPECT_EQ(state->notify_count(), notifies) << c.name;
    EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u) << c.name;
    EXPECT_TRUE(AppStateProbe(*state).pending_history().empty()) << c.name;
  }
  // The confirmation is asked for even when the list is empty.
  state->current_bucket = ids[0];
  show({});
  // Requesting abort-all still emits the confirmation when nothing is listed.
  state->request_abort_all_uploads();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].get_if<AppStateEvent::ConfirmAbortAllUploads>());
}

}  // namespace
}  // namespace ostrel
