// Listing a prefix: the counted first page, paging with its retry, the name
// filter, and what makes a result stale.

#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::AppStateTest;
using namespace std::chrono_literals;

// The fixture has one account holding buckets bkt and other. The first bucket is current, so
// load_prefix has a bucket and credentials to use.
class ListingTest : public AppStateTest {
  // The texts asserted here are the English ones.
  testing::LanguageGuard english_{Language::English};

 protected:
  ListingTest() {
    bucket = add_account({"bkt", "other"});
    state->current_bucket = bucket[0];
  }

  // Answers each listing from a table of (prefix, token) → reply.
  void serve(std::map<std::pair<std::string, std::optional<std::string>>, StorageResult<ObjectListPage>> replies) {
    // Replies are matched on the call's prefix and continuation token. An unmatched call gets an
    // empty successful page, so every call that must fail or carry data needs its own entry.
    service->on_list([replies = std::move(replies)](const testing::FakeStorageService::ListCall& call) {
      auto it = replies.find({call.prefix, call.token});
      if (it == replies.end()) return StorageResult<ObjectListPage>(ObjectListPage{});
      return it->second;
    });
  }

  std::vector<Uuid> bucket;
};

TEST_F(ListingTest, AFirstPageIsCountedAndAppliedWithItsFollowUps) {
  // The reply holds one key, one prefix, the truncated flag and next token t1, which must end up
  // as has_more and the continuation token.
  serve({{{"docs/", std::nullopt}, page({"docs/a.txt"}, {"docs/sub/"}, true, "t1")}});
  // A pending reselect key replaces the old selection when the page is applied. With reveal set,
  // it also yields exactly one RevealKey event, and then the key is cleared.
  AppStateProbe(*state).reselect_key() = "docs/sub/";
  AppStateProbe(*state).reveal_on_reselect() = true;
  state->selection = {"stale"};

  state->load_prefix("docs/");
  EXPECT_TRUE(state->busy);
  // The request counts as one pending operation until its reply is either applied or dropped.
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 1u);
  EXPECT_EQ(state->status_text, "Loading objects...");
  EXPECT_EQ(state->prefix, "") << "the prefix changes only with the applied page";

  executor.run_until_idle();
  EXPECT_FALSE(state->busy);
  EXPECT_EQ(state->status_text, "Ready");
  EXPECT_EQ(state->prefix, "docs/");
  EXPECT_EQ(listed_keys(), std::vector<std::string>{"docs/a.txt"});
  EXPECT_EQ(state->common_prefixes(), std::vector<std::string>{"docs/sub/"});
  EXPECT_TRUE(state->listing.has_more);
  EXPECT_EQ(AppStateProbe(*state).continuation_token(), "t1");
  EXPECT_EQ(state->selection, (std::unordered_set<std::string>{"docs/sub/"}));
  EXPECT_EQ(AppStateProbe(*state).reselect_key(), std::nullopt);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0], (AppStateEvent{AppStateEvent::RevealKey{"docs/sub/"}}));
  ASSERT_EQ(service->list_calls().size(), 1u);
  EXPECT_EQ(service->list_calls()[0].delimiter, "/");
  EXPECT_EQ(service->list_calls()[0].credentials.secret_access_key, "s3cret");
}

TEST_F(ListingTest, OnlyTheLatestRequestIsAppliedButEveryFailureIsShown) {
  // a/ fails and b/ succeeds. b/ is the request applied, yet the failure of the superseded a/
  // still shows as a toast.
  serve({{{"a/", std::nullopt}, fail(StorageError::network("down"))}, {{"b/", std::nullopt}, page({"b/1"})}});
  state->load_prefix("a/");
  state->load_prefix("b/");
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 2u);
  executor.run_until_idle();
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
  EXPECT_EQ(state->prefix, "b/");
  EXPECT_EQ(toasts(), std::vector<std::string>{"Network error: down"});

  // An older page arriving later is dropped.
  serve({{{"c/", std::nullopt}, page({"c/1"})}, {{"d/", std::nullopt}, page({"d/1"})}});
  state->load_prefix("c/");
  state->load_prefix("d/");
  executor.run_until_idle();
  EXPECT_EQ(state->prefix, "d/");
  EXPECT_EQ(listed_keys(), std::vector<std::string>{"d/1"});
}

TEST_F(ListingTest, APageOfThePreviousBucketIsDropped) {
  serve({{{"", std::nullopt}, page({"from-first"})}});
  state->load_prefix("");
  // Changing the bucket between request and reply makes the reply stale. It is discarded, but it
  // still ends its pending operation.
  state->current_bucket = bucket[1];  // switched before the reply came
  executor.run_until_idle();
  EXPECT_TRUE(listed_keys().empty());
  EXPECT_EQ(AppStateProbe(*state).pending_operations(), 0u);
}

TEST_F(ListingTest, MissingCredentialsToastAndSendNothing) {
  // The account has an empty secret, so the load toasts at once, never sets busy and sends nothing
  // to the service.
  auto none = add_account({"nosecret"}, "https://x.example.com", "");
  state->current_bucket = none[0];
  state->load_prefix("");
  EXPECT_EQ(toasts(), std::vector<std::string>{"Missing access secret."});
  EXPECT_FALSE(state->busy);
  executor.run_until_idle();
  EXPECT_TRUE(service->list_calls().empty());

  // The next-page load stays silent.
  state->listing.has_more = true;
  // On the same bucket, a next-page ask neither toasts a second time nor leaves page_loading set.
  state->load_next_page();
  EXPECT_FALSE(state->listing.page_loading);
  EXPECT_EQ(toasts().size(), 1u);
}

TEST_F(ListingTest, TheFilterReloadsOnce300msAfterTheLastChangeWithItsTrimmedText) {
  state->prefix = "p/";
  state->filter_changed("a");
  executor.advance(200ms);
  state->filter_changed("ab\xe3\x80\x80 ");  // ends in an ideographic space and a blank
  // The debounce restarts at the second edit, so nothing is sent 299 ms after it and one call goes
  // out at 300 ms. The trailing white space is trimmed from that call's text, which gives prefix
  // p/ab.
  executor.advance(299ms);
  EXPECT_TRUE(service->list_calls().empty());
  executor.advance(1ms);
  ASSERT_EQ(service->list_calls().size(), 1u);
  EXPECT_EQ(service->list_calls()[0].prefix, "p/ab");

  // Repeating the text already scheduled adds nothing. The white-space-only text then trims to
  // empty, so the single reload lists p/ itself.
  state->filter_changed("ab\xe3\x80\x80 ");  // unchanged: nothing scheduled
  state->filter_changed("\xc2\xa0 ");         // only white space: the prefix itself
  executor.advance(300ms);
  ASSERT_EQ(service->list_calls().size(), 2u);
  EXPECT_EQ(service->list_calls()[1].prefix, "p/");
}

class PagingTest : public ListingTest {
 protected:
  // A new AppState over the same service, with its bucket current and no
  // events yet: one per case of a table.
  void fresh_state() {
    // make_state replaces the state, so the account and current bucket are set up again and old
    // events are cleared. The service is kept, so list_calls keeps counting across cases.
    make_state();
    add_account({"bkt"});
    state->current_bucket = bucket[0];
    events.clear();
  }
  void first_page(ObjectListPage p) {
    serve({{{"", std::nullopt}, std::move(p)}});
    state->load_prefix("");
    executor.run_until_idle();
  }
};

TEST_F(PagingTest, FurtherPagesAppendOnlyWhatIsNew) {
  first_page(page({"a", "b"}, {"d1/"}, true, "t1"));
  // The second page repeats b and d1/, which are dropped. Its token t2 leads to a last page that
  // is not truncated, which ends the listing.
  serve({{{"", "t1"}, page({"b", "c"}, {"d1/", "d2/"}, true, "t2")}, {{"", "t2"}, page({"e"}, {}, false)}});
  state->load_next_page();
  EXPECT_TRUE(state->listing.page_loading);
  // page_loading is still set, so this ask sends nothing; the total of 3 calls below confirms it.
  state->load_next_page();  // one page load at a time
  executor.run_until_idle();
  EXPECT_EQ(listed_keys(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(state->common_prefixes(), (std::vector<std::string>{"d1/", "d2/"}));
  EXPECT_FALSE(state->listing.page_loading);
  state->load_next_page();
  executor.run_until_idle();
  EXPECT_EQ(listed_keys(), (std::vector<std::string>{"a", "b", "c", "e"}));
  EXPECT_FALSE(state->listing.has_more);
  // has_more is false now, so this ask sends no request.
  state->load_next_page();
  executor.run_until_idle();
  EXPECT_EQ(service->list_calls().size(), 3u);
  EXPECT_TRUE(toasts().empty());
}

TEST_F(PagingTest, ANextPageAskedBeforeTheFilterReloadContinuesTheListingShown) {
  first_page(page({"a"}, {}, true, "t1"));
  // The filter change only schedules a reload 300 ms later, so the next-page ask runs first,
  // against the unfiltered listing.
  state->filter_changed("x");
  state->load_next_page();
  executor.run_until_idle();
  ASSERT_EQ(service->list_calls().size(), 2u);
  EXPECT_EQ(service->list_calls()[1].prefix, "") << "the token belongs to the unfiltered listing";
  EXPECT_EQ(service->list_calls()[1].token, "t1");

  // The reload then lists the filtered names afresh, and their pages go on
  // with the filtered prefix.
  serve({{{"x", std::nullopt}, page({"x1"}, {}, true, "tx")}});
  executor.advance(300ms);
  ASSERT_EQ(service->list_calls().size(), 3u);
  // The filtered reload starts without a token, replaces the listing with x1 and takes tx as its
  // continuation token.
  EXPECT_EQ(service->list_calls()[2].token, std::nullopt);
  EXPECT_EQ(listed_keys(), std::vector<std::string>{"x1"});
  state->load_next_page();
  executor.run_until_idle();
  ASSERT_EQ(service->list_calls().size(), 4u);
  EXPECT_EQ(service->list_calls()[3].prefix, "x");
  EXPECT_EQ(service->list_calls()[3].token, "tx");
}

TEST_F(PagingTest, NetworkFailuresAreRetriedEvery2sWithTheSameToken) {
  first_page(page({"a"}, {}, true, "t1"));
  int calls = 0;
  service->on_list([&](const testing::FakeStorageService::ListCall& call) -> StorageResult<ObjectListPage> {
    EXPECT_EQ(call.token, "t1");
    // The first three replies fail with a network error, and the fourth returns b.
    if (++calls < 4) return fail(StorageError::network("reset"));
    return page({"b"});
  });
  state->load_next_page();
  executor.run_until_idle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(state->listing.page_loading) << "no other page load may start while waiting";
  // Retries are spaced 2 s apart: call 2 at 2000 ms, then calls 3 and 4 at 4000 and 6000 ms, both
  // inside the following 4000 ms advance.
  executor.advance(1999ms);
  EXPECT_EQ(calls, 1);
  executor.advance(1ms);
  EXPECT_EQ(calls, 2);
  executor.advance(4000ms);
  EXPECT_EQ(calls, 4);
  EXPECT_EQ(listed_keys(), (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(state->listing.page_loading);
  EXPECT_TRUE(toasts().empty());
}

TEST_F(PagingTest, ANewListingCancelsAWaitingRetry) {
  first_page(page({"a"}, {}, true, "t1"));
  service->on_list([](const testing::FakeStorageService::ListCall&) -> StorageResult<ObjectListPage> {
    return fail(StorageError::network("reset"));
  });
  state->load_next_page();
  executor.run_until_idle();
  // Navigating starts a new listing, so the retry waiting out its 2 s is dropped and no list call
  // follows during the next 10 s.
  state->navigate_to("x/");
  executor.run_until_idle();
  const auto calls = service->list_calls().size();
  executor.advance(10s);
  EXPECT_EQ(service->list_calls().size(), calls);
}

TEST_F(PagingTest, PagingEndsOnWhatWaitingCannotMend) {
  // Each case ends paging after a single failed next-page request. A 403 or a truncated page
  // without a token ends it silently. An unparsable reply, an unexpected reply, an empty token or
  // the token just sent each end it with a toast.
  struct Case {
    std::string name;
    StorageResult<ObjectListPage> reply;
    std::vector<std::string> toasts;
  } cases[] = {
      {"HTTP error status", fail(StorageError::request_failed(403, "denied")), {}},
      {"reply that does not parse", fail(StorageError::xml("bad")), {"XML parse error: bad"}},
      {"unexpected reply", fail(StorageError::unexpected_response()), {"Unexpected storage response."}},
      {"truncated without a token", page({"b"}, {}, true, std::nullopt), {}},
      {"truncated with an empty token", page({"b"}, {}, true, ""), {"Unexpected storage response."}},
      {"truncated with the token just sent", page({"b"}, {}, true, "t1"), {"Unexpected storage response."}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state();
    first_page(page({"a"}, {}, true, "t1"));
    const auto before = service->list_calls().size();
    serve({{{"", "t1"}, c.reply}});
    state->load_next_page();
    executor.run_until_idle();
    // 10 s is well past any 2 s retry. The second ask shows that has_more stayed false, because
    // the call count grows by exactly one.
    executor.advance(10s);
    state->load_next_page();
    executor.run_until_idle();
    EXPECT_FALSE(state->listing.has_more);
    EXPECT_FALSE(state->listing.page_loading);
    EXPECT_EQ(service->list_calls().size(), before + 1) << "asked again";
    EXPECT_EQ(toasts(), c.toasts);
  }
}

TEST_F(PagingTest, AServiceThatNeverEndsItsListingEndsThePagingWithAnError) {
  struct Case {
    std::string name;
    // The reply to the page asked for with this token (the first page's is "t0").
    std::function<ObjectListPage(const std::string& token)> next;
    std::size_t calls;  // the first page included
    std::vector<std::string> keys;
  } cases[] = {
      {"tokens that come round again",
       [](const std::string& token) {
         // t0 leads to t1 and t1 back to t0, so the next request would reuse a token already seen.
         // Paging stops after b and c, with three calls including the first page.
         return token == "t0" ? page({"b"}, {}, true, "t1") : page({"c"}, {}, true, "t0");
       },
       3, {"a", "b", "c"}},
      {"a new token on every page and nothing on it",
       [](const std::string& token) { return page({}, {}, true, token + "+"); },
       1 + ListingGuard::kEmptyPagesFollowed + 1, {"a"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_state();
    const auto before = service->list_calls().size();
    first_page(page({"a"}, {}, true, "t0"));
    service->on_list([&](const testing::FakeStorageService::ListCall& call) -> StorageResult<ObjectListPage> {
      return c.next(call.token.value_or(""));
    });
    // The browser asks whenever its list reaches the end; a bounded number
    // of asks shows the paging has stopped by itself.
    for (int ask = 0; ask < 20; ++ask) {
      // Twenty asks are far more than either case needs, so any request beyond the expected count
      // would show in the call total.
      state->load_next_page();
      executor.run_until_idle();
    }
    EXPECT_FALSE(state->listing.has_more);
    EXPECT_EQ(service->list_calls().size() - before, c.calls);
    EXPECT_EQ(listed_keys(), c.keys);
    EXPECT_EQ(toasts(), std::vector<std::string>{"Unexpected storage response."});
  }
}

TEST_F(PagingTest, AFirstPageTruncatedWithoutATokenDoesNotAskForItAgain) {
  // A truncated first page with no token also leaves has_more false, so no next-page request is
  // ever sent.
  first_page(page({"a"}, {}, true, std::nullopt));
  EXPECT_FALSE(state->listing.has_more);
  state->load_next_page();
  executor.run_until_idle();
  EXPECT_EQ(service->list_calls().size(), 1u);
}

TEST_F(ListingTest, AnAppliedListingRemovesTheFinishedJobsItShows) {
  // Three finished uploads are queued: two to a/ and one to b/. Listing a/ removes only the a/ job
  // dated t0 - 1s, while the a/ job dated t0 + 1s and the b/ job stay.
  const DateTime t0 = executor.clock().utc_now();
  auto done = [&](std::string dest, DateTime finished) {
    auto job = TransferJob::make(TransferKind::Upload, "f", "", false,
                                 UploadSpec{UploadConflictPolicy::Ask, "/tmp/f", std::move(dest)}, t0);
    job.bucket_id = bucket[0];
    job.status = TransferStatus::Done;
    job.finished_date = finished;
    return job;
  };
  state->transfer_queue.transfers.append(done("a/", t0 - 1s));
  state->transfer_queue.transfers.append(done("b/", t0 - 1s));
  state->transfer_queue.transfers.append(done("a/", t0 + 1s));
  state->load_prefix("a/");
  executor.run_until_idle();
  ASSERT_EQ(state->transfer_queue.transfers.jobs().size(), 2u);
  EXPECT_EQ(state->transfer_queue.transfers.jobs()[0].upload()->dest_prefix, "b/");
  EXPECT_EQ(state->transfer_queue.transfers.jobs()[1].finished_date, t0 + 1s);
}

}  // namespace
}  // namespace ostrel
