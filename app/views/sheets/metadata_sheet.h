#pragma once
// Edits the user metadata of the selected object: one key/value row per
// pair, a remove button per row, "add-meta" for an empty row, and Save,
// which hands the rows to AppState as typed.
//
// The rows sit in a scroll area: it grows with them until the card reaches
// the window's limit, and then scrolls, so the title, the hint, "add-meta"
// and the footer always stay in view.

#include <QScrollArea>
#include <string>
#include <utility>
#include <vector>

#include "app/views/sheets/sheet_widgets.h"

namespace ostrel {

class AppState;

// A scroll area whose size hint is its content's, so a sheet below the
// card's limit grows with its rows instead of scrolling.
class FittingScrollArea final : public QScrollArea {
  Q_OBJECT
 public:
  explicit FittingScrollArea(QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
};

class MetadataSheet final : public SheetFrame {
  Q_OBJECT
 public:
  struct Row {
    QWidget* row = nullptr;
    SheetInput* key = nullptr;
    SheetInput* value = nullptr;
    QWidget* remove = nullptr;  // "del-meta-" and the row's index
  };

  MetadataSheet(AppState& state, const std::vector<std::pair<std::string, std::string>>& pairs,
                QWidget* parent = nullptr);

  const std::vector<Row>& rows() const { return rows_; }
  FittingScrollArea* scroll_area() const { return scroll_; }
  void remove_row(std::size_t index);
  void add_row();
  void save();

 protected:
  // The sheet opens without taking the focus.
  void apply_opening_focus() override;

 private:
  void append_row(const std::string& key, const std::string& value);
  void number_rows();

  AppState& state_;
  FittingScrollArea* scroll_;
  QWidget* rows_box_;
  std::vector<Row> rows_;
};

}  // namespace ostrel
