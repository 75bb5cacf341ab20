// The browser's columns at the narrowest window, in both languages: what
// each row paints stays whole, inside its own column and inside the pane.
// The texts are read from what the widgets actually paint, through a paint
// device that records every run of text with its place and advance.

#include <QPaintEngine>
#include <QTextItem>
#include <iterator>

#include "app/l10n/time_text.h"
#include "app/views/browser/browser_paint.h"
#include "core/common/size_text.h"
#include "tests/gui/browser/browser_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

struct PaintedText {
  QString text;
  QRectF extent;  // left to left + advance, on the line's baseline
};

class TextRecorder final : public QPaintEngine {
 public:
  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState& state) override {
    if (state.state() & QPaintEngine::DirtyTransform) transform_ = state.transform();
  }
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawTextItem(const QPointF& at, const QTextItem& item) override {
    const QPointF left = transform_.map(at);
    texts.push_back({item.text(), QRectF(left.x(), left.y() - 1, item.width(), 1)});
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<PaintedText> texts;

 private:
  QTransform transform_;
};

class RecordingDevice final : public QPaintDevice {
 public:
  explicit RecordingDevice(QSize size) : size_(size) {}
  QPaintEngine* paintEngine() const override { return &engine_; }
  const std::vector<PaintedText>& texts() const { return engine_.texts; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth: return size_.width();
      case PdmHeight: return size_.height();
      case PdmDpiX: case PdmDpiY: case PdmPhysicalDpiX: case PdmPhysicalDpiY: return 96;
      case PdmDepth: return 32;
      case PdmDevicePixelRatio: return 1;
      case PdmDevicePixelRatioScaled: return static_cast<int>(devicePixelRatioFScale());
      default: return QPaintDevice::metric(metric);
    }
  }

 private:
  QSize size_;
  mutable TextRecorder engine_;
};

// One text drawn in several runs (a font for the digits, another for the
// Chinese characters) is joined again: runs that continue each other on
// the same baseline.
std::vector<PaintedText> painted_texts(QWidget* widget) {
  RecordingDevice device(widget->size());
  widget->render(&device, QPoint(), QRegion(), QWidget::DrawChildren);
  std::vector<PaintedText> joined;
  for (const PaintedText& run : device.texts()) {
    if (!joined.empty() && std::abs(joined.back().extent.top() - run.extent.top()) < 0.5 &&
        std::abs(joined.back().extent.right() - run.extent.left()) < 0.5) {
      joined.back().text += run.text;
      joined.back().extent.setRight(run.extent.right());
    } else {
      joined.push_back(run);
    }
  }
  return joined;
}

DateTime utc(std::chrono::sys_days day, std::chrono::minutes time) { return DateTime(day) + time; }

struct ColumnCase {
  const char* name;
  Language language;
  float inspector_dx;  // the inspector dragged by this before looking (negative widens it)
};

class BrowserColumnsTest : public BrowserTest, public ::testing::WithParamInterface<ColumnCase> {};

// What a row must show whole, and in which of its rects.
struct Expected {
  std::string id;
  std::string name;  // empty: the name is long and may be cut
  std::string size;  // empty: a counter or nothing
  std::string modified;  // empty: the status group stands there
  std::string counter;
};

TEST_P(BrowserColumnsTest, EveryColumnKeepsItsTextWholeAtTheMinimumWidth) {
  using namespace std::chrono;
  const ColumnCase& c = GetParam();
  LanguageGuard language(c.language);

  // The widest dates the column shows, in either language.
  const DateTime december = utc(2023y / December / 28, 22h + 58min);
  const DateTime may = utc(2024y / May / 28, 22h + 58min);
  ObjectEntry big = object("docs/big-file.bin", 925686579);  // 882.8 MB
  big.last_modified = december;
  ObjectEntry notes = object("docs/may-notes.txt", 4096);
  notes.last_modified = may;
  const std::string long_name = "quarterly-report-for-the-board-draft-final-with-appendices-v2.pdf";
  ObjectEntry long_one = object("docs/" + long_name, 20);
  long_one.last_modified = may;
  ObjectEntry old_name = object("docs/old.txt", 10);
  ObjectListPage listing;
  listing.objects = {big, notes, long_one, old_name};
  listing.common_prefixes = {"docs/photos/"};
  service->queue_list_reply(ObjectListPage{});
  service->queue_list_reply(listing);

  open_window(1000, 700);
  activate();
  state->open_bucket_root(bucket);
  settle();
  state->navigate_to("docs/");
  settle();
  if (c.inspector_dx != 0) {
    window->begin_panel_resize(ResizePanel::Inspector, 600);
    window->drag_panel_resize(600 + c.inspector_dx);
    window->end_panel_resize();
    settle();
  }

  hold_queue();
  constexpr std::uint64_t kMiB = 1024 * 1024;
  TransferJob running = upload("big-file.bin", "docs/", TransferStatus::Running);
  running.progress.bytes_done = 121 * kMiB + kMiB / 2;  // 121.5 MB
  running.progress.bytes_total = 200 * kMiB + 4096;  // 200.0 MB
  TransferJob queued = upload("big-file.iso", "docs/", TransferStatus::Queued);
  queued.progress.bytes_total = 200 * kMiB + 4096;
  // The longest a size text gets: just under a GiB.
  TransferJob failed = upload("big-file.zip", "docs/", TransferStatus::Failed);
  failed.progress.bytes_done = 1024 * kMiB - 1;
  failed.progress.bytes_total = 1024 * kMiB - 1;
  failed.error = "boom";
  TransferJob failed_folder = upload("holiday", "docs/", TransferStatus::Failed, UploadConflictPolicy::Ask, true);
  failed_folder.progress.files_done = 12;
  failed_folder.progress.files_total = 340;
  TransferJob done = upload("big-file.tar", "docs/", TransferStatus::Done);
  done.progress.bytes_total = 200 * kMiB + 4096;
  done.progress.bytes_done = 200 * kMiB + 4096;
  done.result_modified = december;
  TransferJob rename = TransferJob::make(TransferKind::Rename, "renamed.txt", "", false,
                                         RenameSpec{false, "docs/old.txt", "docs/renamed.txt"}, DateTime{});
  rename.status = TransferStatus::Running;
  std::vector<Expected> expected = {
      {"..", "..", "-", "-", ""},
      {"docs/photos/", "photos", "-", "-", ""},
      {"docs/big-file.bin", "big-file.bin", format_size(big.size), format_relative_time(december), ""},
      {"docs/may-notes.txt", "may-notes.txt", format_size(notes.size), format_relative_time(may), ""},
      {"docs/" + long_name, "", format_size(long_one.size), format_relative_time(may), ""},
      {running.row_id(), "big-file.bin", "121.5 / 200.0 MB", "", ""},
      {queued.row_id(), "big-file.iso", "0 / 200.0 MB", "", ""},
      {failed.row_id(), "big-file.zip", "1024.0 / 1024.0 MB", "", ""},
      {failed_folder.row_id(), "holiday", "", "", "12/340"},
      {done.row_id(), "big-file.tar", "200.0 MB", format_relative_time(december), ""},
      {rename.row_id(), "renamed.txt", "0 / 0 B", "", ""},
  };
  for (TransferJob* job : {&running, &queued, &failed, &failed_folder, &done, &rename}) add_job(*job);
  state->notify();
  settle();

  // The panes gave way, so the browser is wider than the 300 it would keep.
  BrowserView* view = browser();
  EXPECT_GT(view->width(), 400) << "sidebar " << window->effective_sidebar() << ", inspector "
                                << window->effective_inspector();
  EXPECT_EQ(view->width(), find("table-area")->width());

  QWidget* port = viewport();
  const QRectF pane(0, 0, port->width(), port->height());
  const std::vector<PaintedText> texts = painted_texts(port);
  const BrowserRows& rows = view->rows();
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.id);
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const BrowserRow& r) { return r.id() == e.id; });
    ASSERT_NE(it, rows.end());
    const auto index = static_cast<int>(std::distance(rows.begin(), it));
    const QRect rect = view->list()->visualRect(view->list()->model()->index(index, 0));
    ASSERT_TRUE(pane.contains(QRectF(rect).center())) << "row " << index << " is in sight";
    const RowLayout layout = row_layout(QRectF(rect), *it, view->table_width(), false);

    // Every part of the row lies inside the pane and apart from the others;
    // an unfinished transfer's bar and buttons stand in the modified column.
    std::vector<std::pair<const char*, QRectF>> parts = {{"name", layout.name}};
    parts.emplace_back(layout.counter.isEmpty() ? "size" : "counter", layout.size);
    if (layout.bar.isEmpty()) parts.emplace_back("modified", layout.modified);
    for (const auto& [part, r] : {std::pair{"bar", layout.bar}, std::pair{"retry", layout.retry},
                                  std::pair{"dismiss", layout.dismiss}, std::pair{"done", layout.done}})
      if (!r.isEmpty()) parts.emplace_back(part, r);
    for (const QRectF& r : {layout.bar, layout.retry, layout.dismiss}) {
      if (!r.isEmpty()) {
        EXPECT_TRUE(layout.modified.contains(r)) << "the status group stays in its column";
      }
    }
    for (std::size_t a = 0; a < parts.size(); ++a) {
      EXPECT_TRUE(pane.contains(parts[a].second.adjusted(0.5, 0, -0.5, 0))) << parts[a].first;
      for (std::size_t b = a + 1; b < parts.size(); ++b)
        EXPECT_FALSE(parts[a].second.intersects(parts[b].second)) << parts[a].first << " | " << parts[b].first;
    }

    std::vector<PaintedText> in_row;
    for (const PaintedText& p : texts)
      if (rect.top() <= p.extent.top() && p.extent.top() <= rect.bottom()) in_row.push_back(p);
    auto shown_in = [&](const QRectF& r) {
      std::vector<QString> found;
      for (const PaintedText& p : in_row)
        if (p.extent.left() >= r.left() - 0.5 && p.extent.right() <= r.right() + 0.5) found.push_back(p.text);
      return found;
    };
    auto expect_whole = [&](const std::string& text, const QRectF& r, const char* part) {
      const std::vector<QString> found = shown_in(r);
      EXPECT_NE(std::find(found.begin(), found.end(), QString::fromStdString(text)), found.end())
          << part << " \"" << text << "\" is not painted whole inside its column; painted there: "
          << (found.empty() ? std::string("nothing") : found.front().toStdString());
    };
    if (!e.name.empty()) expect_whole(e.name, layout.name, "name");
    if (!e.size.empty()) expect_whole(e.size, layout.size, "size");
    if (!e.counter.empty()) expect_whole(e.counter, layout.counter, "counter");
    if (!e.modified.empty()) expect_whole(e.modified, layout.modified, "modified");
    // Whatever the row paints stays inside the pane.
    for (const PaintedText& p : in_row) EXPECT_LE(p.extent.right(), pane.right() + 0.5) << p.text.toStdString();
    if (e.name.empty()) {
      // Only a name too long for its column is cut, at its end, after the
      // other columns were served.
      const std::vector<QString> names = shown_in(layout.name);
      ASSERT_FALSE(names.empty());
      EXPECT_TRUE(names.front().endsWith(QChar(0x2026))) << names.front().toStdString();
      EXPECT_TRUE(QString::fromStdString(long_name).startsWith(names.front().chopped(1)));
    }
  }

  // The column header's titles stand whole over their columns.
  QWidget* header = find("column-header");
  ASSERT_NE(header, nullptr);
  std::vector<QString> titles;
  for (const PaintedText& p : painted_texts(header)) {
    EXPECT_LE(p.extent.right(), header->width() + 0.5) << p.text.toStdString();
    titles.push_back(p.text);
  }
  EXPECT_EQ(titles, (std::vector<QString>{QString::fromStdString(t("name")), QString::fromStdString(t("size")),
                                           QString::fromStdString(t("modified"))}));
}

INSTANTIATE_TEST_SUITE_P(
    MinimumWindow, BrowserColumnsTest,
    ::testing::Values(ColumnCase{"english", Language::English, 0}, ColumnCase{"chinese", Language::Chinese, 0},
                      ColumnCase{"english_widest_inspector", Language::English, -80},
                      ColumnCase{"chinese_widest_inspector", Language::Chinese, -80}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostrel::testing
