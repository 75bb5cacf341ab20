// The main window's panes, dividers, inspector slide, toolbar and language
// rebuild.

#include <QTest>

#include "app/l10n/l10n.h"
#include "app/views/actions.h"
#include "app/views/browser/browser_view.h"
#include "app/views/transfer_panel/transfer_panel.h"
#include "tests/gui/gui_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

using MainWindowTest = GuiTest;

// Expected widths in pixels after opening at window_width. With a one-pixel divider after the
// sidebar and another before the inspector they add up to the window, as 300 + 1 + 579 + 1 + 359 =
// 1240 for the initial case.
struct PaneCase {
  const char* name;
  int window_width;
  float inspector_dx;  // dragged before measuring (negative widens it)
  bool inspector_visible;
  int sidebar;
  int browser;
  int inspector;  // 0: no inspector pane
};

// Fixture with a PaneCase parameter; each case opens its own window.
class PaneWidthTest : public GuiTest, public ::testing::WithParamInterface<PaneCase> {};

TEST_P(PaneWidthTest, PanesShareTheWindowWidth) {
  const PaneCase& c = GetParam();
  state->inspector_visible = c.inspector_visible;
  open_window(c.window_width, 800);
  // The drag starts at x = 600 and moves by inspector_dx. In the narrow cases the widened
  // inspector still ends at 279 because the window has no room for more.
  if (c.inspector_dx != 0) {
    window->begin_panel_resize(ResizePanel::Inspector, 600);
    window->drag_panel_resize(600 + c.inspector_dx);
    window->end_panel_resize();
  }
  EXPECT_EQ(find("sidebar")->width(), c.sidebar);
  EXPECT_EQ(find("browser")->width(), c.browser);
  QWidget* pane = find("inspector-pane");
  ASSERT_NE(pane, nullptr);
  // An inspector width of 0 means the pane and its divider are hidden rather than zero-width.
  if (c.inspector == 0) {
    EXPECT_FALSE(pane->isVisible());
    EXPECT_FALSE(find("div-inspector")->isVisible());
  } else {
    EXPECT_TRUE(pane->isVisible());
    EXPECT_EQ(pane->width(), c.inspector);
    // The inspector keeps its stored width inside the pane's clip.
    EXPECT_EQ(find("inspector")->width(), c.inspector + 1);
  }
  // The toolbar starts right of the sidebar's divider and reaches the right edge.
  EXPECT_EQ(find("toolbar")->x(), c.sidebar + 1);
  EXPECT_EQ(find("toolbar")->geometry().right(), c.window_width - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, PaneWidthTest,
    ::testing::Values(PaneCase{"initial", 1240, 0, true, 300, 579, 359},
                      // The browser's columns need more than the 300 it would keep: the
                      // sidebar gives way to 220, then the inspector to 280.
                      PaneCase{"narrow_wide_inspector", 1000, -80, true, 220, 499, 279},
                      PaneCase{"narrow", 1000, 0, true, 220, 499, 279},
                      PaneCase{"hidden_inspector", 1240, 0, false, 300, 939, 0},
                      PaneCase{"narrow_hidden", 1000, -80, false, 300, 699, 0},
                      PaneCase{"wide", 1600, 0, true, 300, 939, 359}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored width expected after dragging the panel's divider by dx pixels. The cases bound the
// inspector to 280..440 from its 360 start (360 + 40 = 400 when dragged 40 left) and the sidebar
// to 220..300 from its 300 start.
struct DragCase {
  const char* name;
  ResizePanel panel;
  float dx;
  float stored;
};

class DividerDragTest : public GuiTest, public ::testing::WithParamInterface<DragCase> {};

TEST_P(DividerDragTest, DraggingADividerStaysWithinItsLimits) {
  const DragCase& c = GetParam();
  open_window();
  // The sidebar case drags div-sidebar; every other case drags div-inspector.
  QWidget* strip = find(c.panel == ResizePanel::Sidebar ? "div-sidebar" : "div-inspector");
  ASSERT_NE(strip, nullptr);
  const QPoint start = strip->rect().center();
  QTest::mousePress(strip, Qt::LeftButton, Qt::NoModifier, start);
  // dx is cut to whole pixels because QTest moves the mouse by integer points.
  QTest::mouseMove(strip, start + QPoint(static_cast<int>(c.dx), 0));
  QTest::mouseRelease(strip, Qt::LeftButton, Qt::NoModifier, start + QPoint(static_cast<int>(c.dx), 0));
  EXPECT_FLOAT_EQ(window->stored_width(c.panel), c.stored);
}

INSTANTIATE_TEST_SUITE_P(Drags, DividerDragTest,
                         ::testing::Values(DragCase{"inspector_left_200", ResizePanel::Inspector, -200, 440},
                                           DragCase{"inspector_right_200", ResizePanel::Inspector, 200, 280},
                                           DragCase{"inspector_left_40", ResizePanel::Inspector, -40, 400},
                                           DragCase{"sidebar_right", ResizePanel::Sidebar, 150, 300},
                                           DragCase{"sidebar_left_far", ResizePanel::Sidebar, -200, 220},
                                           DragCase{"sidebar_left_50", ResizePanel::Sidebar, -50, 250}),
                         [](const auto& info) { return std::string(info.param.name); });

// Dragging 80 to the left stores 440, but at 1000 px the effective widths shrink to 220 and 280.
// The stored values stay as they were, so widening to 1400 brings both back.
TEST_F(MainWindowTest, HidingTheInspectorOrWideningTheWindowGivesTheSidebarItsWidthBack) {
  open_window(1000, 700);
  window->begin_panel_resize(ResizePanel::Inspector, 500);
  window->drag_panel_resize(420);
  window->end_panel_resize();
  EXPECT_FLOAT_EQ(window->effective_sidebar(), 220);
  EXPECT_FLOAT_EQ(window->effective_inspector(), 280);
  EXPECT_FLOAT_EQ(window->stored_width(ResizePanel::Sidebar), 300);
  EXPECT_FLOAT_EQ(window->stored_width(ResizePanel::Inspector), 440);
  window->resize(1400, 700);
  settle();
  EXPECT_FLOAT_EQ(window->effective_sidebar(), 300);
  EXPECT_FLOAT_EQ(window->effective_inspector(), 440);
}

// Moving from 800 to 760 widens the inspector by 40, to 400. After the release on the window
// itself, a further drag call changes nothing.
TEST_F(MainWindowTest, AReleaseAnywhereEndsTheDrag) {
  open_window();
  window->begin_panel_resize(ResizePanel::Inspector, 800);
  window->drag_panel_resize(760);
  EXPECT_FLOAT_EQ(window->stored_width(ResizePanel::Inspector), 400);
  QTest::mouseRelease(window.get(), Qt::LeftButton, Qt::NoModifier, QPoint(700, 400));
  window->drag_panel_resize(600);
  EXPECT_FLOAT_EQ(window->stored_width(ResizePanel::Inspector), 400);
}

// The first frame after opening leaves the shown fraction at 1, so the window does not animate the
// inspector in.
TEST_F(MainWindowTest, TheInspectorStartsShownWithoutAnimation) {
  open_window();
  EXPECT_FLOAT_EQ(window->inspector_shown(), 1);
  EXPECT_EQ(find("inspector-pane")->width(), 359);
  advance(Millis(16));
  EXPECT_FLOAT_EQ(window->inspector_shown(), 1);
}

// A click hides the inspector in the state at once, while the pane slides out over time; 125 ms is
// taken as half the slide.
TEST_F(MainWindowTest, TheInspectorSlidesAndTurnsBackFromWhereItIs) {
  open_window();
  click(find("tb-inspector-b"));
  EXPECT_FALSE(state->inspector_visible);
  settle();
  advance(Millis(125));
  window->render();
  // Ease-out cubic at half time: 1 − 0.5³ of the way.
  EXPECT_NEAR(window->inspector_shown(), 0.125, 0.01);

  // A notify that leaves the flag alone does not restart the slide.
  state->notify();
  settle();
  window->render();
  EXPECT_NEAR(window->inspector_shown(), 0.125, 0.01);

  // Clicking again mid-slide reverses from the current fraction instead of jumping. The shown
  // value right after the turn is still near 0.125, and then it climbs.
  click(find("tb-inspector-b"));
  settle();
  window->render();
  const float turned_at = window->inspector_shown();
  EXPECT_NEAR(turned_at, 0.125, 0.02);
  advance(Millis(125));
  window->render();
  EXPECT_GT(window->inspector_shown(), turned_at);
  EXPECT_LT(window->inspector_shown(), 1);
  advance(Millis(200));
  EXPECT_FLOAT_EQ(window->inspector_shown(), 1);
  // The slide is over: the window asks for no more frames of its own (the
  // status dot's pulse repaints only the footer).
  const auto renders = window->renders();
  advance(Millis(500));
  EXPECT_EQ(window->renders(), renders);
}

// 300 ms is past the full slide, so the pane is gone and the toolbar and browser both end at the
// window's last pixel column.
TEST_F(MainWindowTest, WithTheInspectorHiddenThereIsNoInspectorPaneAndTheToolbarReachesTheEdge) {
  open_window();
  click(find("tb-inspector-b"));
  advance(Millis(300));
  EXPECT_FLOAT_EQ(window->inspector_shown(), 0);
  EXPECT_FALSE(find("inspector-pane")->isVisible());
  EXPECT_EQ(find("toolbar")->geometry().right(), window->width() - 1);
  EXPECT_EQ(find("browser")->geometry().right(), window->width() - 1);
}

// --- toolbar -----------------------------------------------------------------

struct ToolbarCase {
  // The navigation state and selection the window opens with, and the ids of the buttons expected
  // to be enabled.
  const char* name;
  bool bucket;
  bool back;
  bool forward;
  std::vector<std::string> selection;
  std::vector<std::string> enabled;  // every other button is disabled
};

class ToolbarStateTest : public GuiTest, public ::testing::WithParamInterface<ToolbarCase> {};

// The cases give the rules: the preview button is always enabled, and a current bucket enables
// refresh, upload, new folder and parts. Back and forward need their stacks. Any selection enables
// download and delete, while share needs an object, since selected folders alone leave it off.
TEST_P(ToolbarStateTest, EachButtonFollowsItsRule) {
  const ToolbarCase& c = GetParam();
  // add_account returns the new bucket ids; the first becomes current when the case asks for a
  // bucket.
  auto ids = add_account({"b1"});
  if (c.bucket) state->current_bucket = ids[0];
  if (c.back) state->navigation.back_stack.push_back("a/");
  if (c.forward) state->navigation.forward_stack.push_back("b/");
  // Two objects and two folders are listed, so selections can hold either kind.
  state->listing.index.assign({object("one.txt"), object("two.txt")}, {"docs/", "pics/"});
  state->selection = {c.selection.begin(), c.selection.end()};
  open_window();
  // Every button of every toolbar group is checked, so a button missing from the enabled list must
  // be disabled.
  for (const ToolbarGroupSpec& group : toolbar_groups()) {
    for (const char* id : group.buttons) {
      auto* segment = find<ToolbarSegment>(id);
      ASSERT_NE(segment, nullptr) << id;
      const bool expected = std::find(c.enabled.begin(), c.enabled.end(), id) != c.enabled.end();
      EXPECT_EQ(segment->button_enabled(), expected) << id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    States, ToolbarStateTest,
    ::testing::Values(
        ToolbarCase{"nothing", false, false, false, {}, {"tb-inspector-b"}},
        ToolbarCase{"bucket",
                    true,
                    false,
                    false,
                    {},
                    {"tb-refresh-b", "tb-upload", "tb-newfolder", "tb-multipart-b", "tb-inspector-b"}},
        ToolbarCase{"history", true, true, true, {},
                    {"tb-back", "tb-fwd", "tb-refresh-b", "tb-upload", "tb-newfolder", "tb-multipart-b",
                     "tb-inspector-b"}},
        ToolbarCase{"folders_only", true, false, false, {"docs/", "pics/"},
                    {"tb-refresh-b", "tb-upload", "tb-newfolder", "tb-download", "tb-delete", "tb-multipart-b",
                     "tb-inspector-b"}},
        ToolbarCase{"an_object", true, false, false, {"docs/", "one.txt"},
                    {"tb-refresh-b", "tb-upload", "tb-newfolder", "tb-download", "tb-share", "tb-delete",
                     "tb-multipart-b", "tb-inspector-b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MainWindowTest, ToolbarButtonsCarryTheirTooltipsInTheInterfaceLanguage) {
  LanguageGuard guard(Language::English);
  open_window();
  EXPECT_EQ(find("tb-back")->toolTip(), "Back");
  EXPECT_EQ(find("tb-multipart-b")->toolTip(), "Parts");
  EXPECT_EQ(find("tb-inspector-b")->toolTip(), "Preview");
}

// With a bucket and one selected object, new folder and share each open their sheet, which is
// closed before the next click.
TEST_F(MainWindowTest, EnabledButtonsRunTheirOperationOnClick) {
  auto ids = add_account({"b1"});
  state->current_bucket = ids[0];
  state->listing.index.assign({object("one.txt")}, {});
  state->selection = {"one.txt"};
  state->navigation.back_stack = {"older/"};
  state->prefix = "now/";
  open_window();

  click(find("tb-newfolder"));
  ASSERT_TRUE(state->active_sheet.has_value());
  EXPECT_TRUE(state->active_sheet->is<ActiveSheet::NewFolder>());
  state->close_sheet();
  settle();

  click(find("tb-share"));
  ASSERT_TRUE(state->active_sheet.has_value());
  EXPECT_TRUE(state->active_sheet->is<ActiveSheet::Share>());
  state->close_sheet();
  settle();

  // Back pops older/ from the back stack and pushes the current prefix now/ onto the forward
  // stack.
  click(find("tb-back"));
  settle();
  EXPECT_EQ(state->prefix, "older/");
  EXPECT_EQ(state->navigation.forward_stack, std::vector<std::string>{"now/"});
}

// A press and move on a disabled segment must neither open a sheet nor count as a window drag, and
// a double click must not maximise.
TEST_F(MainWindowTest, DisabledButtonsIgnoreClicksAndNeverMoveTheWindow) {
  open_window();  // no bucket: new folder is disabled
  QWidget* segment = find("tb-newfolder");
  click(segment);
  QTest::mouseMove(segment, segment->rect().center() + QPoint(5, 0));
  EXPECT_FALSE(state->active_sheet.has_value());
  EXPECT_EQ(window_control.moves, 0);
  QTest::mouseDClick(segment, Qt::LeftButton);
  EXPECT_EQ(window_control.maximize_toggles, 0);
}

TEST_F(MainWindowTest, TheToolbarBackgroundMovesAndMaximisesTheWindow) {
  open_window();
  QWidget* toolbar = find("toolbar");
  // A point 60 px right of the toolbar's middle and 26 px down, where the assert checks that no
  // child widget sits.
  const QPoint empty(toolbar->width() / 2 + 60, 26);
  ASSERT_EQ(toolbar->childAt(empty), nullptr) << "the point must be on the bare toolbar";
  QTest::mousePress(toolbar, Qt::LeftButton, Qt::NoModifier, empty);
  QTest::mouseMove(toolbar, empty + QPoint(10, 0));
  QTest::mouseRelease(toolbar, Qt::LeftButton, Qt::NoModifier, empty + QPoint(10, 0));
  // One press, move and release on the bare toolbar counts as one window move; a double click
  // there toggles maximise once.
  EXPECT_EQ(window_control.moves, 1);
  QTest::mouseDClick(toolbar, Qt::LeftButton, Qt::NoModifier, empty);
  EXPECT_EQ(window_control.maximize_toggles, 1);
}

// Ctrl+H counts as a minimise in the window control. The loop checks that no action in the window
// is bound to Ctrl+X, C, V or A.
TEST_F(MainWindowTest, QuitAndHideHaveTheirKeysAndNoWindowWideEditKeys) {
  open_window();
  QApplication::setActiveWindow(window.get());
  QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(window_control.quits, 1);
  QTest::keyClick(window.get(), Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(window_control.minimizes, 1);
  for (QAction* action : window->findChildren<QAction*>()) {
    for (auto key : {Qt::Key_X, Qt::Key_C, Qt::Key_V, Qt::Key_A})
      EXPECT_NE(action->shortcut(), QKeySequence(Qt::CTRL | key)) << action->objectName().toStdString();
  }
}

// A toolbar click runs its button and leaves the keyboard with the list; a
// sheet opened there gives the focus back to the list when it closes.
TEST_F(MainWindowTest, ToolbarClicksLeaveTheFocusWithTheBrowserList) {
  auto ids = add_account({"b1"});
  state->current_bucket = ids[0];
  state->listing.index.assign({object("a.txt"), object("b.txt"), object("c.txt")}, {});
  open_window();
  QApplication::setActiveWindow(window.get());
  QWidget* list = static_cast<BrowserView*>(window->browser())->list();
  list->setFocus(Qt::MouseFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), list);

  // The preview button is clicked twice so the inspector ends shown as it began; after each click
  // the focus must still be on the list.
  for (const char* id : {"tb-refresh-b", "tb-inspector-b", "tb-inspector-b", "tb-back"}) {
    click(find(id));
    settle();
    EXPECT_EQ(QApplication::focusWidget(), list) << id;
  }
  // The bare toolbar and a divider take no focus either.
  click(find("toolbar"), QPoint(find("toolbar")->width() / 2 + 60, 26));
  EXPECT_EQ(QApplication::focusWidget(), list) << "toolbar";

  // Whatever the refresh made of the listing, the list holds these rows.
  state->listing.index.assign({object("a.txt"), object("b.txt"), object("c.txt")}, {});
  state->selection = {"a.txt"};
  state->notify();
  settle();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  settle();
  EXPECT_EQ(state->selection, std::unordered_set<std::string>{"b.txt"}) << "keys still reach the list";

  click(find("tb-newfolder"));
  settle();
  ASSERT_TRUE(state->active_sheet.has_value());
  EXPECT_NE(QApplication::focusWidget(), list) << "the sheet holds the focus while open";
  // Escape goes to whatever holds the focus inside the open sheet, closing it and handing the
  // focus back to the list.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  settle();
  EXPECT_FALSE(state->active_sheet.has_value());
  EXPECT_EQ(QApplication::focusWidget(), list);
}

// Ctrl+Q and Ctrl+H are the program's keys, so they work from the
// Transfers window too.
TEST_F(MainWindowTest, QuitAndHideKeysWorkWhileTheTransfersWindowIsActive) {
  open_window();
  // The Transfers window is built from the same fixture state and controls, with the main window
  // as its parent.
  TransferPanel* panel = TransferPanel::open_window(
      ViewContext{*state, *bridge, prompts, window_control, urls, clock, executor}, window.get());
  ASSERT_NE(panel, nullptr);
  settle();
  // The panel is made the active window so the key presses go to it rather than to the main
  // window.
  QApplication::setActiveWindow(panel);
  ASSERT_EQ(QApplication::activeWindow(), panel);
  QTest::keyClick(panel, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(window_control.minimizes, 1);
  QTest::keyClick(panel, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(window_control.quits, 1);
}

// Quitting stops every transfer: asked first while one is running or queued,
// and only then.
TEST_F(MainWindowTest, QuittingWithATransferRunningOrQueuedAsksFirst) {
  struct Case {
    TransferStatus status;
    bool asks;
  };
  const Case cases[] = {{TransferStatus::Queued, true},
                        {TransferStatus::Running, true},
                        {TransferStatus::Done, false},
                        {TransferStatus::Failed, false}};
  LanguageGuard english(Language::English);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.status));
    // Removing every job and clearing the queue leaves only the one job appended below, so each
    // case sees just its own status.
    state->transfer_queue.transfers.retain([](const TransferJob&) { return false; });
    state->transfer_queue.transfers.queue().clear();
    TransferJob job = TransferJob::make(TransferKind::Upload, "big.bin", "", false, UploadSpec{}, DateTime{});
    job.status = c.status;
    state->transfer_queue.transfers.append(std::move(job));
    open_window();
    // The count is reset after opening, so only the quits from this case's key presses are
    // counted.
    window_control.quits = 0;
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    if (!c.asks) {
      EXPECT_TRUE(prompts.open.empty());
      EXPECT_EQ(window_control.quits, 1);
      continue;
    }
    ASSERT_EQ(prompts.open.size(), 1u);
    EXPECT_EQ(prompts.open.front().spec.buttons, (std::vector<std::string>{"Quit", "Cancel"}));
    EXPECT_EQ(window_control.quits, 0);
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(prompts.open.size(), 1u) << "one question at a time";
    // Answers are button indices into {Quit, Cancel}: 1 cancels and 0 quits, while nullopt stands
    // for closing the prompt.
    prompts.answer(1);
    EXPECT_EQ(window_control.quits, 0) << "cancelled";
    // Closing the window is quitting too; closing the prompt is a cancel.
    window->close();
    // The close is refused while the question is open, so the window stays visible.
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(prompts.open.size(), 1u);
    prompts.answer(std::nullopt);
    EXPECT_EQ(window_control.quits, 0);
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    prompts.answer(0);
    EXPECT_EQ(window_control.quits, 1);
  }
}

TEST_F(MainWindowTest, TheQuitQuestionIsAskedInTheInterfaceLanguage) {
  // The job's status is left as make sets it, and the test expects that alone to bring up the
  // question.
  state->transfer_queue.transfers.append(
      TransferJob::make(TransferKind::Download, "a", "", false, DownloadSpec{}, DateTime{}));
  for (Language language : {Language::English, Language::Chinese}) {
    LanguageGuard guard(language);
    open_window();
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    ASSERT_EQ(prompts.open.size(), 1u);
    const PromptSpec& spec = prompts.open.front().spec;
    const bool chinese = language == Language::Chinese;
    EXPECT_EQ(spec.title, chinese ? "传输仍在进行，要退出吗？" : "Quit while transfers are running?");
    EXPECT_EQ(spec.buttons, (std::vector<std::string>{chinese ? "退出" : "Quit", chinese ? "取消" : "Cancel"}));
    EXPECT_FALSE(spec.message.empty());
    prompts.answer(1);
  }
}

// Dragging from 800 to 760 stores an inspector width of 400, and a toast is shown before the
// language changes.
TEST_F(MainWindowTest, ALanguageChangeBuildsNewPanesAndKeepsToastsAndWidths) {
  open_window();
  window->begin_panel_resize(ResizePanel::Inspector, 800);
  window->drag_panel_resize(760);
  window->end_panel_resize();
  state->toast("kept", true);
  settle();
  QPointer<QWidget> old_sidebar = window->sidebar();
  QPointer<QWidget> old_browser = window->browser();
  {
    LanguageGuard guard(Language::English);
    // The LanguageChanged event rebuilds the panes in English while the guard is in scope. The old
    // sidebar and browser are deleted, as the null QPointers show, yet the toast, the stored width
    // and the window title survive.
    state->emit_event(AppStateEvent{AppStateEvent::LanguageChanged{}});
    settle();
    EXPECT_EQ(find("tb-refresh-b")->toolTip(), "Refresh");
  }
  EXPECT_TRUE(old_sidebar.isNull());
  EXPECT_TRUE(old_browser.isNull());
  ASSERT_NE(window->sidebar(), nullptr);
  EXPECT_EQ(window->sidebar()->objectName(), "sidebar");
  ASSERT_EQ(window->toasts().size(), 1u);
  EXPECT_EQ(window->toasts()[0].text, "kept");
  EXPECT_FLOAT_EQ(window->stored_width(ResizePanel::Inspector), 400);
  EXPECT_EQ(window->windowTitle(), "OstrelManager");
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

// A menu command dispatched from a widget deep inside the window still reaches the app state and
// opens the new-folder sheet.
TEST_F(MainWindowTest, MenuCommandsFromAnyChildReachAppState) {
  open_window();
  EXPECT_TRUE(dispatch_menu_cmd(find("inspector-pane"), MenuCmd{"new_folder", ""}));
  EXPECT_EQ(state->active_sheet, ActiveSheet{ActiveSheet::NewFolder{}});
}

}  // namespace
}  // namespace ostrel::testing
