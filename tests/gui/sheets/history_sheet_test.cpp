// The operation log: its details line, its icons, rows rebuilt only when
// the history changed, and Enter.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <QScrollArea>
#include <QScrollBar>
#include "app/views/sheets/history_sheet.h"
#include "tests/gui/gui_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

OperationHistoryEntry entry(std::string detail, std::optional<std::int64_t> bytes, std::optional<double> duration,
                            bool succeeded = true) {
  OperationHistoryEntry e;
  e.id = Uuid::random_v4();
  e.action = "Upload";
  e.bucket_name = "photos";
  e.detail = std::move(detail);
  e.bytes = bytes;
  e.duration = duration;
  e.succeeded = succeeded;
  return e;
}

TEST(HistoryDetails, SizeAndSpeedOnlyWhenThereIsSomethingToShow) {
  LanguageGuard english(Language::English);
  struct Case {
    OperationHistoryEntry e;
    std::string expected;
  };
  const Case cases[] = {
      {entry("a.txt", std::nullopt, 3.0), "a.txt"},
      {entry("a.txt", 0, 3.0), "a.txt"},
      {entry("a.txt", 2048, 0.01), "a.txt  ·  2 KB"},
      {entry("a.txt", 2048, std::nullopt), "a.txt  ·  2 KB"},
      {entry("a.txt", 2048, 2.0), "a.txt  ·  2 KB  ·  avg 1 KB/s"},
      {entry("", 1, 0.5), "  ·  1 B  ·  avg 2 B/s"},
  };
  for (const Case& c : cases) EXPECT_EQ(history_details(c.e), c.expected);
}

class HistorySheetTest : public GuiTest {
 protected:
  HistorySheet* open_sheet() {
    open_window();
    state->set_sheet(ActiveSheet{ActiveSheet::History{}});
    settle();
    return find<HistorySheet>("sheet-history");
  }
};

TEST_F(HistorySheetTest, RowsShowEachEntryAndAreRebuiltOnlyWhenTheHistoryChanged) {
  state->config.history = {entry("new.txt", 10, 1.0, false), entry("old.txt", std::nullopt, std::nullopt)};
  HistorySheet* sheet = open_sheet();
  ASSERT_NE(sheet, nullptr);
  QWidget* first = find<QWidget>("entry-0");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->findChild<QLabel*>("title")->text(), "Upload · photos");
  EXPECT_NE(first->findChild<QLabel*>("status-failed"), nullptr);
  EXPECT_NE(find<QWidget>("entry-1")->findChild<QLabel*>("status-ok"), nullptr);
  EXPECT_EQ(find<QWidget>("entry-1")->findChild<QLabel*>("details")->text(), "old.txt");

  state->notify();
  settle();
  EXPECT_EQ(find<QWidget>("entry-0"), first);

  state->config.history.insert(state->config.history.begin(), entry("newest.txt", std::nullopt, std::nullopt));
  state->notify();
  settle();
  EXPECT_EQ(find<QWidget>("entry-0")->findChild<QLabel*>("details")->text(), "newest.txt");
  EXPECT_NE(find<QWidget>("entry-2"), nullptr);
}

// The details of rows "entry-0", "entry-1", ... as long as they exist.
std::vector<std::string> shown_details(QWidget* sheet) {
  std::vector<std::string> out;
  while (QWidget* row = sheet->findChild<QWidget*>(QString::fromStdString("entry-" + std::to_string(out.size()))))
    out.push_back(row->findChild<QLabel*>("details")->text().toStdString());
  return out;
}

std::vector<OperationHistoryEntry> numbered_entries(const std::string& name, int count) {
  std::vector<OperationHistoryEntry> out;
  for (int i = 0; i < count; ++i) out.push_back(entry(name + std::to_string(i), std::nullopt, std::nullopt));
  return out;
}

std::vector<std::string> details_of(const std::vector<OperationHistoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.detail);
  return out;
}

TEST_F(HistorySheetTest, ALongHistoryArrivesOverTheNextFramesInOrderAndEachRowOnce) {
  state->config.history = numbered_entries("old-", 90);
  HistorySheet* sheet = open_sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_GT(sheet->built_rows(), 0u);
  EXPECT_LT(sheet->built_rows(), 90u);
  for (int frame = 0; frame < 10; ++frame) advance(ExecutorAnimationClock::kFrameInterval);
  EXPECT_EQ(shown_details(sheet), details_of(state->config.history));

  // A new history while the rows are still coming: only the new rows, once.
  state->config.history = numbered_entries("old-", 90);
  state->notify();
  advance(ExecutorAnimationClock::kFrameInterval);
  state->config.history = numbered_entries("new-", 70);
  state->notify();
  for (int frame = 0; frame < 10; ++frame) advance(ExecutorAnimationClock::kFrameInterval);
  EXPECT_EQ(sheet->built_rows(), 70u);
  EXPECT_EQ(shown_details(sheet), details_of(state->config.history));
  EXPECT_EQ(sheet->findChildren<QLabel*>("details").size(), 70);
}

TEST_F(HistorySheetTest, RowsLieBesideTheScrollBarNotUnderIt) {
  state->config.history = numbered_entries("f-", 30);
  HistorySheet* sheet = open_sheet();
  ASSERT_NE(sheet, nullptr);
  for (int frame = 0; frame < 5; ++frame) advance(ExecutorAnimationClock::kFrameInterval);
  auto* scroll = sheet->findChild<QScrollArea*>("history-scroll");
  ASSERT_NE(scroll, nullptr);
  ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());
  QWidget* row = sheet->findChild<QWidget*>("entry-0");
  ASSERT_NE(row, nullptr);
  EXPECT_LE(row->mapTo(scroll->viewport(), QPoint(row->width(), 0)).x(), scroll->viewport()->width());
}

TEST_F(HistorySheetTest, OpenHistorySavesTheWaitingEntriesFirstAndEnterCloses) {
  open_window();
  state->record_history("Upload", "waiting.txt", "photos", true, std::nullopt, std::nullopt);
  state->open_history();
  advance(Millis(250));
  ASSERT_NE(find<HistorySheet>("sheet-history"), nullptr);
  EXPECT_EQ(find<QWidget>("entry-0")->findChild<QLabel*>("details")->text(), "waiting.txt");
  QTest::keyClick(find<QWidget>("sheet-history"), Qt::Key_Return);
  settle();
  EXPECT_FALSE(state->active_sheet.has_value());
}

}  // namespace
}  // namespace ostrel::testing
