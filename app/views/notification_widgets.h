#pragma once
// The toast cards and the flash bubble the main window stacks over its panes.

#include <QWidget>
#include <cstdint>
#include <string>

#include "app/views/widgets/clickable.h"

namespace ostrel {

// One toast: a mark (blue for success, red for errors), at most three lines
// of text, a close element "toast-x-<id>". A click anywhere runs its
// action: dismissing it.
class ToastWidget final : public Clickable {
  Q_OBJECT
 public:
  static constexpr int kMaxWidth = 420;
  ToastWidget(std::uint64_t id, const std::string& text, bool success, QWidget* parent);
  // The card's height when it is `width` wide.
  int height_for(int width) const;
  int preferred_width(int room) const;
  void set_opacity(float opacity);
  float opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void pressed_changed() override {}  // drawn the same while pressed
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect text_rect() const;
  QFont text_font() const;

  QString text_;
  bool success_;
  float opacity_ = 0;
  QWidget* close_ = nullptr;
};

// The short message over the status dot; presses pass through it.
class FlashBubble final : public QWidget {
  Q_OBJECT
 public:
  explicit FlashBubble(QWidget* parent);
  void set_text(const std::string& text);
  void set_opacity(float opacity);
  float opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  float opacity_ = 0;
};

}  // namespace ostrel
