#include "app/views/sheet_host.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <vector>

#include "app/views/style.h"

namespace ostrel {

namespace {

constexpr int kRadius = 14;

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

SheetCard::SheetCard(QWidget* view, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName(QStringLiteral("sheet-host"));
  setFocusPolicy(Qt::StrongFocus);
  view_->setParent(this);
  view_->show();
}

QSize SheetCard::size_for(int viewport_height) const {
  QSize hint = view_->sizeHint().expandedTo(view_->minimumSize());
  if (!hint.isValid()) hint = QSize(480, 320);
  return {hint.width() + 2, std::min(hint.height() + 2, std::max(viewport_height - 40, 0))};
}

void SheetCard::focus_first() {
  for (QWidget* stop : tab_stops(view_)) {
    stop->setFocus(Qt::TabFocusReason);
    return;
  }
  setFocus(Qt::OtherFocusReason);
}

bool SheetCard::holds(const QWidget* widget) const { return widget == this || isAncestorOf(widget); }

bool SheetCard::focusNextPrevChild(bool next) {
  std::vector<QWidget*> stops = tab_stops(view_);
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
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(hsla(0, 0, 1, 0.14), 1));
  painter.setBrush(hsla(225, 0.0455, 0.1725));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
}

void SheetCard::resizeEvent(QResizeEvent*) {
  view_->setGeometry(rect().adjusted(1, 1, -1, -1));
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kRadius, kRadius);
  setMask(QRegion(path.toFillPolygon().toPolygon()));
}

SheetOverlay::SheetOverlay(QWidget* view, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sheet-overlay"));
  card_ = new SheetCard(view, this);
}

void SheetOverlay::lay_out() {
  const QSize size = card_->size_for(height());
  const QRect placed((width() - size.width()) / 2, (height() - size.height()) / 2, size.width(), size.height());
  if (placed == card_->geometry()) return;
  card_->setGeometry(placed);
  // The card's shadow lies outside the card: only the overlay paints it again.
  update();
}

void SheetOverlay::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton && on_close_press) on_close_press();
}

void SheetOverlay::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), hsla(0, 0, 0, 0.32));
  // The card's shadow: offset 14 down, blurred over 32 px, drawn as rings
  // of falling alpha.
  const QRectF card = QRectF(card_->geometry()).translated(0, 14);
  // Where the opaque card lies over it the shadow cannot be seen (its rounded
  // corners and antialiased edge aside): the rings skip that area, which is
  // most of what they would blend.
  const QRect over = card_->geometry();
  QRegion hidden(over.adjusted(2, kRadius, -2, -kRadius));
  hidden += over.adjusted(kRadius, 2, -kRadius, -2);
  painter.setClipRegion(QRegion(rect()) - hidden);
  painter.setPen(Qt::NoPen);
  constexpr int kSteps = 16;
  for (int i = kSteps; i >= 1; --i) {
    const double grow = 16.0 * i / kSteps;
    painter.setBrush(hsla(0, 0, 0, 0.55 / kSteps));
    painter.drawRoundedRect(card.adjusted(-grow, -grow, grow, grow), kRadius + grow, kRadius + grow);
  }
}

void SheetOverlay::resizeEvent(QResizeEvent*) { lay_out(); }

}  // namespace ostrel
