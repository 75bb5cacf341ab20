// The text builders and the middle elision.

#include <QFontMetrics>
#include <QStyle>
#include <QTextBoundaryFinder>

#include "app/views/style.h"
#include "app/views/view_helpers.h"
#include "tests/gui/gui_fixture.h"

namespace ostrel::testing {
namespace {

// Tests the text helpers the views use: elide_middle, which cuts text in the middle with one
// ellipsis character, text_width, the label builders, the application theme and the hsla colour
// reader. The elision tests measure with QFontMetrics of a 13-pixel font, so their expectations
// follow whatever font the system supplies rather than fixed pixel counts. The ellipsis is a
// single character, so a cut string splits into a head before index at and a tail from at + 1.
const QString kEllipsis = QStringLiteral("\u2026");

// A default font at 13 pixels; each test builds its metrics from it, so every width it compares
// comes from the same font.
QFont font13() {
  QFont f;
  f.setPixelSize(13);
  return f;
}

TEST(ElideMiddle, TextThatFitsIsUnchanged) {
  const QFontMetrics m(font13());
  const QString text = "photos/2024/summer.jpg";
  // A width exactly equal to the text's advance must count as fitting, not as one pixel short.
  EXPECT_EQ(elide_middle(text, m, m.horizontalAdvance(text)), text);
}

TEST(ElideMiddle, KeepsTwoThirdsOfTheRoomForTheStartAndOneThirdForTheEnd) {
  const QFontMetrics m(font13());
  const QString text = QString("a").repeated(200) + QString("z").repeated(200);
  for (int width : {90, 150, 301}) {
    const QString cut = elide_middle(text, m, width);
    ASSERT_EQ(cut.count(kEllipsis), 1) << width;
    const int at = static_cast<int>(cut.indexOf(kEllipsis));
    // The room left for characters once the ellipsis is placed. With integer division, a room of
    // 80 gives the head at most 53 pixels and the tail at most 80 - 53 = 27.
    const int room = width - m.horizontalAdvance(kEllipsis);
    const int head = m.horizontalAdvance(cut.left(at));
    const int tail = m.horizontalAdvance(cut.mid(at + 1));
    EXPECT_LE(head, room * 2 / 3) << width;
    EXPECT_LE(tail, room - room * 2 / 3) << width;
    // Not shorter than one more character would make it.
    EXPECT_GT(head + m.horizontalAdvance("a"), room * 2 / 3) << width;
    EXPECT_LE(m.horizontalAdvance(cut), width);
    // Runs of 'a' then 'z' make both kept ends checkable: a head or a tail that kept nothing fails
    // here.
    EXPECT_TRUE(cut.startsWith('a') && cut.endsWith('z'));
  }
}

TEST(ElideMiddle, NeverSplitsAGraphemeCluster) {
  const QFontMetrics m(font13());
  // A family emoji (joined code points), a flag and a letter with a combining accent.
  const QString unit = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467\U0001F1E8\U0001F1F3e\u0301");
  const QString text = unit.repeated(30);
  // Widths from 40 to 393 in steps of 7 land the cut at many different offsets inside the repeated
  // unit.
  for (int width = 40; width < 400; width += 7) {
    const QString cut = elide_middle(text, m, width);
    const int at = static_cast<int>(cut.indexOf(kEllipsis));
    ASSERT_GE(at, 0);
    const QString head = cut.left(at);
    const QString tail = cut.mid(at + 1);
    // Whole units only: what is kept is a run of whole clusters of the original.
    EXPECT_TRUE(text.startsWith(head)) << width;
    EXPECT_TRUE(text.endsWith(tail)) << width;
    // Both cut points are checked in the original text: the end of the head and the start of the
    // tail must each fall on a grapheme boundary.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(static_cast<int>(head.size()));
    EXPECT_TRUE(finder.isAtBoundary()) << width;
    finder.setPosition(static_cast<int>(text.size() - tail.size()));
    EXPECT_TRUE(finder.isAtBoundary()) << width;
  }
}

TEST(ElideMiddle, NoRoomLeavesOnlyTheEllipsis) {
  const QFontMetrics m(font13());
  // Two pixels hold no character, and the result is the ellipsis alone rather than an empty
  // string.
  EXPECT_EQ(elide_middle("abcdefghijklmnop", m, 2), kEllipsis);
}

TEST(TextWidth, ABoxOfThatWidthShowsTheWholeText) {
  for (int pixels : {11, 12, 13}) {
    QFont font = font13();
    font.setPixelSize(pixels);
    for (const QString& text : {QStringLiteral("Add"), QStringLiteral("添加"), QStringLiteral("Share Link"),
                               QStringLiteral("Download"), QStringLiteral("下载 ⬇ ok")}) {
      // text_width must return a width at which neither Qt's right elision nor elide_middle
      // shortens the text, for Latin, CJK and symbol text at three pixel sizes.
      const int width = text_width(font, text);
      EXPECT_EQ(QFontMetrics(font).elidedText(text, Qt::ElideRight, width), text) << pixels << " " << text.toStdString();
      EXPECT_EQ(elide_middle(text, QFontMetrics(font), width), text) << pixels << " " << text.toStdString();
    }
  }
}

TEST(TextLabels, NowrapCutsAtTheEndAndTheWrappingLabelWraps) {
  const std::string text = "a rather long line of text that cannot fit into a narrow label at all";
  QLabel* nowrap = text_label_nowrap(text, 12, colors::muted());
  QLabel* wrapping = text_label(text, 12, colors::muted());
  nowrap->resize(120, 20);
  // The cast assumes text_label_nowrap returns a NoWrapLabel; shown_text is the elided string
  // after the resize to 120 pixels.
  const QString shown = static_cast<NoWrapLabel*>(nowrap)->shown_text();
  EXPECT_TRUE(shown.endsWith(kEllipsis));
  EXPECT_LE(nowrap->fontMetrics().horizontalAdvance(shown), 120);
  EXPECT_TRUE(wrapping->wordWrap());
  // A height of more than two line heights at 120 pixels shows that the long text wraps onto
  // further lines.
  EXPECT_GT(wrapping->heightForWidth(120), 2 * wrapping->fontMetrics().height());
  EXPECT_EQ(wrapping->font().pixelSize(), 12);
  EXPECT_EQ(wrapping->palette().color(QPalette::WindowText), colors::muted());
  // Both labels were made without a parent, so the test owns them and deletes them.
  delete nowrap;
  delete wrapping;
}

TEST(TextLabels, SectionTitleIs18PixelsInTheForegroundColour) {
  std::unique_ptr<QLabel> title(section_title("设置"));
  EXPECT_EQ(title->text(), "设置");
  EXPECT_EQ(title->font().pixelSize(), 18);
  EXPECT_EQ(title->palette().color(QPalette::WindowText), colors::foreground());
}

TEST(Theme, DarkAtThirteenPixelsWithTheSelectionColour) {
  // These read the application-wide font, palette and style sheet; a Window colour with lightness
  // under 0.3 is what counts as dark.
  EXPECT_EQ(QApplication::font().pixelSize(), 13);
  EXPECT_EQ(QApplication::palette().color(QPalette::Highlight), colors::selection());
  EXPECT_LT(QApplication::palette().color(QPalette::Window).lightnessF(), 0.3);
  EXPECT_TRUE(qApp->styleSheet().contains("QToolTip"));
}

TEST(Colours, HslaReadsDegreesAndFractions) {
  const QColor accent = hsla(210.12, 1, 0.519608);
  // Hue is given in degrees and read back as a fraction: 210.12 / 360 is about 0.58367.
  EXPECT_NEAR(accent.hslHueF(), 0.5836735, 1e-3);
  // Alpha 0.12 of 255 is 30.6, which comes out as 31.
  EXPECT_EQ(hsla(0, 0, 1, 0.12).alpha(), 31);
}

}  // namespace
}  // namespace ostrel::testing
