/*
 * Runs the stored action when a left press is released inside the widget, or when click() is
 * called. set_pressed calls pressed_changed only when the state really changes. A release always
 * clears the press and clicks only if the pointer is still inside.
 */
#include "app/views/widgets/clickable.h"

#include <QMouseEvent>

namespace ostrel {

Clickable::Clickable(const QString& element_id, std::function<void()> on_click, QWidget* parent)
    : QWidget(parent), on_click_(std::move(on_click)) {
  if (!element_id.isEmpty()) setObjectName(element_id);
}

void Clickable::click() {
  // A copy: the action may replace this widget's action or retire the widget.
  if (auto action = on_click_) action();
}

void Clickable::set_pressed(bool pressed) {
  if (pressed == pressed_) return;
  pressed_ = pressed;
  pressed_changed();
}

void Clickable::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton && takes_press()) set_pressed(true);
}

void Clickable::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || !pressed_) return;
  set_pressed(false);
  // A release dragged off the widget ends the press with no click.
  if (rect().contains(event->position().toPoint())) click();
}

}  // namespace ostrel
