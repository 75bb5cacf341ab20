// The incomplete-uploads sheet: the placeholder until the reply, the row
// selection by mouse and keyboard, the count, and the abort buttons.

#include "app/views/sheets/multipart_sheet.h"

#include <QScrollBar>

#include "app/views/sheets/sheet_widgets.h"
#include "tests/gui/sheets/sheet_fixture.h"

namespace ostrel::testing {
namespace {

// Tests the incomplete-uploads sheet against a fake storage service. The fixture's list handler
// answers with reply and, if the sheet is already open, records whether it showed the placeholder
// and what the count label said while the request ran. open_with sets the reply and opens the
// sheet, press_row clicks a row found by upload id through row_rect, and selected() reads the
// chosen upload ids. Tests then check the rows, the selection rules, the abort calls made on the
// service and the paging when the list scrolls. upload() gives each entry a fixed initiation time
// unless dated is false.
MultipartUploadInfo upload(std::string key, std::string id, bool dated = true) {
  MultipartUploadInfo u;
  u.key = std::move(key);
  u.upload_id = std::move(id);
  if (dated) u.initiated = DateTime(std::chrono::seconds(1717236000));
  return u;
}

class MultipartSheetTest : public SheetsTest {
 protected:
  MultipartSheetTest() {
    service->list_multipart_handler = [this](const std::optional<std::string>&, const std::optional<std::string>&) {
      // What the sheet shows while the request runs.
      if (sheet<MultipartSheet>()) {
        placeholder_while_loading.push_back(mp()->list()->showing_placeholder());
        count_while_loading.push_back(in_sheet<QLabel>("mp-count")->text());
      }
      MultipartUploadPage page;
      page.uploads = reply;
      return StorageResult<MultipartUploadPage>(page);
    };
  }
  void open_with(std::vector<MultipartUploadInfo> uploads) {
    reply = std::move(uploads);
    state->open_multipart_sheet();
    settle();
    ASSERT_NE(mp(), nullptr);
  }
  MultipartSheet* mp() const { return sheet<MultipartSheet>(); }
  MultipartList* list() const { return mp()->list(); }
  void press_row(const std::string& id, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QRect row = list()->row_rect(id);
    ASSERT_FALSE(row.isEmpty()) << id;
    QTest::mousePress(list(), Qt::LeftButton, modifiers, row.center());
    QTest::mouseRelease(list(), Qt::LeftButton, modifiers, row.center());
  }
  std::unordered_set<std::string> selected() const { return mp()->selected(); }

  std::vector<MultipartUploadInfo> reply;
  std::vector<bool> placeholder_while_loading;
  std::vector<QString> count_while_loading;
};

TEST_F(MultipartSheetTest, OpensOnThePlaceholderEvenWhenLoadedBeforeAndFillsOnTheReply) {
  // Uploads left from an earlier load must not show while the new request runs, so the placeholder
  // is expected.
  state->multipart.multipart_uploads = {upload("old.bin", "u-old")};
  open_with({upload("a.bin", "u1"), upload("b.bin", "u2"), upload("c.bin", "u3", false)});
  ASSERT_EQ(placeholder_while_loading, std::vector<bool>{true});
  EXPECT_EQ(count_while_loading[0], "No incomplete multipart uploads");
  EXPECT_FALSE(list()->showing_placeholder());
  EXPECT_EQ(in_sheet<QLabel>("mp-count")->text(), "3 uploads");
  // The undated third upload shows an em dash instead of a time.
  EXPECT_EQ(list()->shown_initiated(2), "\u2014");
  EXPECT_NE(list()->shown_initiated(0), "\u2014");
  // The header's 26 px come first, and scroll with the rows.
  EXPECT_EQ(list()->row_rect("u1").top(), 26);
  // Each row is 26 px high as well, so the second row starts at 52.
  EXPECT_EQ(list()->row_rect("u2").top(), 52);
  // The list sits in the scroll area's viewport, so its grandparent is the scroll area and the
  // header scrolls with the rows.
  EXPECT_EQ(list()->parentWidget()->parentWidget()->objectName(), "mp-scroll");
  EXPECT_TRUE(mp()->hasFocus());
}

TEST_F(MultipartSheetTest, AReloadKeepsTheOldRowsUntilTheNewListArrives) {
  open_with({upload("a.bin", "u1")});
  reply = {upload("a.bin", "u1"), upload("b.bin", "u2")};
  click(in_sheet("refresh"));
  settle();
  // During the second request the old row stayed, not the placeholder, and the count still read
  // one upload.
  ASSERT_EQ(placeholder_while_loading.size(), 2u);
  EXPECT_FALSE(placeholder_while_loading[1]);
  EXPECT_EQ(count_while_loading[1], "1 uploads");
  EXPECT_EQ(in_sheet<QLabel>("mp-count")->text(), "2 uploads");
}

TEST_F(MultipartSheetTest, PlainPressesSelectOneRowAndCtrlOrShiftPressesToggle) {
  open_with({upload("a.bin", "A"), upload("b.bin", "B"), upload("c.bin", "C")});
  struct Step {
    const char* row;
    Qt::KeyboardModifiers modifiers;
    std::unordered_set<std::string> after;
  };
  // A plain press selects only that row; Ctrl or Shift toggles one row in or out, so Shift on C
  // adds C alone rather than a range from A.
  const Step steps[] = {
      {"A", Qt::NoModifier, {"A"}},
      {"B", Qt::NoModifier, {"B"}},
      {"A", Qt::ControlModifier, {"A", "B"}},
      {"B", Qt::ControlModifier, {"A"}},
      {"C", Qt::ShiftModifier, {"A", "C"}},
      {"A", Qt::NoModifier, {"A"}},
      {"A", Qt::NoModifier, {"A"}},  // the only selected row stays selected
  };
  for (const Step& s : steps) {
    press_row(s.row, s.modifiers);
    EXPECT_EQ(selected(), s.after) << s.row;
  }
}

TEST_F(MultipartSheetTest, TabWalksTheRowsAndSpaceIsAPlainClickWhateverTheModifiers) {
  open_with({upload("a.bin", "A"), upload("b.bin", "B"), upload("c.bin", "C")});
  press_row("A");
  press_row("C", Qt::ControlModifier);
  ASSERT_EQ(selected(), (std::unordered_set<std::string>{"A", "C"}));
  // Focus goes to the sheet and then to the list with a Tab reason; the list then has its first
  // row focused.
  mp()->setFocus(Qt::OtherFocusReason);
  list()->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(list()->focused_row(), 0u);
  QTest::keyClick(list(), Qt::Key_Tab);
  EXPECT_EQ(list()->focused_row(), 1u);
  EXPECT_TRUE(list()->hasFocus());
  // Space with Ctrl selects only the focused row, B, dropping A and C as a plain press would.
  QTest::keyClick(list(), Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(selected(), std::unordered_set<std::string>{"B"});
  QTest::keyClick(list(), Qt::Key_Tab);
  QTest::keyClick(list(), Qt::Key_Space, Qt::ShiftModifier);
  EXPECT_EQ(selected(), std::unordered_set<std::string>{"C"});
  // Past the last row, Tab leaves the list for the buttons.
  QTest::keyClick(list(), Qt::Key_Tab);
  EXPECT_FALSE(list()->hasFocus());
  EXPECT_TRUE(window->sheet_view()->isAncestorOf(QApplication::focusWidget()));
}

TEST_F(MultipartSheetTest, AbortSendsTheSelectionAndAbortAllAsksFirst) {
  open_with({upload("a.bin", "A"), upload("b.bin", "B"), upload("c.bin", "C")});
  click(in_sheet("abort"));  // nothing selected: nothing aborted
  settle();
  EXPECT_TRUE(service->calls_of("abort_multipart_upload").empty());

  press_row("B");
  click(in_sheet("abort"));
  settle();
  ASSERT_EQ(service->calls_of("abort_multipart_upload").size(), 1u);
  EXPECT_EQ(service->calls_of("abort_multipart_upload")[0].arg, "b.bin");
  // The aborted upload's row is gone, so row_rect returns an empty rect.
  EXPECT_EQ(list()->row_rect("B"), QRect());
  EXPECT_EQ(in_sheet<QLabel>("mp-count")->text(), "2 uploads");
  EXPECT_EQ(selected(), std::unordered_set<std::string>{"B"});  // kept, without effect

  click(in_sheet("abort-all"));
  settle();
  ASSERT_EQ(prompts.open.size(), 1u);
  prompts.answer(1);  // declined
  settle();
  EXPECT_EQ(service->calls_of("abort_multipart_upload").size(), 1u);
  EXPECT_EQ(state->multipart.multipart_uploads.size(), 2u);
  click(in_sheet("abort-all"));
  settle();
  // Confirming aborts the two uploads left, taking the call count from 1 to 3.
  prompts.answer(0);
  settle();
  EXPECT_EQ(service->calls_of("abort_multipart_upload").size(), 3u);
  EXPECT_EQ(in_sheet<QLabel>("mp-count")->text(), "No incomplete multipart uploads");
}

TEST_F(MultipartSheetTest, LongKeysAreCutInTheMiddle) {
  // The key is far wider than its column, which forces the middle cut.
  const std::string key = "very/long/prefix/" + std::string(200, 'x') + "/the-end.bin";
  open_with({upload(key, "L"), upload("short.bin", "S")});
  const QString shown = list()->shown_key(0);
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_TRUE(shown.startsWith("very/long"));
  EXPECT_TRUE(shown.endsWith(".bin"));
  // The shown text fits within 380 px less 12, measured with the list's font.
  EXPECT_LE(list()->fontMetrics().horizontalAdvance(shown), 380 - 12);
  EXPECT_EQ(list()->shown_key(1), "short.bin");
}

TEST_F(MultipartSheetTest, TheNextReplyIsAskedForWhenTheEndOfTheListComesIntoView) {
  // `rows` uploads per reply, the first reply truncated.
  auto serve = [this](int rows) {
    // A request without a key marker gets the first page, marked truncated with markers from its
    // last upload so the sheet must ask again; the follow-up page names its uploads second- and is
    // complete.
    service->list_multipart_handler = [rows](const std::optional<std::string>& key, const std::optional<std::string>&) {
      MultipartUploadPage page;
      const std::string from = key ? "second-" : "first-";
      for (int i = 0; i < rows; ++i)
        page.uploads.push_back(upload(from + std::to_string(i), from + std::to_string(i)));
      if (!key) {
        page.is_truncated = true;
        page.next_key_marker = page.uploads.back().key;
        page.next_upload_id_marker = page.uploads.back().upload_id;
      }
      return StorageResult<MultipartUploadPage>(page);
    };
  };
  struct Case {
    std::string name;
    int rows;
    bool scroll;
  } cases[] = {{"a reply longer than the box, scrolled to its end", 40, true},
               {"a reply that fits in the box", 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(c.rows);
    const auto before = service->calls_of("list_multipart_uploads").size();
    state->open_multipart_sheet();
    settle();
    ASSERT_NE(mp(), nullptr);
    QScrollBar* bar = mp()->scroll_area()->verticalScrollBar();
    // 40 rows overflow the box, so the follow-up request waits until the scroll bar reaches its
    // end; halfway is not enough.
    if (c.scroll) {
      EXPECT_EQ(service->calls_of("list_multipart_uploads").size(), before + 1) << "nothing ahead of the scroll";
      bar->setValue(bar->maximum() / 2);
      settle();
      EXPECT_EQ(service->calls_of("list_multipart_uploads").size(), before + 1);
      bar->setValue(bar->maximum());
      settle();
    }
    // Three rows fit, so the next page is asked for at once with no scrolling; either way there
    // are two requests and both pages are joined, 3 rows giving 6 uploads and 40 giving 80.
    EXPECT_EQ(service->calls_of("list_multipart_uploads").size(), before + 2);
    EXPECT_EQ(state->multipart.multipart_uploads.size(), static_cast<std::size_t>(2 * c.rows));
    EXPECT_EQ(in_sheet<QLabel>("mp-count")->text(), QString::number(2 * c.rows) + " uploads");
    // The sheet is closed so the next case opens it afresh and makes its own first request.
    close_sheet_action(*state);
    settle();
  }
}

}  // namespace
}  // namespace ostrel::testing
