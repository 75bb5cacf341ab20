#pragma once
// The operation log: the stored history, newest first, one row per entry
// with its outcome, action, bucket, details and date. Read-only.

#include <string>
#include <vector>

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

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // A copy: the context handed to build_sheet is a temporary.
  const ViewContext context_;
  QVBoxLayout* rows_ = nullptr;
  std::vector<OperationHistoryEntry> shown_;
  bool built_ = false;
};

}  // namespace ostrel
