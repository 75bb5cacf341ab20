#pragma once
// The current bucket's incomplete multipart uploads: one painted list (no
// widget per row) under a 26 px header that scrolls with it, six placeholder
// bars while the first load runs, the count, and Refresh / Abort / Abort All
// / Close. The sheet owns only its selection of upload ids.

#include <QScrollArea>
#include <QWidget>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/storage/storage_service.h"
#include "app/views/sheets/sheet_widgets.h"

class QLabel;

namespace ostrel {

class AppState;
class AppStateBridge;

// The list inside "mp-scroll": rows of 26 px under a 26 px header. Rows take
// the focus one by one with Tab; Space on the focused row is a plain click.
class MultipartList final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 26;
  static constexpr int kHeaderHeight = 26;

  explicit MultipartList(QWidget* parent = nullptr);
  // Repaints only when something changed.
  void set_content(const std::vector<MultipartUploadInfo>& uploads, bool loading,
                   const std::unordered_set<std::string>& selected);
  // The row of `upload_id` in the list's own coordinates; empty when absent.
  QRect row_rect(const std::string& upload_id) const;
  // The key as drawn in the row: cut in the middle when too long.
  QString shown_key(std::size_t row) const;
  // The initiated time as drawn, "—" when the reply gave none.
  QString shown_initiated(std::size_t row) const;
  std::optional<std::size_t> focused_row() const { return focused_row_; }
  bool showing_placeholder() const { return uploads_.empty() && loading_; }
  QSize sizeHint() const override;

  // A row was clicked: its upload id and whether the click toggles (a mouse
  // press with Ctrl or Shift) rather than selecting that row alone.
  std::function<void(const std::string& upload_id, bool toggle)> on_row_click;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  int content_height() const;
  void focus_row(std::size_t row);

  std::vector<MultipartUploadInfo> uploads_;
  std::unordered_set<std::string> selected_;
  bool loading_ = false;
  std::optional<std::size_t> focused_row_;
  // Keys cut to the cell, per row; empty strings are filled when painted.
  mutable std::vector<QString> shown_keys_;
  mutable std::vector<QString> initiated_texts_;
};

class MultipartSheet final : public SheetFrame {
  Q_OBJECT
 public:
  MultipartSheet(AppState& state, AppStateBridge& bridge, QWidget* parent = nullptr);

  const std::unordered_set<std::string>& selected() const { return selected_; }
  MultipartList* list() const { return list_; }
  QScrollArea* scroll_area() const { return scroll_; }
  // Ctrl and Shift presses toggle; any other click (keyboard ones always)
  // selects that row alone.
  void toggle_row(const std::string& upload_id, bool toggle);
  void abort_selected();

 private:
  void refresh_from_state();
  // A list longer than one reply continues when its end is in view.
  void load_more_at_end();

  AppState& state_;
  std::unordered_set<std::string> selected_;
  QScrollArea* scroll_;
  MultipartList* list_;
  QLabel* count_;
};

}  // namespace ostrel
