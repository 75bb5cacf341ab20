#include "app/views/browser/browser_paint.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "app/l10n/time_text.h"
#include "app/views/style.h"
#include "assets/app_icon.h"
#include "core/common/ns_path.h"
#include "core/common/size_text.h"

namespace ostrel {

namespace {

constexpr float kRowPadding = 10;  // outside the box, both sides
constexpr float kBoxPadding = 6;   // inside the box, both sides
constexpr float kGap = 17;
constexpr float kSizeWidth = 100;
constexpr float kModifiedWidth = 170;
constexpr float kIconBox = 17;
constexpr float kButton = 15.34f;  // 13 px icons at 1.18
constexpr float kDoneMark = 17.7f;  // 15 px icon at 1.18
constexpr float kBarWidth = 80;
constexpr float kGroupGap = 6;
constexpr double kLineHeight = 1.21;  // the window's line height, in font sizes
constexpr double kSuffixLift = 1.5;   // the suffix's bottom padding

QFont font_px(int pixels, int weight = QFont::Normal) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  font.setWeight(static_cast<QFont::Weight>(weight));
  return font;
}

const QFont& name_font() {
  static const QFont font = font_px(13);
  return font;
}
const QFont& small_font() {
  static const QFont font = font_px(11);
  return font;
}

QColor primary() { return colors::foreground(); }
QColor white(double alpha = 1) { return hsla(0, 0, 1, alpha); }

std::string folder_counter(const TransferJob& job) {
  return std::to_string(job.progress.files_done) + "/" + std::to_string(job.progress.files_total);
}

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
  const double label_bottom = row_centre + kLineHeight * 13 / 2;
  const double line = kLineHeight * 11;
  const double line_top = label_bottom - kSuffixLift - line;
  return line_top + (line - metrics.height()) / 2 + metrics.ascent();
}

}  // namespace

float name_column_width(float table_width) {
  return std::max(table_width - 2 * (kRowPadding + kBoxPadding) - kSizeWidth - kModifiedWidth - 2 * kGap, 200.0f);
}

RowLayout row_layout(const QRectF& row_rect, const BrowserRow& row, float table_width, bool renaming) {
  RowLayout l;
  l.box = row_rect.adjusted(kRowPadding, 0, -kRowPadding, 0);
  const double x = l.box.left() + kBoxPadding;
  const double cy = row_rect.center().y();
  const double name_w = name_column_width(table_width);
  const double name_right = x + name_w;
  l.icon = QRectF(x + 2.5, cy - kIconBox / 2, kIconBox, kIconBox);
  const double size_x = name_right + kGap;
  l.size = QRectF(size_x + 3.5, row_rect.top(), kSizeWidth - 3.5 - 6, row_rect.height());
  const double modified_x = size_x + kSizeWidth + kGap;
  l.modified = QRectF(modified_x + 3.5, row_rect.top(), kModifiedWidth - 3.5 - 6, row_rect.height());

  double name_end = name_right;
  const TransferJob* job = row.job();
  if (job && !renaming) {
    // The status group sits at the right end of the name column.
    double right = name_right;
    if (job->status == TransferStatus::Done) {
      l.done = QRectF(right - kDoneMark, cy - kDoneMark / 2, kDoneMark, kDoneMark);
      right = l.done.left();
    } else {
      if (job->status == TransferStatus::Failed) {
        l.dismiss = QRectF(right - kButton, cy - kButton / 2, kButton, kButton);
        l.retry = QRectF(l.dismiss.left() - kGroupGap - kButton, cy - kButton / 2, kButton, kButton);
        right = l.retry.left() - kGroupGap;
      }
      l.bar = QRectF(right - kBarWidth, cy - 7, kBarWidth, 14);
      right = l.bar.left();
      if (job->is_folder) {
        const double w = QFontMetricsF(small_font()).horizontalAdvance(QString::fromStdString(folder_counter(*job)));
        l.counter = QRectF(right - kGroupGap - w, row_rect.top(), w, row_rect.height());
        right = l.counter.left();
      }
    }
    name_end = right - 8;
  }
  const double name_x = l.icon.right() + 6;
  l.name = QRectF(name_x, row_rect.top(), std::max(name_end - name_x, 0.0), row_rect.height());
  return l;
}

QString row_display_name(const BrowserRow& row, const std::string& prefix) {
  if (row.is_parent()) return QStringLiteral("..");
  if (const std::string* folder = row.folder()) return QString::fromStdString(display_name_of_key(*folder));
  if (const ObjectEntry* object = row.object()) {
    std::string_view key = object->key;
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

  std::string size_text = "-";
  std::string modified_text = "-";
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
    modified_text = format_relative_time(job->result_modified);
  }
  const QColor column_color = look.active ? white(0.85) : colors::muted();
  draw_text(painter, l.size, QString::fromStdString(size_text), name_font(), column_color);
  draw_text(painter, l.modified, QString::fromStdString(modified_text), name_font(), column_color);
}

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
