// The upload-conflict sheet: Enter means Auto Rename wherever the focus is
// in the sheet; every way of closing drops the held-back upload.

#include "app/views/sheets/upload_conflict_sheet.h"

#include "tests/gui/sheets/sheet_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

class UploadConflictSheetTest : public SheetsTest {
 protected:
  // A held-back upload of one file whose name exists, and its sheet.
  void hold_upload() {
    // One name exists, one does not (so Skip still has a file to queue).
    const auto existing = dir.write_file("a.txt", "new content");
    const auto fresh = dir.write_file("fresh.txt", "more");
    // Both files are held, only a.txt is listed as existing, and the upload goes to the fixture's
    // bucket.
    state->pending_upload = AppState::PendingUpload{{existing, fresh}, "", {"a.txt"}, bucket_id, std::nullopt};
    open(ActiveSheet{ActiveSheet::UploadConflict{}});
    ASSERT_NE(sheet<UploadConflictSheet>(), nullptr);
  }
  // Read at once: the queue runs the jobs on the next settle.
  std::vector<UploadConflictPolicy> queued_policies() const {
    std::vector<UploadConflictPolicy> out;
    for (const TransferJob& job : state->transfer_queue.transfers.jobs())
      if (const auto* upload = std::get_if<UploadSpec>(&job.spec)) out.push_back(upload->conflict_policy);
    return out;
  }
};

TEST_F(UploadConflictSheetTest, AnyEnterQueuesTheUploadWithAutoRename) {
  struct Case {
    const char* name;
    const char* focus;  // a button id, or "" for the sheet itself
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {
      {"Return", "", Qt::Key_Return, Qt::NoModifier},
      {"keypad Enter", "", Qt::Key_Enter, Qt::KeypadModifier},
      {"Ctrl+Return", "", Qt::Key_Return, Qt::ControlModifier},
      {"Return on Replace", "replace", Qt::Key_Return, Qt::NoModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hold_upload();
    // An empty focus id sends the key to the sheet view itself.
    QWidget* target = *c.focus ? in_sheet(c.focus) : window->sheet_view();
    ASSERT_NE(target, nullptr);
    // TabFocusReason gives the button focus the way keyboard navigation would.
    if (*c.focus) target->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(target->hasFocus());
    QTest::keyClick(target, c.key, c.modifiers);
    const auto policies = queued_policies();
    settle();
    EXPECT_FALSE(state->active_sheet.has_value());
    ASSERT_FALSE(policies.empty());
    // Even with Replace focused, Enter picks Auto Rename and not the focused button.
    EXPECT_EQ(policies.back(), UploadConflictPolicy::AutoRename);
  }
}

TEST_F(UploadConflictSheetTest, EachChoiceButtonQueuesItsPolicy) {
  // The "rename" button maps to AutoRename, and "skip" maps to Skip.
  const std::pair<const char*, UploadConflictPolicy> cases[] = {{"skip", UploadConflictPolicy::Skip},
                                                                {"rename", UploadConflictPolicy::AutoRename},
                                                                {"replace", UploadConflictPolicy::Replace}};
  for (const auto& [id, policy] : cases) {
    SCOPED_TRACE(id);
    hold_upload();
    click(in_sheet(id));
    const auto policies = queued_policies();
    settle();
    ASSERT_FALSE(policies.empty());
    EXPECT_EQ(policies.back(), policy);
  }
}

TEST_F(UploadConflictSheetTest, CancelAndEscapeDropTheUpload) {
  for (const char* how : {"cancel", "escape"}) {
    SCOPED_TRACE(how);
    hold_upload();
    // A click on cancel and Escape sent to the sheet view must each close the sheet and drop the
    // upload.
    if (std::string(how) == "cancel")
      click(in_sheet("cancel"));
    else
      QTest::keyClick(window->sheet_view(), Qt::Key_Escape);
    settle();
    EXPECT_FALSE(state->active_sheet.has_value());
    // The held paths are cleared and nothing reaches the transfer queue.
    EXPECT_TRUE(state->pending_upload.paths.empty());
    EXPECT_TRUE(queued_policies().empty());
  }
}

// After a failed check nothing is known to exist: the sheet says the check
// failed and why, in the window's language, and a choice still queues.
TEST_F(UploadConflictSheetTest, AFailedCheckSaysSoInsteadOfFilesAlreadyExist) {
  const auto file = dir.write_file("new.txt", "x");
  // Every listing fails with a network error, so the check for existing names cannot finish.
  service->list_all_pages_handler = [](const BucketEntry&, std::string_view, const std::optional<std::string>&)
      -> StorageResult<ObjectListPage> {
    return fail(StorageError::network("Failed to connect to s3.example.com port 443: Connection refused"));
  };
  struct Case {
    Language language;
    const char* title;
    const char* reason;
  };
  const Case cases[] = {
      {Language::English, "Could not check for existing files", "(Network error: Failed to connect to s3.example.com"},
      {Language::Chinese, "无法检查已有文件", "（网络错误：无法连接到服务器（Failed to connect to s3.example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    LanguageGuard language(c.language);
    // With the Ask policy the upload first checks for existing names; when that check fails, the
    // conflict sheet opens.
    state->upload_paths({file}, UploadConflictPolicy::Ask);
    settle();
    ASSERT_NE(sheet<UploadConflictSheet>(), nullptr);
    EXPECT_EQ(in_sheet<QLabel>("sheet-title")->text(), QString::fromUtf8(c.title));
    const QString message = in_sheet<QLabel>("overwrite-message")->text();
    // This is a containment check, not an equality check: the message holds more than the quoted
    // reason, which opens with a bracket in each language.
    EXPECT_TRUE(message.contains(QString::fromUtf8(c.reason))) << message.toStdString();
    // After the failed check, a choice still queues the upload with the chosen policy.
    click(in_sheet("rename"));
    const auto policies = queued_policies();
    settle();
    ASSERT_FALSE(policies.empty());
    EXPECT_EQ(policies.back(), UploadConflictPolicy::AutoRename);
  }
}

TEST_F(UploadConflictSheetTest, TheMessageWrapsAt420AndTheButtonsSitInOrderAtTheRight) {
  hold_upload();
  auto* message = in_sheet<QLabel>("overwrite-message");
  ASSERT_NE(message, nullptr);
  // The message is exactly 420 px wide and wraps words at that width.
  EXPECT_EQ(message->width(), 420);
  EXPECT_TRUE(message->wordWrap());
  EXPECT_EQ(in_sheet<QLabel>("sheet-title")->text(), "Files already exist");
  std::vector<QWidget*> buttons;
  for (const char* id : {"cancel", "skip", "rename", "replace"}) buttons.push_back(in_sheet(id));
  QWidget* footer = in_sheet("sheet-footer");
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->width(), 420);
  // For each neighbouring pair, the left button ends before the next one starts and both share a
  // top edge, so they form one row in the order cancel, skip, rename, replace.
  for (std::size_t i = 0; i + 1 < buttons.size(); ++i) {
    EXPECT_LT(buttons[i]->geometry().right(), buttons[i + 1]->geometry().left());
    EXPECT_EQ(buttons[i]->geometry().top(), buttons[i + 1]->geometry().top());
  }
  // The last button ends at the footer's last column, 419 for a width of 420.
  EXPECT_EQ(buttons.back()->geometry().right(), footer->width() - 1);
  EXPECT_TRUE(static_cast<SheetButton*>(in_sheet("rename"))->primary());
  // The skip button's label reads "Auto Skip".
  EXPECT_EQ(static_cast<SheetButton*>(in_sheet("skip"))->label(), "Auto Skip");
}

}  // namespace
}  // namespace ostrel::testing
