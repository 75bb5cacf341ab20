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

// The name column's width for a table width: the rest after the paddings,
// the two fixed columns and the gaps, never under 200.
float name_column_width(float table_width);

struct RowLayout {
  QRectF box;       // the rounded selection box
  QRectF icon;      // 17 × 17
  QRectF name;      // the name (or the inline-rename box)
  QRectF size;
  QRectF modified;
  // Transfer rows only; empty when absent.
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
