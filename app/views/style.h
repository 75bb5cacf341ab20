#pragma once
// The fixed colours the views draw with, and the application theme: Fusion
// with a dark palette, a style sheet for the library widgets (tooltips,
// menus, text inputs) and the system font at 13 px.

#include <QColor>

class QApplication;

namespace ostrel {

// hsla(hue in degrees, saturation, lightness, alpha), the last three 0 to 1.
QColor hsla(double hue_degrees, double saturation, double lightness, double alpha = 1.0);

namespace colors {
QColor foreground();
QColor muted();
QColor dim();
QColor window_background();
QColor divider();
QColor card();  // toasts, flash bubble
QColor accent();
QColor success();
QColor working();
QColor failure();
QColor popover();
QColor border();  // white at 12 %
QColor caret();
QColor selection();
}  // namespace colors

// The base text size of the whole interface.
inline constexpr int kBaseFontPixels = 13;

// A sheet input's line edit keeps this much room left and right of its text
// (the style sheet gives it; the input paints its first frame with it).
inline constexpr int kSheetInputTextPadding = 4;

// Fusion, the dark palette with our overrides, the style sheet and the font.
void apply_theme(QApplication& app);
// The style sheet apply_theme installs (kept apart so it can be checked).
QString theme_style_sheet();

}  // namespace ostrel
