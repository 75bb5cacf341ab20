#pragma once
// The operation log: the stored history, newest first, one row per entry
// with its outcome, action, bucket, details and date. Read-only. A screenful
// of rows is built with the sheet; the rest follow a batch per animation
// frame, so a long history does not hold up the sheet's first frame.

#include <string>
#include <vector>

#include "app/runtime/executor.h"
#include "app/views/sheets/sheet_widgets.h"
#include "app/views/view_factory.h"
#include "core/config/config_records.h"

class QScrollArea;
class QVBoxLayout;

namespace ostrel {

struct ViewContext;

// The details line: the detail, then the size when there are bytes, then the
// average speed when the duration is also above 0.01 s; "  ·  " between.
std::string history_details(const OperationHistoryEntry& entry);

class HistorySheet final : public SheetFrame {
  Q_OBJECT
 public:
  HistorySheet(const ViewContext& context, QWidget* parent);
  // Rebuilds the rows when the stored history is not the one shown.
  void refresh();
  // Rows built so far, of the entries shown.
  std::size_t built_rows() const { return built_rows_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Builds up to `count` more rows, and asks for the next frame while
  // entries remain.
  void add_rows(std::size_t count);

  // A copy: the context handed to build_sheet is a temporary.
  const ViewContext context_;
  QVBoxLayout* rows_ = nullptr;
  QWidget* list_ = nullptr;
  std::vector<OperationHistoryEntry> shown_;
  bool built_ = false;
  std::size_t built_rows_ = 0;
  Lifetime lifetime_;
  TaskHandle next_rows_;
};

}  // namespace ostrel
