// The new-folder and rename/move sheet: opening focus, trimming, and the
// ways to confirm.

#include "app/views/sheets/text_input_sheet.h"

#include <QKeyEvent>

#include "tests/gui/sheets/sheet_fixture.h"

namespace ostrel::testing {
namespace {

// Counts the Return and Enter presses that reach a widget.
class EnterCounter final : public QObject {
 public:
  // It always returns false, so it only watches: each key still goes on to its target.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) ++count;
    }
    return false;
  }
  int count = 0;
};

// The fixture remembers how many create_folder calls were already seen, so each case in a loop
// reads only its own calls.
class TextInputSheetTest : public SheetsTest {
 protected:
  QLineEdit* edit() const { return in_sheet<QLineEdit>("text-input"); }
  // The folder names asked for since the last forget_calls().
  std::vector<std::string> created_folders() const {
    std::vector<std::string> out;
    const auto calls = service->calls_of("create_folder");
    // Each call's argument is split at its first '|', and the folder name is the rest. For
    // example, "x|docs" gives "docs". With no '|', find returns npos, npos + 1 wraps to 0, and the
    // whole argument is kept.
    for (std::size_t i = seen_; i < calls.size(); ++i) out.push_back(calls[i].arg.substr(calls[i].arg.find('|') + 1));
    return out;
  }
  void forget_calls() { seen_ = service->calls_of("create_folder").size(); }
  std::size_t seen_ = 0;
};

TEST_F(TextInputSheetTest, NewFolderOpensEmptyWithItsPlaceholderAndTheFocus) {
  open(ActiveSheet{ActiveSheet::NewFolder{}});
  ASSERT_NE(sheet<TextInputSheet>(), nullptr);
  ASSERT_NE(edit(), nullptr);
  EXPECT_EQ(in_sheet<QLabel>("sheet-title")->text(), "New Folder");
  EXPECT_EQ(edit()->text(), "");
  EXPECT_EQ(edit()->placeholderText(), "Folder Name");
  EXPECT_EQ(in_sheet<SheetButton>("confirm")->label(), "Create");
  EXPECT_TRUE(in_sheet<SheetButton>("confirm")->primary());
  // The edit has the focus as soon as the sheet opens, with no click needed.
  EXPECT_TRUE(edit()->hasFocus());
}

TEST_F(TextInputSheetTest, RenameOpensOnTheSourceKeyReadyForEditing) {
  state->select_keys({"b.txt"});
  // Opening through state with one key selected fills the edit with that key.
  state->open_rename_sheet();
  settle();
  ASSERT_NE(edit(), nullptr);
  EXPECT_EQ(in_sheet<QLabel>("sheet-title")->text(), "Rename / Move");
  EXPECT_EQ(edit()->text(), "b.txt");
  EXPECT_EQ(edit()->placeholderText(), "Destination Key");
  EXPECT_EQ(in_sheet<SheetButton>("confirm")->label(), "Move");
  EXPECT_TRUE(edit()->hasFocus());
  EXPECT_FALSE(edit()->hasSelectedText());
  // The caret is at 5, the end of "b.txt", and nothing is selected, so typing appends instead of
  // replacing.
  EXPECT_EQ(edit()->cursorPosition(), 5);
  QTest::keyClicks(edit(), "x");
  EXPECT_EQ(edit()->text(), "b.txtx");
}

TEST_F(TextInputSheetTest, ConfirmingTrimsUnicodeWhiteSpaceAndIgnoresABlankEntry) {
  struct Case {
    const char* typed;
    std::optional<std::string> created;
  };
  // U+3000 and U+00A0 count as white space and are trimmed like ASCII spaces, while a space inside
  // the name is kept.
  const Case cases[] = {
      {"   ", std::nullopt},
      {"\u3000\u00a0\t", std::nullopt},
      {"  docs  ", "docs"},
      {"\u3000docs\u00a0", "docs"},
      {"my docs", "my docs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    forget_calls();
    open(ActiveSheet{ActiveSheet::NewFolder{}});
    edit()->setText(QString::fromUtf8(c.typed));
    click(in_sheet("confirm"));
    settle();
    if (c.created) {
      EXPECT_FALSE(state->active_sheet.has_value());
      ASSERT_EQ(created_folders().size(), 1u);
      EXPECT_EQ(created_folders()[0], *c.created);
    } else {
      // Nothing sent, the sheet still open with its text.
      EXPECT_TRUE(created_folders().empty());
      // A blank entry leaves the sheet open; it is closed by hand so the next case opens a fresh
      // one.
      ASSERT_TRUE(state->active_sheet.has_value());
      EXPECT_EQ(edit()->text(), QString::fromUtf8(c.typed));
      state->close_sheet();
      settle();
    }
  }
}

TEST_F(TextInputSheetTest, EveryEnterSubmitsOnceAndGoesNoFurther) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
  };
  const Case cases[] = {
      {"Return", Qt::Key_Return, Qt::NoModifier},
      {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forget_calls();
    open(ActiveSheet{ActiveSheet::NewFolder{}});
    // The counter watches both the card and the window: an Enter that submitted must reach neither
    // of them.
    EnterCounter above;
    card()->installEventFilter(&above);
    window->installEventFilter(&above);
    QTest::keyClicks(edit(), "docs");
    QTest::keyClick(edit(), c.key, c.modifiers);
    EXPECT_EQ(above.count, 0);
    window->removeEventFilter(&above);
    settle();
    // Each key press creates exactly one folder, named from the typed text.
    EXPECT_EQ(created_folders(), std::vector<std::string>{"docs"});
    EXPECT_FALSE(state->active_sheet.has_value());
  }
  // Blank: Enter is ignored like the button.
  open(ActiveSheet{ActiveSheet::NewFolder{}});
  // Two spaces trim to nothing.
  QTest::keyClicks(edit(), "  ");
  QTest::keyClick(edit(), Qt::Key_Return);
  settle();
  EXPECT_TRUE(state->active_sheet.has_value());
}

TEST_F(TextInputSheetTest, CancelClosesWithoutSubmitting) {
  open(ActiveSheet{ActiveSheet::NewFolder{}});
  QTest::keyClicks(edit(), "docs");
  click(in_sheet("cancel"));
  settle();
  EXPECT_FALSE(state->active_sheet.has_value());
  EXPECT_TRUE(created_folders().empty());
  EXPECT_EQ(window->sheet_view(), nullptr);
}

}  // namespace
}  // namespace ostrel::testing
