#pragma once
// The inspector pane: what is selected in the browser, read from AppState
// on every change. Nothing selected shows an invitation; one folder its
// details and actions; one object a preview, actions, details with its user
// metadata and a share entry. Widgets are built once and updated in place,
// so the 10-a-second progress notifies of a large preview cost little. An
// image preview is decoded in the background, once per local copy; a text
// preview is read through a one-entry cache.

#include <QImage>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "app/runtime/executor.h"
#include "app/views/inspector/inspector_model.h"
#include "app/views/inspector/text_preview.h"
#include "app/views/view_factory.h"
#include "assets/icon_ids.h"

class QPlainTextEdit;
class QScrollArea;

namespace ostrel {

class ActionButton;
class DetailList;
class ImageBox;
class MessageBox;
class ProgressRing;

class InspectorView final : public QWidget {
  Q_OBJECT
 public:
  InspectorView(const ViewContext& context, QWidget* parent = nullptr);
  ~InspectorView() override;

  // Reads the state and updates the widgets that changed.
  void update_from_state();

  const TextPreviewCache& text_cache() const { return text_cache_; }
  // Image decodes started so far (one per new local copy).
  int image_decodes() const { return image_decodes_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* build_empty_state();
  QWidget* build_folder_panel();
  QWidget* build_object_panel();
  QWidget* build_action_row(bool folder_mode);
  QWidget* link_row(const char* id, AppIcon icon, const std::string& text, std::function<void()> on_click);
  void show_preview(const PreviewElement& element);
  void show_text(const PreviewElement& element);
  void show_image(const PreviewElement& element);
  void copy(const std::string& text);

  AppState& state_;
  Executor& executor_;
  QWidget* strip_;
  QWidget* empty_;
  QScrollArea* scroll_;
  QWidget* folder_panel_;
  QWidget* object_panel_;
  DetailList* folder_rows_;
  DetailList* object_rows_;
  MessageBox* message_;
  ProgressRing* ring_;
  ImageBox* image_box_;
  QPlainTextEdit* text_box_;

  TextPreviewCache text_cache_;
  // The local copy the text box shows.
  std::optional<std::string> text_path_;
  // The image decoded (or being decoded) and for which local copy.
  std::optional<std::string> image_path_;
  bool image_failed_ = false;
  int image_decodes_ = 0;
  TaskHandle image_task_;
  Lifetime lifetime_;
};

// `text` with a line break inserted into every line longer than `max_chars`:
// after its last space within the limit, else at the limit (never inside a
// surrogate pair). The text box lays out one paragraph at a time, so a
// single 400,000-character line would take seconds; pieces of a few
// thousand characters are laid out only when they scroll into view.
// `inserted`, when given, receives the index in the result of each break put in.
QString split_long_lines(const QString& text, qsizetype max_chars, std::vector<qsizetype>* inserted = nullptr);

// The image at `path`, EXIF orientation applied, scaled down so it fits
// `box` device pixels (never up); a null image when it cannot be decoded.
// Safe on any thread.
QImage decode_preview_image(const QString& path, QSize box);

}  // namespace ostrel
