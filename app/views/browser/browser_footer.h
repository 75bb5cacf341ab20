#pragma once
// The bottom strip of the browser: a status dot that sums up the transfers
// and the busy state (a click opens the Transfers window), the breadcrumb of
// the current prefix with one clickable crumb per level, and the overall
// progress of the queued and running transfers.
//
// One painted widget: the dot, the crumbs and the bar are hit areas, not
// widgets. It repaints only what changed; the dot's pulse takes twenty steps
// a period (one every 140 ms, the slow glow needs no more), and a change of
// the progress alone waits for the next step, so the footer paints about
// seven times a second during a transfer.

#include <QWidget>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/views/view_factory.h"

namespace ostrel {

enum class StatusDotState : std::uint8_t { Idle = 0, Active = 1, Failure = 2 };

struct Crumb {
  std::string label;
  std::string prefix;
  bool operator==(const Crumb&) const = default;
};

// Failure while a failed job has not been seen in the Transfers window;
// else Active while a job waits or runs, or an operation is busy; else Idle.
StatusDotState status_dot_state(const AppState& state);
// The first crumb (`root_label`, ""), then one per non-empty segment of
// `prefix`, each leading to the prefix up to and including its segment.
std::vector<Crumb> build_crumbs(std::string root_label, std::string_view prefix);
// The current bucket's display name (the "root" text without one) and the
// current prefix.
std::vector<Crumb> build_crumbs(const AppState& state);
// The mean progress of the queued and running jobs; none when there are none.
std::optional<double> overall_transfer_fraction(const std::vector<TransferJob>& jobs);
// The pulse's ease over one period (t in [0, 1]): up from 0 to 1 by the
// middle and back down, quadratic in and out.
double status_dot_ease(double t);

class BrowserFooter final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kHeight = 44;
  static constexpr std::chrono::milliseconds kPulsePeriod{2800};
  static constexpr std::chrono::milliseconds kPulseStep{kPulsePeriod / 20};

  BrowserFooter(const ViewContext& context, QWidget* parent);

  // Reads AppState and repaints what changed.
  void render();

  // Test hook: the rectangle of "status-dot", "crumb-<i>" or
  // "footer-progress" in this widget; empty when not shown.
  QRect hit_rect(const std::string& id) const;
  // The tooltip at a point, "" for none.
  std::string tooltip_at(const QPoint& pos) const;

  StatusDotState dot_state() const { return dot_state_; }
  const std::vector<Crumb>& crumbs() const { return crumbs_; }
  std::optional<double> progress() const { return progress_; }
  // The pulse's eased value now (0 at the start of a period).
  double pulse() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void lay_out();
  void step_pulse();
  std::string element_at(const QPoint& pos) const;
  QRectF crumb_box() const;
  QRect dot_paint_rect() const;
  QRectF progress_rect() const;

  ViewContext context_;
  Lifetime lifetime_;
  TaskHandle pulse_task_;

  StatusDotState dot_state_ = StatusDotState::Idle;
  std::string tooltip_;
  std::vector<Crumb> crumbs_;
  std::optional<double> progress_;
  bool progress_dirty_ = false;
  std::chrono::steady_clock::time_point pulse_started_;

  // Per crumb: its separator (none for the first) and its own box.
  struct CrumbPlace {
    std::optional<QRectF> separator;
    QRectF box;
    QString label;
  };
  std::vector<CrumbPlace> places_;
  std::string pressed_;
};

}  // namespace ostrel
