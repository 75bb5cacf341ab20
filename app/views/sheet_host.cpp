#include "app/views/sheet_host.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "app/views/style.h"
#include "app/views/widgets/dimmed_copy.h"
#include "app/views/widgets/sliced_picture.h"

namespace ostrel {

namespace {

constexpr int kRadius = 14;
// The card's shadow: offset 14 down, blurred over 16 px either side, drawn
// as rings of falling alpha.
constexpr int kShadowOffset = 14;
constexpr int kShadowGrow = 16;
constexpr int kShadowSteps = 16;

QColor dim() { return hsla(0, 0, 0, 0.32); }

// The widgets of `root` that Tab may reach, in the order Qt's focus chain
// gives them (which follows creation and setTabOrder).
std::vector<QWidget*> tab_stops(QWidget* root) {
  std::vector<QWidget*> out;
  if (root->focusPolicy() & Qt::TabFocus) out.push_back(root);
  for (QWidget* w = root->nextInFocusChain(); w && w != root; w = w->nextInFocusChain()) {
    if (!root->isAncestorOf(w)) continue;
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(root)) out.push_back(w);
  }
  return out;
}

}  // namespace

QPixmap draw_card_shadow_rings(QSize card, qreal ratio) {
  const QSize logical = card + QSize(2 * kShadowGrow, 2 * kShadowGrow);
  QPixmap shadow(logical * ratio);
  shadow.setDevicePixelRatio(ratio);
  shadow.fill(Qt::transparent);
  QPainter rings(&shadow);
  rings.setRenderHint(QPainter::Antialiasing);
  rings.setPen(Qt::NoPen);
  rings.setBrush(hsla(0, 0, 0, 0.55 / kShadowSteps));
  const QRectF at(kShadowGrow, kShadowGrow, card.width(), card.height());
  for (int i = kShadowSteps; i >= 1; --i) {
    const double grow = static_cast<double>(kShadowGrow) * i / kShadowSteps;
    rings.drawRoundedRect(at.adjusted(-grow, -grow, grow, grow), kRadius + grow, kRadius + grow);
  }
  return shadow;
}

namespace {

// The small pictures the card and its shadow are painted from, drawn once
// per pixel ratio.
constexpr int kMiddle = 2;
const QPixmap& small_picture(QPixmap (*draw)(QSize, qreal), int corner, qreal ratio, QPixmap& kept) {
  if (kept.isNull() || kept.devicePixelRatio() != ratio)
    kept = draw(QSize(2 * corner + kMiddle, 2 * corner + kMiddle), ratio);
  return kept;
}

QColor card_fill() { return hsla(225, 0.0455, 0.1725); }

}  // namespace

void paint_card_shadow(QPainter& painter, const QRect& card, qreal ratio) {
  // Every ring's corner arcs are centred where the card's are, so a small
  // card's shadow holds any card's corners, and its middle row and column
  // any card's edges: drawing the rings at each new card size cost more
  // than the rest of a sheet's first frame. The middle is under the card.
  static QPixmap small;
  const QRectF to = QRectF(card).adjusted(-kShadowGrow, kShadowOffset - kShadowGrow, kShadowGrow,
                                          kShadowOffset + kShadowGrow);
  paint_slices(painter, to, small_picture(draw_card_shadow_rings, kRadius, ratio, small), kShadowGrow + kRadius,
               kMiddle, ratio, std::nullopt);
}

QPixmap draw_card_face(QSize card, qreal ratio) {
  QPixmap face(card * ratio);
  face.setDevicePixelRatio(ratio);
  face.fill(Qt::transparent);
  QPainter painter(&face);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(hsla(0, 0, 1, 0.14), 1));
  painter.setBrush(card_fill());
  painter.drawRoundedRect(QRectF(QPointF(), QSizeF(card)).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  return face;
}

void paint_card_face(QPainter& painter, const QRect& card, qreal ratio) {
  // As the shadow: a new card size would otherwise draw (or keep) a picture
  // as large as the card. The border's arcs end kRadius + 1 from the edges.
  static QPixmap small;
  paint_slices(painter, QRectF(card), small_picture(draw_card_face, kRadius + 1, ratio, small), kRadius + 1, kMiddle,
               ratio, card_fill());
}

SheetCard::SheetCard(QWidget* view, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sheet-host"));
  setFocusPolicy(Qt::StrongFocus);
  if (view) set_view(view);
}

void SheetCard::set_view(QWidget* view) {
  if (view_ || !view) return;
  view_ = view;
  if (view_->parentWidget() != this) view_->setParent(this);
  view_->setGeometry(rect().adjusted(1, 1, -1, -1));
  view_->show();
}

QSize SheetCard::size_for(int viewport_height) const {
  if (!view_) return {0, 0};
  QSize hint = view_->sizeHint().expandedTo(view_->minimumSize());
  if (!hint.isValid()) hint = QSize(480, 320);
  return {hint.width() + 2, std::min(hint.height() + 2, std::max(viewport_height - 40, 0))};
}

void SheetCard::focus_first() {
  if (!view_) {
    setFocus(Qt::OtherFocusReason);
    return;
  }
  for (QWidget* stop : tab_stops(view_)) {
    stop->setFocus(Qt::TabFocusReason);
    return;
  }
  setFocus(Qt::OtherFocusReason);
}

bool SheetCard::holds(const QWidget* widget) const { return widget == this || isAncestorOf(widget); }

bool SheetCard::focusNextPrevChild(bool next) {
  std::vector<QWidget*> stops = view_ ? tab_stops(view_) : std::vector<QWidget*>{};
  if (stops.empty()) {
    setFocus(Qt::TabFocusReason);
    return true;
  }
  QWidget* current = focusWidget();
  auto at = std::find(stops.begin(), stops.end(), current);
  std::size_t index = 0;
  if (at != stops.end()) {
    const auto i = static_cast<std::size_t>(at - stops.begin());
    index = next ? (i + 1) % stops.size() : (i + stops.size() - 1) % stops.size();
  } else if (!next) {
    index = stops.size() - 1;
  }
  stops[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

// Presses inside the card, on its border too, never reach the overlay.
void SheetCard::mousePressEvent(QMouseEvent* event) { event->accept(); }
void SheetCard::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }

void SheetCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint_card_face(painter, rect(), devicePixelRatioF());
}

void SheetCard::resizeEvent(QResizeEvent*) {
  if (view_) view_->setGeometry(rect().adjusted(1, 1, -1, -1));
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

SheetOverlay::SheetOverlay(QWidget* view, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sheet-overlay"));
  capture_beneath();
  card_ = new SheetCard(view, this);
}

void SheetOverlay::capture_beneath() {
  QWidget* beneath = parentWidget();
  // A window not yet exposed has never been painted into its backing store.
  QWindow* shown_in = beneath && beneath->isWindow() ? beneath->windowHandle() : nullptr;
  if (!shown_in || !beneath->isVisible() || !shown_in->isExposed()) return;
  // What is due to be painted reaches the backing store before it is copied:
  // widgets shown this turn post their first update, and a window paints its
  // pending updates on UpdateRequest.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
  QEvent paint_due(QEvent::UpdateRequest);
  QCoreApplication::sendEvent(beneath, &paint_due);
  const QImage* shown = backing_image(beneath);
  if (!shown) return;
  beneath_ = dimmed_copy(*shown, dim(), beneath->devicePixelRatioF());
  // Every pixel comes from the copy: Qt paints nothing beneath this.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void SheetOverlay::drop_copy(const QRegion& repaint) {
  if (beneath_.isNull()) return;
  beneath_ = QImage();
  release_dimmed_copy();
  setAttribute(Qt::WA_OpaquePaintEvent, false);
  update(repaint);
}

SheetOverlay::SheetOverlay(QWidget* parent) : SheetOverlay(nullptr, parent) {}

SheetOverlay::~SheetOverlay() {
  if (beneath_.isNull()) return;
  beneath_ = QImage();
  release_dimmed_copy();
}

void SheetOverlay::lay_out() {
  const QSize size = card_->size_for(height());
  const QRect placed((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  const QRect before = card_->geometry();
  if (placed == before) return;
  card_->setGeometry(placed);
  // The card's shadow lies outside the card: the overlay paints it again,
  // where it was and where it is now.
  const QMargins shadow(kShadowGrow, kShadowGrow - kShadowOffset, kShadowGrow, kShadowGrow + kShadowOffset);
  const QRegion shadows = QRegion(before.marginsAdded(shadow)) + placed.marginsAdded(shadow);
  own_updates_ += shadows;
  update(shadows);
}

void SheetOverlay::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton && on_close_press) on_close_press();
}

void SheetOverlay::paintEvent(QPaintEvent* event) {
  // After the first paint, a paint outside the card that the overlay did not
  // ask for is the window beneath painting again (a toast, a pane): it shows
  // through live from then on. This paint still has only the copy to show.
  const bool beneath_changed =
      painted_ && !beneath_.isNull() &&
      !event->region().subtracted(card_->geometry()).subtracted(own_updates_).isEmpty();
  painted_ = true;
  own_updates_ = QRegion();
  QPainter painter(this);
  if (beneath_.isNull())
    painter.fillRect(rect(), dim());
  else
    painter.drawImage(-pos(), beneath_);
  paint_card_shadow(painter, card_->geometry(), devicePixelRatioF());
  if (beneath_changed) drop_copy(event->region());
}

void SheetOverlay::resizeEvent(QResizeEvent*) {
  // The copy holds the window at the size it had.
  if (!beneath_.isNull() && (pos() != QPoint(0, 0) || !parentWidget() || size() != parentWidget()->size() ||
                             beneath_.size() != size() * beneath_.devicePixelRatio()))
    drop_copy(rect());
  lay_out();
}

}  // namespace ostrel
