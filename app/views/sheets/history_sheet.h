#pragma once
// The operation log: the stored history, newest first, one row per entry
// with its outcome, action, bucket, details and date. Read-only. The rows
// are painted by one list widget, only those in view, so a long history
// costs the sheet's first frame no more than a short one.

#include <QFont>
#include <QPixmap>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/views/sheets/sheet_widgets.h"
#include "app/views/view_factory.h"
#include "core/config/config_records.h"

namespace ostrel {

struct ViewContext;

// The details line: the detail, then the size when there are bytes, then the
// average speed when the duration is also above 0.01 s; "  ·  " between.
std::string history_details(const OperationHistoryEntry& entry);

class HistoryList final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRowWidth = 660;
  static constexpr int kRowGap = 6;

  explicit HistoryList(QWidget* parent = nullptr);
  // Takes the history to show; nothing changes (no repaint) when it is the
  // one shown.
  void set_entries(const std::vector<OperationHistoryEntry>& entries);
  std::size_t row_count() const { return entries_.size(); }
  // Counts the times set_entries took a different history.
  std::size_t changes() const { return changes_; }

  // What a row shows, before it is cut to its width.
  struct RowTexts {
    QString title;
    QString details;
    QString date;
    bool succeeded = false;
  };
  RowTexts row_texts(std::size_t row) const;
  // The row in the list's own coordinates; empty past the end.
  QRect row_rect(std::size_t row) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The status icon's box, as wide as it is high.
  int icon_width() const;
  QFont title_font() const;
  QFont details_font() const;
  QFont date_font() const;
  int row_height() const;
  int content_height() const;
  // The texts of a row, made when it is first painted or asked for.
  const RowTexts& texts(std::size_t row) const;
  const QPixmap& status_pixmap(bool succeeded, qreal ratio) const;

  std::vector<OperationHistoryEntry> entries_;
  mutable std::vector<std::optional<RowTexts>> texts_;
  std::size_t changes_ = 0;
  mutable int row_height_ = 0;
  mutable int icon_width_ = 0;
  mutable qreal icons_ratio_ = 0;
  mutable QPixmap ok_icon_;
  mutable QPixmap failed_icon_;
};

class HistorySheet final : public SheetFrame {
  Q_OBJECT
 public:
  HistorySheet(const ViewContext& context, QWidget* parent);
  // Shows the stored history when it is not the one shown.
  void refresh();
  HistoryList* list() const { return list_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // A copy: the context handed to build_sheet is a temporary.
  const ViewContext context_;
  HistoryList* list_ = nullptr;
};

}  // namespace ostrel
