/*
 * Turns left presses on a title strip the program draws into system moves and maximise toggles. A
 * press only arms move_pending_, and the first move with the left button held starts one move. A
 * release or a double click disarms it.
 */
#include "app/views/widgets/window_drag_strip.h"

#include <QMouseEvent>

#include "app/views/platform.h"

namespace ostrel {

WindowDragStrip::WindowDragStrip(WindowControl& window, QWidget* parent) : QWidget(parent), window_(window) {}

void WindowDragStrip::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton) move_pending_ = true;
}

void WindowDragStrip::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  if (!move_pending_ || !(event->buttons() & Qt::LeftButton)) return;
  move_pending_ = false;
  window_.start_system_move();
}

void WindowDragStrip::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  move_pending_ = false;
}

void WindowDragStrip::mouseDoubleClickEvent(QMouseEvent* event) {
  event->accept();
  move_pending_ = false;
  if (event->button() == Qt::LeftButton) window_.toggle_maximized();
}

}  // namespace ostrel
