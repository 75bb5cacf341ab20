#pragma once
// The left pane: the title-bar strip, the scrolling list of groups (the
// favourite buckets, the favourite folders, one group per account), the faint
// brand logo over the list's lower part and the footer with the add-account
// and settings buttons.
//
// It keeps presentation state only (collapsed groups, its width, the logo's
// hover) and renders from AppState after every changed() of the bridge,
// updating its widgets in place. Every action is an AppState operation or a
// MenuCmd that the main window hands on.

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "app/runtime/executor.h"
#include "app/views/sidebar/sidebar_model.h"
#include "app/views/view_factory.h"

class QScrollArea;

namespace ostrel {

class GroupView;
class SidebarButton;

class SidebarView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr float kInitialWidth = 300;
  static constexpr int kStripHeight = 52;
  static constexpr int kFooterHeight = 44;

  // Takes the keyboard focus at once.
  SidebarView(const ViewContext& context, QWidget* parent);
  ~SidebarView() override;

  // Brings the widgets in line with AppState and the view's own state.
  void render();
  // The width the main window lays the pane out at; only the logo uses it.
  void set_width(float width);
  float sidebar_width() const { return width_; }

  void toggle_group(const std::string& key);
  void on_bucket_click(const Uuid& bucket);
  void on_favorite_dir_click(const SidebarItem::FavoriteFolder& item);
  void on_star_click(const Uuid& bucket);
  void on_gear_click(const BucketEntry& entry);
  void bucket_menu(const Uuid& bucket, const QPoint& global_pos);
  void favorite_dir_menu(const std::string& folder_id, const QPoint& global_pos);
  void on_logo_hover(bool hovered);
  void on_logo_click();

  // The focused look: the window is active and the focus is on the pane or
  // inside it.
  bool pane_focused() const;
  const std::set<std::string>& collapsed_groups() const { return collapsed_groups_; }
  bool logo_hovered() const { return logo_hovered_; }
  double logo_opacity_now() const;
  GroupView* group(const std::string& key) const;
  QMenu* open_menu() const { return menu_; }
  // Who had the focus before a press gave it to a button or header, which
  // hands it straight back (FocusKeeper).
  QWidget* focus_before_keeper() const { return focus_before_keeper_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void lay_out();
  void lay_out_groups();
  void place_logo();
  void refresh_focus_look();
  void on_focus_changed(QWidget* old, QWidget* now);
  void logo_frame();
  void show_menu(QMenu* menu, const QPoint& global_pos);

  ViewContext context_;
  Lifetime lifetime_;

  std::set<std::string> collapsed_groups_;
  float width_ = kInitialWidth;
  bool logo_hovered_ = false;
  std::optional<std::chrono::steady_clock::time_point> logo_hover_changed_at_;

  QWidget* strip_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QWidget* list_ = nullptr;
  QWidget* logo_ = nullptr;
  QWidget* footer_ = nullptr;
  SidebarButton* add_ = nullptr;
  SidebarButton* settings_ = nullptr;

  // By group key; their order is the last render's.
  std::map<std::string, GroupView*> groups_;
  std::vector<std::string> group_order_;
  bool focused_ = false;
  QPointer<QWidget> focus_before_keeper_;
  QPointer<QMenu> menu_;
  TaskHandle logo_task_;
  QMetaObject::Connection focus_watch_;
};

}  // namespace ostrel
