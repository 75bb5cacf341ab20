#pragma once
// The text builders every view and sheet uses, so all text looks the same:
// a wrapping label, a one-line label cut at the end with "…", a sheet title,
// and the middle elision for long keys and titles.

#include <QColor>
#include <QLabel>
#include <QString>
#include <functional>
#include <string>

class QFont;
class QFontMetrics;
class QPainter;
class QPoint;
class QRect;
class QRectF;
class QSize;
class QWidget;

namespace ostrel {

// A label whose text wraps.
QLabel* text_label(const std::string& text, double pixel_size, const QColor& color, QWidget* parent = nullptr);
// One line; text wider than the label ends in "…".
QLabel* text_label_nowrap(const std::string& text, double pixel_size, const QColor& color, QWidget* parent = nullptr);
// 18 px in the foreground colour.
QLabel* section_title(const std::string& text, QWidget* parent = nullptr);

// `text` when it fits in `width` pixels; otherwise its start and end around
// "…": of the room left after "…", the start keeps two thirds and the end one
// third. Cuts only between grapheme clusters, so no character (an emoji with
// its modifiers, a letter with its accents) is split.
QString elide_middle(const QString& text, const QFontMetrics& metrics, int width);

// The whole pixels `text` takes in `font`: its fractional advance rounded up.
// QFontMetrics rounds the advance to the nearest pixel, and a box of that
// width can be a fraction too narrow, so the painter cuts the last glyph.
int text_width(const QFont& font, const QString& text);

// Shows one fixed text as the tooltip of the part `area` of `owner` (the
// position is global); an empty text hides the tooltip.
void text_tooltip(const QPoint& global_pos, const std::string& text, QWidget* owner, const QRect& area);

// A widget that draws one line of text and cuts it with "…" when it is given
// too little width. A cut is silent on screen, so the two texts are open to
// the layout checks of the tests.
class OneLineText {
 public:
  virtual ~OneLineText() = default;
  virtual QString full_text() const = 0;
  // The text as drawn at the current width.
  virtual QString shown_text() const = 0;
};

// The label behind text_label_nowrap: draws its text on one line, cut at the
// end with "…" to the width it is given.
class NoWrapLabel final : public QLabel, public OneLineText {
  Q_OBJECT
 public:
  explicit NoWrapLabel(const QString& text, QWidget* parent = nullptr);
  QSize minimumSizeHint() const override;
  QString full_text() const override { return text(); }
  QString shown_text() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace ostrel
