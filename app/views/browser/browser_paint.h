#pragma once
// How a browser row is laid out and drawn: the name, size and modified
// columns, a transfer's progress group, its done mark and its retry and
// dismiss buttons; and the thin progress bar the footer uses too. One layout
// serves painting and hit testing, so what is drawn is what is hit.

#include <QColor>
#include <QRectF>
#include <QString>
#include <optional>

#include "app/views/browser/browser_rows.h"

class QPainter;

namespace ostrel {

// The three columns of a table `table_width` wide. Size is at least 100
// and holds the widest size text a row can show ("1024.0 / 1024.0 MB").
// Modified is 170 while the name keeps 200; below that it narrows, down to
// its widest text in the interface language or a transfer's status group,
// before the name gives up more. The name takes the rest, so a long name is
// the only thing cut.
struct ColumnWidths {
  double name = 0;
  double size = 0;
  double modified = 0;
};
ColumnWidths column_widths(float table_width);
// The narrowest table whose name column keeps 200 with the other two
// whole: what the side panes give way to at narrow windows.
float wanted_table_width();

struct RowLayout {
  QRectF box;       // the rounded selection box
  QRectF icon;      // 17 × 17
  QRectF name;      // the name (or the inline-rename box)
  QRectF size;
  QRectF modified;
  // Transfer rows only; empty when absent. An unfinished transfer has no
  // modification time yet: its bar and buttons take the modified column,
  // and a folder's file counter the size column, which it has no text for.
  QRectF counter;
  QRectF bar;
  QRectF done;
  QRectF retry;
  QRectF dismiss;
};

// `row_rect`: the row's full 28-px strip in the list's viewport.
RowLayout row_layout(const QRectF& row_rect, const BrowserRow& row, float table_width, bool renaming);

struct RowLook {
  bool selected = false;
  bool active = false;    // selected, browser focused, window active
  bool renaming = false;  // the inline-rename input lies over the name
};

// `display_name`: the name as shown (relative key, folder name or job title).
void paint_row(QPainter& painter, const QRectF& row_rect, const BrowserRow& row, const QString& display_name,
               const RowLook& look, float table_width);

// The thin bar: a 4-px track in the colour at a fifth of its alpha, the
// fill over it with a soft glow; `width` wide, centred in a 14-px box at `at`.
void progress_bar(QPainter& painter, const QPointF& at, double fraction, float width, const QColor& color);

// The name a row shows.
QString row_display_name(const BrowserRow& row, const std::string& prefix);

}  // namespace ostrel
