#pragma once
// The sheet over the window: "sheet-overlay" darkens everything and closes
// the sheet on a left press; "sheet-host", the card in its centre, holds the
// sheet view, takes every press inside it and keeps Tab cycling among its own
// widgets, so the focus never leaves the sheet while it is open.

#include <QPixmap>
#include <QWidget>
#include <functional>

namespace ostrel {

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
  SheetOverlay(QWidget* view, QWidget* parent);
  // An empty card: the sheet is built into card() and handed to set_view.
  explicit SheetOverlay(QWidget* parent);
  SheetCard* card() const { return card_; }
  // Places the card in the centre of the overlay.
  void lay_out();
  std::function<void()> on_close_press;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  SheetCard* card_;
  // The card's shadow, drawn once for the card's size.
  QPixmap shadow_;
  QSize shadow_card_size_;
};

}  // namespace ostrel
