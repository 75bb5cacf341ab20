// The widget kit's click and window-drag strip: every painted control and
// every title-bar part of the window is built on them.

#include <QTest>
#include <memory>

#include "app/views/widgets/clickable.h"
#include "app/views/widgets/window_drag_strip.h"
#include "tests/gui/gui_fixture.h"
#include "tests/support/fake_view_services.h"

namespace ostrel::testing {
namespace {

// A control that takes presses only while `live`, as an inert button.
class Control final : public Clickable {
 public:
  // Passes the action to Clickable under a fixed name; the host parent owns the control and
  // deletes it.
  Control(std::function<void()> on_click, QWidget* parent) : Clickable(QStringLiteral("control"), on_click, parent) {}
  // Cleared to make the control inert; takes_press reads it on every press.
  bool live = true;

 protected:
  // Clickable asks this on each press; false means the press is not taken, so no click can follow.
  bool takes_press() const override { return live; }
};

// Each gesture is a different sequence of mouse events sent to the control; the cases below pair
// each one with the click count it must produce.
enum class Gesture { Click, ReleaseOutside, RightClick, DoubleClick, ReleaseWithoutPress };

struct ClickCase {
  const char* name;
  Gesture gesture;
  bool live;
  // How many times the action must run for the gesture.
  int clicks;
};

class ClickableTest : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ClickableTest, AClickIsALeftPressAndItsReleaseInside) {
  const ClickCase& c = GetParam();
  QWidget host;
  host.resize(200, 100);
  int clicks = 0;
  auto* control = new Control([&clicks] { ++clicks; }, &host);
  control->setGeometry(10, 10, 40, 20);
  control->live = c.live;
  host.show();
  // The control is 40 by 20, so the centre of its own rect is (19, 9).
  const QPoint inside = control->rect().center();
  switch (c.gesture) {
    case Gesture::Click:
      QTest::mousePress(control, Qt::LeftButton, Qt::NoModifier, inside);
      // Only a live control holds the press between press and release.
      EXPECT_EQ(control->pressed(), c.live);
      QTest::mouseRelease(control, Qt::LeftButton, Qt::NoModifier, inside);
      break;
    case Gesture::ReleaseOutside:
      QTest::mousePress(control, Qt::LeftButton, Qt::NoModifier, inside);
      // Sixty pixels right of the centre is x = 79, outside the 40-pixel control, so this release
      // must not count as a click.
      QTest::mouseRelease(control, Qt::LeftButton, Qt::NoModifier, inside + QPoint(60, 0));
      break;
    case Gesture::RightClick:
      QTest::mouseClick(control, Qt::RightButton, Qt::NoModifier, inside);
      break;
    case Gesture::DoubleClick: {
      // A click, then the second press as Qt delivers it, and its release.
      QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, inside);
      // A MouseButtonDblClick event is built by hand with matching local and global points, so the
      // control receives the event type Qt uses for a second quick press.
      QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(inside), control->mapToGlobal(QPointF(inside)),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(control, &second);
      QTest::mouseRelease(control, Qt::LeftButton, Qt::NoModifier, inside);
      break;
    }
    case Gesture::ReleaseWithoutPress:
      QTest::mouseRelease(control, Qt::LeftButton, Qt::NoModifier, inside);
      break;
  }
  EXPECT_EQ(clicks, c.clicks);
  // Whatever the gesture, no press may stay held after the last event.
  EXPECT_FALSE(control->pressed());
}

INSTANTIATE_TEST_SUITE_P(Gestures, ClickableTest,
                         ::testing::Values(ClickCase{"Click", Gesture::Click, true, 1},
                                           ClickCase{"ReleaseOutside", Gesture::ReleaseOutside, true, 0},
                                           ClickCase{"RightClick", Gesture::RightClick, true, 0},
                                           // Its second press is a press like the first.
                                           ClickCase{"DoubleClick", Gesture::DoubleClick, true, 2},
                                           ClickCase{"ReleaseWithoutPress", Gesture::ReleaseWithoutPress, true, 0},
                                           ClickCase{"InertClick", Gesture::Click, false, 0},
                                           ClickCase{"InertDoubleClick", Gesture::DoubleClick, false, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Clickable, ItsActionMayRetireTheControl) {
  QWidget host;
  host.resize(200, 100);
  // Declared before construction so the lambda, which captures by reference, sees the pointer once
  // new returns.
  Control* control = nullptr;
  bool ran = false;
  // The action deletes its own control from inside the click; the click must run to its end and
  // the host must have no Control child left.
  control = new Control(
      [&] {
        ran = true;
        delete control;
      },
      &host);
  control->setGeometry(10, 10, 40, 20);
  host.show();
  // A click at (5, 5), inside the 40 by 20 control.
  QTest::mouseClick(control, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(host.findChildren<Control*>().isEmpty());
}

enum class Drag { PressAlone, LeftDrag, RightDrag, LeftDoubleClick, RightDoubleClick };

struct DragCase {
  const char* name;
  Drag drag;
  // Expected counts of the calls FakeWindowControl records for moving the window and for toggling
  // its maximised state.
  int moves;
  int maximize_toggles;
};

class WindowDragStripTest : public ::testing::TestWithParam<DragCase> {};

// The move waits for the pointer to move, and starts once a press.
TEST_P(WindowDragStripTest, ALeftDragMovesTheWindowAndALeftDoubleClickMaximisesIt) {
  const DragCase& c = GetParam();
  FakeWindowControl window;
  QWidget host;
  host.resize(200, 100);
  // The strip acts on the window only through the window control it is given, here a fake that
  // counts calls.
  auto* strip = new WindowDragStrip(window, &host);
  strip->setGeometry(0, 0, 200, 40);
  host.show();
  // A point inside the 200 by 40 strip, away from its edges.
  const QPoint at(50, 20);
  const Qt::MouseButton button =
      c.drag == Drag::RightDrag || c.drag == Drag::RightDoubleClick ? Qt::RightButton : Qt::LeftButton;
  if (c.drag == Drag::LeftDoubleClick || c.drag == Drag::RightDoubleClick) {
    QTest::mouseDClick(strip, button, Qt::NoModifier, at);
  } else {
    QTest::mousePress(strip, button, Qt::NoModifier, at);
    // For PressAlone the condition is false at once and no move is sent; otherwise moves go to 10
    // and then 20 pixels right, and the single expected move shows one move per press, not one per
    // motion event.
    for (int step = 1; c.drag != Drag::PressAlone && step <= 2; ++step)
      QTest::mouseMove(strip, at + QPoint(10 * step, 0));
    // The release goes back at the press point, after any moves.
    QTest::mouseRelease(strip, button, Qt::NoModifier, at);
  }
  EXPECT_EQ(window.moves, c.moves);
  EXPECT_EQ(window.maximize_toggles, c.maximize_toggles);
}

// Of the five gestures, only a left drag moves the window and only a left double click toggles
// maximised.
INSTANTIATE_TEST_SUITE_P(Gestures, WindowDragStripTest,
                         ::testing::Values(DragCase{"PressAlone", Drag::PressAlone, 0, 0},
                                           DragCase{"LeftDrag", Drag::LeftDrag, 1, 0},
                                           DragCase{"RightDrag", Drag::RightDrag, 0, 0},
                                           DragCase{"LeftDoubleClick", Drag::LeftDoubleClick, 0, 1},
                                           DragCase{"RightDoubleClick", Drag::RightDoubleClick, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::testing
