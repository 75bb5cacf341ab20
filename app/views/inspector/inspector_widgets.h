#pragma once
// The inspector's small parts: buttons that act on a click and dim while
// pressed, the detail rows and their divided list, the value cut in the
// middle, the message box and the image box.

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "app/views/inspector/inspector_model.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/clickable.h"
#include "assets/icon_ids.h"

class QVBoxLayout;

namespace ostrel {

class NoWrapLabel;

// The buttons below act on a click and are drawn at opacity 0.6 while
// pressed.

// One of the four buttons of the action row: the icon over a 10 px label.
// The row shares its width out equally, but never gives a button less than
// its label needs: the others then share what is left.
class ActionButton final : public Clickable, public OneLineText {
  Q_OBJECT
 public:
  ActionButton(const char* id, AppIcon icon, std::string label, QColor colour, QWidget* parent = nullptr);
  const QString& label() const { return label_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  QString full_text() const override { return label_; }
  QString shown_text() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  AppIcon icon_;
  QString label_;
  QColor colour_;
};

// An icon and a 12 px muted text in a row ("edit-meta", "share-link"), or
// the icon alone (a copy button).
class IconTextButton final : public Clickable, public OneLineText {
  Q_OBJECT
 public:
  IconTextButton(AppIcon icon, float icon_size, std::string text, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  QString full_text() const override { return text_; }
  QString shown_text() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect text_box() const;

  AppIcon icon_;
  float icon_size_;
  QString text_;
};

// One line; a text too wide is cut in the middle by elide_middle.
class MiddleElidedLabel final : public QWidget {
  Q_OBJECT
 public:
  explicit MiddleElidedLabel(QWidget* parent = nullptr);
  void set_text(const QString& text);
  const QString& text() const { return text_; }
  // The text as drawn at the current width.
  QString shown_text() const;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
};

// Label, value and the optional copy button, updated in place.
class DetailRow final : public QWidget {
  Q_OBJECT
 public:
  DetailRow(std::function<void(const std::string&)> copy, QWidget* parent = nullptr);
  void set_spec(const DetailRowSpec& spec);
  const DetailRowSpec& spec() const { return spec_; }
  MiddleElidedLabel* value_label() const { return value_; }

 private:
  DetailRowSpec spec_;
  NoWrapLabel* label_;
  MiddleElidedLabel* value_;
  IconTextButton* copy_button_;
  std::function<void(const std::string&)> copy_;
};

// Detail rows, then an optional fixed last item, with a 1 px hairline
// between neighbours. Rows are reused: a new spec list creates or removes
// only the rows whose count changed.
class DetailList final : public QWidget {
  Q_OBJECT
 public:
  DetailList(std::function<void(const std::string&)> copy, QWidget* tail, QWidget* parent = nullptr);
  void set_rows(const std::vector<DetailRowSpec>& specs);
  const std::vector<DetailRow*>& rows() const { return rows_; }

 private:
  void arrange();
  std::function<void(const std::string&)> copy_;
  QWidget* tail_;
  QVBoxLayout* layout_;
  std::vector<DetailRow*> rows_;
  std::vector<QWidget*> lines_;
};

// At least 200 px high, the 12 px muted text centred.
class MessageBox final : public QLabel {
  Q_OBJECT
 public:
  explicit MessageBox(QWidget* parent = nullptr);
  void set_message(const std::string& message);
};

// 340 px high: the image scaled to fit, keeping its proportions, centred.
class ImageBox final : public QWidget {
  Q_OBJECT
 public:
  explicit ImageBox(QWidget* parent = nullptr);
  void set_image(QImage image);
  const QImage& image() const { return image_; }
  // Where the image is drawn.
  QRectF image_rect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
};

}  // namespace ostrel
