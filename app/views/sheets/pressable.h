#pragma once
// A clickable painted box for the sheets' links, tabs, steppers and small
// buttons: it runs its action on a click (press and release on it), draws
// an optional rounded background and is drawn at a lower opacity (or with
// another background) while pressed.

#include <QColor>
#include <functional>
#include <optional>
#include <string>

#include "app/views/widgets/clickable.h"

class QGraphicsOpacityEffect;
class QPainter;

namespace ostrel {

class Pressable final : public Clickable {
  Q_OBJECT
 public:
  Pressable(const std::string& element_id, std::function<void()> on_click, QWidget* parent = nullptr);

  // None: no background. Repaints only when it changed.
  void set_background(std::optional<QColor> colour);
  void set_radius(qreal radius) { radius_ = radius; }
  // While pressed: the whole box at this opacity (children included).
  void set_pressed_opacity(qreal opacity) { pressed_opacity_ = opacity; }
  // While pressed: this background instead of a lower opacity.
  void set_pressed_background(QColor colour) { pressed_background_ = colour; }
  // The sheet buttons' shadow under the background.
  void set_shadow(bool shadow) { shadow_ = shadow; }
  // Drawn over the background (a minus sign, a check box).
  void set_painter(std::function<void(QPainter&, const QRectF&)> paint) { paint_ = std::move(paint); }
  std::optional<QColor> background() const { return background_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void pressed_changed() override;

 private:
  std::optional<QColor> background_;
  std::optional<QColor> pressed_background_;
  qreal radius_ = 0;
  qreal pressed_opacity_ = 0.6;
  bool shadow_ = false;
  std::function<void(QPainter&, const QRectF&)> paint_;
  QGraphicsOpacityEffect* opacity_ = nullptr;
};

}  // namespace ostrel

class QScrollArea;

namespace ostrel {

// A frameless, transparent vertical scroll area over `content`.
QScrollArea* sheet_scroll_area(const std::string& element_id, QWidget* parent);
// The "+" icon and a 12 px text, pressed at 60 % opacity.
Pressable* plus_link(const std::string& element_id, const std::string& text, std::function<void()> on_click,
                     QWidget* parent);

}  // namespace ostrel
