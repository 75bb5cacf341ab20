/*
 * Defines the fixed colours as HSLA values and installs the dark theme. apply_theme sets the
 * Fusion style, a palette built from those colours, the base font size and a style sheet for
 * tooltips, menus and text inputs. The style sheet takes its colours from the same functions
 * through css(), so a colour changed in one place reaches both the palette and the sheet.
 * theme_style_sheet produces the sheet text on its own, without touching the application.
 */
#include "app/views/style.h"

#include <QApplication>
#include <QFont>
#include <QPalette>
#include <QStyleFactory>

namespace ostrel {

// Converts degrees to Qt's 0-to-1 hue and wraps a value of 1 or more back once. So 360° and 0°
// give the same colour, and 370° becomes 1.0278 − 1 = 0.0278.
QColor hsla(double hue_degrees, double saturation, double lightness, double alpha) {
  double hue = hue_degrees / 360.0;
  if (hue >= 1.0) hue -= 1.0;
  return QColor::fromHslF(static_cast<float>(hue), static_cast<float>(saturation), static_cast<float>(lightness),
                          static_cast<float>(alpha));
}

namespace colors {
QColor foreground() { return hsla(240, 0.016393, 0.880392); }
QColor muted() { return hsla(240, 0.005525, 0.645098); }
QColor dim() { return hsla(240, 0.0096, 0.4078); }
QColor window_background() { return hsla(240, 0.028, 0.2098); }
QColor divider() { return hsla(240, 0.0252, 0.2333); }
QColor card() { return hsla(225, 0.05, 0.1569); }
QColor accent() { return hsla(210.12, 1.0, 0.519608); }
QColor success() { return hsla(141.29, 0.6327, 0.51); }
QColor working() { return hsla(49.96, 1.0, 0.5196); }
QColor failure() { return hsla(3.35, 1.0, 0.6137); }
QColor popover() { return hsla(240, 0.022222, 0.176471); }
QColor border() { return hsla(0, 0, 1, 0.12); }
QColor caret() { return hsla(0, 0, 1, 0.9); }
QColor selection() { return hsla(210.12, 1.0, 0.519608, 0.45); }
}  // namespace colors

namespace {

// Writes a colour as CSS rgba() with 0–255 channels and the alpha to three decimals;
// colors::border(), white at 12 %, gives rgba(255, 255, 255, 0.120).
QString css(const QColor& c) {
  return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// setColor without a group sets the colour in every group. The final loop then gives the three
// text roles the dim colour in the Disabled group only, so disabled widgets differ from enabled
// ones by their text colour.
QPalette dark_palette() {
  QPalette p;
  const QColor base = colors::window_background();
  const QColor text = colors::foreground();
  p.setColor(QPalette::Window, base);
  p.setColor(QPalette::WindowText, text);
  // Base, the background Qt gives inputs and item views, takes the popover colour, the same one
  // the style sheet gives menus and text fields.
  p.setColor(QPalette::Base, colors::popover());
  p.setColor(QPalette::AlternateBase, base.lighter(110));
  p.setColor(QPalette::ToolTipBase, colors::popover());
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, colors::muted());
  // Qt draws the text caret in the text colour.
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, base.lighter(115));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, colors::caret());
  p.setColor(QPalette::Highlight, colors::selection());
  p.setColor(QPalette::HighlightedText, text);
  p.setColor(QPalette::Link, colors::accent());
  p.setColor(QPalette::Mid, colors::divider());
  p.setColor(QPalette::Light, colors::border());
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, colors::dim());
  return p;
}

}  // namespace

QString theme_style_sheet() {
  const QString text = css(colors::foreground());
  const QString muted = css(colors::muted());
  const QString popover = css(colors::popover());
  const QString border = css(colors::border());
  const QString selection = css(colors::selection());
  // Placeholders: %1 text, %2 popover, %3 border, %4 selection, %5 muted, all filled by the first
  // arg call. %6, the sheet input's side padding, is an int and needs a second arg call, which
  // fills the lowest number still left.
  return QStringLiteral(
             "QToolTip { color: %1; background-color: %2; border: 1px solid %3; padding: 3px 6px; }\n"
             "QMenu { color: %1; background-color: %2; border: 1px solid %3; padding: 4px; }\n"
             "QMenu::item { padding: 4px 18px; border-radius: 4px; }\n"
             "QMenu::item:selected { background-color: %4; }\n"
             "QMenu::item:disabled { color: %5; }\n"
             "QMenu::separator { height: 1px; background: %3; margin: 4px 6px; }\n"
             "QLineEdit, QTextEdit, QPlainTextEdit { color: %1; background-color: %2; border: 1px solid %3;"
             " border-radius: 6px; selection-background-color: %4; }\n"
             // A sheet input draws its own box around a bare line edit.
             "ostrel--SheetInput > QLineEdit { background: transparent; border: none; padding: 0px %6px; }\n")
      .arg(text, popover, border, selection, muted)
      .arg(kSheetInputTextPadding);
}

void apply_theme(QApplication& app) {
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  app.setPalette(dark_palette());
  // Only the pixel size changes; the family and other properties stay those of the application's
  // default font.
  QFont font = QApplication::font();
  font.setPixelSize(kBaseFontPixels);
  app.setFont(font);
  app.setStyleSheet(theme_style_sheet());
}

}  // namespace ostrel
