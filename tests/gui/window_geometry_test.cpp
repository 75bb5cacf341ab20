// window.json: the strict reader, the writer's number format, where the
// window opens, and when the main window writes its rectangle.

#include <sys/resource.h>

#include <QWindow>
#include <csignal>
#include <iterator>

#include "app/views/window_geometry.h"
#include "tests/gui/gui_fixture.h"

namespace ostrel::testing {
namespace {

// Tests window.json, which holds the window's x, y, width and height as a JSON array of four
// numbers, and the choice of where the window opens. usable_window_bounds parses text strictly and
// gives nullopt for anything but four plain numbers forming a large enough rectangle;
// format_window_bounds writes shortest forms with .0 added; write_window_bounds and
// read_window_bounds move these through a file; initial_window_bounds chooses between a saved
// rectangle and a centred one. The last tests drive the real main window through GuiTest to see
// when it writes its rectangle.
struct ReadCase {
  const char* text;
  // The rectangle the text should yield, or nullopt when the text must be refused.
  std::optional<WindowBounds> usable;
};

TEST(WindowGeometryFile, ReadsOnlyFourUsableNumbers) {
  // From these cases, the width must be at least 400 and the height at least 300. Whitespace
  // around tokens and exponent forms are accepted; leading zeros, plus signs, a bare trailing
  // point, missing or extra elements, trailing text and non-number elements are refused.
  const ReadCase cases[] = {
      {"[120.0,80.5,1240.0,800.0]", WindowBounds{120, 80.5, 1240, 800}},
      {"[10, 20, 400, 300]", WindowBounds{10, 20, 400, 300}},
      {" \t[ -1600 , -20.25 ,1024,768 ]\r\n", WindowBounds{-1600, -20.25, 1024, 768}},
      {"[1e2,2E1,4.5e2,3e2]", WindowBounds{100, 20, 450, 300}},
      {"[10, 20, 399.5, 900]", std::nullopt},  // too narrow
      {"[10, 20, 900, 299]", std::nullopt},    // too low
      {"[10, 20, 1e39, 700]", std::nullopt},   // no float holds it
      {"[1e300, 20, 900, 700]", std::nullopt},
      {"[10, 20, 3e9, 700]", std::nullopt},    // no window is this wide
      {"[10, 20, 900]", std::nullopt},
      {"[10, 20, 900, 700, 5]", std::nullopt},
      {"[10, 20, 900, 700,]", std::nullopt},
      {"{\"x\": 10}", std::nullopt},
      {"[10, 20, 900, 700] x", std::nullopt},
      {"[10, 20, \"900\", 700]", std::nullopt},
      {"[10, 20, null, 700]", std::nullopt},
      {"[010, 20, 900, 700]", std::nullopt},
      {"[+10, 20, 900, 700]", std::nullopt},
      {"[10., 20, 900, 700]", std::nullopt},
      {"", std::nullopt},
  };
  // The text is printed on failure so the failing case can be found.
  for (const ReadCase& c : cases) EXPECT_EQ(usable_window_bounds(c.text), c.usable) << c.text;
}

TEST(WindowGeometryFile, WritesShortestFormsWithPointZero) {
  EXPECT_EQ(format_window_bounds({120, 80.5, 1240, 800}), "[120.0,80.5,1240.0,800.0]");
  EXPECT_EQ(format_window_bounds({-1600, -20.25, 1024, 768}), "[-1600.0,-20.25,1024.0,768.0]");
  // 0.1f is written as 0.1, the shortest text that reads back to the same float, not the longer
  // decimal of its exact value.
  EXPECT_EQ(format_window_bounds({0.1f, 0, 400, 300}), "[0.1,0.0,400.0,300.0]");
  // Infinity and NaN have no JSON number form and are written as null, which the reader then
  // refuses.
  EXPECT_EQ(format_window_bounds({std::numeric_limits<float>::infinity(), std::nanf(""), 400, 300}),
            "[null,null,400.0,300.0]");
}

TEST(WindowGeometryFile, WhatIsWrittenReadsBackUnchanged) {
  ScratchDir dir;
  // Nothing here creates the OstrelManager directory, so the write has to make it.
  const auto path = dir.path() / "OstrelManager" / "window.json";
  // 3.3f and 7.7f have no exact binary form, so equality after the round trip shows the text keeps
  // every bit of the float.
  for (const WindowBounds& bounds : {WindowBounds{-1600, -20.25, 1024, 768}, WindowBounds{3.3f, 7.7f, 1240, 800}}) {
    write_window_bounds(path, bounds);
    EXPECT_EQ(read_window_bounds(path), bounds);
  }
  EXPECT_EQ(read_window_bounds(dir.path() / "missing.json"), std::nullopt);
  // No path at all reads as no rectangle, the same as a missing file.
  EXPECT_EQ(read_window_bounds(std::nullopt), std::nullopt);
}

TEST(WindowGeometryFile, AFailedWriteLeavesThePreviousFile) {
  ScratchDir dir;
  const auto path = dir.path() / "window.json";
  const WindowBounds before{120, 80.5, 1240, 800};
  write_window_bounds(path, before);
  {
    // Writes past 8 bytes fail, as on a full disk (the signal is ignored, so
    // the write returns an error instead).
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // The old handler is kept so it can be put back after the write.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Eight bytes is fewer than any rectangle written, such as the 23 characters of
    // [10.0,20.0,900.0,700.0].
    small.rlim_cur = 8;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    write_window_bounds(path, {10, 20, 900, 700});
    // The limit and handler are restored before any check, so a failing check below cannot leave
    // the process limited.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
  }
  EXPECT_EQ(read_window_bounds(path), before);
  // The directory held only window.json before, so a single entry means nothing else was created.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
      << "no temporary file is left behind";
}

TEST(WindowGeometryFile, LivesBesideTheConfiguration) {
  // The first function answers environment lookups and gives only XDG_CONFIG_HOME; the second
  // gives nothing.
  const XdgKnownFolders with_config([](const char* name) -> std::optional<std::string> {
    if (std::string_view(name) == "XDG_CONFIG_HOME") return "/home/u/.cfg";
    return std::nullopt;
  }, [] { return std::optional<std::string>(); });
  EXPECT_EQ(window_state_path(with_config), std::filesystem::path("/home/u/.cfg/OstrelManager/window.json"));
  const XdgKnownFolders nothing([](const char*) { return std::optional<std::string>(); },
                                [] { return std::optional<std::string>(); });
  // With neither function giving a folder there is no path, and read_window_bounds turns such a
  // nullopt into no rectangle.
  EXPECT_EQ(window_state_path(nothing), std::nullopt);
}

struct PlaceCase {
  const char* name;
  std::optional<WindowBounds> saved;
  WindowBounds expected;
};

TEST(WindowPlacement, SavedRectanglesOnAScreenAreKeptOthersAreCentred) {
  // A 1920 by 1080 primary screen at the origin and a 1280 by 1024 screen to its left.
  const std::vector<WindowBounds> screens = {{0, 0, 1920, 1080}, {-1280, 0, 1280, 1024}};
  // Centred rectangles go on the first screen: with nothing saved, the default 1240 by 800 lands
  // at ((1920 - 1240) / 2, (1080 - 800) / 2) = (340, 140), and the off-screen 1000 by 700 lands at
  // (460, 190) with its size kept. A rectangle reaching 120 by 80 pixels into the primary's corner
  // still counts as on a screen.
  const PlaceCase cases[] = {
      {"none", std::nullopt, {340, 140, 1240, 800}},
      {"primary", WindowBounds{100, 50, 1100, 700}, {100, 50, 1100, 700}},
      {"left_screen", WindowBounds{-1200, 10, 1000, 700}, {-1200, 10, 1000, 700}},
      {"partly_visible", WindowBounds{1800, 1000, 1000, 700}, {1800, 1000, 1000, 700}},
      {"off_every_screen", WindowBounds{5000, 4000, 1000, 700}, {460, 190, 1000, 700}},
  };
  for (const PlaceCase& c : cases) EXPECT_EQ(initial_window_bounds(c.saved, screens), c.expected) << c.name;
}

// --- the main window writing its rectangle --------------------------------

using WindowBoundsSaveTest = GuiTest;

TEST_F(WindowBoundsSaveTest, AMovedOrResizedWindowWritesItsRectangle) {
  open_window();
  window->setGeometry(40, 60, 1100, 700);
  // A second passes so that any delayed write has happened before the file is read.
  advance(Millis(1000));
  EXPECT_EQ(read_window_bounds(window_file()), (WindowBounds{40, 60, 1100, 700}));
}

TEST_F(WindowBoundsSaveTest, AMaximisedSizeReportedBeforeItsStateIsNotWritten) {
  open_window();
  window->setGeometry(40, 60, 1100, 700);
  advance(Millis(1000));
  // As X11 does it: the maximised size first, the state a moment later.
  window->setGeometry(0, 0, 1920, 1080);
  window->setWindowState(Qt::WindowMaximized);
  advance(Millis(1000));
  // The file still holds the earlier rectangle: the full-screen size reported just before the
  // maximised state was not written.
  EXPECT_EQ(read_window_bounds(window_file()), (WindowBounds{40, 60, 1100, 700}));
  window->setWindowState(Qt::WindowNoState);
  window->setGeometry(50, 70, 1100, 700);
  advance(Millis(1000));
  // Once the window leaves the maximised state, a normal move is written again.
  EXPECT_EQ(read_window_bounds(window_file()), (WindowBounds{50, 70, 1100, 700}));
}

}  // namespace
}  // namespace ostrel::testing
