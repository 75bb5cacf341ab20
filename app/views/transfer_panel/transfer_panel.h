#pragma once
// The Transfers window: every transfer job of this run, in sections of jobs
// in progress, failed and completed, with progress, status, retry and
// cancel, and a button that clears the finished jobs. The window is a child
// of the main window (Qt::Window), one at a time; it updates in place on
// every changed() of the bridge and turns clicks into transfer operations.
//
// The rows are one painted list (model, delegate, 54-pixel rows); retry and
// cancel are hit areas of a row, not widgets.

#include <QAbstractListModel>
#include <QListView>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "app/views/transfer_panel/transfer_rows.h"
#include "app/views/view_factory.h"

class QLabel;

namespace ostrel {

// The rows of one render, shared by the list and its delegate.
class TransferRowModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // Same rows in the same places: only the changed ones are redrawn;
  // otherwise the list is reset.
  void set_rows(std::vector<TransferPanelRow> rows);
  // None outside the list.
  const TransferPanelRow* row(int index) const;
  const std::vector<TransferPanelRow>& rows() const { return rows_; }

 private:
  std::vector<TransferPanelRow> rows_;
};

// The "transfer-rows" list: 54-pixel rows, no selection; a press and a
// release on the same retry or cancel area runs it.
class TransferRowList final : public QListView {
  Q_OBJECT
 public:
  TransferRowList(AppState& state, TransferRowModel* model, QWidget* parent);
  // The element under a point of the viewport ("tp-retry-…", "tp-cancel-…",
  // "tp-detail-…"), or "".
  std::string element_at(const QPoint& pos) const;
  // The rectangle of an element in viewport coordinates; empty when no row
  // shows it.
  QRect element_rect(const std::string& id) const;
  // The tooltip at a viewport point, "" for none.
  std::string tooltip_at(const QPoint& pos) const;
  // The element the mouse button went down on and is still held on.
  const std::string& pressed() const { return pressed_; }

 protected:
  bool viewportEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  void set_pressed(std::string id);

  AppState& state_;
  TransferRowModel* model_;
  std::string pressed_;
};

class TransferPanel final : public QWidget {
  Q_OBJECT
 public:
  // Opens the Transfers window, a window of its own that lives no longer
  // than `owner`'s window, or brings the open one to the front; either way
  // the failures present now count as seen.
  static TransferPanel* open_window(const ViewContext& context, QWidget* owner);
  // The open Transfers window, if any.
  static TransferPanel* open_instance();

  TransferPanel(const ViewContext& context, QWidget* owner);

  // Reads the transfer list and updates the rows, the button and the
  // empty text in place.
  void render();

  // Test hook: the rectangle of an element id in the coordinates of the
  // "transfer-rows" viewport (rows) or of this window ("clear-finished");
  // empty when nothing shows it.
  QRect hit_rect(const std::string& id) const;
  TransferRowList* list() const { return list_; }
  TransferRowModel* model() const { return model_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void lay_out();

  ViewContext context_;
  TransferRowModel* model_ = nullptr;
  TransferRowList* list_ = nullptr;
  QWidget* clear_button_ = nullptr;
  QLabel* empty_label_ = nullptr;
};

}  // namespace ostrel
