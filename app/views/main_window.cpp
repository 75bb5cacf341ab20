/*
 * Builds and drives the main window. The constructor makes the divider lines, the inspector clip,
 * the three panes from the view factory, the toolbar, the drag strips and the flash bubble, then
 * stacks them. Each changed() from the bridge and each animation frame calls render, which steps
 * the inspector slide, fits the pane widths around the browser floor, lays out panes, toasts and
 * flash, and syncs the sheet overlay last. Bridge events become toasts, flashes, prompts or a
 * rebuild of every view. Prompt answers and executor timers carry a lifetime token that the
 * destructor ends.
 */
#include "app/views/main_window.h"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <cmath>

#include "app/l10n/l10n.h"
#include "app/views/actions.h"
#include "app/views/app_state_bridge.h"
#include "app/views/browser/browser_paint.h"
#include "app/views/notification_widgets.h"
#include "app/views/prompt_texts.h"
#include "app/views/qt_translations.h"
#include "app/views/sheet_host.h"
#include "app/views/style.h"
#include "app/views/toolbar.h"
#include "app/views/view_factory.h"
#include "app/views/widgets/dimmed_copy.h"

namespace ostrel {

namespace {

// The wait before a changed rectangle is saved: X11 can report a maximised
// size before it reports the maximised state, so the state is read again
// once things have settled.
constexpr Millis kBoundsSettle{150};
// After the window is shown or resized, once it has painted at its size.
constexpr Millis kSheetCopySettle{500};

// Rounds to the nearest integer with halves away from zero: px(2.5f) is 3 and px(-2.5f) is -3.
int px(float value) { return static_cast<int>(std::lround(value)); }

// The invisible 7-pixel strip over a divider line; a press starts a drag,
// which follows the pointer (Qt keeps sending it the moves) until release.
class DividerStrip final : public QWidget {
 public:
  // The object name tells the two strips apart, and the split cursor marks the 7-pixel grab area.
  DividerStrip(ResizePanel panel, MainWindow* window)
      : QWidget(window), panel_(panel), window_(window) {
    setObjectName(panel == ResizePanel::Sidebar ? QStringLiteral("div-sidebar") : QStringLiteral("div-inspector"));
    setCursor(Qt::SplitHCursor);
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Only the left button starts a drag; other buttons start none.
    if (event->button() != Qt::LeftButton) return;
    event->accept();
    // scenePosition is in window coordinates, so the press and the later moves share one frame
    // even as the strip moves with the divider.
    window_->begin_panel_resize(panel_, static_cast<float>(event->scenePosition().x()));
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    event->accept();
    // With no drag begun, drag_panel_resize returns at once, so stray moves change nothing.
    window_->drag_panel_resize(static_cast<float>(event->scenePosition().x()));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    event->accept();
    // Only a left-button release ends the drag; releasing another button leaves it running.
    if (event->button() == Qt::LeftButton) window_->end_panel_resize();
  }

 private:
  ResizePanel panel_;
  MainWindow* window_;
};

// The visible 1-pixel line. It lets every mouse event through to the strip or the widget beneath
// it.
class DividerLine final : public QWidget {
 public:
  explicit DividerLine(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colors::divider()); }
};

// Shared by every window in the process. fetch_add returns the value before the increment, so the
// first id handed out is 1.
std::atomic<std::uint64_t> next_toast_id{1};

}  // namespace

// The counter is atomic, so two callers on different threads never get the same id.
std::uint64_t take_next_toast_id() { return next_toast_id.fetch_add(1); }

MainWindow::MainWindow(AppState& state, AppStateBridge& bridge, Services services)
    : QWidget(nullptr), state_(state), bridge_(bridge), services_(std::move(services)) {
  setObjectName(QStringLiteral("main-window"));
  setWindowTitle(QString::fromStdString(t("app_name")));
  setMinimumSize(kMinimumWindowWidth, kMinimumWindowHeight);
  // No focus of its own: a press on the toolbar, a divider or any bare part
  // of the window would otherwise take the keyboard from the browser. Keys
  // still reach keyPressEvent while nothing inside holds the focus.
  setFocusPolicy(Qt::NoFocus);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, colors::window_background());
  palette.setColor(QPalette::WindowText, colors::foreground());
  setPalette(palette);

  // The inspector starts fully shown or fully hidden, with no slide, to match the state at
  // creation.
  inspector_shown_ = state_.inspector_visible ? 1.0f : 0.0f;

  sidebar_divider_ = new DividerLine(this);
  inspector_divider_ = new DividerLine(this);
  inspector_clip_ = new QWidget(this);
  inspector_clip_->setObjectName(QStringLiteral("inspector-pane"));
  // toolbar_ is still null here, so create_panes skips its own restack; the restack below covers
  // the panes.
  create_panes();
  toolbar_ = new Toolbar(state_, services_.window, this);
  sidebar_strip_ = new DividerStrip(ResizePanel::Sidebar, this);
  inspector_strip_ = new DividerStrip(ResizePanel::Inspector, this);
  flash_bubble_ = new FlashBubble(this);
  // Stays hidden until show_flash; lay_out_flash shows or hides it from then on.
  flash_bubble_->hide();
  restack();

  // Application commands. No window-wide cut, copy, paste or select-all:
  // those keys belong to the browser and the text fields.
  quit_action_ = new QAction(QStringLiteral("Quit %1").arg(QString::fromStdString(t("app_name"))), this);
  quit_action_->setObjectName(QStringLiteral("action-quit"));
  quit_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  // May only ask first: request_quit quits at once when no transfer is running or queued.
  connect(quit_action_, &QAction::triggered, this, [this] { request_quit(); });
  hide_action_ = new QAction(QStringLiteral("Hide %1").arg(QString::fromStdString(t("app_name"))), this);
  hide_action_->setObjectName(QStringLiteral("action-hide"));
  hide_action_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
  connect(hide_action_, &QAction::triggered, this, [this] { services_.window.minimize(); });
  // The keys work from every window of the program, the Transfers window too.
  quit_action_->setShortcutContext(Qt::ApplicationShortcut);
  hide_action_->setShortcutContext(Qt::ApplicationShortcut);
  addAction(quit_action_);
  addAction(hide_action_);

  connect(&bridge, &AppStateBridge::changed, this, &MainWindow::on_app_state_changed);
  connect(&bridge, &AppStateBridge::event_arrived, this, &MainWindow::on_app_state_event);
  // The connection is kept so the destructor can cut it before QWidget's destructor starts moving
  // the focus.
  focus_watch_ = connect(qApp, &QApplication::focusChanged, this,
                         [this](QWidget*, QWidget* now) { keep_focus_in_sheet(now); });

  resize(px(kDefaultWindowWidth), px(kDefaultWindowHeight));
  // The first render lays everything out before the window is ever shown.
  render();
}

MainWindow::~MainWindow() {
  // Ending the lifetime makes the tokens taken from it report not alive, so answers that arrive
  // later through ask are dropped.
  lifetime_.end();
  // The children go in QWidget's destructor, moving the focus as they go:
  // by then this is no MainWindow to ask.
  disconnect(focus_watch_);
}

// Bundles the state, the bridge and the services the view factory needs. A fresh context is made
// for each pane and each sheet.
ViewContext MainWindow::view_context() {
  return ViewContext{state_,           bridge_,          services_.prompts, services_.window,
                     services_.urls,   services_.clock,  services_.executor};
}

// The inspector is parented to the clip widget rather than the window, so the slide narrows the
// clip while the pane keeps its full width.
void MainWindow::create_panes() {
  const ViewContext context = view_context();
  sidebar_ = services_.views.make_sidebar(context, this);
  browser_ = services_.views.make_browser(context, this);
  inspector_ = services_.views.make_inspector(context, inspector_clip_);
  // -1 never matches a real width, so the next render sends the width to the new sidebar.
  sidebar_width_sent_ = -1;
  for (QWidget* pane : {sidebar_, browser_, inspector_}) pane->show();
  // Skipped during construction, when toolbar_ is still null; the constructor restacks after it
  // makes the toolbar.
  if (toolbar_) restack();
}

// The view inside the open sheet's card, or null when no sheet is open.
QWidget* MainWindow::sheet_view() const { return cached_sheet_ ? cached_sheet_->overlay->card()->view() : nullptr; }

// --- observation -----------------------------------------------------------

void MainWindow::on_app_state_changed() {
  const float target = state_.inspector_visible ? 1.0f : 0.0f;
  // Compares against where the inspector is heading: the running slide's end, or its current
  // amount when nothing runs. Repeated changed() signals with the same visibility therefore never
  // restart a slide. A reversal mid-slide starts from the current amount, not from the end.
  const float current = inspector_animation_ ? inspector_animation_->to : inspector_shown_;
  if (std::fabs(target - current) > 0.001f)
    inspector_animation_ = InspectorAnimation{services_.clock.now(), inspector_shown_, target};
  render();
}

void MainWindow::on_app_state_event(const AppStateEvent& event) {
  if (const auto* toast = event.get_if<AppStateEvent::Toast>()) {
    push_toast(toast->text, toast->success);
  } else if (const auto* flash = event.get_if<AppStateEvent::Flash>()) {
    show_flash(flash->text);
  } else if (const auto* confirm = event.get_if<AppStateEvent::ConfirmDelete>()) {
    // The request is copied into the callback because the event is gone by the time the answer
    // arrives. Answer 0 is the first button.
    ask(delete_prompt(confirm->request), [request = confirm->request](AppState& state, std::optional<int> answer) {
      if (answer == 0) state.enqueue_delete(request);
    });
  } else if (const auto* import = event.get_if<AppStateEvent::ConfirmImport>()) {
    // A dismissed prompt gives no answer, which compares unequal to 0, so it rejects the pending
    // import just as a No does.
    ask(import_prompt(import->account_count),
        [](AppState& state, std::optional<int> answer) { state.apply_pending_import(answer == 0); });
  } else if (const auto* report = event.get_if<AppStateEvent::ImportReport>()) {
    // The report only informs, so no callback is passed.
    ask(import_report_prompt(report->title, report->message), nullptr);
  } else if (event.get_if<AppStateEvent::ConfirmAbortAllUploads>()) {
    ask(abort_all_prompt(), [](AppState& state, std::optional<int> answer) {
      if (answer == 0) state.abort_all_uploads();
    });
  } else if (const auto* reveal = event.get_if<AppStateEvent::RevealKey>()) {
    services_.views.reveal_row(browser_, reveal->key);
  } else if (event.get_if<AppStateEvent::LanguageChanged>()) {
    // Qt's own strings switch language first; the rebuild then remakes every view so all texts
    // follow.
    use_qt_translations(current_language());
    rebuild_views();
  }
}

// The callback holds a lifetime token and a state pointer rather than this. Once the window is
// gone the token is dead and the answer is ignored. A null then is allowed and also ignores the
// answer.
void MainWindow::ask(PromptSpec spec, std::function<void(AppState&, std::optional<int>)> then) {
  OwnerToken alive = lifetime_.token();
  AppState* state = &state_;
  services_.prompts.ask(std::move(spec), [alive, state, then = std::move(then)](std::optional<int> answer) {
    if (!alive.alive() || !then) return;
    then(*state, answer);
  });
}

void MainWindow::rebuild_views() {
  // The sheet is torn down without restoring the focus. Its saved focus is parked for sync_sheet,
  // which restores it when the sheet is closed later.
  if (cached_sheet_) {
    // Built again in the new language by the render below, with fresh
    // inputs; the focus still goes back where it was before the sheet.
    rebuilt_sheet_focus_ = cached_sheet_->focus_before;
    SheetOverlay* old = cached_sheet_->overlay;
    cached_sheet_.reset();
    old->hide();
    // deleteLater rather than delete, so no widget is destroyed while an event for it may still be
    // on the stack.
    old->deleteLater();
  }
  // The old pointers are kept before create_panes overwrites them, and the old panes are deleted
  // only after the new ones exist.
  QWidget* old_panes[] = {sidebar_, browser_, inspector_};
  create_panes();
  for (QWidget* pane : old_panes) {
    pane->hide();
    pane->deleteLater();
  }
  setWindowTitle(QString::fromStdString(t("app_name")));
  render();
}

// --- render ----------------------------------------------------------------

void MainWindow::render() {
  // Counts every render, including animation frames, for the renders() accessor.
  ++renders_;
  step_inspector_animation();
  const float viewport = static_cast<float>(width());
  const float floor = browser_floor();
  // The sidebar is fitted first, given how far the inspector is shown and the browser floor. The
  // inspector then gets what fits beside that sidebar.
  effective_sidebar_width_ =
      effective_sidebar_width(viewport, pane_widths_[0], pane_widths_[1], inspector_shown_, floor);
  effective_inspector_width_ = effective_inspector_width(viewport, effective_sidebar_width_, pane_widths_[1], floor);
  // Width changes under 0.1 px are not sent, which spares the sidebar a relayout on frames where
  // its width stays put.
  if (std::fabs(sidebar_width_sent_ - effective_sidebar_width_) > 0.1f) {
    sidebar_width_sent_ = effective_sidebar_width_;
    services_.views.set_sidebar_width(sidebar_, effective_sidebar_width_);
  }
  toolbar_->set_buttons(toolbar_buttons(state_));
  lay_out_panes();
  lay_out_toasts();
  lay_out_flash();
  // Last: a new sheet's overlay copies the window as this render left it.
  sync_sheet();
  if (cached_sheet_) {
    // The overlay covers the whole window and follows every resize.
    cached_sheet_->overlay->setGeometry(rect());
    cached_sheet_->overlay->lay_out();
  }
  // Keeps the frame loop going while a slide, a fade or the flash is still moving.
  request_frame_if_moving();
}

float MainWindow::browser_floor() {
  // The browser pane is its table; the pane sums leave out the sidebar's
  // divider, so it is counted here.
  return wanted_table_width() + 1;
}

void MainWindow::step_inspector_animation() {
  if (!inspector_animation_) return;
  const InspectorStep step = step_inspector(*inspector_animation_, services_.clock.now());
  inspector_shown_ = step.shown;
  // Once finished, inspector_shown_ holds the target and later renders leave it alone.
  if (step.finished) inspector_animation_.reset();
}

void MainWindow::lay_out_panes() {
  const int h = height();
  const int sidebar_w = px(effective_sidebar_width_);
  const float inspector_full = effective_inspector_width_;
  const float shown = inspector_full * inspector_shown_;
  const bool inspector_on = shown > 0.5f;
  // Example: a full width of 300 shown at 0.5 gives 150, and the clip is 149 wide because the
  // divider takes the other pixel. Below half a pixel the inspector counts as hidden and gets no
  // divider.
  const int inspector_w = inspector_on ? std::max(px(shown) - 1, 0) : 0;
  const int inspector_line = inspector_on ? 1 : 0;
  // The browser takes the rest, at least 300; narrower windows overflow right.
  const int browser_w = std::max(width() - sidebar_w - 1 - inspector_w - inspector_line, px(kMinBrowserWidth));

  sidebar_->setGeometry(0, 0, sidebar_w, h);
  sidebar_divider_->setGeometry(sidebar_w, 0, 1, h);
  // The 7-pixel strip is centred on the 1-pixel line, with 3 pixels on each side.
  sidebar_strip_->setGeometry(sidebar_w - 3, 0, 7, h);
  const int browser_x = sidebar_w + 1;
  browser_->setGeometry(browser_x, 0, browser_w, h);

  inspector_divider_->setVisible(inspector_on);
  inspector_strip_->setVisible(inspector_on);
  inspector_clip_->setVisible(inspector_on);
  if (inspector_on) {
    const int divider_x = browser_x + browser_w;
    inspector_divider_->setGeometry(divider_x, 0, 1, h);
    inspector_strip_->setGeometry(divider_x - 3, 0, 7, h);
    inspector_clip_->setGeometry(divider_x + 1, 0, inspector_w, h);
    // Full width inside the clip: it slides rather than squeezes.
    inspector_->setGeometry(0, 0, px(inspector_full), h);
  }
  // Runs from the browser's left edge to the window's right edge, so it also spans the inspector.
  toolbar_->setGeometry(browser_x, 0, std::max(width() - browser_x, 0), px(kToolbarHeight));
}

void MainWindow::restack() {
  // Raising repaints what lies under the raised widget, so this runs only
  // when a widget is added, never on a render.
  sidebar_->lower();
  browser_->lower();
  // Each raise puts its widget on top. The last raised ends highest: the sheet overlay when there
  // is one, with newer toasts above older ones.
  toolbar_->raise();
  sidebar_strip_->raise();
  inspector_strip_->raise();
  for (const Toast& toast : toasts_) toast_widgets_.at(toast.id)->raise();
  flash_bubble_->raise();
  if (cached_sheet_) cached_sheet_->overlay->raise();
}

void MainWindow::lay_out_toasts() {
  const auto now = services_.clock.now();
  // Leaves a 20-pixel margin on each side and never drops below 1, so toast widths stay positive.
  const int room = std::max(width() - 40, 1);
  int bottom = height() - 28;
  // Stacks newest to oldest from 28 px above the bottom edge, 8 px apart. Example: in a 700-px
  // window, a 40-px toast spans 632 to 672 and the next ends at 624.
  for (auto it = toasts_.rbegin(); it != toasts_.rend(); ++it) {
    ToastWidget* widget = toast_widgets_.at(it->id);
    const int w = widget->preferred_width(room);
    const int h = widget->height_for(w);
    widget->setGeometry((width() - w) / 2, bottom - h, w, h);
    // Opacity follows from when the toast appeared and whether it has started fading.
    widget->set_opacity(toast_opacity(it->shown_at, it->fading_since, now));
    bottom -= h + 8;
  }
}

void MainWindow::lay_out_flash() {
  if (!flash_) {
    flash_bubble_->hide();
    return;
  }
  // The estimate places the bubble; it is drawn as wide as its text.
  const float estimate = flash_bubble_width(flash_->text);
  const QFontMetricsF metrics(flash_bubble_->font());
  const int w = static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromStdString(flash_->text)))) + 20;
  const int h = QFontMetrics(flash_bubble_->font()).height() + 10;
  // The left edge comes from the estimate and the sidebar width. The size comes from the measured
  // text plus 20 px across and the font height plus 10 px, and the bubble sits 35 px above the
  // bottom.
  flash_bubble_->setGeometry(px(flash_bubble_left(effective_sidebar_width_, estimate)), height() - 35 - h, w, h);
  const double age = std::chrono::duration<double>(services_.clock.now() - flash_->shown_at).count();
  // The age in seconds sets the fade.
  flash_bubble_->set_opacity(flash_opacity(age));
  flash_bubble_->show();
}

bool MainWindow::animating() const {
  if (inspector_animation_) return true;
  const auto now = services_.clock.now();
  for (const Toast& toast : toasts_) {
    // A toast counts as moving during the kToastFade after its fade-in starts, or after its
    // fade-out starts.
    const auto since = toast.fading_since.value_or(toast.shown_at);
    if (now - since < kToastFade) return true;
  }
  return flash_ && now - flash_->shown_at < kFlashLifetime;
}

void MainWindow::request_frame_if_moving() {
  // At most one frame request is pending. Each frame's render asks for the next one until nothing
  // moves.
  if (!animating() || frame_task_.pending()) return;
  frame_task_ = services_.clock.next_frame(lifetime_.token(), [this] { render(); });
}

void MainWindow::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), colors::window_background()); }

void MainWindow::resizeEvent(QResizeEvent*) {
  render();
  schedule_bounds_save();
  // The dimmed copy is prepared again for the new size once the window has settled.
  schedule_sheet_copy_prepare();
}

void MainWindow::schedule_sheet_copy_prepare() {
  sheet_copy_task_ = state_.executor().after(kSheetCopySettle, lifetime_.token(), [this] {
    const std::optional<DimmedBufferShape> shape = dimmed_buffer_wanted(this);
    // Nothing is made when dimmed_buffer_wanted returns none.
    if (!shape) return;
    // spawn's first function makes the buffer from the shape; the second receives it and hands it
    // to keep_dimmed_buffer with the same shape.
    sheet_copy_buffer_task_ = state_.executor().spawn(
        lifetime_.token(), [shape = *shape] { return new_dimmed_buffer(shape); },
        [shape = *shape](QImage buffer) { keep_dimmed_buffer(std::move(buffer), shape); });
  });
}

void MainWindow::moveEvent(QMoveEvent*) { schedule_bounds_save(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  if (transfers_pending()) {
    // The window stays until the question is answered.
    event->ignore();
    // request_quit may show the quit prompt; a Yes there quits through the window service.
    request_quit();
    return;
  }
  // With no transfer pending, the close goes ahead and the whole program quits, not only this
  // window.
  QWidget::closeEvent(event);
  services_.window.quit();
}

bool MainWindow::transfers_pending() const {
  const std::vector<TransferJob>& jobs = state_.transfer_queue.transfers.jobs();
  return std::any_of(jobs.begin(), jobs.end(), [](const TransferJob& job) {
    // Only running and queued jobs count; jobs in any other status never hold up quitting.
    return job.status == TransferStatus::Running || job.status == TransferStatus::Queued;
  });
}

void MainWindow::request_quit() {
  // Quitting stops a transfer where it is: an upload cut off leaves its
  // incomplete multipart upload on the server. Asked only then.
  if (!transfers_pending()) {
    services_.window.quit();
    return;
  }
  if (quit_asked_) return;
  quit_asked_ = true;
  // Raw pointers into the window are captured. The lifetime token inside ask keeps the callback
  // from running after the window is gone.
  WindowControl* window = &services_.window;
  bool* asked = &quit_asked_;
  ask(quit_prompt(), [window, asked](AppState&, std::optional<int> answer) {
    *asked = false;
    if (answer == 0) window->quit();
  });
}

void MainWindow::changeEvent(QEvent* event) {
  // Maximising, minimising and full screen also reschedule the save; the save then skips those
  // states.
  if (event->type() == QEvent::WindowStateChange) schedule_bounds_save();
  QWidget::changeEvent(event);
}

// --- window geometry -------------------------------------------------------

void MainWindow::schedule_bounds_save() {
  // With no file there is nothing to save, so no timer is set.
  if (!services_.window_state_file) return;
  bounds_task_ = state_.executor().after(kBoundsSettle, lifetime_.token(), [this] { save_window_bounds(); });
}

void MainWindow::save_window_bounds() {
  // Only a visible window in its normal state is saved, so a restored rectangle is never a
  // maximised, full-screen or minimised size.
  if (!isVisible() || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))) return;
  const QRect g = geometry();
  write_window_bounds(services_.window_state_file,
                      {static_cast<float>(g.x()), static_cast<float>(g.y()), static_cast<float>(g.width()),
                       static_cast<float>(g.height())});
}

// --- dividers ---------------------------------------------------------------

void MainWindow::begin_panel_resize(ResizePanel panel, float pointer_x) {
  drag_start_x_ = pointer_x;
  drag_panel_ = panel;
  // pane_widths_ is indexed by ResizePanel: render reads the sidebar's width at 0 and the
  // inspector's at 1.
  drag_start_width_ = pane_widths_[static_cast<int>(panel)];
}

void MainWindow::drag_panel_resize(float pointer_x) {
  // With no drag begun, moves change nothing.
  if (!drag_panel_) return;
  // The offset is measured from the press, not from the last move, so the width is the start width
  // moved by the whole pointer travel.
  const float dx = pointer_x - drag_start_x_;
  if (*drag_panel_ == ResizePanel::Inspector) {
    pane_widths_[1] = dragged_inspector_width(drag_start_width_, dx);
  } else {
    // The sidebar's limit depends on the window width, the inspector's stored width and how far it
    // is shown, and the browser floor.
    pane_widths_[0] =
        dragged_sidebar_width(drag_start_width_, dx, static_cast<float>(width()), pane_widths_[1], inspector_shown_,
                              browser_floor());
  }
  render();
}

void MainWindow::end_panel_resize() {
  if (!drag_panel_) return;
  drag_panel_.reset();
  render();
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
  // Moves the window itself receives also feed a running drag; with none running they do nothing.
  drag_panel_resize(static_cast<float>(event->scenePosition().x()));
  QWidget::mouseMoveEvent(event);
}

void MainWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) end_panel_resize();
  QWidget::mouseReleaseEvent(event);
}

// --- keys and menu commands ----------------------------------------------------

void MainWindow::keyPressEvent(QKeyEvent* event) {
  // Escape with a sheet open asks AppState to close it; the overlay goes away in the next render's
  // sync_sheet.
  if (event->key() == Qt::Key_Escape && cached_sheet_) {
    event->accept();
    state_.close_sheet();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool MainWindow::event(QEvent* event) {
  // Menu commands arrive as a custom event type and go straight to AppState with their argument.
  if (event->type() == MenuCmdEvent::type()) {
    const MenuCmd& command = static_cast<MenuCmdEvent*>(event)->command();
    state_.handle_menu_command(command.cmd, command.arg);
    event->accept();
    return true;
  }
  // Each show prepares the sheet copy again after the settle wait.
  if (event->type() == QEvent::Show) schedule_sheet_copy_prepare();
  return QWidget::event(event);
}

// --- toasts and flash -----------------------------------------------------------

void MainWindow::push_toast(std::string text, bool success) {
  const std::uint64_t id = take_next_toast_id();
  // The text is copied rather than moved, because the widget below is also built from it.
  toasts_.push_back(Toast{text, success, std::nullopt, id, services_.clock.now()});
  auto* widget = new ToastWidget(id, text, success, this);
  // A click only starts the fade; removal follows after kToastRemoveDelay.
  widget->set_on_click([this, id] { dismiss_toast(id); });
  toast_widgets_[id] = widget;
  widget->show();
  // Beyond kMaxToasts the oldest are dropped at once, with no fade.
  while (toasts_.size() > kMaxToasts) {
    const std::uint64_t oldest = toasts_.front().id;
    toasts_.erase(toasts_.begin());
    ToastWidget* gone = toast_widgets_.at(oldest);
    toast_widgets_.erase(oldest);
    gone->hide();
    gone->deleteLater();
  }
  restack();
  // Detached so the timer runs on after this call. If the toast is gone by then, dismiss_toast
  // finds no match and does nothing.
  state_.executor().after(kToastLifetime, lifetime_.token(), [this, id] { dismiss_toast(id); }).detach();
  render();
}

void MainWindow::dismiss_toast(std::uint64_t id) {
  auto found = std::find_if(toasts_.begin(), toasts_.end(), [id](const Toast& t) { return t.id == id; });
  // An unknown id or a toast already fading is left alone, so a click and the lifetime timer can
  // both fire safely.
  if (found == toasts_.end() || found->fading_since) return;
  found->fading_since = services_.clock.now();
  state_.executor().after(kToastRemoveDelay, lifetime_.token(), [this, id] { remove_toast(id); }).detach();
  render();
}

void MainWindow::remove_toast(std::uint64_t id) {
  auto found = std::find_if(toasts_.begin(), toasts_.end(), [id](const Toast& t) { return t.id == id; });
  // The toast may already be gone, pushed out by newer ones.
  if (found == toasts_.end()) return;
  toasts_.erase(found);
  ToastWidget* gone = toast_widgets_.at(id);
  toast_widgets_.erase(id);
  gone->hide();
  gone->deleteLater();
  render();
}

void MainWindow::show_flash(std::string text) {
  flash_bubble_->set_text(text);
  // A new flash replaces the old one and restarts its clock.
  flash_ = FlashMessage{std::move(text), services_.clock.now()};
  // An earlier flash's timer may also fire while a newer flash is showing; expire_flash checks the
  // age and leaves the newer one alone.
  state_.executor().after(kFlashExpireDelay, lifetime_.token(), [this] { expire_flash(); }).detach();
  render();
}

void MainWindow::expire_flash() {
  if (!flash_ || services_.clock.now() - flash_->shown_at < kFlashLifetime) return;
  flash_.reset();
  render();
}

// --- sheet host ---------------------------------------------------------------

void MainWindow::sync_sheet() {
  const std::optional<ActiveSheet>& value = state_.active_sheet;
  // Same sheet as the cached one: nothing to rebuild, so ordinary renders keep the sheet's widgets
  // and inputs.
  if (cached_sheet_ && value && cached_sheet_->sheet == *value) return;
  QPointer<QWidget> focus_before;
  // The focus to restore later comes from the sheet being replaced, else from one parked by
  // rebuild_views, else from whatever holds the focus as the first sheet opens.
  if (cached_sheet_) {
    focus_before = cached_sheet_->focus_before;
    SheetOverlay* old = cached_sheet_->overlay;
    cached_sheet_.reset();
    old->hide();
    old->deleteLater();
  } else if (rebuilt_sheet_focus_) {
    focus_before = rebuilt_sheet_focus_;
  } else {
    focus_before = QApplication::focusWidget();
  }
  rebuilt_sheet_focus_.clear();
  if (!value) {
    // The QPointer is null if that widget died in the meantime, so the focus only returns to a
    // live widget.
    if (focus_before) focus_before->setFocus(Qt::OtherFocusReason);
    return;
  }
  // Built inside its card, which is already in the window: a sheet built
  // apart and moved in would have all its widgets polished twice.
  auto* overlay = new SheetOverlay(this);
  overlay->card()->set_view(services_.views.build_sheet(*value, view_context(), overlay->card()));
  // Closing goes through AppState; the next sync_sheet removes the overlay.
  overlay->on_close_press = [this] { state_.close_sheet(); };
  overlay->setGeometry(rect());
  overlay->lay_out();
  overlay->show();
  cached_sheet_ = CachedSheet{*value, overlay, focus_before};
  // The new overlay is raised above the toasts and the flash.
  restack();
  overlay->card()->focus_first();
}

void MainWindow::keep_focus_in_sheet(QWidget* now) {
  // Only focus changes inside this window matter while a sheet is open; focus moving to another
  // window is left alone.
  if (!cached_sheet_ || !now || now->window() != this) return;
  SheetCard* card = cached_sheet_->overlay->card();
  // Focus that lands outside the card, on the window behind it, goes back to the card's first
  // field.
  if (!card->holds(now)) card->focus_first();
}

}  // namespace ostrel
