/*
 * Runs the sidebar pane: a title-bar strip on top, a scroll area holding one GroupView per group,
 * a footer with the add and settings buttons, and the faint logo over the lower part of the list.
 * Each bridge change calls render, which reuses group views by key, makes new ones, deletes those
 * no longer listed, and lays the list out again only when a height or the order changed. The pane
 * counts as focused only while its window is active and the focus widget is inside it, and passes
 * that to every group. The application-wide focus watch records which widget had focus before a
 * FocusKeeper took it, so that widget can get it back. A hover starts a logo fade that repaints
 * once per frame until kLogoFade has passed.
 */
#include "app/views/sidebar/sidebar_view.h"

#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <cmath>

#include "app/l10n/l10n.h"
#include "app/views/actions.h"
#include "app/views/app_state_bridge.h"
#include "app/views/home_page.h"
#include "app/views/sidebar/sidebar_rows.h"
#include "app/views/style.h"
#include "app/views/widgets/clickable.h"
#include "app/views/widgets/window_drag_strip.h"
#include "assets/app_icon.h"

namespace ostrel {

namespace {

constexpr int kListPadding = 10;  // above the first group and below the last
constexpr double kFooterLeftPadding = 11;
// The settings button's right edge sits this far from the pane's right edge; with a width of 220
// and a 20 px button the left edge is 186.5, rounded to 187.
constexpr double kFooterRightPadding = 13.5;

// Rounds to the nearest integer, halves away from zero, so 10.5 becomes 11.
int px(double value) { return static_cast<int>(std::lround(value)); }

// The strip over the list that belongs to the window's title bar, like the
// toolbar's background.
class TitleBarStrip final : public WindowDragStrip, public FocusKeeper {
 public:
  TitleBarStrip(SidebarView& view, WindowControl& window, QWidget* parent)
      : WindowDragStrip(window, parent), FocusKeeper(view, *this) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    give_focus_back();
    WindowDragStrip::mousePressEvent(event);
  }
  // A double click on the strip also returns the focus before the drag strip acts on it.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    give_focus_back();
    WindowDragStrip::mouseDoubleClickEvent(event);
  }
};

const QImage& brand_logo_image() {
  // Decoded once on first use and shared by every paint; if the bytes do not decode, the image
  // stays null.
  static const QImage image = QImage::fromData(asset_bytes("quelfin-logo.png"), "PNG");
  return image;
}

// "brand-logo": the faint logo over the lower part of the list; its opacity
// follows the view's hover fade.
class BrandLogo final : public Clickable, public FocusKeeper {
 public:
  // Parented to the view itself, not to the list, so it is a sibling of the scroll area and its
  // geometry is measured against the whole pane.
  explicit BrandLogo(SidebarView& view)
      : Clickable(QStringLiteral("brand-logo"), [&view] { view.on_logo_click(); }, &view), FocusKeeper(view, *this) {
    // A pointing hand promises a page; there is none to open without one.
    if (has_home_page()) setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The opacity is read again on every paint; logo_frame only asks for repaints while the fade
    // runs.
    painter.setOpacity(view_.logo_opacity_now());
    painter.drawImage(QRectF(rect()), brand_logo_image());
  }
  // Hover is forwarded so the view can time the fade from the moment it changed.
  void enterEvent(QEnterEvent*) override { view_.on_logo_hover(true); }
  void leaveEvent(QEvent*) override { view_.on_logo_hover(false); }
  void mousePressEvent(QMouseEvent* event) override {
    give_focus_back();
    Clickable::mousePressEvent(event);
  }
  void pressed_changed() override {}  // drawn the same while pressed
};

// The footer: a 1 px line along its top and the two buttons. A press on its
// empty part leaves the focus alone, as the buttons do.
class SidebarFooter final : public QWidget, public FocusKeeper {
 public:
  SidebarFooter(SidebarView& view, QWidget* parent) : QWidget(parent), FocusKeeper(view, *this) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(0, 0, width(), 1, sidebar_colors::footer_border()); }
  void mousePressEvent(QMouseEvent* event) override {
    give_focus_back();
    // Accepting stops the press from reaching the SidebarView behind the footer.
    event->accept();
  }
};

// The list inside the scroll area; it lays its groups out again when the
// viewport changes width.
class SidebarList final : public QWidget {
 public:
  SidebarList(std::function<void()> on_resize, QWidget* parent) : QWidget(parent), on_resize_(std::move(on_resize)) {}

 protected:
  // The scroll area is widget-resizable, so this fires when the viewport width changes and also
  // after lay_out_groups sets a new fixed height.
  void resizeEvent(QResizeEvent*) override { on_resize_(); }

 private:
  std::function<void()> on_resize_;
};

}  // namespace

SidebarView::SidebarView(const ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("sidebar"));
  // The pane itself holds the focus; row presses call setFocus on it.
  setFocusPolicy(Qt::StrongFocus);

  strip_ = new TitleBarStrip(*this, context_.window, this);
  strip_->setObjectName(QStringLiteral("sidebar-titlebar"));

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("sidebar-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  // The scroll area takes no focus, so it cannot draw the focus away from the pane.
  scroll_->setFocusPolicy(Qt::NoFocus);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The list follows the viewport's width; its height is fixed by lay_out_groups, so scrolling
  // appears once the groups are taller than the viewport.
  scroll_->setWidgetResizable(true);
  // No background of its own: the pane shows the window's.
  scroll_->viewport()->setAutoFillBackground(false);
  list_ = new SidebarList([this] { lay_out_groups(); }, scroll_);
  list_->setAutoFillBackground(false);
  scroll_->setWidget(list_);

  footer_ = new SidebarFooter(*this, this);
  footer_->setObjectName(QStringLiteral("sidebar-footer"));
  add_ = new SidebarButton(*this, QStringLiteral("sb-add"), footer_);
  add_->set_icon(AppIcon::Plus, 12, colors::muted());
  add_->set_text(QString::fromStdString(t("add_bucket")));
  add_->set_pressed_opacity(0.6);
  add_->set_on_click([this] { context_.state.open_add_account(); });
  settings_ = new SidebarButton(*this, QStringLiteral("sb-settings"), footer_);
  settings_->set_icon(AppIcon::Settings, 15, colors::muted());
  settings_->setToolTip(QString::fromStdString(t("settings")));
  settings_->set_pressed_opacity(0.6);
  settings_->set_on_click([this] { context_.state.open_settings(); });

  // Over the list, never over the footer or the strip (place_logo).
  logo_ = new BrandLogo(*this);
  // Placed on top of the scroll area; place_logo keeps it clear of the footer and the strip.
  logo_->raise();

  connect(&context_.bridge, &AppStateBridge::changed, this, &SidebarView::render);
  // Kept so the destructor can drop this connection before the children are destroyed.
  focus_watch_ = connect(qApp, &QApplication::focusChanged, this,
                         [this](QWidget* old, QWidget* now) { on_focus_changed(old, now); });
  // Builds the groups at once; their geometry follows when the list is resized.
  render();
  setFocus(Qt::OtherFocusReason);
}

SidebarView::~SidebarView() {
  // Ends the token given to clock.next_frame, so a pending logo frame does not run on a destroyed
  // view.
  lifetime_.end();
  // The children go in QWidget's destructor and move the focus as they go.
  disconnect(focus_watch_);
}

// --- render --------------------------------------------------------------------

void SidebarView::render() {
  // Read fresh here so the rows get the current look; refresh_focus_look compares against this
  // value.
  focused_ = pane_focused();
  const std::vector<SidebarGroup> groups = sidebar_groups(context_.state);
  std::map<std::string, GroupView*> kept;
  std::vector<std::string> order;
  order.reserve(groups.size());
  bool heights_changed = false;
  for (const SidebarGroup& group : groups) {
    const std::string& key = group.header.key;
    // extract removes the entry from groups_, so after the loop groups_ holds only groups no
    // longer listed.
    auto node = groups_.extract(key);
    GroupView* view = nullptr;
    if (node.empty()) {
      view = new GroupView(*this, key, list_);
      view->show();
      kept.emplace(key, view);
      heights_changed = true;
    } else {
      view = node.mapped();
      kept.insert(std::move(node));
    }
    const int before = view->height();
    const int h = view->set_group(group, collapsed_groups_.contains(key), context_.state, focused_);
    // Resizes only when the height differs, and marks the list for layout.
    if (h != before) {
      view->resize(view->width(), h);
      heights_changed = true;
    }
    order.push_back(key);
  }
  for (auto& [key, gone] : groups_) {
    gone->hide();
    // deleteLater lets a handler that is running inside this group finish before its widget goes.
    gone->deleteLater();
  }
  groups_ = std::move(kept);
  // Width changes need nothing here; they arrive through SidebarList's resize.
  if (heights_changed || order != group_order_) {
    group_order_ = std::move(order);
    lay_out_groups();
  }
}

void SidebarView::lay_out_groups() {
  // With group heights 100 and 60, the groups go at y 10 and 110, and the list gets a height of
  // 180.
  int y = kListPadding;
  for (const std::string& key : group_order_) {
    // Every key in group_order_ is in groups_, because render sets both from the same list.
    GroupView* view = groups_.at(key);
    view->setGeometry(0, y, list_->width(), view->height());
    y += view->height();
  }
  const int total = y + kListPadding;
  // Setting the height resizes the list, which calls this again; this check ends that second pass
  // without another resize.
  if (list_->minimumHeight() != total || list_->maximumHeight() != total) list_->setFixedHeight(total);
}

GroupView* SidebarView::group(const std::string& key) const {
  auto found = groups_.find(key);
  return found == groups_.end() ? nullptr : found->second;
}

void SidebarView::toggle_group(const std::string& key) {
  // An erase that removes nothing means the group was open, so it is collapsed. The set outlasts
  // renders.
  if (!collapsed_groups_.erase(key)) collapsed_groups_.insert(key);
  render();
}

// --- layout ----------------------------------------------------------------------

void SidebarView::set_width(float width) {
  width_ = width;
  // The logo's size follows the width given here, not this widget's own width.
  place_logo();
}

void SidebarView::resizeEvent(QResizeEvent*) { lay_out(); }

void SidebarView::lay_out() {
  const int w = width();
  const int h = height();
  strip_->setGeometry(0, 0, w, kStripHeight);
  // When the pane is shorter than the strip and footer together, the footer top stops at the
  // strip's bottom and the scroll area gets height 0.
  footer_->setGeometry(0, std::max(h - kFooterHeight, kStripHeight), w, kFooterHeight);
  scroll_->setGeometry(0, kStripHeight, w, std::max(h - kStripHeight - kFooterHeight, 0));
  const QSize add = add_->sizeHint();
  // Centred by integer division: a 17 px button in a 32 px footer goes at y 7.
  add_->setGeometry(px(kFooterLeftPadding), (kFooterHeight - add.height()) / 2, add.width(), add.height());
  const QSize gear = settings_->sizeHint();
  settings_->setGeometry(px(w - kFooterRightPadding - gear.width()), (kFooterHeight - gear.height()) / 2, gear.width(),
                         gear.height());
  place_logo();
}

void SidebarView::place_logo() {
  const LogoGeometry g = brand_logo_geometry(width_);
  // Measured from the pane's bottom, so the logo stays in place however far the list is scrolled.
  const double top = height() - kBrandLogoBottomInset - g.height;
  logo_->setGeometry(px(g.left), px(top), px(g.width), px(g.height));
}

// --- focus ------------------------------------------------------------------------

bool SidebarView::pane_focused() const {
  // An inactive window counts as unfocused even when its focus widget is inside the pane.
  if (!isActiveWindow()) return false;
  const QWidget* focus = QApplication::focusWidget();
  return focus && (focus == this || isAncestorOf(focus));
}

void SidebarView::on_focus_changed(QWidget* old, QWidget* now) {
  // A FocusKeeper inside the pane has just taken the focus; the widget that had it is remembered
  // so give_focus_back can return it.
  if (dynamic_cast<FocusKeeper*>(now) && isAncestorOf(now)) focus_before_keeper_ = old;
  refresh_focus_look();
}

void SidebarView::changeEvent(QEvent* event) {
  // Window activation changes the look without necessarily moving the focus, so it is checked here
  // too.
  if (event->type() == QEvent::ActivationChange) refresh_focus_look();
  QWidget::changeEvent(event);
}

void SidebarView::refresh_focus_look() {
  const bool focused = pane_focused();
  // Nothing changed, so no row is touched.
  if (focused == focused_) return;
  focused_ = focused;
  for (auto& [key, view] : groups_) view->set_focused(focused);
}

// --- presses ------------------------------------------------------------------------

void SidebarView::on_bucket_click(const Uuid& bucket) {
  // A press on a row puts the focus on the pane even when the click opens nothing.
  setFocus(Qt::MouseFocusReason);
  // The current bucket's row only takes the focus: no new listing.
  if (context_.state.current_bucket == bucket) return;
  context_.state.open_bucket_root(bucket);
}

void SidebarView::on_favorite_dir_click(const SidebarItem::FavoriteFolder& item) {
  setFocus(Qt::MouseFocusReason);
  context_.state.open_favorite_directory({item.folder, item.entry});
}

// No setFocus here: the star is a SidebarButton and returns the focus itself.
void SidebarView::on_star_click(const Uuid& bucket) { context_.state.toggle_favorite_bucket(bucket); }

void SidebarView::on_gear_click(const BucketEntry& entry) {
  context_.state.set_sheet(ActiveSheet{ActiveSheet::BucketSettings{entry}});
}

void SidebarView::bucket_menu(const Uuid& bucket, const QPoint& global_pos) {
  setFocus(Qt::MouseFocusReason);
  auto* menu = new QMenu(this);
  const std::string id = bucket.to_string();
  // Each entry sends a menu command carrying the bucket id as text.
  add_menu_cmd(*menu, QString::fromStdString(t("settings")), menu_cmd("bucket_settings", id), this);
  add_menu_cmd(*menu, QString::fromStdString(t("favorite")), menu_cmd("bucket_favorite", id), this);
  add_menu_cmd(*menu, QString::fromStdString(t("test_connection")), menu_cmd("bucket_test", id), this);
  show_menu(menu, global_pos);
}

void SidebarView::favorite_dir_menu(const std::string& folder_id, const QPoint& global_pos) {
  setFocus(Qt::MouseFocusReason);
  auto* menu = new QMenu(this);
  add_menu_cmd(*menu, QString::fromStdString(t("unfavorite_directory")), menu_cmd("unfavorite_dir", folder_id), this);
  show_menu(menu, global_pos);
}

void SidebarView::show_menu(QMenu* menu, const QPoint& global_pos) {
  // Only one menu is open at a time; the earlier one is set to delete itself when closed.
  if (menu_) menu_->close();
  menu->setObjectName(QStringLiteral("sb-menu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu_ = menu;
  // Never exec(): the event loop must not nest inside a press handler.
  menu->popup(global_pos);
}

// --- logo ------------------------------------------------------------------------

double SidebarView::logo_opacity_now() const {
  // Depends on the hover state and the time since it last changed.
  return logo_opacity(logo_hovered_, logo_hover_changed_at_, context_.clock.now());
}

void SidebarView::on_logo_hover(bool hovered) {
  logo_hovered_ = hovered;
  logo_hover_changed_at_ = context_.clock.now();
  logo_->update();
  // At most one frame task is scheduled; a task that is already pending keeps the fade going.
  if (!logo_task_.pending()) logo_task_ = context_.clock.next_frame(lifetime_.token(), [this] { logo_frame(); });
}

void SidebarView::logo_frame() {
  logo_->update();
  // Frames keep being scheduled until kLogoFade has passed since the hover change, so the last
  // repaint lands after the fade ends.
  if (logo_hover_changed_at_ && context_.clock.now() - *logo_hover_changed_at_ < kLogoFade)
    logo_task_ = context_.clock.next_frame(lifetime_.token(), [this] { logo_frame(); });
}

void SidebarView::on_logo_click() { open_home_page(context_.urls); }

}  // namespace ostrel
