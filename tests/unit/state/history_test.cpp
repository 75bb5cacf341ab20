// The configuration save and the history batched into one save 800 ms on.

#include "core/config/config_file.h"
#include "tests/support/app_state_fixture.h"
#include "tests/unit/l10n/language_guard.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::AppStateTest;
using namespace std::chrono_literals;

// Adds readers for the saved file and record(), which varies only the detail the helpers compare.
class HistoryTest : public AppStateTest {
  // The texts asserted here are the English ones.
  testing::LanguageGuard english_{Language::English};

 protected:
  // The history as the file holds it, or none when there is no file.
  std::optional<std::vector<OperationHistoryEntry>> saved_history() {
    if (!std::filesystem::exists(AppStateProbe(*state).config_path())) return std::nullopt;
    auto loaded = load_config_file(AppStateProbe(*state).config_path());
    EXPECT_TRUE(loaded.ok());
    return loaded->current()->history;
  }
  std::filesystem::file_time_type saved_at() {
    return std::filesystem::last_write_time(AppStateProbe(*state).config_path());
  }

  void record(const std::string& detail) {
    state->record_history("upload", detail, "bkt", true, std::nullopt, std::nullopt);
  }
  static std::vector<std::string> details(const std::vector<OperationHistoryEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.detail);
    return out;
  }
};

// The save is timed from the first record: at 300 + 499 = 799 ms nothing is written, and at 800 ms
// it is. Recording "b" and "c" at 300 ms does not restart the timer. New entries go newest first,
// ahead of the stored ones, with one notification for the save.
TEST_F(HistoryTest, EntriesRecordedWithin800msAreWrittenOnceNewestFirst) {
  OperationHistoryEntry old;
  old.id = Uuid::random_v4();
  old.detail = "old";
  state->config.history = {old};
  const auto notified = state->notify_count();
  record("a");
  executor.advance(300ms);
  record("b");
  record("c");
  EXPECT_EQ(state->notify_count(), notified) << "recording does not notify";
  executor.advance(499ms);
  EXPECT_EQ(saved_history(), std::nullopt) << "saved before 800 ms";
  executor.advance(1ms);
  auto saved = saved_history();
  ASSERT_TRUE(saved);
  EXPECT_EQ(details(*saved), (std::vector<std::string>{"c", "b", "a", "old"}));
  EXPECT_EQ(details(state->config.history), details(*saved));
  EXPECT_TRUE(AppStateProbe(*state).pending_history().empty());
  EXPECT_EQ(state->notify_count(), notified + 1);

  // A later entry schedules a save of its own.
  record("d");
  executor.advance(800ms);
  EXPECT_EQ(details(*saved_history()).front(), "d");
}

// Each case keeps the newest hundred. 0 + 150 keeps r149 down to r50. 100 + 1 puts r0 first and
// drops s99, leaving s98 oldest. 99 + 1 is exactly 100, so nothing is dropped.
TEST_F(HistoryTest, TheHistoryKeepsTheNewestHundred) {
  struct Case {
    int stored;
    int recorded;
    std::string newest;
    std::string oldest;
  } cases[] = {{0, 150, "r149", "r50"}, {100, 1, "r0", "s98"}, {99, 1, "r0", "s98"}};
  for (const auto& c : cases) {
    // Rebuilding the state gives each case an empty pending list and no earlier timer.
    make_state();
    state->config.history.clear();
    for (int i = 0; i < c.stored; ++i) {
      OperationHistoryEntry e;
      e.detail = "s" + std::to_string(i);
      state->config.history.push_back(e);
    }
    for (int i = 0; i < c.recorded; ++i) record("r" + std::to_string(i));
    executor.advance(800ms);
    const auto& history = state->config.history;
    ASSERT_EQ(history.size(), std::min(100, c.stored + c.recorded));
    EXPECT_EQ(history.front().detail, c.newest);
    EXPECT_EQ(history.back().detail, c.oldest);
  }
}

// flush_history with nothing pending neither saves nor notifies. After a record it writes at once,
// and the timer that fires later finds nothing to do, leaving the file's time and the count
// unchanged.
TEST_F(HistoryTest, AnEarlyFlushLeavesTheScheduledSaveNothingToDo) {
  EXPECT_EQ(state->notify_count(), 0u);
  state->flush_history();
  EXPECT_EQ(state->notify_count(), 0u) << "nothing pending: no save, no notification";
  EXPECT_EQ(saved_history(), std::nullopt);

  record("a");
  state->flush_history();
  ASSERT_EQ(details(*saved_history()), std::vector<std::string>{"a"});
  const auto written = saved_at();
  const auto notified = state->notify_count();
  executor.advance(800ms);
  EXPECT_EQ(saved_at(), written);
  EXPECT_EQ(state->notify_count(), notified);
}

TEST_F(HistoryTest, AFailedSaveToastsAndKeepsTheChangeInMemory) {
  // A file where the folder should be: nothing can be written below it.
  std::filesystem::create_directories(dir.path());
  // A plain file takes the configuration folder's name, so the save cannot create the folder.
  dir.write_file("OstrelManager", "not a folder");
  state->config.language_code = "en";
  state->save_config();
  ASSERT_EQ(toasts().size(), 1u);
  EXPECT_TRUE(toasts()[0].starts_with("Config I/O error: ")) << toasts()[0];
  EXPECT_EQ(state->config.language_code, "en");
  // Even a failed save notifies, once.
  EXPECT_EQ(state->notify_count(), 1u);
}

// record_history puts its arguments unchanged into a pending entry, dated by the executor's clock.
TEST_F(HistoryTest, EntriesCarryTheirFieldsAndTheClocksTime) {
  executor.set_utc_now(DateTime(std::chrono::sys_days(std::chrono::year(2025) / 6 / 1).time_since_epoch()));
  state->record_history("download", "a/b.txt", "bkt", false, 42, 1.5);
  ASSERT_EQ(AppStateProbe(*state).pending_history().size(), 1u);
  const auto& e = AppStateProbe(*state).pending_history()[0];
  EXPECT_EQ(e.action, "download");
  EXPECT_EQ(e.detail, "a/b.txt");
  EXPECT_EQ(e.bucket_name, "bkt");
  EXPECT_FALSE(e.succeeded);
  EXPECT_EQ(e.bytes, 42);
  EXPECT_EQ(e.duration, 1.5);
  EXPECT_EQ(e.date, executor.clock().utc_now());
  // A UUID's version sits in the high four bits of byte 6, so a 4 there marks a random id.
  EXPECT_EQ(e.id.bytes[6] >> 4, 4) << "a version-4 id";
}

}  // namespace
}  // namespace ostrel
