#pragma once
// The sheet over the window: "sheet-overlay" darkens everything and closes
// the sheet on a left press (it shows the window beneath from a dimmed copy,
// so opening a sheet does not paint every pane again); "sheet-host", the
// card in its centre, holds the sheet view, takes every press inside it and
// keeps Tab cycling among its own widgets, so the focus never leaves the
// sheet while it is open.

#include <QImage>
#include <QPixmap>
#include <QRegion>
#include <QSize>
#include <QWidget>
#include <functional>

class QPainter;

namespace ostrel {

// The card's shadow, a blur drawn as rings of falling alpha: the rings for
// `card` (its shadow's own pixmap, the card at 16, 16), and the same painted
// beneath a card at `card` from a small card's rings.
QPixmap draw_card_shadow_rings(QSize card, qreal ratio);
void paint_card_shadow(QPainter& painter, const QRect& card, qreal ratio);
// The card's face (its fill and border) drawn at `card`'s size, and the same
// painted over `card` from a small card's face.
QPixmap draw_card_face(QSize card, qreal ratio);
void paint_card_face(QPainter& painter, const QRect& card, qreal ratio);

class SheetCard final : public QWidget {
  Q_OBJECT
 public:
  SheetCard(QWidget* view, QWidget* parent);
  QWidget* view() const { return view_; }
  // Takes the sheet view, once. A view built with the card as its parent
  // is not moved: moving a widget tree into the window polishes all of it
  // again.
  void set_view(QWidget* view);
  // The card for a window of `viewport` height: the sheet's own width, at
  // most the window's height less 40.
  QSize size_for(int viewport_height) const;
  // Gives the focus to the first widget of the sheet that takes it, else the card.
  void focus_first();
  bool holds(const QWidget* widget) const;

 protected:
  bool focusNextPrevChild(bool next) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* view_ = nullptr;
};

class SheetOverlay final : public QWidget {
  Q_OBJECT
 public:
  // Made before it is shown: it copies the parent as the screen shows it then
  // (what is waiting to be painted is painted first).
  SheetOverlay(QWidget* view, QWidget* parent);
  // An empty card: the sheet is built into card() and handed to set_view.
  explicit SheetOverlay(QWidget* parent);
  ~SheetOverlay() override;
  SheetCard* card() const { return card_; }
  // Places the card in the centre of the overlay.
  void lay_out();
  std::function<void()> on_close_press;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Copies the parent from its backing store, dimmed, when that is an image
  // of the window as shown; else the overlay dims the live window.
  void capture_beneath();
  // Back to dimming the live window (something beneath changed, or the
  // window's size): the parent's widgets beneath are painted again.
  void drop_copy(const QRegion& repaint);

  SheetCard* card_;
  // The parent's other widgets as the screen showed them, already dimmed;
  // none: the window beneath is painted live.
  QImage beneath_;
  bool painted_ = false;
  // What the overlay asked to repaint itself (the card's shadow), which is no
  // sign of a change beneath.
  QRegion own_updates_;
};

}  // namespace ostrel
