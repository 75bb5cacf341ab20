// The sheet over the window: built once per ActiveSheet value, closed by
// Escape and by a press on the darkened area, holding the focus while open,
// and the window beneath showing through it dimmed, changes included.

#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <fstream>
#include <string>

#include "app/views/sheet_host.h"
#include "app/views/widgets/dimmed_copy.h"
#include "tests/gui/gui_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

// Sheets with two inputs, so typing and Tab can be watched; counts builds.
class InputSheets final : public ViewFactory {
 public:
  QWidget* build_sheet(const ActiveSheet& sheet, const ViewContext&, QWidget* parent) override {
    ++builds;
    auto* view = new QWidget(parent);
    view->setObjectName(QString::fromStdString(sheet_element_id(sheet)));
    view->setFixedSize(420, 900);  // taller than the window: the card is cut to fit
    auto* first = new QLineEdit(view);
    first->setObjectName("first");
    first->setGeometry(10, 10, 200, 24);
    auto* second = new QLineEdit(view);
    second->setObjectName("second");
    second->setGeometry(10, 50, 200, 24);
    return view;
  }
  int builds = 0;
};

class SheetHostTest : public GuiTest {
 protected:
  SheetHostTest() {
    open_window_with_sheets();
  }
  void open_window_with_sheets() {
    bridge = std::make_unique<AppStateBridge>(*state);
    window = std::make_unique<MainWindow>(
        *state, *bridge, MainWindow::Services{prompts, window_control, clock, sheets, urls, executor, std::nullopt});
    window->resize(1240, 640);
    window->show();
    QApplication::setActiveWindow(window.get());
    settle();
  }
  void open_sheet(ActiveSheet sheet) {
    state->set_sheet(std::move(sheet));
    settle();
  }
  QLineEdit* input(const char* name) const { return find<QLineEdit>(name); }

  InputSheets sheets;
};

TEST_F(SheetHostTest, TypedTextSurvivesEveryNotifyOfAnEqualValue) {
  open_sheet(ActiveSheet{ActiveSheet::Settings{}});
  ASSERT_NE(input("first"), nullptr);
  QTest::keyClicks(input("first"), "typed");
  state->toast("a toast", true);
  state->notify();
  settle();
  EXPECT_EQ(sheets.builds, 1);
  EXPECT_EQ(input("first")->text(), "typed");
  EXPECT_NE(find("sheet-settings"), nullptr);
}

TEST_F(SheetHostTest, ADifferentValueOfTheSameVariantBuildsANewSheet) {
  open_sheet(ActiveSheet{ActiveSheet::AddAccount{std::nullopt}});
  QTest::keyClicks(input("first"), "typed");
  open_sheet(ActiveSheet{ActiveSheet::AddAccount{Uuid::random_v4()}});
  EXPECT_EQ(sheets.builds, 2);
  EXPECT_EQ(input("first")->text(), "");
  EXPECT_EQ(window->findChildren<SheetCard*>().size(), 1);
}

TEST_F(SheetHostTest, APressOnTheDarkAreaClosesTheSheetAndOneInsideDoesNot) {
  open_sheet(ActiveSheet{ActiveSheet::History{}});
  QWidget* overlay = find("sheet-overlay");
  QWidget* card = find("sheet-host");
  ASSERT_NE(overlay, nullptr);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(overlay->geometry(), window->rect());
  // The card's border, and a point inside the sheet.
  click(card, QPoint(0, card->height() / 2));
  click(card, card->rect().center());
  settle();
  EXPECT_TRUE(state->active_sheet.has_value());
  // The toolbar lies under the overlay: a press there closes the sheet instead.
  QTest::mousePress(overlay, Qt::LeftButton, Qt::NoModifier, find("tb-inspector-b")->mapTo(window.get(), QPoint(5, 5)));
  settle();
  EXPECT_FALSE(state->active_sheet.has_value());
  EXPECT_TRUE(state->inspector_visible);
  EXPECT_EQ(find("sheet-overlay"), nullptr);
}

TEST_F(SheetHostTest, TheCardIsCutToTheWindowHeightLessForty) {
  open_sheet(ActiveSheet{ActiveSheet::Settings{}});
  EXPECT_EQ(find("sheet-host")->height(), 600);
  EXPECT_EQ(find("sheet-host")->width(), 422);
}

TEST_F(SheetHostTest, ACardThatGrowsHasItsShadowPaintedAgainOnScreen) {
  open_sheet(ActiveSheet{ActiveSheet::Settings{}});
  auto* overlay = find<SheetOverlay>("sheet-overlay");
  QWidget* view = window->sheet_view();
  // The window system's events (the window exposed) and the repaints they
  // allow; what was painted is then on the offscreen screen.
  auto paint_on_screen = [&] {
    QCoreApplication::processEvents();
    settle();
  };
  view->setFixedSize(420, 200);
  overlay->lay_out();
  paint_on_screen();
  // The card grows as a sheet's rows appear (an error line, say).
  view->setFixedSize(420, 320);
  overlay->lay_out();
  paint_on_screen();

  // Below the card, where the shadow falls: what the screen shows is what the
  // window paints now, not the shadow of the smaller card.
  const QRect card = find("sheet-host")->geometry();
  const QRect strip(card.left(), card.bottom() + 1, card.width(), 24);
  const QImage shown = window->screen()->grabWindow(window->winId(), strip.x(), strip.y(), strip.width(),
                                                    strip.height()).toImage();
  const QImage painted = window->grab(strip).toImage();
  ASSERT_EQ(shown.size(), painted.size());
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor a = shown.pixelColor(x, y), b = painted.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) > 3 || std::abs(a.green() - b.green()) > 3 || std::abs(a.blue() - b.blue()) > 3)
        ++differing;
    }
  EXPECT_EQ(differing, 0);
}

// A red patch in the window beneath the overlay, at the window's top left
// (outside the card).
QWidget* red_patch(QWidget* window) {
  auto* patch = new QWidget(window);
  QPalette red = patch->palette();
  red.setColor(QPalette::Window, QColor(255, 0, 0));
  patch->setPalette(red);
  patch->setAutoFillBackground(true);
  patch->setGeometry(10, 10, 40, 40);
  return patch;
}

// The colour the screen shows at a point of the window.
QColor on_screen(QWidget* window, QPoint at) {
  return window->screen()->grabWindow(window->winId(), at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

TEST_F(SheetHostTest, WhatChangesBeneathAnOpeningOrAnOpenSheetShowsThroughDimmed) {
  auto paint_on_screen = [&] {
    QCoreApplication::processEvents();
    settle();
  };
  const QPoint in_patch(30, 30);
  QWidget* first = red_patch(window.get());
  QPalette colour = first->palette();
  colour.setColor(QPalette::Window, QColor(0, 0, 255));
  first->setPalette(colour);
  first->show();
  paint_on_screen();  // the window exposed and on screen
  // Turned red just before the render that opens the sheet, not yet painted.
  colour.setColor(QPalette::Window, QColor(255, 0, 0));
  first->setPalette(colour);
  first->update();
  // And one shown then, never painted yet.
  QWidget* shown_now = red_patch(window.get());
  shown_now->move(10, 300);
  shown_now->show();
  state->set_sheet(ActiveSheet{ActiveSheet::Settings{}});
  window->render();
  paint_on_screen();
  QWidget* overlay = find("sheet-overlay");
  ASSERT_NE(overlay, nullptr);
  ASSERT_FALSE(find("sheet-host")->geometry().translated(overlay->pos()).contains(in_patch));
  const QColor dimmed = on_screen(window.get(), in_patch);
  EXPECT_NEAR(dimmed.red(), 255 * 0.68, 3);
  EXPECT_LT(dimmed.green(), 10);
  EXPECT_EQ(on_screen(window.get(), QPoint(30, 320)), dimmed);
  shown_now->hide();

  // Gone while the sheet is open: the window shows again where it was.
  const QColor window_colour = on_screen(window.get(), QPoint(30, 200));
  first->hide();
  paint_on_screen();
  paint_on_screen();
  EXPECT_NE(on_screen(window.get(), in_patch), dimmed);
  // Shown again under the overlay while the sheet is open.
  QWidget* second = red_patch(window.get());
  second->stackUnder(overlay);
  second->show();
  paint_on_screen();
  paint_on_screen();
  EXPECT_EQ(on_screen(window.get(), in_patch), dimmed);
  // The rest of the window beneath keeps its dimmed colour.
  EXPECT_EQ(on_screen(window.get(), QPoint(30, 200)), window_colour);
  EXPECT_EQ(window->sheet_view()->objectName(), "sheet-settings");
}

// The process's anonymous memory that the kernel cannot take back without
// swapping: what is lazily freed does not count.
long long anonymous_kept_kib() {
  std::ifstream rollup("/proc/self/smaps_rollup");
  long long anonymous = -1, lazily_free = 0;
  for (std::string line; std::getline(rollup, line);) {
    if (line.starts_with("Anonymous:")) anonymous = std::stoll(line.substr(10));
    if (line.starts_with("LazyFree:")) lazily_free = std::stoll(line.substr(9));
  }
  return anonymous < 0 ? -1 : anonymous - lazily_free;
}

// The dimmed copy of the window costs memory only while a sheet shows it.
TEST_F(SheetHostTest, TheDimmedCopyIsGivenBackWhenTheSheetCloses) {
  ASSERT_GE(anonymous_kept_kib(), 0);
  QCoreApplication::processEvents();
  settle();
  open_sheet(ActiveSheet{ActiveSheet::Settings{}});
  ASSERT_NE(find("sheet-overlay"), nullptr);
  const long long open_kib = anonymous_kept_kib();
  state->close_sheet();
  settle();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(find("sheet-overlay"), nullptr);
  const long long copy_kib = 1240LL * 640 * 4 / 1024;
  // Half of it at least: the close allocates a little of its own.
  EXPECT_GE(open_kib - anonymous_kept_kib(), copy_kib / 2);
}

// The dimmed copy of the window is what painting the dim colour over it
// gives, for an opaque window and a translucent one, and a copy still shown
// is never written over by the next opening's.
TEST(DimmedCopyTest, MatchesPaintingTheDimOverThePixelsAndKeepsACopyInUse) {
  const QColor dim = QColor::fromRgbF(0, 0, 0, 0.32f);
  for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    SCOPED_TRACE(format);
    // An odd width: the pixels past the last group of four too.
    QImage shown(255, 3, format);
    for (int x = 0; x < 255; ++x) {
      shown.setPixelColor(x, 0, QColor(x, 255 - x, (x * 7) % 256));
      shown.setPixelColor(x, 1, QColor(255, 255, 255));
      shown.setPixelColor(x, 2, QColor(x, x / 2, 0, format == QImage::Format_RGB32 ? 255 : x));
    }
    QImage want = shown.copy();
    QPainter(&want).fillRect(want.rect(), dim);
    const QImage got = dimmed_copy(shown, dim, 1);
    ASSERT_EQ(got.size(), shown.size());
    ASSERT_EQ(got.format(), shown.format());
    int differing = 0;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 255; ++x) {
        const QRgb a = want.pixel(x, y), b = got.pixel(x, y);
        if (std::abs(qRed(a) - qRed(b)) > 1 || std::abs(qGreen(a) - qGreen(b)) > 1 ||
            std::abs(qBlue(a) - qBlue(b)) > 1 || std::abs(qAlpha(a) - qAlpha(b)) > 1)
          ++differing;
      }
    EXPECT_EQ(differing, 0);

    QImage white(shown.size(), format);
    white.fill(Qt::white);
    const QImage next = dimmed_copy(white, dim, 1);
    EXPECT_EQ(got.pixel(0, 0), want.pixel(0, 0));
    EXPECT_NE(next.pixel(0, 0), got.pixel(0, 0));
  }
}

// Alpha values of `a` and `b` more than 2 apart, outside `hidden`; how many
// pixels of `a` are not transparent there.
struct Differences {
  int differing = 0;
  int shaded = 0;
};
Differences compare_outside(const QImage& a, const QImage& b, const QRect& hidden) {
  Differences out;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      if (hidden.contains(x, y)) continue;
      const QRgb want = a.pixel(x, y), got = b.pixel(x, y);
      if (qAlpha(want) > 0) ++out.shaded;
      if (std::abs(qAlpha(want) - qAlpha(got)) > 2 || std::abs(qRed(want) - qRed(got)) > 2 ||
          std::abs(qGreen(want) - qGreen(got)) > 2 || std::abs(qBlue(want) - qBlue(got)) > 2)
        ++out.differing;
    }
  return out;
}

// The card's shadow and face painted from a small card's picture are what
// drawing them at the card's own size gives (the shadow wherever it shows,
// outside the card): corners, edges, the middle and the seams between them,
// at a plain and a doubled pixel ratio.
TEST(CardPictureTest, PaintedFromASmallCardTheyMatchDrawingAtFullSize) {
  struct Case {
    QSize card;
    qreal ratio;
  };
  for (const Case& c : {Case{{422, 600}, 1}, Case{{300, 181}, 1}, Case{{420, 233}, 2}}) {
    SCOPED_TRACE(::testing::Message() << c.card.width() << "x" << c.card.height() << " @" << c.ratio);
    auto painted_like = [&](const QImage& model, const QRect& card, auto paint) {
      QImage painted(model.size(), QImage::Format_ARGB32_Premultiplied);
      painted.setDevicePixelRatio(c.ratio);
      painted.fill(Qt::transparent);
      {
        QPainter painter(&painted);
        paint(painter, card, c.ratio);
      }
      return painted.convertToFormat(QImage::Format_ARGB32);
    };

    // The rings' card sits 16 in from each side; the painted shadow falls 14
    // below its card, which hides the rest.
    const QImage rings = draw_card_shadow_rings(c.card, c.ratio).toImage().convertToFormat(QImage::Format_ARGB32);
    const QRect card(QPoint(16, 16 - 14), c.card);
    const Differences shadow = compare_outside(rings, painted_like(rings, card, paint_card_shadow),
                                               QRect(card.topLeft() * c.ratio, card.size() * c.ratio));
    EXPECT_GT(shadow.shaded, 0);
    EXPECT_EQ(shadow.differing, 0);

    const QImage face = draw_card_face(c.card, c.ratio).toImage().convertToFormat(QImage::Format_ARGB32);
    const Differences faces = compare_outside(face, painted_like(face, QRect(QPoint(), c.card), paint_card_face), {});
    EXPECT_GT(faces.shaded, 0);
    EXPECT_EQ(faces.differing, 0);
  }
  // Tall edges are drawn in bands: at a fractional scale too they meet
  // between device rows, so no row of the border is drawn twice.
  for (qreal ratio : {1.25, 1.5, 1.75}) {
    SCOPED_TRACE(::testing::Message() << "face @" << ratio);
    const QSize size(300, 700);
    const QImage face = draw_card_face(size, ratio).toImage().convertToFormat(QImage::Format_ARGB32);
    QImage painted(face.size(), QImage::Format_ARGB32_Premultiplied);
    painted.setDevicePixelRatio(ratio);
    painted.fill(Qt::transparent);
    {
      QPainter painter(&painted);
      paint_card_face(painter, QRect(QPoint(), size), ratio);
    }
    const Differences faces = compare_outside(face, painted.convertToFormat(QImage::Format_ARGB32), {});
    EXPECT_GT(faces.shaded, 0);
    EXPECT_EQ(faces.differing, 0);
  }
}

TEST_F(SheetHostTest, EscapeClosesAnOpenSheetAndIsLeftAloneOtherwise) {
  open_sheet(ActiveSheet{ActiveSheet::Settings{}});
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(input("first"), &escape);
  EXPECT_TRUE(escape.isAccepted());
  settle();
  EXPECT_FALSE(state->active_sheet.has_value());

  QKeyEvent again(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  again.ignore();
  QApplication::sendEvent(window.get(), &again);
  EXPECT_FALSE(again.isAccepted());
}

TEST_F(SheetHostTest, TabStaysInTheSheetAndTheFocusGoesBackOnClose) {
  window->browser()->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), window->browser());
  open_sheet(ActiveSheet{ActiveSheet::Settings{}});
  EXPECT_EQ(QApplication::focusWidget(), input("first"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), input("second"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), input("first"));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), input("second"));
  // Something taking the focus from outside does not pull it out of the sheet.
  window->sidebar()->setFocus();
  EXPECT_EQ(window->findChild<SheetCard*>()->holds(QApplication::focusWidget()), true);

  state->close_sheet();
  settle();
  EXPECT_EQ(QApplication::focusWidget(), window->browser());
}

TEST_F(SheetHostTest, ALanguageChangeBuildsTheOpenSheetAgainWithFreshInputs) {
  open_sheet(ActiveSheet{ActiveSheet::Settings{}});
  QTest::keyClicks(input("first"), "typed");
  LanguageGuard guard(Language::English);
  state->emit_event(AppStateEvent{AppStateEvent::LanguageChanged{}});
  settle();
  EXPECT_EQ(sheets.builds, 2);
  EXPECT_EQ(input("first")->text(), "");
  EXPECT_EQ(window->findChildren<SheetCard*>().size(), 1);
}

}  // namespace
}  // namespace ostrel::testing
