// The inspector pane in the real main window: which panel shows, the detail
// rows and their buttons, updates in place, the kept scroll position and the
// three kinds of preview.

#include "app/views/inspector/inspector_view.h"

#include <QClipboard>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImageWriter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <fstream>
#include <functional>
#include <set>

#include "app/l10n/l10n.h"
#include "app/views/inspector/inspector_widgets.h"
#include "app/views/inspector/progress_ring.h"
#include "app/views/view_helpers.h"
#include "app/views/window_layout.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/layout_checks.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

// The key is far longer than any pane is wide, so the Name row must shorten it.
const std::string kLongKey =
    "archive/2024/very-long-folder-name-for-the-inspector/and-an-even-longer-file-name-that-never-fits.tar.gz";

// Sets up one account with bucket "bkt", six objects and the folder "photos/". Only notes.txt has
// an ETag, so only its rows include ETag.
class InspectorViewTest : public GuiTest {
 protected:
  InspectorViewTest() {
    bucket = add_account({"bkt"})[0];
    state->current_bucket = bucket;
    ObjectEntry typed = object("notes.txt", 12);
    typed.etag = "e-notes";
    state->listing.index.assign({typed, object("readme.md", 40), object("cat.png", 100), object(kLongKey, 5),
                                 object("bad.png", 3), object("other.txt", 9)},
                                {"photos/"});
  }

  // Looks the inspector up by object name in the open window. The result is null until open_window
  // has run.
  InspectorView* view() const { return find<InspectorView>("inspector"); }

  // The one widget with this id that is shown (both panels have actions).
  template <class W = QWidget>
  W* shown(const QString& id) const {
    // Both panels carry actions with the same ids, so findChild could return a hidden one. This
    // returns the first visible match, or nullptr.
    for (W* w : view()->findChildren<W*>(id))
      if (w->isVisible()) return w;
    return nullptr;
  }

  // Changes reach the view only through notify, and layout needs the two settles in lay_out
  // afterwards.
  void select(std::unordered_set<std::string> keys) {
    state->selection = std::move(keys);
    state->notify();
    lay_out();
  }
  // Nested layouts settle over more than one turn of the event loop.
  void lay_out() {
    settle();
    settle();
  }
  void set_preview(PreviewState preview, double progress = 0) {
    state->inspector.preview = std::move(preview);
    state->inspector.preview_progress = progress;
    state->notify();
    lay_out();
  }
  // Builds the head from the listing entry, so the key must be in the listing: find_object's
  // result is dereferenced without a check.
  void set_head(const std::string& key, ObjectMetadata metadata) {
    ObjectHead head;
    head.entry = *state->listing.index.find_object(key);
    head.metadata = std::move(metadata);
    state->inspector.inspected_head = head;
    state->notify();
    lay_out();
  }
  std::vector<std::string> shown_labels() const {
    std::vector<std::string> out;
    // An empty name matches any DetailList, so this reads the visible panel's list.
    for (DetailRow* row : shown<DetailList>("")->rows()) out.push_back(row->spec().label);
    return out;
  }
  // Dragging the handle left widens the pane. For example, if the stored width is 300 and the
  // target is 400, the drag ends at 500, 100 px left of 600, and the pane grows by 100. The assert
  // only holds for widths within the pane's limits.
  void set_inspector_width(float width) {
    window->begin_panel_resize(ResizePanel::Inspector, 600);
    window->drag_panel_resize(600 + window->stored_width(ResizePanel::Inspector) - width);
    window->end_panel_resize();
    lay_out();
    ASSERT_FLOAT_EQ(window->stored_width(ResizePanel::Inspector), width);
  }
  // Runs `check` in a freshly opened window with the pane at its narrowest,
  // as it starts, and at its widest, in both languages; `where` names the case.
  void at_each_pane_width(const std::function<void(const std::string& where)>& check) {
    // Three widths times two languages gives six freshly opened windows per call, so no case sees
    // the previous one's state.
    for (float pane_width : {kMinInspectorWidth, kInitialInspectorWidth, kMaxInspectorWidth}) {
      for (Language language : {Language::English, Language::Chinese}) {
        LanguageGuard guard(language);
        // The label names the case, such as "zh " followed by the width truncated to an int.
        const std::string where = std::string(language == Language::English ? "en " : "zh ") +
                                  std::to_string(static_cast<int>(pane_width));
        open_window();
        set_inspector_width(pane_width);
        check(where);
      }
    }
  }
  std::set<QWidget*> all_widgets() const {
    // The set of every descendant widget. Comparing it before and after an update shows whether
    // anything was created or destroyed.
    auto list = view()->findChildren<QWidget*>();
    return {list.begin(), list.end()};
  }
  // Uses EXPECT rather than ASSERT because the helper returns a value. A failed save still returns
  // the path.
  std::filesystem::path write_image(const std::string& name, const char* format, QSize size = {60, 40}) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 30));
    const auto path = dir.path() / name;
    EXPECT_TRUE(image.save(QString::fromStdString(path.string()), format)) << format;
    return path;
  }

  Uuid bucket;
};

// The empty panel shows for no selection, for two objects, and for an object together with a
// folder. Only the single folder shows the scroll area.
TEST_F(InspectorViewTest, EmptyUnlessExactlyOneFolderOrObjectIsSelected) {
  open_window();
  const std::vector<std::unordered_set<std::string>> empty_cases = {
      {}, {"notes.txt", "other.txt"}, {"notes.txt", "photos/"}};
  for (const auto& selection : empty_cases) {
    select(selection);
    EXPECT_TRUE(view()->findChild<QWidget*>("inspector-empty")->isVisible()) << selection.size();
    EXPECT_FALSE(find("inspector-scroll")->isVisible());
  }
  select({"photos/"});
  EXPECT_FALSE(view()->findChild<QWidget*>("inspector-empty")->isVisible());
  EXPECT_TRUE(find("inspector-scroll")->isVisible());
}

// For each width and language, this checks the folder panel, then the object panel with two
// metadata rows and a loaded text preview.
TEST_F(InspectorViewTest, NoPanelLaysOneWidgetOverAnotherOrCutsAShortText) {
  at_each_pane_width([&](const std::string& where) {
    select({"photos/"});
    EXPECT_EQ(box_layout_overlaps(view()), std::vector<std::string>{}) << "folder " << where;
    EXPECT_EQ(cut_labels(view()), std::vector<std::string>{}) << "folder " << where;
    select({"notes.txt"});
    set_head("notes.txt", {{"owner", "ops"}, {"colour", "blue"}});
    const auto notes = dir.path() / "notes.txt";
    std::ofstream(notes) << "hello\nworld\n";
    set_preview(PreviewState{PreviewState::Loaded{"notes.txt", notes.string()}});
    EXPECT_EQ(box_layout_overlaps(view()), std::vector<std::string>{}) << "object " << where;
    EXPECT_EQ(cut_labels(view()), std::vector<std::string>{}) << "object " << where;
  });
}

// The four actions share the row equally; one whose label needs more than
// its share gets what the label needs, and the others share the rest.
TEST_F(InspectorViewTest, TheActionButtonsShareTheRowWithoutCuttingALabel) {
  at_each_pane_width([&](const std::string& where) {
    select({"notes.txt"});
    std::vector<ActionButton*> buttons;
    // A missing id gives nullptr, which the next assert catches before any button is used.
    for (const char* id : {"open", "download", "rename", "delete"}) buttons.push_back(shown<ActionButton>(id));
    ASSERT_EQ(std::count(buttons.begin(), buttons.end(), nullptr), 0) << where;
    QWidget* row = buttons.front()->parentWidget();
    int right = 0;
    for (ActionButton* button : buttons) {
      EXPECT_EQ(button->shown_text(), button->label()) << where;
      EXPECT_GE(button->width(), text_width(button->font(), button->label())) << where;
      EXPECT_GE(button->x(), right) << where;
      // Each button must start no earlier than the previous one's right edge plus an 8 px gap.
      right = button->geometry().right() + 1 + 8;
    }
    // Taking off the last gap, the buttons end exactly at the row's width, so they fill it.
    EXPECT_EQ(right - 8, row->width()) << "the row is filled " << where;
    // Only a label's need makes one button wider than another.
    for (ActionButton* wide : buttons)
      for (ActionButton* other : buttons)
        if (wide->width() > other->width() + 1) {
          EXPECT_LE(wide->width(), text_width(wide->font(), wide->label()) + 1)
              << wide->label().toStdString() << " over " << other->label().toStdString() << " " << where;
        }
  });
}

// The hint under "Select an Object" takes the width it may: its own on one
// line, up to 312 px, less in a narrower pane, and stays centred.
TEST_F(InspectorViewTest, TheEmptyStateHintUsesTheWidthItMay) {
  for (Language language : {Language::English, Language::Chinese}) {
    LanguageGuard guard(language);
    open_window();
    select({});
    QWidget* column = find("inspector-empty-column");
    ASSERT_NE(column, nullptr);
    QLabel* hint = nullptr;
    for (QLabel* label : column->findChildren<QLabel*>())
      if (label->text() == QString::fromStdString(t("preview_select_object_hint"))) hint = label;
    ASSERT_NE(hint, nullptr);
    const int one_line = text_width(hint->font(), hint->text());
    const int room = column->parentWidget()->width();

    // The column's width is the smallest of the hint's one-line width, 312 px and the room in the
    // pane.
    const int expected = std::min({one_line, 312, room});
    EXPECT_EQ(column->width(), expected) << static_cast<int>(language);
    EXPECT_EQ(hint->width(), expected);
    const int line = QFontMetrics(hint->font()).lineSpacing();
    // The hint is under two lines tall exactly when its one-line width fits in the expected width.
    EXPECT_EQ(hint->height() < 2 * line, one_line <= expected) << "on one line";
    // The left margin (x) and the right margin (room − width − x) may differ by at most 1 px.
    EXPECT_LE(std::abs(column->x() - (room - column->width() - column->x())), 1) << "centred";

    // A pane too narrow for the hint on one line: the column fills it and
    // the hint wraps inside.
    const int narrow = one_line * 2 / 3;
    // Two thirds of the one-line width is too little, which forces the hint to wrap.
    view()->resize(narrow, view()->height());
    lay_out();
    EXPECT_EQ(column->width(), narrow) << static_cast<int>(language);
    EXPECT_GE(hint->height(), 2 * line) << "wrapped";
    EXPECT_LE(column->x() + column->width(), column->parentWidget()->width());
  }
}

TEST_F(InspectorViewTest, FolderPanelCopiesThePrefixAndOpensTheFolder) {
  LanguageGuard english(Language::English);
  open_window();
  select({"photos/"});
  EXPECT_EQ(shown_labels(), (std::vector<std::string>{"Name", "Kind"}));
  click(shown("copy-photos/"));
  // The fake clipboard records each write, so this shows exactly one copy of the prefix.
  EXPECT_EQ(clipboard->written, std::vector<std::string>{"photos/"});
  EXPECT_EQ(state->status_text, "Copied");

  ASSERT_NE(shown<ActionButton>("open"), nullptr);
  EXPECT_EQ(shown<ActionButton>("open")->label(), "Open");
  click(shown("open"));
  // Opening clears the selection at once. The prefix and the Back stack are checked only after the
  // settle below.
  EXPECT_TRUE(state->selection.empty());
  settle();  // the folder is recorded for Back once it is shown
  EXPECT_EQ(state->prefix, "photos/");
  // The root "" that was shown before is what Back returns to.
  EXPECT_EQ(state->navigation.back_stack, std::vector<std::string>{""});
}

TEST_F(InspectorViewTest, ALongKeyIsCutInTheMiddleOnOneLineAndCopiedWhole) {
  open_window();
  select({kLongKey});
  DetailRow* name = shown<DetailList>("")->rows().front();
  const QString drawn = name->value_label()->shown_text();
  // U+2026 is the ellipsis. The key's start and end both stay visible around it.
  EXPECT_TRUE(drawn.contains(QStringLiteral("\u2026"))) << drawn.toStdString();
  EXPECT_TRUE(drawn.startsWith("archive/")) << drawn.toStdString();
  EXPECT_TRUE(drawn.endsWith(".gz")) << drawn.toStdString();
  // The label is one font line tall, so the key does not wrap.
  EXPECT_EQ(name->value_label()->height(), name->value_label()->fontMetrics().height());

  click(shown(QString::fromStdString("copy-" + kLongKey)));
  EXPECT_EQ(clipboard->written, std::vector<std::string>{kLongKey});
  EXPECT_EQ(state->status_text, t("copied"));
}

// The head's metadata is appended after the first six rows.
TEST_F(InspectorViewTest, MetadataRowsArriveWithTheHeadInByteOrderWithoutRebuildingRows) {
  LanguageGuard english(Language::English);
  open_window();
  select({"notes.txt"});
  const std::vector<std::string> before = {"Name", "Kind", "Content-Type", "Size", "Storage Class", "ETag"};
  EXPECT_EQ(shown_labels(), before);
  const std::vector<DetailRow*> first_rows = shown<DetailList>("")->rows();

  set_head("notes.txt", {{"owner", "me"}, {"Zeta", "z"}, {"alpha", "a"}});
  std::vector<std::string> after = before;
  // Byte order puts "Zeta" before "alpha" and "owner".
  after.insert(after.end(), {"Zeta", "alpha", "owner"});
  EXPECT_EQ(shown_labels(), after);
  const auto rows = shown<DetailList>("")->rows();
  // The first six rows are the same objects as before the head arrived, so the rows were appended
  // rather than rebuilt.
  EXPECT_TRUE(std::equal(first_rows.begin(), first_rows.end(), rows.begin()));
  ASSERT_NE(shown("edit-meta"), nullptr);
  ASSERT_NE(shown("share-link"), nullptr);

  // A head of another object is not shown for this one.
  state->selection = {"other.txt"};
  state->notify();
  settle();
  // other.txt has no ETag, and the head stored for notes.txt adds no rows to it.
  EXPECT_EQ(shown_labels(), (std::vector<std::string>{"Name", "Kind", "Content-Type", "Size", "Storage Class"}));
}

TEST_F(InspectorViewTest, ProgressNotifiesUpdateTheRingInPlace) {
  open_window();
  select({"notes.txt"});
  set_preview(PreviewState{PreviewState::LoadingLarge{"notes.txt"}}, 0.0);
  auto* ring = shown<ProgressRing>("preview-ring");
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->percent_label()->text(), "0%");
  const std::set<QWidget*> widgets = all_widgets();
  // After 30 steps the progress is 0.426. The ring shows "42%", so 42.6 is truncated, not rounded.
  for (int i = 1; i <= 30; ++i) {
    state->inspector.preview_progress = i * 0.0142;
    state->notify();
    settle();
  }
  EXPECT_EQ(ring->percent_label()->text(), "42%");
  // The same widgets exist after thirty updates, so the ring was updated in place.
  EXPECT_EQ(all_widgets(), widgets);
  EXPECT_DOUBLE_EQ(ring->progress(), 30 * 0.0142);

  // The download of another key is not drawn.
  set_preview(PreviewState{PreviewState::LoadingLarge{"other.txt"}}, 0.5);
  // A download for other.txt hides the ring and falls back to the loading message.
  EXPECT_FALSE(ring->isVisible());
  EXPECT_EQ(shown<QLabel>("preview-message")->text().toStdString(), t("preview_loading"));
}

TEST_F(InspectorViewTest, TheScrollPositionSurvivesNotifiesAndSelections) {
  open_window(1000, 640);
  ObjectMetadata many;
  // Thirty metadata rows make the scroll area tall enough in a 1000×640 window to scroll past 300.
  for (int i = 0; i < 30; ++i) many["key" + std::to_string(100 + i)] = "value";
  select({"notes.txt"});
  set_head("notes.txt", many);
  auto* bar = find<QScrollArea>("inspector-scroll")->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 300);
  bar->setValue(300);
  state->notify();
  settle();
  EXPECT_EQ(bar->value(), 300);

  state->selection = {"other.txt"};
  set_head("other.txt", many);
  // Selecting another object and loading its head keeps the position as well.
  EXPECT_EQ(bar->value(), 300);
}

TEST_F(InspectorViewTest, TextPreviewReadsOncePerCopyAtTheKeysHeight) {
  open_window();
  const auto notes = dir.write_file("notes.txt", "line one\nline two");
  const auto readme = dir.write_file("readme.md", "# Title");
  select({"notes.txt"});
  set_preview(PreviewState{PreviewState::Loaded{"notes.txt", notes.string()}});
  auto* text = shown<QPlainTextEdit>("text-preview");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->toPlainText(), "line one\nline two");
  // 380 px for a .txt file. The .md file below gets 420 px, matching the model's tall flag.
  EXPECT_EQ(text->height(), 380);
  EXPECT_TRUE(text->isReadOnly());
  EXPECT_EQ(text->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(text->font().pixelSize(), 11);
  // Monospaced as drawn: fontconfig does not mark every monospaced face
  // fixed-pitch, so compare the advances of narrow and wide letters.
  const QFontMetricsF metrics(text->font());
  // Each of these characters must have the same advance as 'i'.
  for (QChar c : QStringLiteral("Wm.1 "))
    EXPECT_EQ(metrics.horizontalAdvance(c), metrics.horizontalAdvance(QLatin1Char('i'))) << QString(c).toStdString();

  // Later notifies keep the text; the file is not read again.
  dir.write_file("notes.txt", "changed");
  state->notify();
  settle();
  EXPECT_EQ(text->toPlainText(), "line one\nline two");

  select({"readme.md"});
  set_preview(PreviewState{PreviewState::Loaded{"readme.md", readme.string()}});
  EXPECT_EQ(text->toPlainText(), "# Title");
  EXPECT_EQ(text->height(), 420);
  // The cache now holds the readme's path, so a new selection replaces it.
  ASSERT_TRUE(view()->text_cache().has_value());
  EXPECT_EQ(view()->text_cache()->path, readme.string());
}

TEST_F(InspectorViewTest, AnImageIsDecodedInTheBackgroundOnceAndFitsItsBox) {
  open_window();
  // At 800×200 the image is 4:1. It should fill the box's width and sit centred in its 340 px
  // height.
  const auto png = write_image("cat.png", "png", {800, 200});
  select({"cat.png"});
  state->inspector.preview = PreviewState{PreviewState::Loaded{"cat.png", png.string()}};
  state->notify();
  // Nothing is decoded on the UI thread: the work waits for the executor.
  executor.run_until_idle();
  auto* box = shown<ImageBox>("preview-image");
  ASSERT_NE(box, nullptr);
  settle();
  ASSERT_FALSE(box->image().isNull());
  EXPECT_EQ(box->height(), 340);
  const QRectF drawn = box->image_rect();
  EXPECT_NEAR(drawn.width(), box->width(), 1);
  EXPECT_NEAR(drawn.width() / drawn.height(), 4.0, 0.05);
  EXPECT_NEAR(drawn.center().y(), box->height() / 2.0, 1);
  // Three more notifies with the same preview leave the count at one decode.
  EXPECT_EQ(view()->image_decodes(), 1);
  for (int i = 0; i < 3; ++i) {
    state->notify();
    settle();
  }
  EXPECT_EQ(view()->image_decodes(), 1);
}

TEST_F(InspectorViewTest, AnImageThatCannotBeDecodedShowsTheUnsupportedMessage) {
  open_window();
  // The file has a .png name but its content is text, so the decode fails.
  const auto bad = dir.write_file("bad.png", "not an image at all");
  select({"bad.png"});
  set_preview(PreviewState{PreviewState::Loaded{"bad.png", bad.string()}});
  EXPECT_FALSE(find("preview-image")->isVisible());
  auto* message = shown<QLabel>("preview-message");
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(message->text().toStdString(), t("preview_unsupported"));
}

TEST_F(InspectorViewTest, ButtonsRunTheirOperations) {
  open_window();
  select({"notes.txt"});
  // The main window asks before anything is deleted.
  click(shown("delete"));
  settle();
  // Delete does not act at once: it opens exactly one prompt.
  EXPECT_EQ(prompts.open.size(), 1u);

  click(shown("rename"));
  ASSERT_TRUE(state->active_sheet.has_value());
  EXPECT_TRUE(std::holds_alternative<ActiveSheet::RenameMove>(state->active_sheet->value));
  state->close_sheet();

  click(shown("share-link"));
  ASSERT_TRUE(state->active_sheet.has_value());
  EXPECT_TRUE(std::holds_alternative<ActiveSheet::Share>(state->active_sheet->value));
  state->close_sheet();
  settle();

  // With a head set, edit-meta opens the Metadata sheet.
  set_head("notes.txt", {{"a", "1"}});
  click(shown("edit-meta"));
  ASSERT_TRUE(state->active_sheet.has_value());
  EXPECT_TRUE(std::holds_alternative<ActiveSheet::Metadata>(state->active_sheet->value));
}

// The formats the preview decodes, WebP and TIFF through Qt's image-format
// plugins; large images come back scaled down to the box.
TEST(DecodePreviewImage, DecodesEachFormatScaledToTheBox) {
  ScratchDir dir;
  // A 2:1 image larger than the 400×340 box. Fitting it gives at most 400×200, checked through the
  // bounds and the ratio.
  QImage source(1200, 600, QImage::Format_RGB32);
  source.fill(QColor(20, 120, 220));
  for (const char* format : {"png", "jpg", "bmp", "webp", "tiff"}) {
    SCOPED_TRACE(format);
    // A missing plugin fails the test loudly rather than letting the format be skipped.
    ASSERT_TRUE(QImageWriter::supportedImageFormats().contains(format)) << "missing image plugin";
    const auto path = dir.path() / (std::string("image.") + format);
    ASSERT_TRUE(source.save(QString::fromStdString(path.string()), format));
    const QImage image = decode_preview_image(QString::fromStdString(path.string()), QSize(400, 340));
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 400);
    EXPECT_LE(image.height(), 340);
    EXPECT_NEAR(static_cast<double>(image.width()) / image.height(), 2.0, 0.02);
  }
  // Small images are kept at their size.
  const auto small = dir.path() / "small.png";
  ASSERT_TRUE(source.scaled(40, 20).save(QString::fromStdString(small.string()), "png"));
  // 40×20 already fits the box, so it is not enlarged.
  EXPECT_EQ(decode_preview_image(QString::fromStdString(small.string()), QSize(400, 340)).size(), QSize(40, 20));
  // A file that does not exist gives a null image rather than an error.
  EXPECT_TRUE(decode_preview_image(QString::fromStdString((dir.path() / "none.png").string()), QSize(400, 340)).isNull());
}

}  // namespace
}  // namespace ostrel::testing

namespace ostrel::testing {
namespace {

TEST(SplitLongLines, BreaksOnlyLinesLongerThanTheLimit) {
  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // a surrogate pair
  struct Case {
    const char* name;
    QString text;
    QString expected;
  };
  // With a limit of 6, a line breaks after its last space within the limit, giving "ab cd " and
  // then "efgh ". Without spaces it is cut every 6 characters. "abcde" plus the emoji is 7 code
  // units, and cutting at 6 would split the pair, so the cut falls at 5. Each line is counted on
  // its own.
  const Case cases[] = {
      {"short lines stay", "ab\ncd\n", "ab\ncd\n"},
      {"empty", "", ""},
      {"exactly the limit", "abcdef", "abcdef"},
      {"after the last space", "ab cd efgh ij", "ab cd \nefgh \nij"},
      {"at the limit without spaces", "abcdefghijklm", "abcdef\nghijkl\nm"},
      {"never inside a surrogate pair", "abcde" + emoji + "xy", "abcde\n" + emoji + "xy"},
      {"each line on its own", "abcdefgh\nxy", "abcdef\ngh\nxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split_long_lines(c.text, 6).toStdString(), c.expected.toStdString());
  }
}

TEST_F(InspectorViewTest, AOneLineTextIsShownWholeInPieces) {
  open_window();
  std::string line;
  // 100,000 characters with no newline and no space, so only hard cuts can split the line.
  for (int i = 0; i < 100000; ++i) line += static_cast<char>('a' + i % 26);
  const auto path = dir.write_file("notes.txt", line);
  select({"notes.txt"});
  set_preview(PreviewState{PreviewState::Loaded{"notes.txt", path.string()}});
  auto* text = shown<QPlainTextEdit>("text-preview");
  ASSERT_NE(text, nullptr);
  EXPECT_GT(text->blockCount(), 1);
  // Removing the newlines gives back the line exactly, so only newlines were inserted.
  EXPECT_EQ(text->toPlainText().remove(QLatin1Char('\n')).toStdString(), line);
}

// The breaks that keep the box fast are the box's own: a copy gives the file's text.
TEST_F(InspectorViewTest, ACopyFromTheTextPreviewHasNoInsertedBreaks) {
  open_window();
  // A line without spaces (cut at 2,000 characters), a short line, and a
  // line of words (cut after a space), each with markers on both sides of
  // where the box breaks it.
  std::string unbroken(1990, 'u');
  // The 1990 'u's put "<A>" at 1990–1992 and "<B>" 20 characters later, so the cut at 2,000 falls
  // between them.
  unbroken += "<A>" + std::string(20, 'u') + "<B>" + std::string(100, 'u');
  std::string words;
  while (words.size() < 1985) words += "word ";
  // Fills with "word " to 1985 characters, so "<C> " ends at 1988. The last space before 2,000 is
  // after "<C>", which puts the break between "<C>" and "<D>".
  words += "<C> " + std::string(30, 'w') + " <D> end";
  const std::string file = unbroken + "\nshort <E>\n" + words + "\n<F> last";
  const auto path = dir.write_file("notes.txt", file);
  select({"notes.txt"});
  set_preview(PreviewState{PreviewState::Loaded{"notes.txt", path.string()}});
  auto* text = shown<QPlainTextEdit>("text-preview");
  ASSERT_NE(text, nullptr);
  ASSERT_GT(text->blockCount(), 5) << "the long lines are shown in pieces";

  const QString original = QString::fromStdString(file);
  struct Case {
    const char* from;
    const char* to;
  };
  const Case cases[] = {{"<A>", "<B>"}, {"<C>", "<D>"}, {"<A>", "<F>"}, {"<E>", "<D>"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " to " + c.to);
    const QTextCursor from = text->document()->find(c.from);
    const QTextCursor to = text->document()->find(c.to);
    ASSERT_FALSE(from.isNull());
    ASSERT_FALSE(to.isNull());
    QTextCursor selection(text->document());
    selection.setPosition(from.selectionStart());
    selection.setPosition(to.selectionEnd(), QTextCursor::KeepAnchor);
    text->setTextCursor(selection);
    text->copy();
    const qsizetype start = original.indexOf(c.from);
    // Every marker is three characters long, so adding 3 gives the end of the "to" marker.
    const qsizetype end = original.indexOf(c.to) + 3;
    // The copy matches the file's own text across the box's inserted breaks.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), original.mid(start, end - start).toStdString());
  }
  text->selectAll();
  text->copy();
  // Copying everything gives back the whole file.
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), file);
}

}  // namespace
}  // namespace ostrel::testing
