#pragma once
// The widgets of the sidebar's list: group headers, bucket rows, favourite-
// folder rows and the small buttons inside them, and the container of one
// group. Each row keeps what it shows and repaints only when that changes,
// so a notify that changes nothing touches no pixel.
//
// Rows act on press; buttons act on a click and take the press so the row
// under them does not react. Buttons and headers leave the keyboard focus
// where it was (see FocusKeeper).

#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/views/sidebar/sidebar_model.h"
#include "app/views/widgets/clickable.h"
#include "assets/app_icon.h"

class QLabel;

namespace ostrel {

class NoWrapLabel;
class SidebarView;

namespace sidebar_colors {
QColor white();
QColor white55();
QColor favorite_gold();
QColor focused_selection();
QColor unfocused_selection();
QColor footer_border();
}  // namespace sidebar_colors

// app_icon, kept per (icon, size, colour): rows share the parsed pictures.
const SizedIcon& sidebar_icon(AppIcon icon, float size, const QColor& colour);

// A widget that a press must not give the keyboard focus to. Qt hands the
// focus on a press to the nearest widget that takes click focus; this one
// takes it, so nothing above it does, and its press gives it straight back
// to the widget that had it before (SidebarView remembers which). Mixed
// into the widget `self` it is built for.
class FocusKeeper {
 public:
  FocusKeeper(SidebarView& view, QWidget& self);
  virtual ~FocusKeeper() = default;

 protected:
  // Call first in every press handler.
  void give_focus_back();
  SidebarView& view_;

 private:
  QWidget& self_;
};

// An icon, optionally followed by a short text: the star and gear of a
// bucket row and the footer's buttons. Runs its action on a click; takes
// every press.
class SidebarButton final : public Clickable, public FocusKeeper {
  Q_OBJECT
 public:
  SidebarButton(SidebarView& view, const QString& id, QWidget* parent);
  void set_icon(AppIcon icon, float size, const QColor& colour);
  // Drawn after the icon with a 4 px gap, 11 px, in the icon's colour.
  void set_text(const QString& text);
  // Footer buttons dim to this opacity while held down.
  void set_pressed_opacity(double opacity) { pressed_opacity_ = opacity; }
  // The text as painted at the present width, elided if it does not fit.
  QString shown_text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void pressed_changed() override;

 private:
  QRect text_box() const;
  SizedIcon icon_;
  AppIcon icon_id_ = AppIcon::Star;
  float icon_size_ = 0;
  QString text_;
  double pressed_opacity_ = 1.0;
};

// "sb-g-" + key: the chevron and the upper-cased title; a click toggles.
class GroupHeader final : public Clickable, public FocusKeeper {
  Q_OBJECT
 public:
  GroupHeader(SidebarView& view, const std::string& key, QWidget* parent);
  void set_state(const std::string& title, bool collapsed);
  bool collapsed() const { return collapsed_; }
  QLabel* title_label() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void pressed_changed() override {}  // drawn the same while pressed
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::string key_;
  std::string title_;
  bool collapsed_ = false;
  NoWrapLabel* title_label_ = nullptr;
};

// How a bucket row looks: computed by the view for each row on a render.
struct BucketRowLook {
  bool selected = false;
  bool focused = false;  // the pane is focused (window active, focus inside)
  bool favorite = false;
  bool operator==(const BucketRowLook&) const = default;
};

// "sb-b-" + bucket id text: drive icon, name, star "sb-star-…", gear "sb-gear-…".
class BucketRow final : public QWidget {
  Q_OBJECT
 public:
  BucketRow(SidebarView& view, const BucketEntry& entry, QWidget* parent);
  void set_state(const BucketEntry& entry, BucketRowLook look);
  void set_focused(bool focused);
  const BucketEntry& entry() const { return entry_; }
  const BucketRowLook& look() const { return look_; }
  // The pill's background; none when not selected.
  std::optional<QColor> background() const;
  NoWrapLabel* name_label() const { return name_; }
  SidebarButton* star() const { return star_; }
  SidebarButton* gear() const { return gear_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply_look();
  void lay_out();
  SidebarView& view_;
  BucketEntry entry_;
  BucketRowLook look_;
  NoWrapLabel* name_ = nullptr;
  SidebarButton* star_ = nullptr;
  SidebarButton* gear_ = nullptr;
};

// "sb-d-" + favourite-folder id: folder icon and "<bucket> / <folder>".
class FavoriteFolderRow final : public QWidget {
  Q_OBJECT
 public:
  FavoriteFolderRow(SidebarView& view, const SidebarItem::FavoriteFolder& item, QWidget* parent);
  void set_item(const SidebarItem::FavoriteFolder& item);
  NoWrapLabel* label() const { return label_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  SidebarView& view_;
  SidebarItem::FavoriteFolder item_;
  NoWrapLabel* label_ = nullptr;
};

// One group: its header and, unless collapsed, its rows, stacked at fixed
// heights. objectName "sb-group-" + key, so rows can be found within their
// group (a favourite bucket's two rows carry the same ids).
class GroupView final : public QWidget {
  Q_OBJECT
 public:
  GroupView(SidebarView& view, const std::string& key, QWidget* parent);
  // Brings the rows in line with `group`: rows that stay are updated in
  // place, new ones are made, rows no longer listed are hidden and deleted
  // later. Returns the group's height.
  int set_group(const SidebarGroup& group, bool collapsed, const AppState& state, bool focused);
  void set_focused(bool focused);
  GroupHeader* header() const { return header_; }
  int row_count() const { return static_cast<int>(order_.size()); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void lay_out();
  SidebarView& view_;
  GroupHeader* header_ = nullptr;
  // Rows by element id and occurrence ("sb-b-…#0"): an account may list a
  // bucket name twice, and then both rows stay.
  std::unordered_map<std::string, BucketRow*> bucket_rows_;
  std::unordered_map<std::string, FavoriteFolderRow*> folder_rows_;
  std::vector<QWidget*> order_;
};

}  // namespace ostrel
