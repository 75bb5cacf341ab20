// AppState on the program's Qt executor against the real S3 server: the
// incomplete-uploads list and its aborts as the server sees them, and a
// presigned share link fetched by the curl program until it expires.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "app/runtime/qt_executor.h"
#include "app/state/app_state.h"
#include "app/state/share_link_builder.h"
#include "tests/support/link_checks.h"
#include "tests/support/qt_event_loop.h"
#include "tests/support/server_app_state.h"
#include "tests/support/s3_test_bucket.h"
#include "tests/support/storage_fixtures.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::curl_get;
using testing::pump_until;
using testing::ScratchDir;

class AppStateMultipartShareIntegration : public testing::ServerAppStateTest {
 protected:
  // Selecting the bucket at the root starts work that sets busy; waiting for busy to clear lets
  // the tests start from a finished listing. As a gtest ASSERT, a failed wait returns only from
  // this helper, not from the calling test.
  void select_and_settle() {
    state->select_bucket(bucket_id, "");
    ASSERT_TRUE(pump_until([&] { return !state->busy; }));
  }

  std::string start_upload(const std::string& key) {
    // Creates the upload straight on the server, bypassing AppState, with the optional last
    // argument left empty. On failure it returns an empty string, which the tests reject with
    // ASSERT_FALSE before going on.
    auto id = client.create_multipart_upload(s3.bucket(), s3.credentials(), key, std::nullopt);
    EXPECT_TRUE(id.ok()) << id.error().fmt();
    return id.ok() ? *id : std::string();
  }

  std::set<std::string> server_upload_ids() {
    // Asks the server for a single page with both optional arguments empty, so an empty result
    // means no upload is left at all: any remaining one would appear on the first page.
    auto page = client.list_multipart_uploads(s3.bucket(), s3.credentials(), std::nullopt, std::nullopt);
    EXPECT_TRUE(page.ok()) << page.error().fmt();
    std::set<std::string> ids;
    if (page.ok())
      for (const auto& u : page->uploads) ids.insert(u.upload_id);
    return ids;
  }

  // Reads what AppState shows rather than the server. Comparing as sets ignores the order of the
  // listing.
  std::set<std::string> listed_ids() const {
    std::set<std::string> ids;
    for (const auto& u : state->multipart.multipart_uploads) ids.insert(u.upload_id);
    return ids;
  }
};

TEST_F(AppStateMultipartShareIntegration, ListsAndAbortsIncompleteUploadsOnTheServer) {
  const std::string first = start_upload("pending/first.bin");
  // The second key contains a space, so names that need escaping are listed and aborted too.
  const std::string second = start_upload("pending/second file.bin");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  select_and_settle();

  state->open_multipart_sheet();
  // multipart_loading stays set until the listing reply has been applied, so both uploads must be
  // in the list once it clears.
  ASSERT_TRUE(pump_until([&] { return !state->multipart.multipart_loading; }));
  EXPECT_EQ(listed_ids(), (std::set<std::string>{first, second}));

  // Only the first upload is aborted, and both AppState's list and the server must keep the
  // second.
  state->abort_selected_uploads({first});
  ASSERT_TRUE(pump_until([&] { return !state->busy; }));
  EXPECT_EQ(listed_ids(), std::set<std::string>{second});
  EXPECT_EQ(server_upload_ids(), std::set<std::string>{second});

  // The request step is called before the abort itself.
  state->request_abort_all_uploads();
  state->abort_all_uploads();
  ASSERT_TRUE(pump_until([&] { return !state->busy; }));
  EXPECT_TRUE(state->multipart.multipart_uploads.empty());
  EXPECT_TRUE(server_upload_ids().empty());

  // A refresh shows what the server now holds: nothing.
  state->load_multipart_uploads();
  ASSERT_TRUE(pump_until([&] { return !state->multipart.multipart_loading; }));
  EXPECT_TRUE(state->multipart.multipart_uploads.empty());
  // Two entries are expected, one for each abort action above; the refresh adds none.
  EXPECT_EQ(AppStateProbe(*state).pending_history().size(), 2u);
  // gtest evaluates the streamed message only when the check fails, so front() runs only on a
  // non-empty list.
  EXPECT_TRUE(toasts.empty()) << toasts.front();
}

TEST_F(AppStateMultipartShareIntegration, UploadsPastTheFirstReplyAreListedAndAborted) {
  // One more than a ListMultipartUploads reply holds.
  constexpr int kUploads = 1001;
  // Thread t makes uploads t, t+8, t+16 and so on, so each index from 0 to 1000 is made exactly
  // once: thread 0 makes 126 and the other seven make 125 each.
  constexpr int kMakers = 8;
  std::mutex made_lock;
  std::set<std::string> made;
  std::vector<std::thread> makers;
  for (int t = 0; t < kMakers; ++t) {
    // Each thread captures its own copy of client as maker.
    makers.emplace_back([&, t, maker = client] {
      for (int i = t; i < kUploads; i += kMakers) {
        char key[32];
        // The %04d padding keeps keys the same width, for example many/0007.bin up to
        // many/1000.bin.
        std::snprintf(key, sizeof key, "many/%04d.bin", i);
        auto id = maker.create_multipart_upload(s3.bucket(), s3.credentials(), key, std::nullopt);
        // The set is shared by all eight threads, so inserts are taken under made_lock. A failed
        // create inserts nothing, which the size check below then catches.
        std::lock_guard guard(made_lock);
        if (id) made.insert(*id);
      }
    });
  }
  for (auto& maker : makers) maker.join();
  ASSERT_EQ(made.size(), static_cast<std::size_t>(kUploads));
  select_and_settle();

  state->open_multipart_sheet();
  ASSERT_TRUE(pump_until([&] { return !state->multipart.multipart_loading; }));
  // A single reply holds 1000 uploads, leaving one for the next page.
  EXPECT_EQ(state->multipart.multipart_uploads.size(), 1000u);
  EXPECT_TRUE(AppStateProbe(*state).multipart_has_more());
  state->load_more_multipart_uploads();
  ASSERT_TRUE(pump_until([&] { return !state->multipart.multipart_loading; }));
  // After load_more the list must hold all 1001 ids, with the second page added to the first and
  // none lost.
  EXPECT_EQ(listed_ids(), made);
  EXPECT_FALSE(AppStateProbe(*state).multipart_has_more());

  state->abort_all_uploads();
  ASSERT_TRUE(pump_until([&] { return !state->busy; }));
  // server_upload_ids reads one page, which is enough: if any of the 1001 uploads survived, the
  // first page would show it.
  EXPECT_TRUE(server_upload_ids().empty());
  EXPECT_TRUE(toasts.empty()) << toasts.front();
}

TEST_F(AppStateMultipartShareIntegration, PresignedLinkServesTheObjectUntilItExpires) {
  const std::string content = testing::random_text(300 * 1024);
  const std::string key = "shared file.bin";
  server->put(key, content);
  select_and_settle();
  state->select_keys({key});
  ASSERT_EQ(state->selected_objects().size(), 1u);

  // Long enough for the first fetch on a busy machine, short enough to wait out.
  constexpr auto kExpiry = std::chrono::seconds(5);
  using Clock = std::chrono::steady_clock;
  // The clock is read before signing, so every time measured from it covers the whole life of the
  // link.
  const auto before_signing = Clock::now();
  // The share sheet state is built by hand. generate_links reads the selection made above from
  // state.
  ShareSheetState sheet;
  sheet.kind = ShareLinkKind::Presigned;
  // The expiry is given as text, here "5".
  sheet.expires_seconds = std::to_string(kExpiry.count());
  sheet.generate_links(*state);
  const std::string url = sheet.link_text;
  ASSERT_TRUE(url.starts_with("http")) << url;

  const auto body = dir.path() / "fetched.bin";
  // curl_get returns the HTTP status as text and writes the reply body to the given file.
  ASSERT_EQ(curl_get(url, body), "200");
  EXPECT_TRUE(ScratchDir::read_file(body) == content) << "the link served other bytes";

  // The same link is refused once it has expired: asked again until then,
  // for at most a minute.
  std::string status = "200";
  // Polls every 250 ms while the link still answers 200, giving up 60 seconds after signing. With
  // a 5 second expiry that is about 20 fetches.
  while (status == "200" && Clock::now() - before_signing < std::chrono::seconds(60)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    status = curl_get(url, body);
  }
  EXPECT_EQ(status, "403");
  // Not before its time: signed in whole seconds, so at most a second early.
  EXPECT_GE(Clock::now() - before_signing, kExpiry - std::chrono::seconds(1));
  EXPECT_TRUE(toasts.empty()) << toasts.front();
}

}  // namespace
}  // namespace ostrel
