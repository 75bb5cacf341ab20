/*
 * Builds the sidebar's widgets: group headers, bucket rows, favourite-folder rows, the small star
 * and gear buttons, and GroupView, which holds one group's header and rows. On each render
 * SidebarView hands a SidebarGroup to GroupView::set_group, which reuses rows by id, updates their
 * state, retires rows no longer listed, lays out only when the row order changed, and returns the
 * group's height. Presses on rows and buttons call back into SidebarView through view_.
 * FocusKeeper hands keyboard focus back after a press, and icons come from one cache keyed by
 * icon, size and colour.
 */
#include "app/views/sidebar/sidebar_rows.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "app/l10n/l10n.h"
#include "app/views/sidebar/sidebar_view.h"
#include "app/views/style.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"

namespace ostrel {

namespace sidebar_colors {
QColor white() { return hsla(0, 0, 1, 1); }
QColor white55() { return hsla(0, 0, 1, 0.55); }
QColor favorite_gold() { return hsla(36.49, 1, 0.5196); }
QColor focused_selection() { return hsla(221.2, 0.6975, 0.4667); }
QColor unfocused_selection() { return hsla(0, 0, 0.2392); }
QColor footer_border() { return hsla(240, 0.0194, 0.3039); }
}  // namespace sidebar_colors

namespace {

// These heights set both the layout and the height set_group returns: a group showing 3 rows is 21
// + 26 * 3 = 99 px.
constexpr int kHeaderHeight = 21;
constexpr int kRowHeight = 26;
// Traced across a row, the name starts at 9 + 22.5 + 18 + 6 = 55.5, which px rounds to 56.
constexpr double kRowPadding = 9;       // left and right of every row
constexpr double kPillInset = 22.5;     // from the pill's left edge to the icon box
constexpr double kIconBox = 18;
constexpr double kNameGap = 6;          // icon box to name
constexpr double kStarGap = 4;          // name to star
constexpr double kGearGap = 2;          // star to gear
constexpr double kPillRightPadding = 11;
constexpr double kFolderRightPadding = 6;

// std::lround rounds halves away from zero, so 55.5 gives 56 and 2.5 gives 3.
int px(double value) { return static_cast<int>(std::lround(value)); }

NoWrapLabel* row_label(const std::string& text, double size, const QColor& colour, QWidget* parent) {
  auto* label = static_cast<NoWrapLabel*>(text_label_nowrap(text, size, colour, parent));
  // Presses go to the row under the text.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

void set_label_colour(QLabel& label, const QColor& colour) {
  // Leaving an unchanged palette alone spares the label a palette change, and so a repaint, on
  // renders that change nothing.
  if (label.palette().color(QPalette::WindowText) == colour) return;
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, colour);
  label.setPalette(palette);
}

void set_label_text(QLabel& label, const std::string& text) {
  const QString shown = QString::fromStdString(text);
  // setText runs only on a real change, for the same reason as the colour check above.
  if (label.text() != shown) label.setText(shown);
}

// The label from `left` to `right`, centred in a row `height` high.
void place_label(QLabel& label, double left, double right, int height) {
  // The label is as tall as its font and centred vertically: a 16 px font in a 26 px row sits at y
  // 5. A row too narrow for the span gets width 0 rather than a negative one.
  const int h = label.fontMetrics().height();
  label.setGeometry(px(left), (height - h) / 2, std::max(px(right) - px(left), 0), h);
}

void paint_icon_box(QPainter& painter, AppIcon icon, float size, const QColor& colour, double left, int row_height) {
  // The 18 px box is centred vertically: in a 26 px row its top is at (26 - 18) / 2 = 4.
  const QRectF box(left, (row_height - kIconBox) / 2, kIconBox, kIconBox);
  sidebar_icon(icon, size, colour).paint(painter, box);
}

}  // namespace

const SizedIcon& sidebar_icon(AppIcon icon, float size, const QColor& colour) {
  // Entries are never removed, so the cache grows by one per distinct icon, size and RGBA colour.
  // Returned references stay valid because std::map does not move its nodes on insert.
  static std::map<std::tuple<AppIcon, float, QRgb>, SizedIcon> cache;
  const auto key = std::make_tuple(icon, size, colour.rgba());
  auto found = cache.find(key);
  // The icon is made only on a miss; later calls with the same key reuse it.
  if (found == cache.end()) found = cache.emplace(key, app_icon(icon, size, colour)).first;
  return found->second;
}

// --- FocusKeeper ------------------------------------------------------------

FocusKeeper::FocusKeeper(SidebarView& view, QWidget& self) : view_(view), self_(self) {
  // Click focus lets a press give this widget the focus; give_focus_back then passes it on, so the
  // sidebar's focus stays where the view recorded it.
  self_.setFocusPolicy(Qt::ClickFocus);
}

void FocusKeeper::give_focus_back() {
  // Acts only while this widget holds the focus, as it does after a press has given it click
  // focus.
  if (QApplication::focusWidget() != &self_) return;
  QWidget* before = view_.focus_before_keeper();
  // With no recorded widget, or when the recorded one is this widget, the focus is dropped.
  if (before && before != &self_)
    before->setFocus(Qt::OtherFocusReason);
  else
    self_.clearFocus();
}

// --- SidebarButton ------------------------------------------------------------

SidebarButton::SidebarButton(SidebarView& view, const QString& id, QWidget* parent)
    : Clickable(id, {}, parent), FocusKeeper(view, *this) {}

void SidebarButton::set_icon(AppIcon icon, float size, const QColor& colour) {
  // An unchanged icon, size and colour skips the copy and the repaint; the null check makes sure
  // the first call always sets an icon.
  if (!icon_.is_null() && icon_id_ == icon && icon_size_ == size && icon_.colour() == colour) return;
  icon_id_ = icon;
  icon_size_ = size;
  icon_ = sidebar_icon(icon, size, colour);
  update();
}

void SidebarButton::set_text(const QString& text) {
  if (text_ == text) return;
  text_ = text;
  // The 11 px font is set before updateGeometry because sizeHint measures the text with it.
  setFont(pixel_font(font(), 11));
  updateGeometry();
  update();
}

QSize SidebarButton::sizeHint() const {
  const QSize icon = icon_.icon_size();
  if (text_.isEmpty()) return icon;
  // Icon width, a 4 px gap, then the text: a 12 x 12 icon with text 30 px wide and a 14 px font
  // gives 46 x 14.
  return {icon.width() + 4 + text_width(font(), text_), std::max(icon.height(), fontMetrics().height())};
}

void SidebarButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // While pressed, the icon and the text are drawn at the pressed opacity.
  if (pressed()) painter.setOpacity(pressed_opacity_);
  const QSize icon = icon_.icon_size();
  icon_.paint(painter, QRectF(0, (height() - icon.height()) / 2.0, icon.width(), icon.height()));
  if (text_.isEmpty()) return;
  painter.setPen(icon_.colour());
  // The text takes the icon's colour and is elided on the right to fit the box after the icon.
  painter.drawText(text_box(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown_text());
}

QRect SidebarButton::text_box() const {
  // The same 4 px gap after the icon that sizeHint counts.
  const int left = icon_.icon_size().width() + 4;
  return {left, 0, std::max(width() - left, 0), height()};
}

QString SidebarButton::shown_text() const {
  return fontMetrics().elidedText(text_, Qt::ElideRight, text_box().width());
}

void SidebarButton::mousePressEvent(QMouseEvent* event) {
  give_focus_back();
  // Taken there: the row under the button must not open the bucket.
  Clickable::mousePressEvent(event);
}

void SidebarButton::pressed_changed() {
  // At full opacity a press changes nothing on screen, so no repaint is asked for.
  if (pressed_opacity_ != 1.0) update();
}

// --- GroupHeader ---------------------------------------------------------------

GroupHeader::GroupHeader(SidebarView& view, const std::string& key, QWidget* parent)
    : Clickable(QString::fromStdString("sb-g-" + key), {}, parent), FocusKeeper(view, *this), key_(key) {
  // The header outlives the toggle: only the rows below it go.
  set_on_click([this] { view_.toggle_group(key_); });
  // The title is empty until set_state gives it one.
  title_label_ = row_label("", 11, colors::muted(), this);
  QFont bold = title_label_->font();
  bold.setWeight(QFont::Bold);
  title_label_->setFont(bold);
}

QLabel* GroupHeader::title_label() const { return title_label_; }

void GroupHeader::set_state(const std::string& title, bool collapsed) {
  if (title_ != title) {
    title_ = title;
    set_label_text(*title_label_, title);
  }
  if (collapsed_ != collapsed) {
    collapsed_ = collapsed;
    // The collapsed state only changes the chevron painted in paintEvent, so a repaint is enough.
    update();
  }
}

void GroupHeader::resizeEvent(QResizeEvent*) {
  // Left padding 12, the 12 px chevron box, then 4 px to the title.
  place_label(*title_label_, 12 + 12 + 4, width(), height());
}

void GroupHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A 12 px box at x 12, centred vertically: in a 21 px header its top is at 4.5.
  const QRectF chevron(12, (height() - 12) / 2.0, 12, 12);
  sidebar_icon(collapsed_ ? AppIcon::ChevronRight : AppIcon::ChevronDown, 9, colors::muted()).paint(painter, chevron);
}

void GroupHeader::mousePressEvent(QMouseEvent* event) {
  give_focus_back();
  Clickable::mousePressEvent(event);
}

// --- BucketRow -------------------------------------------------------------------

BucketRow::BucketRow(SidebarView& view, const BucketEntry& entry, QWidget* parent)
    : QWidget(parent), view_(view), entry_(entry) {
  const std::string id = entry.id.to_string();
  // Object names carry the entry id, so each row can be found by its bucket.
  setObjectName(QString::fromStdString("sb-b-" + id));
  name_ = row_label(entry.display_name.value_or(entry.bucket_name), 13, colors::foreground(), this);
  star_ = new SidebarButton(view, QString::fromStdString("sb-star-" + id), this);
  star_->setToolTip(QString::fromStdString(t("favorite")));
  gear_ = new SidebarButton(view, QString::fromStdString("sb-gear-" + id), this);
  gear_->setToolTip(QString::fromStdString(t("settings")));
  // The handlers read the row's current entry: it may change in place.
  star_->set_on_click([this] { view_.on_star_click(entry_.id); });
  gear_->set_on_click([this] { view_.on_gear_click(entry_); });
  // Paints the initial colours and icons from the default look.
  apply_look();
}

void BucketRow::set_state(const BucketEntry& entry, BucketRowLook look) {
  // The label is rewritten only when the entry changed, and then only if its shown name differs.
  if (!(entry_ == entry)) {
    entry_ = entry;
    set_label_text(*name_, entry_.display_name.value_or(entry_.bucket_name));
  }
  if (look_ == look) return;
  look_ = look;
  apply_look();
}

void BucketRow::set_focused(bool focused) {
  // The focus flag is kept up to date even when the row is not selected, so a later selection
  // shows the right colour.
  if (look_.focused == focused) return;
  look_.focused = focused;
  // Only a selected row shows the difference.
  if (look_.selected) apply_look();
}

std::optional<QColor> BucketRow::background() const {
  if (!look_.selected) return std::nullopt;
  return look_.focused ? sidebar_colors::focused_selection() : sidebar_colors::unfocused_selection();
}

void BucketRow::apply_look() {
  // Only a selected row in a focused sidebar gets white text and icons; a selected row without
  // focus keeps the normal colours on a grey pill.
  const bool strong = look_.selected && look_.focused;
  set_label_colour(*name_, strong ? sidebar_colors::white() : colors::foreground());
  const QColor quiet = strong ? sidebar_colors::white55() : colors::dim();
  // A favourite's star stays gold even on the strong selection.
  if (look_.favorite)
    star_->set_icon(AppIcon::StarFill, 12, sidebar_colors::favorite_gold());
  else
    star_->set_icon(AppIcon::Star, 12, quiet);
  gear_->set_icon(AppIcon::Settings, 12, quiet);
  update();
}

void BucketRow::resizeEvent(QResizeEvent*) { lay_out(); }

void BucketRow::lay_out() {
  const QSize button = star_->sizeHint();
  // Traced for a 240 px row with 12 px buttons: right = 240 - 9 - 11 = 220, the gear sits at 208,
  // the star at 194, and the name ends at 190.
  const double right = width() - kRowPadding - kPillRightPadding;
  const double gear_x = right - button.width();
  const double star_x = gear_x - kGearGap - button.width();
  const int top = (height() - button.height()) / 2;
  gear_->setGeometry(px(gear_x), top, button.width(), button.height());
  star_->setGeometry(px(star_x), top, button.width(), button.height());
  const double name_x = kRowPadding + kPillInset + kIconBox + kNameGap;
  place_label(*name_, name_x, star_x - kStarGap, height());
}

void BucketRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  if (const std::optional<QColor> fill = background()) {
    QPainterPath pill;
    // The pill is inset 9 px on each side and 1 px top and bottom, with 6 px corners.
    pill.addRoundedRect(QRectF(kRowPadding, 1, width() - 2 * kRowPadding, height() - 2), 6, 6);
    painter.fillPath(pill, *fill);
  }
  const bool strong = look_.selected && look_.focused;
  paint_icon_box(painter, AppIcon::HardDrive, 14, strong ? sidebar_colors::white() : colors::muted(),
                 kRowPadding + kPillInset, height());
}

void BucketRow::mousePressEvent(QMouseEvent* event) {
  // Accepted for every button, so no press reaches the widget below; only left and right presses
  // do anything.
  event->accept();
  if (event->button() == Qt::LeftButton)
    view_.on_bucket_click(entry_.id);
  else if (event->button() == Qt::RightButton)
    view_.bucket_menu(entry_.id, event->globalPosition().toPoint());
}

// --- FavoriteFolderRow -------------------------------------------------------------

FavoriteFolderRow::FavoriteFolderRow(SidebarView& view, const SidebarItem::FavoriteFolder& item, QWidget* parent)
    : QWidget(parent), view_(view), item_(item) {
  setObjectName(QString::fromStdString("sb-d-" + favorite_folder_id(item.folder)));
  label_ = row_label(favorite_folder_label(item.folder, item.entry), 13, colors::foreground(), this);
}

void FavoriteFolderRow::set_item(const SidebarItem::FavoriteFolder& item) {
  // An unchanged folder and entry keep the label as it is.
  if (item_.folder == item.folder && item_.entry == item.entry) return;
  item_ = item;
  set_label_text(*label_, favorite_folder_label(item_.folder, item_.entry));
}

void FavoriteFolderRow::resizeEvent(QResizeEvent*) {
  // The label starts where a bucket row's name does and runs to 15 px before the right edge.
  place_label(*label_, kRowPadding + kPillInset + kIconBox + kNameGap, width() - kRowPadding - kFolderRightPadding,
              height());
}

void FavoriteFolderRow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Folder rows have no selection look: the icon is always the accent colour.
  paint_icon_box(painter, AppIcon::FolderFill, 14, colors::accent(), kRowPadding + kPillInset, height());
}

void FavoriteFolderRow::mousePressEvent(QMouseEvent* event) {
  event->accept();
  if (event->button() == Qt::LeftButton)
    view_.on_favorite_dir_click(item_);
  else if (event->button() == Qt::RightButton)
    view_.favorite_dir_menu(favorite_folder_id(item_.folder), event->globalPosition().toPoint());
}

// --- GroupView -----------------------------------------------------------------------

GroupView::GroupView(SidebarView& view, const std::string& key, QWidget* parent) : QWidget(parent), view_(view) {
  setObjectName(QString::fromStdString("sb-group-" + key));
  header_ = new GroupHeader(view, key, this);
}

namespace {

// The row of `id` from `old` (moved over as its map node, so a render that
// changes nothing allocates neither a row nor a node), or a new one from
// `make`; placed in `now`. A second row with the same id (an account may
// list a bucket name twice) is keyed "<id>#1", and so on.
template <typename Row, typename Make>
Row* take_row(std::unordered_map<std::string, Row*>& old, std::unordered_map<std::string, Row*>& now, std::string id,
              Make make) {
  // A repeated id takes the first free suffix: a third row keyed "abc", with "abc" and "abc#1"
  // taken, becomes "abc#2".
  if (now.contains(id)) {
    int n = 1;
    while (now.contains(id + "#" + std::to_string(n))) ++n;
    id += "#" + std::to_string(n);
  }
  // Extracting removes the row from `old`, so whatever is left there after a render is exactly the
  // rows no longer listed.
  auto node = old.extract(id);
  if (node.empty()) {
    Row* row = make();
    // A child made after its parent is shown stays hidden until shown itself.
    row->show();
    now.emplace(std::move(id), row);
    return row;
  }
  Row* row = node.mapped();
  now.insert(std::move(node));
  return row;
}

}  // namespace

int GroupView::set_group(const SidebarGroup& group, bool collapsed, const AppState& state, bool focused) {
  header_->set_state(group_title_upper(group.header.title), collapsed);
  std::unordered_map<std::string, BucketRow*> bucket_rows;
  std::unordered_map<std::string, FavoriteFolderRow*> folder_rows;
  std::vector<QWidget*> order;
  // A collapsed group takes no rows, so all its rows are retired below and its height is the
  // header's alone.
  if (!collapsed) {
    order.reserve(group.items.size());
    const auto& favorites = state.config.favorite_bucket_ids;
    for (const SidebarItem& item : group.items) {
      if (const auto* bucket = std::get_if<SidebarItem::Bucket>(&item.value)) {
        const BucketEntry& entry = bucket->entry;
        // Selected when the bucket is the current one; a favourite when its id is found in the
        // favourites list.
        const BucketRowLook look{state.current_bucket == entry.id, focused,
                                 std::find(favorites.begin(), favorites.end(), entry.id) != favorites.end()};
        BucketRow* row = take_row(bucket_rows_, bucket_rows, entry.id.to_string(),
                                  [&] { return new BucketRow(view_, entry, this); });
        // Reused rows get the latest entry and look here; a new row may also need it, as its look
        // starts at the default.
        row->set_state(entry, look);
        order.push_back(row);
      } else if (const auto* folder = std::get_if<SidebarItem::FavoriteFolder>(&item.value)) {
        FavoriteFolderRow* row = take_row(folder_rows_, folder_rows, favorite_folder_id(folder->folder),
                                          [&] { return new FavoriteFolderRow(view_, *folder, this); });
        row->set_item(*folder);
        order.push_back(row);
      }
    }
  }
  // Rows no longer listed: hidden now, deleted once the current event (a
  // press on one of them, maybe) is over.
  for (auto& [key, row] : bucket_rows_) {
    row->hide();
    row->deleteLater();
  }
  for (auto& [key, row] : folder_rows_) {
    row->hide();
    row->deleteLater();
  }
  // The rows kept this render become the pool the next render takes from.
  bucket_rows_ = std::move(bucket_rows);
  folder_rows_ = std::move(folder_rows);
  // Layout runs only when the sequence of rows changed; resizes lay out through resizeEvent.
  if (order != order_) {
    order_ = std::move(order);
    lay_out();
  }
  // A collapsed or empty group returns 21, the header's height.
  return kHeaderHeight + kRowHeight * static_cast<int>(order_.size());
}

void GroupView::set_focused(bool focused) {
  // Only bucket rows have a look that depends on the focus.
  for (auto& [key, row] : bucket_rows_) row->set_focused(focused);
}

void GroupView::resizeEvent(QResizeEvent*) { lay_out(); }

void GroupView::lay_out() {
  // The header spans the top; row i is placed at 21 + 26 * i, so the second row's top is at 47.
  header_->setGeometry(0, 0, width(), kHeaderHeight);
  int y = kHeaderHeight;
  for (QWidget* row : order_) {
    row->setGeometry(0, y, width(), kRowHeight);
    y += kRowHeight;
  }
}

}  // namespace ostrel
