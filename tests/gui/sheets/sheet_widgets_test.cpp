// The sheets' shared widgets: the dropdown argument reader, the footer's two
// groups, the button's click rules, the framed input and the dropdown's menu.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <limits>
#include <memory>

#include "app/views/actions.h"
#include "app/views/sheets/sheet_widgets.h"

namespace ostrel::testing {
namespace {

// The table fixes the parse: at most one leading plus, then one or more decimal digits and nothing
// else, and the value must fit in 64 bits. Anything else gives 0, including the empty string, a
// lone "+", a sign or space in front and trailing letters.
TEST(DropdownArgument, OnlyAPlusAndDigitsGiveANumber) {
  struct Case {
    const char* arg;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"", 0},
      {"+3", 3},
      {"3", 3},
      {"10", 10},
      {"-1", 0},
      {"3a", 0},
      {"+", 0},
      {" 3", 0},
      {"++3", 0},
      {"18446744073709551615", std::numeric_limits<std::uint64_t>::max()},
      {"18446744073709551616", 0},
      {"99999999999999999999", 0},
  };
  // The argument is printed in quotes so that the empty case and the leading-space case can be
  // told apart in a failure.
  for (const Case& c : cases) EXPECT_EQ(read_dropdown_argument(c.arg), c.expected) << '"' << c.arg << '"';
}

// A sheet stand-in that records the menu commands reaching it.
class CommandSink final : public QWidget {
 public:
  // Only MenuCmdEvent is taken and recorded; every other event goes on to QWidget, so showing and
  // resizing behave as usual.
  bool event(QEvent* event) override {
    if (event->type() == MenuCmdEvent::type()) {
      received.push_back(static_cast<MenuCmdEvent*>(event)->command());
      // Accepting and returning true reports the command as handled by this widget.
      event->accept();
      return true;
    }
    return QWidget::event(event);
  }
  // Commands are kept in arrival order; the dropdown tests read the only entry or the last one.
  std::vector<MenuCmd> received;
};

// Every widget a test makes is a child of the sink, so destroying the sink frees it; a test that
// needs an earlier deletion does it itself.
class SheetWidgetsTest : public ::testing::Test {
 protected:
  SheetWidgetsTest() {
    // The sink is sized and shown so its children have a visible window to be painted, grabbed and
    // clicked in.
    sink = std::make_unique<CommandSink>();
    sink->resize(600, 200);
    sink->show();
  }
  ~SheetWidgetsTest() override {
    // The sink is reset first, then pending DeferredDelete events are delivered, so deleteLater
    // calls made by its children run before the next test builds its widgets.
    sink.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // All buttons from one test share a counter through the pointer, and the id is passed as both of
  // the first two arguments.
  SheetButton* button(const char* id, int* clicks) {
    auto* b = new SheetButton(id, id, false, [clicks] { ++*clicks; }, sink.get());
    b->show();
    return b;
  }
  std::unique_ptr<CommandSink> sink;
};

TEST_F(SheetWidgetsTest, FooterPutsTheLeftGroupLeftAndTheRightGroupFlushRight) {
  int clicks = 0;
  SheetButton* gen = button("gen", &clicks);
  SheetButton* cancel = button("cancel", &clicks);
  SheetButton* confirm = button("confirm", &clicks);
  // One button in the left group and two in the right group, at a fixed width of 440.
  QWidget* footer = sheet_footer({gen}, {cancel, confirm}, 440, sink.get());
  footer->show();
  footer->adjustSize();
  // With a width of 440 the last pixel column is 439, which is where confirm must end.
  ASSERT_EQ(footer->width(), 440);
  EXPECT_EQ(gen->geometry().left(), 0);
  EXPECT_LT(cancel->geometry().right(), confirm->geometry().left());
  EXPECT_EQ(confirm->geometry().right(), 439);
  // 10 px between the painted faces.
  EXPECT_DOUBLE_EQ((confirm->pos().x() + confirm->face().left()) - (cancel->pos().x() + cancel->face().right()), 10.0);

  // Two empty groups still keep the width that was asked for.
  QWidget* empty = sheet_footer({}, {}, 300, sink.get());
  empty->show();
  empty->adjustSize();
  EXPECT_EQ(empty->width(), 300);
}

TEST_F(SheetWidgetsTest, AButtonRunsOnAClickOnItOrOnSpaceAndKeepsItsMinimumWidth) {
  int clicks = 0;
  SheetButton* ok = button("ok", &clicks);
  // The face is at least 64 px wide even for a two-letter label, and exactly 22 px high.
  EXPECT_GE(ok->face().width(), 64);
  EXPECT_EQ(ok->face().height(), 22);
  QTest::mouseClick(ok, Qt::LeftButton);
  EXPECT_EQ(clicks, 1);
  // Pressed on the button, released outside it: no click.
  QTest::mousePress(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().center());
  // The release point lies 20 px beyond the bottom-right corner, outside the button.
  QTest::mouseRelease(ok, Qt::LeftButton, Qt::NoModifier, ok->rect().bottomRight() + QPoint(20, 20));
  EXPECT_EQ(clicks, 1);
  QTest::keyClick(ok, Qt::Key_Space);
  EXPECT_EQ(clicks, 2);
  // Return does not count as a click on a focused button. Only Space and a completed mouse click
  // do, so the count stays at 2.
  QTest::keyClick(ok, Qt::Key_Return);
  EXPECT_EQ(clicks, 2);
}

TEST_F(SheetWidgetsTest, AnInputStartsFromItsInitialTextAndMasksWhenAsked) {
  // The designated initializers name only the options that are set; every other field keeps its
  // default from SheetInput::Options.
  auto* empty = new SheetInput("plain", {.initial = "", .placeholder = "Folder Name", .width = 440}, sink.get());
  auto* masked = new SheetInput("secret", {.initial = "", .placeholder = "Secret", .masked = true}, sink.get());
  auto* filled = new SheetInput("filled", {.initial = "docs/a.txt", .placeholder = "Key", .text_pixels = 12},
                                sink.get());
  EXPECT_EQ(empty->text(), "");
  EXPECT_EQ(empty->line_edit()->placeholderText(), "Folder Name");
  // The requested width of 440 is used as given, and the height is 24.
  EXPECT_EQ(empty->size(), QSize(440, 24));
  EXPECT_FALSE(empty->line_edit()->hasFrame());
  EXPECT_EQ(empty->line_edit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(masked->line_edit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(filled->text(), "docs/a.txt");
  // text_pixels sets the pixel size of the line edit's font.
  EXPECT_EQ(filled->line_edit()->font().pixelSize(), 12);
  // Building an input does not focus it.
  EXPECT_FALSE(filled->line_edit()->hasFocus());
}

// An input paints its text itself until its line edit is made; the line
// edit must then show exactly the same pixels, or the text would jump.
TEST_F(SheetWidgetsTest, AnInputLooksTheSameBeforeAndAfterItsLineEditIsMade) {
  struct Case {
    const char* name;
    SheetInput::Options options;
  };
  // The cases cover text, a placeholder alone, a placeholder that is cut, masking, overflowing
  // text, Chinese, control characters, and right-to-left and mixed-direction text.
  const Case cases[] = {
      {"short text", {.initial = "photos", .placeholder = "Name", .width = 200, .text_pixels = 12}},
      {"placeholder", {.initial = "", .placeholder = "CDN domain host", .width = 200, .text_pixels = 12}},
      {"placeholder cut", {.initial = "", .placeholder = "A placeholder far too long for this box", .width = 110}},
      {"masked", {.initial = "secret-key-1", .placeholder = "Key", .masked = true, .width = 220, .text_pixels = 12}},
      {"longer than the box",
       {.initial = "cdn-0123456789.a-rather-long-host-name.example.com", .placeholder = "", .width = 200}},
      {"Chinese", {.initial = "存储桶的显示名称", .placeholder = "", .width = 220}},
      {"Chinese placeholder", {.initial = "", .placeholder = "认证密钥（可选）", .width = 220, .text_pixels = 12}},
      {"line feed, tab, object marker", {.initial = "a\nb\tc\uFFFCd", .placeholder = "", .width = 200}},
      {"right to left", {.initial = "שלום עולם", .placeholder = "", .width = 200}},
      {"right to left, longer than the box",
       {.initial = "שלום עולם שלום עולם שלום עולם שלום עולם שלום", .placeholder = "", .width = 160}},
      {"mixed directions", {.initial = "שלום abc", .placeholder = "", .width = 200}},
      {"right-to-left placeholder", {.initial = "", .placeholder = "שם הדלי", .width = 200, .text_pixels = 12}},
      {"empty", {.initial = "", .placeholder = "", .width = 200}},
  };
  // A blank input gives the look of a box with nothing drawn, so the cases below can show that
  // they painted text before their line edit existed.
  auto* blank = new SheetInput("blank", {.initial = "", .placeholder = "", .width = 200}, sink.get());
  blank->show();
  const QImage empty_box = blank->grab().toImage();
  for (const Case& c : cases) {
    auto* input = new SheetInput("input", c.options, sink.get());
    input->show();
    const QImage before = input->grab().toImage();
    // The grab must come from the input's own painting. If grabbing had made the line edit, the
    // comparison would set the line edit against itself.
    ASSERT_FALSE(input->has_line_edit()) << c.name;
    // Only inputs with text or a placeholder must differ from the blank box. The blank image is
    // cropped to the size of before so the two can be compared.
    if (!c.options.initial.empty() || !c.options.placeholder.empty()) {
      EXPECT_NE(before, empty_box.copy(QRect(QPoint(), before.size()))) << c.name << ": nothing was painted";
    }
    // Calling line_edit() makes the line edit on demand, and it must start with the initial text.
    QLineEdit* edit = input->line_edit();
    EXPECT_EQ(edit->text().toStdString(), c.options.initial) << c.name;
    const QImage after = input->grab().toImage();
    ASSERT_EQ(before.size(), after.size()) << c.name;
    int differing = 0;
    for (int y = 0; y < before.height(); ++y)
      for (int x = 0; x < before.width(); ++x) differing += before.pixel(x, y) != after.pixel(x, y);
    EXPECT_EQ(differing, 0) << c.name;
    // Each input is deleted before the next case, so only one case's input sits in the sink at a
    // time.
    delete input;
  }
}

TEST_F(SheetWidgetsTest, AnInputMakesItsLineEditOnTheTurnAfterItsFirstPaintKeepingWhatWasSet) {
  // Text set before the line edit exists must carry over into it, along with the placeholder and
  // the masking.
  auto* input = new SheetInput("later", {.initial = "first", .placeholder = "Key", .masked = true}, sink.get());
  input->show();
  input->set_text("second");
  EXPECT_EQ(input->text(), "second");
  // Painted now, in this turn: the line edit comes on a later one.
  input->repaint();
  // repaint paints at once, in this turn, so no line edit exists right after it.
  EXPECT_FALSE(input->has_line_edit());
  // The line edit appears on a later event-loop turn; up to ten rounds of processEvents are
  // allowed for it.
  for (int turn = 0; turn < 10 && !input->has_line_edit(); ++turn) QCoreApplication::processEvents();
  ASSERT_TRUE(input->has_line_edit());
  EXPECT_EQ(input->line_edit()->text(), "second");
  EXPECT_EQ(input->line_edit()->placeholderText(), "Key");
  EXPECT_EQ(input->line_edit()->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(input->line_edit()->isVisible());
  // The line edit is inset 2 px on the left and the right and spans the full height.
  EXPECT_EQ(input->line_edit()->geometry(), input->rect().adjusted(2, 0, -2, 0));
}

TEST_F(SheetWidgetsTest, TabAndClicksReachAnInputBeforeItsLineEditIsMade) {
  // Both calls make the sink the active window, so focus and key events reach its children.
  sink->activateWindow();
  QApplication::setActiveWindow(sink.get());
  SheetInput* inputs[3];
  for (int i = 0; i < 3; ++i) {
    inputs[i] = new SheetInput("input-" + std::to_string(i), {.initial = "abcdef", .placeholder = ""}, sink.get());
    inputs[i]->move(10, 10 + 30 * i);
    inputs[i]->show();
  }
  const auto focused = [] {
    QWidget* at = QApplication::focusWidget();
    return at ? at->objectName() : QString();
  };
  // Focusing the input passes the focus to its line edit, which is made for the purpose.
  inputs[0]->setFocus(Qt::OtherFocusReason);
  EXPECT_EQ(QApplication::focusWidget(), inputs[0]->line_edit());
  // Forward through inputs whose line edits are not made yet, then back
  // through the made ones: each is one stop, in its place.
  std::vector<QString> forward{focused()};
  // focused() reads the object name of the focus widget. The expected names show that a line edit
  // reports the id of its input.
  for (int i = 0; i < 2; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    forward.push_back(focused());
  }
  EXPECT_EQ(forward, (std::vector<QString>{"input-0", "input-1", "input-2"}));
  // After the forward pass all three inputs have line edits, so the backward pass runs only over
  // made ones.
  for (SheetInput* input : inputs) EXPECT_TRUE(input->has_line_edit());
  std::vector<QString> back{focused()};
  for (int i = 0; i < 2; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    back.push_back(focused());
  }
  EXPECT_EQ(back, (std::vector<QString>{"input-2", "input-1", "input-0"}));
  EXPECT_EQ(QApplication::focusWidget(), inputs[0]->line_edit());

  // A press on an input whose line edit is not made yet acts as one on the
  // line edit: the caret goes where it was pressed (not to the end, where it
  // would start), and a double click selects the word under it.
  const QFontMetrics metrics(QApplication::font());  // the inputs' 13 px
  // The input sits at y 120, below the three inputs at 10, 40 and 70 and above the next one at
  // 150.
  auto* pressed = new SheetInput("pressed", {.initial = "abcdef", .placeholder = ""}, sink.get());
  pressed->move(10, 120);
  pressed->show();
  // Text starts 8 px in: the line edit's 2, its padding 4 and its line's 2.
  const int after_abc = 8 + metrics.horizontalAdvance("abc");
  // The press lands at mid-height, at the gap right after "c".
  QTest::mouseClick(pressed, Qt::LeftButton, Qt::NoModifier, QPoint(after_abc, pressed->height() / 2));
  ASSERT_TRUE(pressed->has_line_edit());
  EXPECT_EQ(QApplication::focusWidget(), pressed->line_edit());
  // The caret sits between "c" and "d", so typing X gives "abcXdef".
  EXPECT_EQ(pressed->line_edit()->cursorPosition(), 3);
  QTest::keyClicks(pressed->line_edit(), "X");
  EXPECT_EQ(pressed->text(), "abcXdef");

  auto* word = new SheetInput("word", {.initial = "alpha beta", .placeholder = ""}, sink.get());
  word->move(10, 150);
  word->show();
  // The point lies inside "beta", after "be", and y 12 is mid-height of a 24 px input. The double
  // click must select the whole word.
  QTest::mouseDClick(word, Qt::LeftButton, Qt::NoModifier, QPoint(8 + metrics.horizontalAdvance("alpha be"), 12));
  ASSERT_TRUE(word->has_line_edit());
  EXPECT_EQ(word->line_edit()->selectedText(), "beta");
}

TEST_F(SheetWidgetsTest, TheEleventhOptionSendsTenToTheSheet) {
  // The dropdown has the id "kind" and the command name "share_kind"; a choice is sent as that
  // command with the index of the chosen item.
  auto* dropdown = new SheetDropdown("kind", "share_kind", 200, sink.get());
  std::vector<std::string> options;
  for (int i = 0; i < 11; ++i) options.push_back("option " + std::to_string(i));
  // Eleven options, so the last index, 10, has two digits.
  dropdown->set_state("option 0", options, true);
  dropdown->show();
  // A press alone, with no release, opens the menu.
  QTest::mousePress(dropdown, Qt::LeftButton, Qt::NoModifier, QPoint(30, 10));
  QMenu* menu = dropdown->menu();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(menu->isVisible());
  EXPECT_EQ(menu->parent(), dropdown);
  ASSERT_EQ(menu->actions().size(), 11);
  EXPECT_EQ(menu->actions()[10]->text(), "option 10");
  // No item is checked, even though "option 0" is the current label.
  for (QAction* item : menu->actions()) EXPECT_FALSE(item->isChecked());
  menu->actions()[10]->trigger();
  ASSERT_EQ(sink->received.size(), 1u);
  // The index is sent as a plain decimal string: "10", not the label text.
  EXPECT_EQ(sink->received[0], (MenuCmd{"share_kind", "10"}));
  menu->hide();

  // Opened again: the same menu, the items built afresh.
  dropdown->set_state("option 1", {"a", "b"}, true);
  QTest::mousePress(dropdown, Qt::LeftButton);
  // The same QMenu object is reused, but its actions are replaced by the two new ones.
  EXPECT_EQ(dropdown->menu(), menu);
  ASSERT_EQ(menu->actions().size(), 2);
  menu->actions()[0]->trigger();
  EXPECT_EQ(sink->received.back(), (MenuCmd{"share_kind", "0"}));
  menu->hide();

  // The menu goes with its dropdown.
  QPointer<QMenu> watched(menu);
  // The menu is a child of the dropdown, so deleting the dropdown deletes it and the QPointer
  // becomes null.
  delete dropdown;
  EXPECT_TRUE(watched.isNull());
}

TEST_F(SheetWidgetsTest, FromTheKeyboardTheMenuOpensBelowTheLeftCorner) {
  auto* dropdown = new SheetDropdown("domain", "share_domain", 200, sink.get());
  dropdown->move(40, 50);
  dropdown->set_state("a.example", {"a.example", "b.example"}, true);
  dropdown->show();
  dropdown->setFocus();
  QTest::keyClick(dropdown, Qt::Key_Space);
  ASSERT_NE(dropdown->menu(), nullptr);
  ASSERT_TRUE(dropdown->menu()->isVisible());
  // The expected spot is 1 px in from the left edge and 1 px up from the bottom edge, in global
  // coordinates; 1 px of difference is allowed.
  const QPoint corner = dropdown->mapToGlobal(QPoint(1, dropdown->height() - 1));
  EXPECT_NEAR(dropdown->menu()->pos().x(), corner.x(), 1);
  EXPECT_NEAR(dropdown->menu()->pos().y(), corner.y(), 1);
  dropdown->menu()->hide();
}

TEST_F(SheetWidgetsTest, ADisabledDropdownOpensNothing) {
  auto* dropdown = new SheetDropdown("domain", "share_domain", 200, sink.get());
  // Disabled, with an em dash as its label and no options.
  dropdown->set_state("\u2014", {}, false);
  dropdown->show();
  QTest::mousePress(dropdown, Qt::LeftButton);
  QTest::keyClick(dropdown, Qt::Key_Space);
  EXPECT_EQ(dropdown->menu(), nullptr);
  // Neither the mouse press nor Space made a menu or sent a command.
  EXPECT_TRUE(sink->received.empty());
  EXPECT_FALSE(dropdown->isEnabled());
}

TEST_F(SheetWidgetsTest, ALongLabelIsCutWithAnEllipsisAndNeverWidensTheDropdown) {
  auto* dropdown = new SheetDropdown("domain", "share_domain", 200, sink.get());
  const std::string host = "a-very-long-public-domain-name-for-the-bucket.cdn.example.com";
  dropdown->set_state(host, {host}, true);
  dropdown->show();
  EXPECT_EQ(dropdown->width(), 202);  // the 200 px face and its shadow margins
  EXPECT_TRUE(dropdown->shown_label().endsWith(QChar(0x2026)));
  // The drawn text must be narrower than 174 px: 200 less 8, 16 and 3, with one added for the
  // strict less-than.
  EXPECT_LT(dropdown->fontMetrics().horizontalAdvance(dropdown->shown_label()), 200 - 8 - 16 - 3 + 1);
  // The cut applies only to the text that is drawn; selected_label still holds the full host.
  EXPECT_EQ(dropdown->selected_label(), QString::fromStdString(host));
}

}  // namespace
}  // namespace ostrel::testing
