/*
 * Lays out and paints the browser's rows: icon, name, size and modified columns, plus a transfer's
 * done mark, progress bar, counter and retry and dismiss buttons. The widest size and time texts
 * are measured once per interface language, and `column_widths` splits the table width from those
 * needs. `row_layout` turns a row rectangle into boxes; `paint_row` paints from it, and the rename
 * input is placed from the same boxes. `progress_bar` is shared with other painters.
 */
#include "app/views/browser/browser_paint.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <optional>

#include "app/l10n/l10n.h"
#include "app/l10n/time_text.h"
#include "app/views/style.h"
#include "app/views/widgets/painting.h"
#include "assets/app_icon.h"
#include "core/common/object_keys.h"
#include "core/common/size_text.h"

namespace ostrel {

namespace {

constexpr float kRowPadding = 10;  // outside the box, both sides
constexpr float kBoxPadding = 6;   // inside the box, both sides
// `kGap` is the gap between columns. `kSizeWidth` is the size column's minimum width, and
// `kModifiedWidth` is the most the modified column takes while the name column has room to spare.
constexpr float kGap = 17;
constexpr float kSizeWidth = 100;
constexpr float kModifiedWidth = 170;
constexpr float kIconBox = 17;
constexpr float kButton = 15.34f;  // 13 px icons at 1.18
constexpr float kDoneMark = 17.7f;  // 15 px icon at 1.18
constexpr float kBarWidth = 80;
constexpr float kGroupGap = 6;
constexpr float kNameFloor = 200;    // the name column's width that the modified column yields to
constexpr double kCellPadding = 3.5 + 6;  // the size and modified cells' left and right padding
constexpr double kLineHeight = 1.21;  // the window's line height, in font sizes
constexpr double kSuffixLift = 1.5;   // the suffix's bottom padding

// Both fonts are built from the application font on first use and then kept.
const QFont& name_font() {
  static const QFont font = pixel_font(QApplication::font(), 13, QFont::Normal);
  return font;
}
const QFont& small_font() {
  static const QFont font = pixel_font(QApplication::font(), 11, QFont::Normal);
  return font;
}

QColor primary() { return colors::foreground(); }
QColor white(double alpha = 1) { return hsla(0, 0, 1, alpha); }

// Gives, for example, "3/10" for 3 of 10 files done.
std::string folder_counter(const TransferJob& job) {
  return std::to_string(job.progress.files_done) + "/" + std::to_string(job.progress.files_total);
}

// Text that doesn't fit the rectangle's width is cut at the right with an ellipsis, and always on
// one line.
void draw_text(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font, const QColor& color,
               Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) {
  painter.setFont(font);
  painter.setPen(color);
  const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
  painter.drawText(rect, static_cast<int>(align) | Qt::TextSingleLine, shown);
}

// Where the folder suffix sits: the name's label is one 13-px line tall,
// centred in the row, its items on its bottom; the suffix is an 11-px line
// on that bottom, lifted by its padding. Its baseline lies there, not at
// the row's bottom.
double suffix_baseline(double row_centre) {
  const QFontMetricsF metrics(small_font());
  // With the centre at cy: the label bottom is cy + 7.865, the 11-px line is 13.31 tall, and so
  // its top is cy − 6.945.
  const double label_bottom = row_centre + kLineHeight * 13 / 2;
  const double line = kLineHeight * 11;
  const double line_top = label_bottom - kSuffixLift - line;
  return line_top + (line - metrics.height()) / 2 + metrics.ascent();
}

// The widths the size and modified columns need, paddings included.
struct ColumnNeeds {
  double size = 0;
  double modified = 0;
};

ColumnNeeds measure_column_needs() {
  using namespace std::chrono;
  const QFontMetricsF metrics(name_font());
  double size = 0;
  double modified = 0;
  auto widen = [&](double& need, const std::string& text) {
    need = std::max(need, metrics.horizontalAdvance(QString::fromStdString(text)));
  };
  // A transfer's "done / total" is the longest size text; just under 1024
  // of a unit it is longest for that unit.
  widen(size, format_progress_bytes(1023, 1023));
  // Covers four units, from 1024 to 2^40, so the largest value measured is 2^50 − 1.
  for (std::int64_t unit = 1024; unit <= (std::int64_t{1} << 40); unit *= 1024)
    widen(size, format_progress_bytes(unit * 1024 - 1, unit * 1024 - 1));
  // Every form of the relative time, with two-digit days and hours.
  const DateTime now = sys_days{2024y / December / 31} + 23h + 59min;
  const UtcOffsetAt utc = [](DateTime) { return seconds(0); };
  for (const DateTime at : {now - 30s, now - 59min, now - 1h, now - 24h, now - 48h})
    widen(modified, format_relative_time(at, now, utc));
  // One date in each of the twelve months.
  for (unsigned month = 1; month <= 12; ++month)
    widen(modified, format_relative_time(sys_days{2024y / std::chrono::month{month} / 28} + 23h + 58min, now, utc));
  // An unfinished transfer's bar and buttons stand in the modified column.
  modified = std::max(modified, static_cast<double>(kBarWidth + 2 * (kGroupGap + kButton)));
  // The size column is at least `kSizeWidth`. Both widths are rounded up and then get 9.5 px of
  // padding.
  return {std::max<double>(std::ceil(size) + kCellPadding, kSizeWidth), std::ceil(modified) + kCellPadding};
}

// Measured again only when the interface language changes.
const ColumnNeeds& column_needs() {
  // Holds the language the needs were measured for, so a language change triggers a fresh
  // measurement.
  static std::optional<std::pair<Language, ColumnNeeds>> cached;
  const Language language = current_language();
  if (!cached || cached->first != language) cached.emplace(language, measure_column_needs());
  return cached->second;
}

}  // namespace

// The modified column gets the room left after the name column's floor, but never less than its
// need and never more than the larger of 170 and that need. The name column gets the rest. With
// needs of 100 and 150: a table 800 wide leaves room 634, so modified is 170 and name is 464; a
// table 400 wide leaves 234, so modified is 150 and name is 84.
ColumnWidths column_widths(float table_width) {
  const ColumnNeeds& needs = column_needs();
  ColumnWidths c;
  c.size = needs.size;
  const double room = table_width - 2 * (kRowPadding + kBoxPadding) - 2 * kGap - c.size;
  c.modified = std::clamp(room - kNameFloor, needs.modified, std::max<double>(kModifiedWidth, needs.modified));
  c.name = std::max(room - c.modified, 0.0);
  return c;
}

// The width at which the name column gets exactly `kNameFloor` and the modified column gets
// exactly its need.
float wanted_table_width() {
  const ColumnNeeds& needs = column_needs();
  return static_cast<float>(2 * (kRowPadding + kBoxPadding) + 2 * kGap + needs.size + needs.modified + kNameFloor);
}

// The columns run left to right inside the box. The size and modified cells start 3.5 px in and
// are narrowed by the cell padding. While renaming, no transfer parts are laid out, so the name
// keeps its full width.
RowLayout row_layout(const QRectF& row_rect, const BrowserRow& row, float table_width, bool renaming) {
  RowLayout l;
  l.box = row_rect.adjusted(kRowPadding, 0, -kRowPadding, 0);
  const ColumnWidths columns = column_widths(table_width);
  const double x = l.box.left() + kBoxPadding;
  const double cy = row_rect.center().y();
  const double name_right = x + columns.name;
  l.icon = QRectF(x + 2.5, cy - kIconBox / 2, kIconBox, kIconBox);
  const double size_x = name_right + kGap;
  l.size = QRectF(size_x + 3.5, row_rect.top(), columns.size - kCellPadding, row_rect.height());
  const double modified_x = size_x + columns.size + kGap;
  l.modified = QRectF(modified_x + 3.5, row_rect.top(), columns.modified - kCellPadding, row_rect.height());

  double name_end = name_right;
  const TransferJob* job = row.job();
  if (job && !renaming) {
    // A finished transfer ends the name 8 px before its done mark. An unfinished one puts its bar
    // at the modified cell's left, a failed one adds retry and dismiss buttons after it, and a
    // folder transfer shows its counter in the size cell.
    if (job->status == TransferStatus::Done) {
      // The done mark sits at the right end of the name column.
      l.done = QRectF(name_right - kDoneMark, cy - kDoneMark / 2, kDoneMark, kDoneMark);
      name_end = l.done.left() - 8;
    } else {
      l.bar = QRectF(l.modified.left(), cy - 7, kBarWidth, 14);
      if (job->status == TransferStatus::Failed) {
        l.retry = QRectF(l.bar.right() + kGroupGap, cy - kButton / 2, kButton, kButton);
        l.dismiss = QRectF(l.retry.right() + kGroupGap, cy - kButton / 2, kButton, kButton);
      }
      if (job->is_folder) l.counter = l.size;
    }
  }
  // The name starts 6 px right of the icon, and its width is never negative.
  const double name_x = l.icon.right() + 6;
  l.name = QRectF(name_x, row_rect.top(), std::max(name_end - name_x, 0.0), row_rect.height());
  return l;
}

QString row_display_name(const BrowserRow& row, const std::string& prefix) {
  if (row.is_parent()) return QStringLiteral("..");
  if (const std::string* folder = row.folder()) return QString::fromStdString(display_name_of_key(*folder));
  if (const ObjectEntry* object = row.object()) {
    std::string_view key = object->key;
    // An object's key is shown relative to the prefix when it starts with it, and in full
    // otherwise. Any other row shows its job's title.
    if (key.starts_with(prefix)) key.remove_prefix(prefix.size());
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
  }
  return QString::fromStdString(row.job()->title);
}

void paint_row(QPainter& painter, const QRectF& row_rect, const BrowserRow& row, const QString& display_name,
               const RowLook& look, float table_width) {
  const RowLayout l = row_layout(row_rect, row, table_width, look.renaming);
  painter.setRenderHint(QPainter::Antialiasing);
  if (look.selected) {
    QPainterPath path;
    path.addRoundedRect(l.box, 5, 5);
    painter.fillPath(path, look.active ? hsla(215.45, 1, 0.3882) : hsla(0, 0, 0.2392));
  }

  const TransferJob* job = row.job();
  // Unfinished transfers get a muted name and a dim icon, whether selected or not.
  const bool unfinished = job && job->status != TransferStatus::Done && !look.renaming;
  QColor name_color = look.active ? white() : primary();
  QColor icon_color = look.active ? white() : (job ? primary() : colors::muted());
  if (unfinished) {
    name_color = colors::muted();
    icon_color = colors::dim();
  }
  AppIcon icon = AppIcon::File;
  if (row.is_parent()) icon = AppIcon::Undo2;
  else if (row.folder() || (job && job->is_folder)) icon = AppIcon::FolderFill;
  app_icon(icon, 14, icon_color).paint(painter, l.icon);

  if (!look.renaming) {
    const bool folder_suffix = row.folder() || (job && job->is_folder);
    QRectF name_rect = l.name;
    QString suffix;
    QColor suffix_color;
    // A listed folder gets " /"; a folder transfer gets "/" 2 px after the name. The name
    // rectangle shrinks to the text's width but leaves room for the suffix, so with a 100-px
    // column, an 8-px suffix and 150 px of text, the name gets 92 px and is elided.
    if (folder_suffix) {
      suffix = row.folder() ? QStringLiteral(" /") : QStringLiteral("/");
      suffix_color = white(look.active && row.folder() ? 0.6 : 0.425);
      const double suffix_w = QFontMetricsF(small_font()).horizontalAdvance(suffix) + (row.folder() ? 0 : 2);
      const double text_w = QFontMetricsF(name_font()).horizontalAdvance(display_name);
      name_rect.setWidth(std::max(std::min(text_w, l.name.width() - suffix_w), 0.0));
    }
    draw_text(painter, name_rect, display_name, name_font(), name_color);
    if (folder_suffix) {
      painter.setFont(small_font());
      painter.setPen(suffix_color);
      painter.drawText(QPointF(name_rect.right() + (row.folder() ? 0 : 2), suffix_baseline(l.name.center().y())),
                       suffix);
    }
  }

  if (job && !look.renaming) {
    if (job->status == TransferStatus::Done) {
      app_icon(AppIcon::CircleCheck, 15, colors::success()).paint(painter, l.done);
    } else {
      if (!l.counter.isEmpty())
        draw_text(painter, l.counter, QString::fromStdString(folder_counter(*job)), small_font(), colors::dim());
      const QColor bar_color = job->status == TransferStatus::Failed ? colors::failure() : colors::success();
      progress_bar(painter, l.bar.topLeft(), transfer_fraction(*job), static_cast<float>(l.bar.width()), bar_color);
      if (job->status == TransferStatus::Failed) {
        app_icon(AppIcon::RotateCw, 13, primary()).paint(painter, l.retry);
        app_icon(AppIcon::CircleX, 13, primary()).paint(painter, l.dismiss);
      }
    }
  }

  // Objects show their size and relative time. A file transfer shows its size once done, and "done
  // / total" bytes before that. A finished transfer's time comes from `result_modified`.
  std::string size_text = "-";
  std::string modified_text = "-";
  // The counter and the status group stand where these would be.
  if (unfinished && job->is_folder) size_text.clear();
  if (unfinished) modified_text.clear();
  if (const ObjectEntry* object = row.object()) {
    size_text = format_size(object->size);
    modified_text = format_relative_time(object->last_modified);
  } else if (job) {
    if (!job->is_folder) {
      const auto total = static_cast<std::int64_t>(job->progress.bytes_total);
      size_text = job->status == TransferStatus::Done
                      ? format_size(total)
                      : format_progress_bytes(static_cast<std::int64_t>(job->progress.bytes_done), total);
    }
    if (!unfinished) modified_text = format_relative_time(job->result_modified);
  }
  const QColor column_color = look.active ? white(0.85) : colors::muted();
  if (!size_text.empty()) draw_text(painter, l.size, QString::fromStdString(size_text), name_font(), column_color);
  if (!modified_text.empty())
    draw_text(painter, l.modified, QString::fromStdString(modified_text), name_font(), column_color);
}

// The track is a 4-px outline 5 px below `at`, drawn at 20% of the colour's alpha. The fraction is
// clamped, so the fill runs 0 to `width`: for example 20 px for 0.25 of 80. `save` and `restore`
// leave the caller's painter as it was.
void progress_bar(QPainter& painter, const QPointF& at, double fraction, float width, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF track(at.x(), at.y() + 5, width, 4);
  QColor track_color = color;
  track_color.setAlphaF(color.alphaF() * 0.2f);
  painter.setPen(QPen(track_color, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(track.adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
  const double w = width * std::clamp(fraction, 0.0, 1.0);
  if (w > 0) {
    // The fill lies over the track's border; a wider faint copy under it
    // stands for the glow.
    const QRectF fill(track.left() - 1, track.top() - 1, w, 4);
    QColor glow = color;
    glow.setAlphaF(color.alphaF() * 0.8f * 0.25f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(glow);
    painter.drawRoundedRect(fill.adjusted(-2, -2, 2, 2), 4, 4);
    painter.setBrush(color);
    painter.drawRoundedRect(fill, 2, 2);
  }
  painter.restore();
}

}  // namespace ostrel
