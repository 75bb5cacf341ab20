#pragma once
// The browser pane: the drag strip under the toolbar, the header (bucket
// name, usage line, search box), the column header, the table of the current
// prefix and, at the bottom, the footer's slot. The table is a list view over
// a model of BrowserRow values with a painting delegate, so it holds any
// number of rows without a widget per row; the selection it paints is
// AppState's. Every key, press, drop and menu command runs an AppState
// operation; the view keeps only presentation state (anchor, search box,
// inline rename) and updates in place on each changed() of the bridge.

#include <QAbstractListModel>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/views/browser/browser_rows.h"
#include "app/views/view_factory.h"

class QLabel;

namespace ostrel {

class BrowserView;

// The rows as Qt's list sees them; the rows themselves stay plain data.
class BrowserModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  using Rows = std::shared_ptr<const BrowserRows>;
  enum class Change { None, Data, Appended, Reset };

  explicit BrowserModel(QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // The list's layout asks for every row's index after each page: this one
  // checks the bounds itself instead of through two virtual calls.
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

  // Row index ranges [first, end).
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

  // Same ids: `changed` gets the rows that show something else; rows added
  // at the end: rowsInserted; anything else: a reset. The delegate paints
  // from the rows, so changed rows are the view's to repaint, not
  // dataChanged's (Qt repaints the whole list for that).
  Change set_rows(BrowserRows rows, Ranges& changed);
  // Rows added at the end, the others unchanged: rowsInserted alone. A list
  // someone else still holds is copied first, never changed under them.
  void append_rows(std::vector<BrowserRow> rows);
  // The rows showing one of `jobs` (by id) take its copy; gives those rows.
  // Same copy-on-write as append_rows.
  Ranges renew_jobs(std::span<const TransferJob> jobs);
  // Applies the edits in order. Rows of the same id at either end of an
  // edit stay in place (`changed` gets those that show something else);
  // the others are removed or inserted, with the signals for just those.
  // Same copy-on-write as append_rows.
  void apply(std::vector<RowEdit> edits, Ranges& changed);
  Rows rows() const { return rows_; }
  const BrowserRows& list() const { return *rows_; }

 private:
  // Which of the first `count` rows, of the same ids as `old_rows`, paint
  // otherwise now.
  Ranges changed_rows(const BrowserRows& old_rows, std::size_t count) const;
  std::shared_ptr<BrowserRows> rows_;
};

// The list: Qt's painting and scrolling, our own keys and presses.
class BrowserList final : public QListView {
  Q_OBJECT
 public:
  BrowserList(BrowserView& view, QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void press(QMouseEvent* event, int clicks);
  BrowserView& view_;
  std::string pressed_button_;
};

class BrowserView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 28;
  static constexpr float kInitialTableWidth = 579;

  BrowserView(const ViewContext& context, QWidget* parent);
  ~BrowserView() override;

  // Recomputes the rows unless nothing they are built from has changed.
  void rebuild_rows();
  // Scrolls the row whose id is `key` into the middle of the list.
  void reveal_row(const std::string& key);

  // --- input (browser_input.cpp) ---
  // True when the key was taken.
  bool on_key_down(QKeyEvent* event);
  void on_row_click(std::size_t index, int clicks, Qt::KeyboardModifiers modifiers);
  void on_background_click();
  void on_drop_paths(std::vector<std::filesystem::path> paths);
  void begin_inline_rename();
  void select_rows(const std::vector<std::size_t>& indices);
  std::vector<std::size_t> selected_indices() const;
  // The press on a row's retry or dismiss button, by element id.
  void run_row_button(const std::string& element_id);

  // --- context menus (browser_menus.cpp) ---
  void show_context_menu(std::optional<std::size_t> index, const QPoint& global_position);

  // What the view shows (tests and benches read these).
  const BrowserRows& rows() const { return model_->list(); }
  BrowserList* list() const { return list_; }
  std::optional<std::size_t> selection_anchor() const { return anchor_; }
  float table_width() const { return table_width_; }
  int search_width() const;
  QLineEdit* inline_rename_input() const { return rename_ ? rename_->input.data() : nullptr; }
  std::uint64_t rebuild_count() const { return rebuilds_; }
  // The rectangle of a row's button ("retry-…", "dismiss-…") in the list's
  // viewport; none when that row is not in the rows.
  std::optional<QRect> hit_rect(const std::string& element_id) const;
  // Keyboard focus in the browser and the window active.
  bool focus_active() const;
  std::optional<std::string> renaming_row() const;

  // Called by the list: scrolled, resized, rows changed.
  void check_next_page();
  void place_rename_input();
  void on_table_width(float width);
  void paint_row(QPainter& painter, const QRect& rect, std::size_t index) const;
  std::string button_at(const QPoint& viewport_pos) const;

 protected:
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct InlineRename {
    bool is_file = false;
    std::uint64_t size = 0;
    std::string row_id;
    std::string key;
    QPointer<QLineEdit> input;
  };
  // What the last rebuild read, to skip one that would give the same rows.
  struct RowInputs {
    std::optional<Uuid> bucket;
    std::string prefix;
    std::uint64_t listing_revision = 0;
    std::uint64_t listing_base = 0;
    std::size_t folders = 0;
    std::size_t objects = 0;
    std::vector<TransferJob> jobs;
  };
  // What the list paints besides the rows, to repaint only on a change.
  struct RowLooks {
    std::unordered_set<std::string> selection;
    bool active = false;
    std::optional<std::string> renaming;
    bool operator==(const RowLooks&) const = default;
  };

  void on_changed();
  // Repaints the list when the selection, the focus look or the renamed row
  // changed since the last notify.
  void repaint_changed_looks();
  // Repaints those of the rows that are in sight.
  void repaint_rows(const BrowserModel::Ranges& ranges);
  // The first and last row in the viewport (first > last: no rows).
  std::pair<std::size_t, std::size_t> rows_in_sight() const;
  void update_header();
  void update_empty_state();
  void step_search_animation();
  void on_search_focus(bool focused);
  void end_inline_rename();
  // After the rows changed: the inline rename keeps to its row, or to the
  // entry it has become, or ends.
  void follow_inline_rename();
  void submit_inline_rename();
  void on_rename_text(const QString& text);
  std::vector<TransferJob> row_jobs() const;
  void move_selection(bool down, bool extend);

  ViewContext context_;
  AppState& state_;
  Lifetime lifetime_;
  BrowserModel* model_ = nullptr;
  BrowserList* list_ = nullptr;
  QWidget* table_area_ = nullptr;
  QWidget* column_header_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* usage_ = nullptr;
  QWidget* search_box_ = nullptr;
  QLineEdit* search_ = nullptr;
  QLabel* empty_ = nullptr;
  // Shown in place of the empty text when the first page failed.
  QWidget* failure_ = nullptr;
  QLabel* failure_error_ = nullptr;

  std::optional<RowInputs> inputs_;
  RowBuilder builder_;
  std::optional<RowLooks> painted_looks_;
  std::uint64_t rebuilds_ = 0;
  float table_width_ = kInitialTableWidth;
  std::optional<std::size_t> anchor_;
  std::optional<InlineRename> rename_;
  bool search_expanded_ = false;
  struct SearchAnimation {
    std::chrono::steady_clock::time_point start;
    bool expanding = false;
  };
  std::optional<SearchAnimation> search_animation_;
  TaskHandle search_frame_;
  TaskHandle time_tick_;
  bool page_request_posted_ = false;
  bool reveal_posted_ = false;
};

}  // namespace ostrel
