// The operation log: its details line, its rows and icons, a list that
// changes only when the history changed, and Enter.

#include <gtest/gtest.h>

#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "app/l10n/time_text.h"
#include "app/views/sheets/history_sheet.h"
#include "tests/gui/gui_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

// Checks the operation log sheet: history_details joins an entry's detail, size and average speed,
// and the sheet's HistoryList draws one row per entry in config.history order, each with a status
// icon. Each test fills state->config.history, opens the sheet through set_sheet and settle, then
// reads rows through row_texts and row_rect. HistoryList::changes() counts rebuilds, so the tests
// compare it across notifies to tell a real history change from a plain notify. entry() builds an
// Upload to photos with a fresh id, so only detail, bytes, duration and success differ between
// entries.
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
  // Size shows only for a positive byte count, and speed only when a usable duration is also
  // there: 2048 bytes over 2.0 s gives 1 KB/s, while 0.01 s shows no speed. An empty detail keeps
  // its leading separator, and 1 byte over 0.5 s is 2 B/s.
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

TEST_F(HistorySheetTest, RowsShowEachEntryAndChangeOnlyWhenTheHistoryChanged) {
  // The first entry is the newest and failed; the second has neither size nor duration, so its
  // details are the bare name.
  state->config.history = {entry("new.txt", 10, 1.0, false), entry("old.txt", std::nullopt, std::nullopt)};
  HistorySheet* sheet = open_sheet();
  ASSERT_NE(sheet, nullptr);
  HistoryList* list = sheet->list();
  ASSERT_EQ(list->row_count(), 2u);
  EXPECT_EQ(list->row_texts(0).title, "Upload \u00b7 photos");
  EXPECT_FALSE(list->row_texts(0).succeeded);
  EXPECT_TRUE(list->row_texts(1).succeeded);
  EXPECT_EQ(list->row_texts(1).details, "old.txt");
  EXPECT_EQ(list->row_texts(1).date.toStdString(), format_date_time(state->config.history[1].date));
  // An index past the last row yields empty texts rather than failing.
  EXPECT_TRUE(list->row_texts(2).title.isEmpty());
  const std::size_t changes = list->changes();

  // A notify with an unchanged history must not rebuild the list, so the change count stays put.
  state->notify();
  settle();
  EXPECT_EQ(list->changes(), changes);

  // A new entry is inserted at the front; the list rebuilds once and shows it as row 0.
  state->config.history.insert(state->config.history.begin(), entry("newest.txt", std::nullopt, std::nullopt));
  state->notify();
  settle();
  EXPECT_EQ(list->changes(), changes + 1);
  EXPECT_EQ(list->row_count(), 3u);
  EXPECT_EQ(list->row_texts(0).details, "newest.txt");
}

std::vector<OperationHistoryEntry> numbered_entries(const std::string& name, int count) {
  std::vector<OperationHistoryEntry> out;
  for (int i = 0; i < count; ++i) out.push_back(entry(name + std::to_string(i), std::nullopt, std::nullopt));
  return out;
}

// Whether `image` holds a pixel within 40 of `colour` in each channel.
bool has_colour_near(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        return true;
    }
  return false;
}

TEST_F(HistorySheetTest, ALongHistoryIsOneListInOrderThatScrollsToItsLastRow) {
  state->config.history = numbered_entries("f-", 90);
  // Only the first row fails, so the icon checks below can tell a cross from a check.
  state->config.history[0].succeeded = false;
  HistorySheet* sheet = open_sheet();
  ASSERT_NE(sheet, nullptr);
  HistoryList* list = sheet->list();
  ASSERT_EQ(list->row_count(), 90u);
  for (std::size_t i = 0; i < 90; ++i) EXPECT_EQ(list->row_texts(i).details.toStdString(), "f-" + std::to_string(i));
  // Rows follow each other 6 px apart.
  EXPECT_EQ(list->row_rect(1).top() - list->row_rect(0).bottom() - 1, HistoryList::kRowGap);

  // The icons are painted: the red cross on the failed first row, the green
  // check on the second.
  const QImage painted = list->grab().toImage();
  // The grab is cropped to each row's rect, so a colour elsewhere in the list cannot satisfy the
  // check.
  EXPECT_TRUE(has_colour_near(painted.copy(list->row_rect(0)), QColor(255, 80, 70)));
  EXPECT_FALSE(has_colour_near(painted.copy(list->row_rect(0)), QColor(70, 210, 100)));
  EXPECT_TRUE(has_colour_near(painted.copy(list->row_rect(1)), QColor(70, 210, 100)));

  auto* scroll = sheet->findChild<QScrollArea*>("history-scroll");
  ASSERT_NE(scroll, nullptr);
  // After scrolling to the maximum, the last row's bottom-left, mapped into the viewport, must
  // fall between 0 and the viewport height.
  scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
  settle();
  const QRect last = list->row_rect(89);
  const QPoint bottom = list->mapTo(scroll->viewport(), last.bottomLeft());
  EXPECT_GE(bottom.y(), 0);
  EXPECT_LT(bottom.y(), scroll->viewport()->height());
}

TEST_F(HistorySheetTest, RowsLieBesideTheScrollBarNotUnderIt) {
  state->config.history = numbered_entries("f-", 30);
  HistorySheet* sheet = open_sheet();
  ASSERT_NE(sheet, nullptr);
  auto* scroll = sheet->findChild<QScrollArea*>("history-scroll");
  ASSERT_NE(scroll, nullptr);
  // The check below means something only when the scroll bar takes room, hence 30 rows and this
  // guard.
  ASSERT_TRUE(scroll->verticalScrollBar()->isVisible());
  const QRect row = sheet->list()->row_rect(0);
  // The first column past a row's right edge must not lie beyond the viewport's width, so no row
  // runs under the scroll bar.
  EXPECT_LE(sheet->list()->mapTo(scroll->viewport(), QPoint(row.right() + 1, 0)).x(), scroll->viewport()->width());
}

TEST_F(HistorySheetTest, OpenHistorySavesTheWaitingEntriesFirstAndEnterCloses) {
  open_window();
  // The recorded entry is still waiting; open_history must save waiting entries before the sheet
  // reads the history, so it shows as row 0.
  state->record_history("Upload", "waiting.txt", "photos", true, std::nullopt, std::nullopt);
  state->open_history();
  // The sheet opens after a delay, so virtual time is advanced by 250 ms before looking for it.
  advance(Millis(250));
  auto* sheet = find<HistorySheet>("sheet-history");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->list()->row_texts(0).details, "waiting.txt");
  // Return on the sheet closes it, leaving no active sheet.
  QTest::keyClick(find<QWidget>("sheet-history"), Qt::Key_Return);
  settle();
  EXPECT_FALSE(state->active_sheet.has_value());
}

}  // namespace
}  // namespace ostrel::testing
