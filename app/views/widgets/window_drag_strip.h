#pragma once
// A part of the window's title bar drawn by the program (the toolbar's
// background, the strips over the sidebar and the browser): a left press
// and drag moves the window, a left double click maximises it and back. The
// move waits for the pointer to move, so a double click is not swallowed by
// a move that started at its first press. Every press stops here.

#include <QWidget>

namespace ostrel {

class WindowControl;

class WindowDragStrip : public QWidget {
  Q_OBJECT
 public:
  WindowDragStrip(WindowControl& window, QWidget* parent);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  WindowControl& window_;
  bool move_pending_ = false;
};

}  // namespace ostrel
