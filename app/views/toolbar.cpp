/*
 * Builds the toolbar. The fixed group specs become pill widgets, each holding one segment per
 * button, and the segments are placed once in the constructor. toolbar_buttons derives each
 * button's tooltip, enabled flag, icon and handler from AppState. set_buttons pushes those values
 * into the matching segments and keeps a copy. A segment click calls run with its id, so the
 * handler that runs is always the one from the latest set_buttons. All groups but the last run
 * from the left edge. The last is pinned to the right edge.
 */
#include "app/views/toolbar.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "app/l10n/l10n.h"
#include "app/views/platform.h"
#include "app/views/style.h"
#include "app/views/window_layout.h"
#include "assets/app_icon.h"

namespace ostrel {

namespace {

// Pill height; lay_out centres the groups vertically in kToolbarHeight.
constexpr float kGroupHeight = 34;
constexpr float kPaddingLeft = 7.5f;
constexpr float kPaddingRight = 8;
constexpr float kGap = 7.5f;

// The pill behind a group's segments, with a separator between segments.
class ToolbarGroup final : public QWidget {
 public:
  // The spec's width is rounded to whole pixels. count_ is the number of buttons and must be at
  // least one, since segment_width divides by it.
  ToolbarGroup(const ToolbarGroupSpec& spec, QWidget* parent) : QWidget(parent), count_(spec.buttons.size()) {
    setObjectName(QString::fromLatin1(spec.id));
    setFixedSize(static_cast<int>(std::lround(spec.width)), static_cast<int>(kGroupHeight));
  }
  // Splits the inner width (1 px border each side) among the segments, leaving 1 px for each
  // separator. For tb-files, 193 px with 5 buttons: (193 − 2 − 4) / 5 = 37.4 px.
  float segment_width() const {
    const float n = static_cast<float>(count_);
    return (static_cast<float>(width()) - 2 - (n - 1)) / n;
  }

 protected:
  // The outline is inset half a pixel so the 1 px pen lands on whole pixels, and the radius is
  // half the height for round ends. Separators are 18 px tall, vertically centred, at x = i·(w +
  // 1), in the 1 px gap between segments: with w = 37.4 the first lies at 38.4.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, hsla(240, 0.0213, 0.2765));
    gradient.setColorAt(0.35, hsla(240, 0.024, 0.2451));
    gradient.setColorAt(1, hsla(240, 0.024, 0.2451));
    painter.setPen(QPen(hsla(0, 0, 1, 0.10), 1));
    painter.setBrush(gradient);
    painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    const float w = segment_width();
    painter.setPen(Qt::NoPen);
    painter.setBrush(hsla(0, 0, 1, 0.18));
    for (std::size_t i = 1; i < count_; ++i) {
      const double x = 1 + static_cast<double>(i) * (w + 1) - 1;
      painter.drawRect(QRectF(x, (height() - 18) / 2.0, 1, 18));
    }
  }

 private:
  std::size_t count_;
};

}  // namespace

// Button ids here must match those toolbar_buttons gives, because set_buttons finds segments by
// id. A one-button group gets a single segment spanning its width.
const std::vector<ToolbarGroupSpec>& toolbar_groups() {
  static const std::vector<ToolbarGroupSpec> groups = {
      {"tb-nav", 73.5f, {"tb-back", "tb-fwd"}},
      {"tb-refresh", 36.5f, {"tb-refresh-b"}},
      {"tb-files", 193.0f, {"tb-upload", "tb-newfolder", "tb-download", "tb-share", "tb-delete"}},
      {"tb-multipart", 37.5f, {"tb-multipart-b"}},
      {"tb-inspector", 41.5f, {"tb-inspector-b"}},
  };
  return groups;
}

// Enable rules: back and forward need a non-empty history stack. Refresh, upload, new folder and
// multipart need an open bucket. Download and delete need any selection, and share needs selected
// objects. The inspector toggle is always enabled.
std::vector<ToolbarButton> toolbar_buttons(const AppState& state) {
  const bool bucket = state.current_bucket.has_value();
  const bool selected = state.has_selection();
  const bool objects = state.has_selected_object();
  std::vector<ToolbarButton> out;
  out.push_back({t("nav_back"), "tb-back", [](AppState& s) { s.go_back(); }, !state.navigation.back_stack.empty(),
                 AppIcon::ChevronLeft});
  out.push_back({t("nav_forward"), "tb-fwd", [](AppState& s) { s.go_forward(); },
                 !state.navigation.forward_stack.empty(), AppIcon::ChevronRight});
  out.push_back({t("refresh"), "tb-refresh-b", [](AppState& s) { s.load_prefix(std::string(s.prefix)); }, bucket,
                 AppIcon::RotateCw});
  out.push_back({t("upload"), "tb-upload", [](AppState& s) { s.pick_files_to_upload(); }, bucket, AppIcon::CircleArrowUp});
  out.push_back({t("new_folder"), "tb-newfolder",
                 [](AppState& s) {
                   s.active_sheet = ActiveSheet{ActiveSheet::NewFolder{}};
                   s.notify();
                 },
                 bucket, AppIcon::FolderBadgePlus});
  out.push_back({t("download"), "tb-download", [](AppState& s) { s.download_selection(); }, selected, AppIcon::CircleArrowDown});
  out.push_back({t("share_link"), "tb-share",
                 [](AppState& s) {
                   // Checked again at click time, since the enabled flag dates from the last
                   // render: the sheet opens only if objects are still selected.
                   if (s.selected_objects().empty()) return;
                   s.active_sheet = ActiveSheet{ActiveSheet::Share{}};
                   s.notify();
                 },
                 objects, AppIcon::Share});
  out.push_back({t("delete"), "tb-delete", [](AppState& s) { s.request_delete_selection(); }, selected, AppIcon::TrashSf});
  out.push_back({t("multipart_uploads"), "tb-multipart-b", [](AppState& s) { s.open_multipart_sheet(); }, bucket, AppIcon::Archive});
  out.push_back({t("preview_section"), "tb-inspector-b",
                 [](AppState& s) {
                   // Only opening the inspector asks for a fresh preview. notify runs in both
                   // cases, so the views re-render either way.
                   s.inspector_visible = !s.inspector_visible;
                   if (s.inspector_visible) s.refresh_preview();
                   s.notify();
                 },
                 true, AppIcon::SidebarRight});
  return out;
}

// --- segment -------------------------------------------------------------------

ToolbarSegment::ToolbarSegment(const char* id, bool first, bool last, QWidget* parent)
    : Clickable(QString::fromLatin1(id), {}, parent), first_(first), last_(last) {}

// The tooltip is set only when its text differs. A repaint happens only when the enabled flag or
// the icon changes, and a segment that becomes disabled has its press cancelled before that
// repaint.
void ToolbarSegment::set_button(const ToolbarButton& button) {
  const QString tooltip = QString::fromStdString(button.tooltip);
  if (toolTip() != tooltip) setToolTip(tooltip);
  if (enabled_ != button.enabled || icon_ != button.icon) {
    enabled_ = button.enabled;
    icon_ = button.icon;
    if (!enabled_) cancel_press();
    update();
  }
}

// The pressed highlight appears only on enabled segments. It uses a single radius for the whole
// shape: 16 px when the segment is first or last in its group, 0 for an inner one. The icon is
// drawn at 18.5 px, white at 92 % when enabled and 28 % when disabled.
void ToolbarSegment::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (pressed() && enabled_) {
    QPainterPath path;
    const QRectF r = rect();
    const double left = first_ ? 16 : 0;
    const double right = last_ ? 16 : 0;
    path.addRoundedRect(r, std::max(left, right), std::max(left, right));
    painter.fillPath(path, hsla(0, 0, 1, 0.08));
  }
  app_icon(icon_, 18.5f, enabled_ ? hsla(0, 0, 1, 0.92) : hsla(0, 0, 1, 0.28)).paint(painter, QRectF(rect()));
}

// --- toolbar -------------------------------------------------------------------

Toolbar::Toolbar(AppState& state, WindowControl& window, QWidget* parent)
    : WindowDragStrip(window, parent), state_(state) {
  setObjectName(QStringLiteral("toolbar"));
  // Groups are created in spec order. Each segment is placed with the same x = 1 + i·(w + 1) steps
  // the separators use, so each segment fills the space between two separators.
  for (const ToolbarGroupSpec& spec : toolbar_groups()) {
    auto* group = new ToolbarGroup(spec, this);
    groups_.push_back(group);
    const float w = group->segment_width();
    for (std::size_t i = 0; i < spec.buttons.size(); ++i) {
      auto* segment = new ToolbarSegment(spec.buttons[i], i == 0, i + 1 == spec.buttons.size(), group);
      // Edges are rounded separately. For tb-nav, 74 px wide after rounding, w = (74 − 2 − 1) / 2
      // = 35.5. Segment 0 then spans 1 to lround(36.5) = 37 and segment 1 spans lround(37.5) = 38
      // to 73.
      const int x0 = static_cast<int>(std::lround(1 + static_cast<float>(i) * (w + 1)));
      const int x1 = static_cast<int>(std::lround(1 + static_cast<float>(i) * (w + 1) + w));
      segment->setGeometry(x0, 0, x1 - x0, group->height());
      const std::string id = spec.buttons[i];
      segment->set_on_click([this, id] { run(id); });
      segments_[id] = segment;
    }
  }
  lay_out();
}

// A button whose id has no segment is still stored, so run can find it. Ids missing from this call
// keep their previous button.
void Toolbar::set_buttons(std::vector<ToolbarButton> buttons) {
  for (ToolbarButton& button : buttons) {
    if (ToolbarSegment* s = segment(button.id)) s->set_button(button);
    buttons_[button.id] = std::move(button);
  }
}

ToolbarSegment* Toolbar::segment(const std::string& id) const {
  auto found = segments_.find(id);
  return found == segments_.end() ? nullptr : found->second;
}

void Toolbar::run(const std::string& id) {
  auto found = buttons_.find(id);
  // Unknown ids, disabled buttons and empty handlers are ignored, so a click arriving after a
  // render has disabled the button does nothing.
  if (found == buttons_.end() || !found->second.enabled || !found->second.handler) return;
  // A copy: the handler may lead to new buttons being set.
  auto handler = found->second.handler;
  handler(state_);
}

void Toolbar::resizeEvent(QResizeEvent*) { lay_out(); }

// The last group sits kPaddingRight from the right edge but never left of where the other groups
// end, so on a narrow toolbar it runs past the edge instead of overlapping them. back() is taken
// unchecked; toolbar_groups supplies five groups.
void Toolbar::lay_out() {
  const int top = static_cast<int>(std::lround((kToolbarHeight - kGroupHeight) / 2));
  float x = kPaddingLeft;
  for (std::size_t i = 0; i + 1 < groups_.size(); ++i) {
    groups_[i]->move(static_cast<int>(std::lround(x)), top);
    x += static_cast<float>(groups_[i]->width()) + kGap;
  }
  QWidget* last = groups_.back();
  const float right = static_cast<float>(width()) - kPaddingRight - static_cast<float>(last->width());
  last->move(static_cast<int>(std::lround(std::max(right, x))), top);
}

}  // namespace ostrel
