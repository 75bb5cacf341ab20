/*
 * Pressable is a Clickable that paints an optional rounded background, an optional shadow and a
 * caller-supplied painter over them. A press either dims the whole widget through a temporary
 * opacity effect or swaps in a pressed background. Two helpers follow: a frameless, transparent
 * scroll area for sheets, and a "+" link built from a Pressable.
 */
#include "app/views/sheets/pressable.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include "app/views/style.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"

namespace ostrel {

Pressable::Pressable(const std::string& element_id, std::function<void()> on_click, QWidget* parent)
    : Clickable(QString::fromStdString(element_id), std::move(on_click), parent) {}

void Pressable::set_background(std::optional<QColor> colour) {
  if (colour == background_) return;
  background_ = colour;
  update();
}

// With a pressed background set, paintEvent swaps the fill instead, so no effect is made.
// Otherwise an opacity effect is added on press and removed on release.
void Pressable::pressed_changed() {
  const bool pressed = this->pressed();
  // The effect lives only while pressed: an effect per widget costs every paint.
  if (!pressed_background_) {
    if (pressed) {
      opacity_ = new QGraphicsOpacityEffect(this);
      opacity_->setOpacity(pressed_opacity_);
      setGraphicsEffect(opacity_);
    } else {
      setGraphicsEffect(nullptr);  // deletes the effect
      opacity_ = nullptr;
    }
  }
  update();
}

void Pressable::paintEvent(QPaintEvent*) {
  // The pressed background wins only while pressed; otherwise the plain background, which may be
  // none.
  const std::optional<QColor> fill = pressed() && pressed_background_ ? pressed_background_ : background_;
  // With no fill and no custom painter there is nothing to draw, so no QPainter is opened.
  if (!fill && !paint_) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QRectF box = QRectF(rect());
  // The shadow takes the bottom pixel: the box is one pixel shorter and the shadow is drawn half a
  // pixel lower beneath it.
  if (shadow_) box.adjust(0, 0, 0, -1);
  if (shadow_ || fill) {
    const bool shadow = shadow_;
    const qreal radius = radius_;
    // The cache key holds the shadow flag, the radius and the fill's RGBA in hex; paint_cached
    // also gets the widget size.
    const QString key =
        QStringLiteral("ostrel-pressable-%1-%2-%3").arg(shadow).arg(radius).arg(fill ? fill->rgba() : 0u, 0, 16);
    paint_cached(painter, size(), key, [&](QPainter& under) {
      under.setPen(Qt::NoPen);
      if (shadow) {
        under.setBrush(hsla(0, 0, 0, 0.25));
        under.drawRoundedRect(box.translated(0, 0.5), radius, radius);
      }
      if (fill) {
        under.setBrush(*fill);
        under.drawRoundedRect(box, radius, radius);
      }
    });
  }
  // The custom painter draws last, over the cached background, inside the same box.
  if (paint_) paint_(painter, box);
}

}  // namespace ostrel

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>

#include "app/views/view_helpers.h"
#include "assets/app_icon.h"

namespace ostrel {

QScrollArea* sheet_scroll_area(const std::string& element_id, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(QString::fromStdString(element_id));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  // Clears the scroll area and its content widget (the viewport's child) so the sheet's card shows
  // through.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  return scroll;
}

Pressable* plus_link(const std::string& element_id, const std::string& text, std::function<void()> on_click,
                     QWidget* parent) {
  auto* link = new Pressable(element_id, std::move(on_click), parent);
  auto* layout = new QHBoxLayout(link);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);
  const SizedIcon plus = app_icon(AppIcon::Plus, 13, colors::foreground());
  auto* icon = new QLabel(link);
  icon->setPixmap(plus.pixmap(link->devicePixelRatioF()));
  icon->setFixedSize(plus.icon_size());
  layout->addWidget(icon);
  QLabel* label = text_label_nowrap(text, 12, colors::foreground(), link);
  // The link is as wide as its content: the text must count in that.
  label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  layout->addWidget(label);
  // Fixed policy makes the link exactly as big as its icon, gap and text.
  link->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  return link;
}

}  // namespace ostrel
