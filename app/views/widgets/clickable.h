#pragma once
// The one click of the painted controls: a left press on the widget, then
// the release of that press inside it. The widget takes every press, so
// nothing beneath it sees one; the second press of a double click is a
// press like the first (QWidget's default).

#include <QWidget>
#include <functional>

namespace ostrel {

class Clickable : public QWidget {
  Q_OBJECT
 public:
  explicit Clickable(const QString& element_id, std::function<void()> on_click = {}, QWidget* parent = nullptr);

  void set_on_click(std::function<void()> on_click) { on_click_ = std::move(on_click); }
  bool pressed() const { return pressed_; }
  // Runs the action as a click does (a key that stands for one).
  void click();

 protected:
  // Whether a left press starts a click now: an inert or disabled control
  // takes the press and does nothing.
  virtual bool takes_press() const { return true; }
  // pressed() changed: repaints, for the controls drawn otherwise while held.
  virtual void pressed_changed() { update(); }
  // Ends a press with no click (the control went inert under the pointer).
  void cancel_press() { set_pressed(false); }
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void set_pressed(bool pressed);

  std::function<void()> on_click_;
  bool pressed_ = false;
};

}  // namespace ostrel
