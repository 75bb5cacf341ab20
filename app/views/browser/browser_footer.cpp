/*
 * Draws the browser's footer bar: a pulsing status dot, the breadcrumb path of the current prefix
 * and, while transfers are queued or running, their mean progress. render runs on each changed()
 * of the bridge and re-lays the crumbs only when they or the bar's presence change, since the bar
 * narrows the crumb box. A repeating task, active only while shown, repaints the dot's area and
 * any deferred progress repaint. Hit tests use string ids shared by tooltip, press and release; a
 * click on the dot opens the transfer panel, one on a crumb navigates to its prefix.
 */
#include "app/views/browser/browser_footer.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/l10n/l10n.h"
#include "app/views/app_state_bridge.h"
#include "app/views/style.h"
#include "app/views/transfer_panel/transfer_panel.h"
#include "app/views/transfer_panel/transfer_rows.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"
#include "assets/app_icon.h"

namespace ostrel {

namespace {

// Layout from left to right: padding, the dot's box, a margin, then the crumbs; the progress bar
// sits at the right edge, a margin away from the crumbs.
constexpr double kPadding = 16;
constexpr double kDotBox = 14;
constexpr double kDot = 7;
constexpr double kCrumbMargin = 11;
constexpr double kCrumbGap = 3;
constexpr double kCrumbInnerGap = 9.5;
constexpr double kCrumbBoxHeight = 24;
constexpr double kProgressMargin = 16;
constexpr double kProgressWidth = 160;
constexpr double kProgressHeight = 14;
constexpr int kLabelPixels = 11;

// Colour of the one-pixel rule at the top of the bar.
QColor footer_rule() { return hsla(240, 0.0194, 0.3039); }

QColor dot_colour(StatusDotState state) {
  switch (state) {
    case StatusDotState::Idle:
      return colors::success();
    case StatusDotState::Active:
      return colors::working();
    case StatusDotState::Failure:
      return colors::failure();
  }
  // Reached only for a value outside the enum.
  return colors::success();
}

// Vertical centre of the area below the one-pixel rule.
double middle_y() { return 1 + (BrowserFooter::kHeight - 1) / 2.0; }

// Ids "crumb-0", "crumb-1", ... by crumb index, used by hit tests and pressed_.
std::string crumb_id(std::size_t i) { return "crumb-" + std::to_string(i); }

}  // namespace

// A failure not yet seen outranks activity; queued or running jobs, or a busy state, make the dot
// Active.
StatusDotState status_dot_state(const AppState& state) {
  if (state.has_unseen_failed_transfers()) return StatusDotState::Failure;
  const auto& jobs = state.transfer_queue.transfers.jobs();
  const bool moving = std::any_of(jobs.begin(), jobs.end(), [](const TransferJob& job) {
    return job.status == TransferStatus::Queued || job.status == TransferStatus::Running;
  });
  return moving || state.busy ? StatusDotState::Active : StatusDotState::Idle;
}

// Example: "a//b" gives the root with "", then "a" with "a/", then "b" with "a/b/"; empty segments
// are skipped, and running to size() counts a last segment without a trailing slash.
std::vector<Crumb> build_crumbs(std::string root_label, std::string_view prefix) {
  std::vector<Crumb> crumbs{{std::move(root_label), ""}};
  std::string path;
  std::size_t at = 0;
  while (at <= prefix.size()) {
    std::size_t slash = prefix.find('/', at);
    if (slash == std::string_view::npos) slash = prefix.size();
    const std::string_view segment = prefix.substr(at, slash - at);
    if (!segment.empty()) {
      path.append(segment).push_back('/');
      crumbs.push_back({std::string(segment), path});
    }
    at = slash + 1;
  }
  return crumbs;
}

// The root crumb is the bucket's display name, else its bucket name, else the translated "root"
// when no bucket is open or it is not found.
std::vector<Crumb> build_crumbs(const AppState& state) {
  std::string root = t("root");
  if (state.current_bucket) {
    if (std::optional<BucketEntry> entry = state.find_bucket(*state.current_bucket))
      root = entry->display_name.value_or(entry->bucket_name);
  }
  return build_crumbs(std::move(root), state.prefix);
}

// Mean fraction over queued and running jobs only; for example 0.5 and 0 give 0.25. No such job
// gives nullopt, which hides the bar.
std::optional<double> overall_transfer_fraction(const std::vector<TransferJob>& jobs) {
  double sum = 0;
  std::size_t count = 0;
  for (const TransferJob& job : jobs) {
    if (job.status != TransferStatus::Queued && job.status != TransferStatus::Running) continue;
    sum += transfer_fraction(job);
    ++count;
  }
  if (count == 0) return std::nullopt;
  return sum / static_cast<double>(count);
}

double status_dot_ease(double t) {
  const double u = t < 0.5 ? t : 1 - t;
  const double v = 2 * u;
  return v < 0.5 ? 2 * v * v : 1 - (2 - 2 * v) * (2 - 2 * v) / 2;
}

// --- widget ----------------------------------------------------------------------

BrowserFooter::BrowserFooter(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("browser-footer"));
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Tracking lets mouseMoveEvent switch the cursor over the dot without a button held.
  setMouseTracking(true);
  setFont(pixel_font(font(), kLabelPixels));
  pulse_started_ = context_.clock.now();
  connect(&context_.bridge, &AppStateBridge::changed, this, &BrowserFooter::render);
  render();
}

// A changed dot state restarts the pulse; new crumbs, or the bar appearing or disappearing, need a
// new layout because crumb_box depends on progress_; a change of the fraction alone repaints just
// the bar.
void BrowserFooter::render() {
  const AppState& state = context_.state;
  const StatusDotState dot = status_dot_state(state);
  tooltip_ = dot == StatusDotState::Failure ? t("transfer_has_failure") : state.status_text;
  if (dot != dot_state_) {
    // A new state starts its pulse afresh.
    dot_state_ = dot;
    pulse_started_ = context_.clock.now();
    update(dot_paint_rect());
  }
  std::vector<Crumb> crumbs = build_crumbs(state);
  const std::optional<double> progress = overall_transfer_fraction(state.transfer_queue.transfers.jobs());
  const bool bar_toggled = progress.has_value() != progress_.has_value();
  if (crumbs != crumbs_ || bar_toggled) {
    crumbs_ = std::move(crumbs);
    progress_ = progress;
    lay_out();
    update();
    return;
  }
  if (progress != progress_) {
    progress_ = progress;
    // Painted with the next pulse step; at once when no pulse runs.
    if (pulse_task_.pending())
      progress_dirty_ = true;
    else
      update(progress_rect().toAlignedRect().adjusted(-8, -8, 8, 8));
  }
}

// Seconds since the pulse started, wrapped into one period and eased; a negative elapsed time is
// taken as 0.
double BrowserFooter::pulse() const {
  const auto since = context_.clock.now() - pulse_started_;
  const double period = std::chrono::duration<double>(kPulsePeriod).count();
  const double seconds = std::max(std::chrono::duration<double>(since).count(), 0.0);
  return status_dot_ease(std::fmod(seconds, period) / period);
}

// Each step repaints the dot and, once, a progress change deferred by render.
void BrowserFooter::step_pulse() {
  QRect dirty = dot_paint_rect();
  if (progress_dirty_) {
    progress_dirty_ = false;
    dirty = dirty.united(progress_rect().toAlignedRect().adjusted(-8, -8, 8, 8));
  }
  update(dirty);
}

void BrowserFooter::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only one repeating task is started; the lifetime token ties it to this widget.
  if (!pulse_task_.pending())
    pulse_task_ = context_.executor.every(kPulseStep, kPulseStep, lifetime_.token(), [this] { step_pulse(); });
}

void BrowserFooter::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  pulse_task_ = TaskHandle();
  // No pulse step will carry a deferred progress repaint any more, so it is done now.
  if (progress_dirty_) {
    progress_dirty_ = false;
    update();
  }
}

// --- geometry ----------------------------------------------------------------------

QRectF BrowserFooter::crumb_box() const {
  // Spans from after the dot to the right padding, or to the bar's margin when the bar shows; a
  // narrow widget gives width 0, not a negative one.
  const double left = kPadding + kDotBox + kCrumbMargin;
  double right = width() - kPadding;
  if (progress_) right -= kProgressWidth + kProgressMargin;
  return {left, middle_y() - kCrumbBoxHeight / 2, std::max(right - left, 0.0), kCrumbBoxHeight};
}

QRect BrowserFooter::dot_paint_rect() const {
  // The dot with the widest glow around it.
  const QPointF centre(kPadding + kDotBox / 2, middle_y());
  // Dot radius plus 11 pixels, more than the glow argument that reaches 10 at the pulse's peak.
  const double reach = kDot / 2 + 11;
  return QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach).toAlignedRect();
}

QRectF BrowserFooter::progress_rect() const {
  if (!progress_) return {};
  return {width() - kPadding - kProgressWidth, middle_y() - kProgressHeight / 2, kProgressWidth, kProgressHeight};
}

// Depends on the font and crumb_box, so it reruns on resize and when render changes the crumbs or
// the bar; places may run past the box, and paint clips them.
void BrowserFooter::lay_out() {
  places_.clear();
  const QFontMetricsF metrics(font());
  const double separator = app_icon(AppIcon::ChevronRight, 9, Qt::white).box().width();
  const double icon = app_icon(AppIcon::Folder, 11, Qt::white).box().width();
  const QRectF box = crumb_box();
  double x = box.left();
  for (std::size_t i = 0; i < crumbs_.size(); ++i) {
    CrumbPlace place;
    if (i > 0) {
      place.separator = QRectF(x, box.top(), separator, box.height());
      x += separator + kCrumbGap;
    }
    place.label = QString::fromStdString(crumbs_[i].label);
    const double w = icon + kCrumbInnerGap + metrics.horizontalAdvance(place.label);
    place.box = QRectF(x, box.top(), w, box.height());
    x += w + kCrumbGap;
    places_.push_back(std::move(place));
  }
}

void BrowserFooter::resizeEvent(QResizeEvent*) { lay_out(); }

QRect BrowserFooter::hit_rect(const std::string& id) const {
  // Unknown ids get an empty rect, which contains no point.
  if (id == "status-dot")
    return QRectF(kPadding, middle_y() - kDotBox / 2, kDotBox, kDotBox).toAlignedRect();
  if (id == "footer-progress") return progress_rect().toAlignedRect();
  for (std::size_t i = 0; i < places_.size(); ++i) {
    if (id != crumb_id(i)) continue;
    // Only the part inside the breadcrumb box shows; the rest is cut off.
    return places_[i].box.intersected(crumb_box()).toAlignedRect();
  }
  return {};
}

// The progress bar is never returned, so it takes no clicks.
std::string BrowserFooter::element_at(const QPoint& pos) const {
  if (hit_rect("status-dot").contains(pos)) return "status-dot";
  for (std::size_t i = 0; i < places_.size(); ++i)
    if (hit_rect(crumb_id(i)).contains(pos)) return crumb_id(i);
  return {};
}

std::string BrowserFooter::tooltip_at(const QPoint& pos) const {
  return element_at(pos) == "status-dot" ? tooltip_ : std::string();
}

// --- paint -------------------------------------------------------------------------

void BrowserFooter::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillRect(rect(), colors::window_background());
  painter.fillRect(QRectF(0, 0, width(), 1), footer_rule());

  // The dot, its glow and opacity following the pulse.
  const double d = pulse();
  const QColor colour = dot_colour(dot_state_);
  const QRectF dot(kPadding + (kDotBox - kDot) / 2, middle_y() - kDot / 2, kDot, kDot);
  painter.setOpacity(1 - 0.55 * d);
  QColor glow = colour;
  glow.setAlphaF(0.9f);
  paint_glow(painter, dot, kDot / 2, glow, 5 + 5 * d);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(dot);
  painter.setOpacity(1);

  // The crumbs, cut off at the right edge of their box.
  painter.save();
  painter.setClipRect(crumb_box());
  const QFontMetricsF metrics(font());
  for (std::size_t i = 0; i < places_.size(); ++i) {
    const CrumbPlace& place = places_[i];
    if (place.separator) app_icon(AppIcon::ChevronRight, 9, colors::dim()).paint(painter, *place.separator);
    // A crumb held down is dimmed until release.
    painter.setOpacity(pressed_ == crumb_id(i) ? 0.6 : 1.0);
    // The first crumb, the bucket root, gets a drive icon; the others a folder.
    const SizedIcon icon = app_icon(i == 0 ? AppIcon::HardDrive : AppIcon::Folder, 11, colors::muted());
    const double icon_w = icon.box().width();
    icon.paint(painter, QRectF(place.box.left(), place.box.top(), icon_w, place.box.height()));
    painter.setPen(colors::muted());
    painter.drawText(QRectF(place.box.left() + icon_w + kCrumbInnerGap, place.box.top(),
                            metrics.horizontalAdvance(place.label) + 1, place.box.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, place.label);
    painter.setOpacity(1.0);
  }
  painter.restore();

  // Drawn after the clip is restored, so the crumb box does not cut it.
  if (progress_) progress_bar(painter, progress_rect(), *progress_, colors::success());
}

// --- input -------------------------------------------------------------------------

bool BrowserFooter::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    text_tooltip(help->globalPos(), tooltip_at(help->pos()), this, hit_rect("status-dot"));
    // Handled here in full so QWidget's own tooltip handling does not run.
    return true;
  }
  return QWidget::event(event);
}

void BrowserFooter::mousePressEvent(QMouseEvent* event) {
  // Accepted so the press does not travel to the parent; only the left button records a target.
  event->accept();
  if (event->button() != Qt::LeftButton) return;
  pressed_ = element_at(event->position().toPoint());
  if (!pressed_.empty()) update(hit_rect(pressed_));
}

// A double click counts as a press, so its release still acts.
void BrowserFooter::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void BrowserFooter::mouseMoveEvent(QMouseEvent* event) {
  event->accept();
  const bool on_dot = element_at(event->position().toPoint()) == "status-dot";
  // The cursor is set only when it has to change.
  if (on_dot != (cursor().shape() == Qt::PointingHandCursor)) setCursor(on_dot ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BrowserFooter::mouseReleaseEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() != Qt::LeftButton || pressed_.empty()) return;
  const std::string id = pressed_;
  pressed_.clear();
  update(hit_rect(id));
  // Acts only when released over the element that was pressed; dragging away cancels.
  if (element_at(event->position().toPoint()) != id) return;
  if (id == "status-dot") {
    TransferPanel::open_window(context_, this);
    return;
  }
  for (std::size_t i = 0; i < crumbs_.size(); ++i) {
    if (id != crumb_id(i)) continue;
    // navigate_to ignores the prefix already shown.
    const std::string prefix = crumbs_[i].prefix;
    context_.state.navigate_to(prefix);
    return;
  }
}

}  // namespace ostrel
