// The settings sheet's operations: the two steppers, debug logging with the
// request log made once, and the interface language.

#include "app/l10n/l10n.h"
#include "tests/unit/state/lifecycle_fixture.h"
#include "tests/support/app_state_probe.h"

namespace ostrel {
namespace {

using testing::LifecycleTest;

// Adds nothing to the lifecycle fixture; the tests use its saved_config, toast_list, events and
// env helpers.
class SettingsTest : public LifecycleTest {};

TEST_F(SettingsTest, StepperValuesAreClampedSnappedAndSaved) {
  enum Op { PreviewDown, PreviewUp, PartDown, PartUp };
  // The table shows that the preview limit is shown in MiB, steps by 10 and is clamped to 1..2048
  // MiB (50 goes to 40 or 60; 2045 goes up to 2048). Part size goes down from the multiple of 5 at
  // or below, minus 5, never under 10 (19 gives 10, 1019 gives 1010). It goes up the same way plus
  // 5, capped at 1020 (12 gives 15, 2000 gives 1020).
  struct Case {
    Op op;
    std::int64_t shown;
    std::int64_t stored;
  } cases[] = {
      {PreviewDown, 50, 40 * kMiB},
      {PreviewUp, 50, 60 * kMiB},
      {PreviewDown, 5, 1 * kMiB},
      {PreviewUp, 2045, 2048 * kMiB},
      {PreviewUp, -500, 1 * kMiB},     // from an edited file: back in range
      {PreviewDown, 9000, 2048 * kMiB},
      {PreviewUp, INT64_MAX, 2048 * kMiB},
      {PreviewDown, INT64_MIN, 1 * kMiB},
      {PartDown, 10, 10},
      {PartUp, 10, 15},
      {PartUp, 12, 15},
      {PartDown, 12, 10},
      {PartDown, 19, 10},
      {PartUp, 1020, 1020},
      {PartUp, 1015, 1020},
      {PartUp, 2000, 1020},
      {PartDown, 2000, 1995},  // no upper cap going down
      {PartDown, 1019, 1010},
      {PartUp, INT64_MAX, 1020},
      {PartDown, INT64_MIN, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "op " << c.op << " from " << c.shown);
    switch (c.op) {
      case PreviewDown: state->decrease_preview_limit(c.shown); break;
      case PreviewUp: state->increase_preview_limit(c.shown); break;
      case PartDown: state->decrease_part_size(c.shown); break;
      case PartUp: state->increase_part_size(c.shown); break;
    }
    bool preview = c.op == PreviewDown || c.op == PreviewUp;
    EXPECT_EQ(preview ? state->config.preview_size_limit_bytes : state->config.multipart_part_size_mb, c.stored);
    // The file keeps the value as stepped, also a part size above 1024.
    AppConfigRaw saved = saved_config();
    // What is saved matches what is held in memory for every step.
    EXPECT_EQ(preview ? saved.preview_size_limit_bytes : saved.multipart_part_size_mb, c.stored);
  }
}

TEST_F(SettingsTest, AFailedSaveKeepsTheNewValueAndSaysSo) {
  // A file where the configuration folder should be: every save fails.
  dir.write_file("OstrelManager", "not a folder");
  // The value still moves to 15 in memory; a single toast reports that the save failed.
  state->increase_part_size(10);
  EXPECT_EQ(state->config.multipart_part_size_mb, 15);
  ASSERT_EQ(toast_list().size(), 1u);
  EXPECT_TRUE(toast_list()[0].first.starts_with("配置文件读写错误：")) << toast_list()[0].first;
  EXPECT_FALSE(toast_list()[0].second);
}

TEST_F(SettingsTest, DebugLoggingMakesTheLogOnceAndLeavesOlderHandlesAlone) {
  // The argument is the current setting, so false turns logging on and true turns it off.
  state->toggle_debug_logging(false);
  EXPECT_TRUE(state->config.debug_logging);
  EXPECT_TRUE(saved_config().debug_logging);
  ASSERT_TRUE(service->request_log);
  service->request_log("first");
  const auto log_path = home() / "quelfin.log";
  // Each logged request appears after a bracketed prefix in the log under the first HOME.
  EXPECT_NE(testing::ScratchDir::read_file(log_path).find("] first"), std::string::npos);

  state->toggle_debug_logging(true);
  EXPECT_FALSE(state->config.debug_logging);
  EXPECT_FALSE(service->request_log) << "switched off: no sink";

  // On again after the profile folder moved: the one log made first is reused.
  env["HOME"] = (dir.path() / "elsewhere").string();
  state->toggle_debug_logging(false);
  ASSERT_TRUE(service->request_log);
  service->request_log("second");
  EXPECT_NE(testing::ScratchDir::read_file(log_path).find("] second"), std::string::npos);
  // No second log is made under the new HOME; the sink writes to the first one.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere" / "quelfin.log"));
}

TEST_F(SettingsTest, RunningWorkKeepsTheStorageHandleItCopied) {
  auto client = std::make_shared<StorageClient>(StorageClient::create());
  AppStateProbe(*state).storage() = client;
  std::shared_ptr<StorageService> copied_by_running_work = AppStateProbe(*state).storage();

  state->toggle_debug_logging(false);
  auto* now = dynamic_cast<StorageClient*>(AppStateProbe(*state).storage().get());
  ASSERT_NE(now, nullptr);
  // Toggling swaps in a new client, so work holding the old pointer keeps its behaviour unchanged.
  EXPECT_NE(AppStateProbe(*state).storage(), copied_by_running_work) << "a new handle, not a change in place";
  EXPECT_TRUE(now->request_log());
  EXPECT_FALSE(client->request_log()) << "the older handle still logs nothing";
  // Both clients share one agent, so the new handle reuses the old connections.
  EXPECT_EQ(now->agent(), client->agent()) << "connections are shared";

  state->toggle_debug_logging(true);
  EXPECT_FALSE(dynamic_cast<StorageClient*>(AppStateProbe(*state).storage().get())->request_log());
}

TEST_F(SettingsTest, WithoutAProfileFolderLoggingIsSavedButNothingIsLogged) {
  // Without HOME the setting is still saved, but no log sink is installed.
  env.erase("HOME");
  state->toggle_debug_logging(false);
  EXPECT_TRUE(saved_config().debug_logging);
  EXPECT_FALSE(service->request_log);
  // The folder appearing later in the same process changes nothing.
  env["HOME"] = home().string();
  state->toggle_debug_logging(true);
  state->toggle_debug_logging(false);
  EXPECT_FALSE(service->request_log);
}

TEST_F(SettingsTest, LanguageSwitchResetsTheStatusSavesAndAnnouncesItself) {
  auto ids = add_account({"bkt"});
  // A listing that is still loading.
  state->select_bucket(ids[0], "");
  ASSERT_EQ(state->status_text, t("status_loading"));
  // "en" twice shows that setting the language already in use still resets the status, saves and
  // sends one event.
  for (const char* code : {"en", "en", "zh"}) {
    SCOPED_TRACE(code);
    events.clear();
    state->set_language(code);
    EXPECT_EQ(current_language(), std::string_view(code) == "en" ? Language::English : Language::Chinese);
    EXPECT_EQ(state->status_text, std::string_view(code) == "en" ? "Ready" : "就绪");
    EXPECT_EQ(saved_config().language_code, code);
    EXPECT_EQ(events_of_kind(7).size(), 1u) << "LanguageChanged, also for the language already set";
  }
  // The pending listing finishes after the switch and sets the status again, in Chinese.
  executor.run_until_idle();
  EXPECT_EQ(state->status_text, "就绪") << "the listing's completion sets it again";
}

}  // namespace
}  // namespace ostrel
