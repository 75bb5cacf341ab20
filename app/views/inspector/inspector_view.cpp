/*
 * Builds and drives the inspector pane: a fixed strip, a scroll area holding a folder panel and an
 * object panel, and an empty state laid over the whole pane. update_from_state runs on each
 * changed() of the bridge and once at construction. It picks which of the three shows, fills the
 * detail rows from inspector_model, and hands the chosen PreviewElement to show_preview, which
 * shows one of four preview widgets. Text previews are split for display but copied whole. Images
 * are decoded by the executor, scaled to fit, and their completion calls update_from_state again.
 * Button presses go straight to AppState operations.
 */
#include "app/views/inspector/inspector_view.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "app/l10n/l10n.h"
#include "app/views/app_state_bridge.h"
#include "app/views/inspector/inspector_widgets.h"
#include "app/views/inspector/progress_ring.h"
#include "app/views/style.h"
#include "app/views/view_helpers.h"
#include "app/views/widgets/painting.h"
#include "app/views/window_layout.h"
#include "assets/app_icon.h"

namespace ostrel {

namespace {

constexpr int kStripHeight = 52;
constexpr int kPadX = 20;
constexpr int kPadY = 22;
// The longest paragraph the text box is given (see split_long_lines).
constexpr qsizetype kDisplayLineChars = 2000;

// The preview's text box: shown with the breaks split_long_lines puts in,
// copied without them, so a copy gives the file's own text.
class PreviewTextBox final : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;

  // Keeps the unsplit text and the positions of the added breaks, so that a copy can map the
  // selection back onto the file's own text.
  void show_text(const QString& text) {
    original_ = text;
    inserted_.clear();
    setPlainText(split_long_lines(text, kDisplayLineChars, &inserted_));
  }

 protected:
  // Replaces Qt's copy of the shown text with the matching slice of the original. With the shown
  // text "abc \ndefgh" and inserted {4}, a selection from 2 to 7 maps to 2 and 6, which copies "c
  // de".
  QMimeData* createMimeDataFromSelection() const override {
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection()) return nullptr;
    // A place in the shown text less the breaks put in before it.
    auto original_at = [this](qsizetype shown) {
      // lower_bound finds the first break at or after `shown`, so its distance from the start
      // counts the breaks that come before this position.
      return shown - (std::lower_bound(inserted_.begin(), inserted_.end(), shown) - inserted_.begin());
    };
    const qsizetype from = original_at(cursor.selectionStart());
    const qsizetype to = original_at(cursor.selectionEnd());
    auto* data = new QMimeData;
    data->setText(original_.mid(from, to - from));
    return data;
  }

 private:
  QString original_;
  // Where the shown text has a break the file has not, in ascending order.
  std::vector<qsizetype> inserted_;
};

QVBoxLayout* column(QWidget* owner, int gap) {
  auto* layout = new QVBoxLayout(owner);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(gap);
  return layout;
}

// The empty state's icon: drawn whole, laid out 6 px shorter at top and
// bottom, so the title sits closer to it.
class OverhangIcon final : public QWidget {
 public:
  // The widget is 12 px shorter than the icon, 6 px at the top and 6 px at the bottom, and never
  // negative, while paintEvent centres the full icon box on it.
  OverhangIcon(SizedIcon icon, QWidget* parent) : QWidget(parent), icon_(std::move(icon)) {
    const QSize box = icon_.icon_size();
    setFixedSize(box.width(), std::max(box.height() - 12, 0));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QSizeF box = icon_.box();
    icon_.paint(painter, QRectF((width() - box.width()) / 2, (height() - box.height()) / 2, box.width(), box.height()));
  }

 private:
  SizedIcon icon_;
};

// The empty state's column: as wide as its widest text on one line, up to
// its maximum width. A wrapping label alone would ask for a narrow width
// and break the hint far earlier than the room allows; a narrower pane
// still narrows the column, and the hint then wraps.
class EmptyStateColumn final : public QWidget {
 public:
  using QWidget::QWidget;
  // The natural width is the widest child: a label's text measured on one line plus its margins,
  // or any other child's size hint. It is capped at maximumWidth, which is 312 for the empty
  // state, and the height follows from heightForWidth for that width.
  QSize sizeHint() const override {
    int natural = 0;
    for (const QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (const auto* label = qobject_cast<const QLabel*>(child)) {
        const QMargins margins = label->contentsMargins();
        natural = std::max(natural, text_width(label->font(), label->text()) + margins.left() + margins.right() +
                                        2 * label->margin());
      } else {
        natural = std::max(natural, child->sizeHint().width());
      }
    }
    const int width = std::min(natural, maximumWidth());
    return {width, heightForWidth(width)};
  }
};

}  // namespace

// Cuts each line longer than max_chars, at the last space inside the limit when there is one and
// hard at the limit otherwise. Each added '\n' has its index in the output pushed to `inserted`,
// so the list grows in ascending order. With max_chars 5, "abc defgh" becomes "abc \ndefgh" with
// inserted {4}, and "abcdefgh" becomes "abcde\nfgh" with inserted {5}.
QString split_long_lines(const QString& text, qsizetype max_chars, std::vector<qsizetype>* inserted) {
  QString out;
  // The reserve allows about one added break per max_chars characters; the max guards the division
  // when max_chars is zero.
  out.reserve(text.size() + text.size() / std::max<qsizetype>(max_chars, 1) + 1);
  qsizetype line_start = 0;
  while (line_start < text.size()) {
    qsizetype line_end = text.indexOf(QLatin1Char('\n'), line_start);
    if (line_end < 0) line_end = text.size();
    qsizetype at = line_start;
    while (line_end - at > max_chars) {
      // The backward search starts at the last character the piece may hold, at + max_chars - 1.
      qsizetype cut = text.lastIndexOf(QLatin1Char(' '), at + max_chars - 1);
      if (cut < at) {
        cut = at + max_chars;
        // Stepping back one keeps a surrogate pair together, so a hard cut never splits a
        // character outside the basic plane.
        if (text.at(cut - 1).isHighSurrogate()) --cut;
      } else {
        ++cut;  // the space stays at the end of its piece
      }
      out.append(QStringView(text).mid(at, cut - at));
      if (inserted) inserted->push_back(out.size());
      out.append(QLatin1Char('\n'));
      at = cut;
    }
    out.append(QStringView(text).mid(at, line_end - at));
    // The file's own newline is copied only when one was found, so text without a final newline
    // gets none added.
    if (line_end < text.size()) out.append(QLatin1Char('\n'));
    line_start = line_end + 1;
  }
  return out;
}

// Decodes at most at the size that fits `box` in device pixels, and only ever scales down. When
// the size is unknown or the box is empty, the image is read at full size. A null QImage means the
// read failed.
QImage decode_preview_image(const QString& path, QSize box) {
  QImageReader reader(path);
  reader.setAutoTransform(true);
  const QSize size = reader.size();
  if (size.isValid() && !size.isEmpty() && !box.isEmpty()) {
    // The scaled size is in the file's own orientation, before the turn.
    const bool turned = (reader.transformation() & QImageIOHandler::TransformationRotate90) != 0;
    // With auto-transform the image is turned after scaling, so the fit is worked out on the
    // turned size and then applied to the file's size. A file of 4000x3000 turned by 90 degrees
    // shows as 3000x4000; in an 800x600 box the scale is min(0.267, 0.15) = 0.15, so it is read at
    // 600x450 and shown at 450x600.
    const QSize shown = turned ? size.transposed() : size;
    const double scale = std::min(static_cast<double>(box.width()) / shown.width(),
                                  static_cast<double>(box.height()) / shown.height());
    if (scale < 1) {
      reader.setScaledSize(QSize(std::max(1, static_cast<int>(std::lround(size.width() * scale))),
                                 std::max(1, static_cast<int>(std::lround(size.height() * scale)))));
    }
  }
  return reader.read();
}

// The empty state is a child of the pane but sits outside the layout, and resizeEvent places it
// over the strip and the scroll area alike. The first update_from_state call shows the right panel
// before any change arrives.
InspectorView::InspectorView(const ViewContext& context, QWidget* parent)
    : QWidget(parent), state_(context.state), executor_(context.executor) {
  setObjectName(QStringLiteral("inspector"));
  auto* layout = column(this, 0);
  strip_ = new QWidget(this);
  strip_->setFixedHeight(kStripHeight);
  layout->addWidget(strip_);

  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("inspector-scroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // A resizable widget lets the content follow the viewport width, and with no horizontal scroll
  // bar the rows wrap instead of scrolling sideways.
  scroll_->setWidgetResizable(true);
  scroll_->setMinimumHeight(0);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  auto* content_layout = column(content, 0);
  content_layout->setContentsMargins(kPadX, kPadY, kPadX, kPadY);
  folder_panel_ = build_folder_panel();
  object_panel_ = build_object_panel();
  content_layout->addWidget(folder_panel_);
  content_layout->addWidget(object_panel_);
  content_layout->addStretch(1);
  scroll_->setWidget(content);
  layout->addWidget(scroll_, 1);

  empty_ = build_empty_state();

  connect(&context.bridge, &AppStateBridge::changed, this, &InspectorView::update_from_state);
  update_from_state();
}

// Ends the lifetime whose token the image decode tasks were spawned with; their completions
// capture this view.
InspectorView::~InspectorView() { lifetime_.end(); }

QWidget* InspectorView::build_empty_state() {
  auto* empty = new QWidget(this);
  empty->setObjectName(QStringLiteral("inspector-empty"));
  auto* outer = new QVBoxLayout(empty);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* inner = new EmptyStateColumn(empty);
  inner->setObjectName(QStringLiteral("inspector-empty-column"));
  inner->setMaximumWidth(312);
  auto* items = column(inner, 0);
  auto* icon = new OverhangIcon(app_icon(AppIcon::SidebarRight, 27.5f, colors::muted()), inner);
  QLabel* title = text_label(t("preview_select_object"), 14, colors::foreground(), inner);
  QLabel* hint = text_label(t("preview_select_object_hint"), 12, colors::muted(), inner);
  title->setAlignment(Qt::AlignCenter);
  hint->setAlignment(Qt::AlignCenter);
  items->addWidget(icon, 0, Qt::AlignHCenter);
  items->addSpacing(10);
  items->addWidget(title, 0, Qt::AlignHCenter);
  items->addSpacing(10);
  items->addWidget(hint);
  outer->addWidget(inner, 0, Qt::AlignCenter);
  return empty;
}

// Four buttons of equal stretch; each one passes its id to AppState's inspector_action. Folder
// mode changes only the open button's icon.
QWidget* InspectorView::build_action_row(bool folder_mode) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  struct Spec {
    const char* id;
    AppIcon icon;
    const char* label;
    QColor colour;
  };
  const Spec specs[] = {
      {"open", folder_mode ? AppIcon::Folder : AppIcon::SquareArrowOutUpRight, "open", colors::foreground()},
      {"download", AppIcon::Download, "download", colors::foreground()},
      {"rename", AppIcon::Forward, "rename_move", colors::foreground()},
      {"delete", AppIcon::TrashSf, "delete", colors::failure()},
  };
  for (const Spec& spec : specs) {
    auto* button = new ActionButton(spec.id, spec.icon, t(spec.label), spec.colour, row);
    // The id is copied into a std::string so the callback holds its own text.
    button->set_on_click([this, id = std::string(spec.id)] { state_.inspector_action(id); });
    layout->addWidget(button, 1);
  }
  return row;
}

QWidget* InspectorView::link_row(const char* id, AppIcon icon, const std::string& text, std::function<void()> on_click) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(12, 9, 12, 9);
  auto* button = new IconTextButton(icon, 13, text, box);
  button->setObjectName(QString::fromLatin1(id));
  button->set_on_click(std::move(on_click));
  layout->addWidget(button, 1);
  return box;
}

QWidget* InspectorView::build_folder_panel() {
  auto* panel = new QWidget;
  auto* layout = column(panel, 16);
  layout->addWidget(build_action_row(true));
  layout->addWidget(text_label_nowrap(t("details"), 13, colors::foreground(), panel));
  // The folder's list gets no extra widget, where the object's list is given the edit-metadata
  // link row.
  folder_rows_ = new DetailList([this](const std::string& text) { copy(text); }, nullptr, panel);
  layout->addWidget(folder_rows_);
  return panel;
}

QWidget* InspectorView::build_object_panel() {
  auto* panel = new QWidget;
  auto* layout = column(panel, 16);
  layout->addWidget(text_label_nowrap(t("preview_section"), 13, colors::foreground(), panel));

  auto* preview = new QWidget(panel);
  auto* preview_layout = column(preview, 0);
  message_ = new MessageBox(preview);
  ring_ = new ProgressRing(preview);
  ring_->setObjectName(QStringLiteral("preview-ring"));
  image_box_ = new ImageBox(preview);
  text_box_ = new PreviewTextBox(preview);
  text_box_->setObjectName(QStringLiteral("text-preview"));
  text_box_->setReadOnly(true);
  text_box_->setUndoRedoEnabled(false);
  text_box_->setFrameShape(QFrame::NoFrame);
  text_box_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  text_box_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A line without spaces still wraps at the box width.
  text_box_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  text_box_->setFont(pixel_font(QFontDatabase::systemFont(QFontDatabase::FixedFont), 11));
  text_box_->setStyleSheet(QStringLiteral("QPlainTextEdit#text-preview { background: transparent; border: none; "
                                          "padding: 10px 12px; color: %1; }")
                               .arg(colors::foreground().name()));
  text_box_->setFixedHeight(380);
  // The four preview widgets share one column and all start hidden; show_preview then shows one at
  // a time.
  for (QWidget* element : {static_cast<QWidget*>(message_), static_cast<QWidget*>(ring_),
                           static_cast<QWidget*>(image_box_), static_cast<QWidget*>(text_box_)}) {
    preview_layout->addWidget(element);
    element->hide();
  }
  layout->addWidget(preview);
  layout->addWidget(build_action_row(false));

  auto* details = new QWidget(panel);
  auto* details_layout = column(details, 9);
  details_layout->addWidget(text_label_nowrap(t("details"), 13, colors::foreground(), details));
  // The edit link is handed to the object's DetailList rather than added to the layout here.
  QWidget* edit = link_row("edit-meta", AppIcon::Pencil, t("edit_metadata"), [this] { state_.open_metadata_sheet(); });
  object_rows_ = new DetailList([this](const std::string& text) { copy(text); }, edit, details);
  details_layout->addWidget(object_rows_);
  layout->addWidget(details);

  auto* share = new QWidget(panel);
  auto* share_layout = column(share, 9);
  share_layout->addWidget(text_label_nowrap(t("share"), 13, colors::foreground(), share));
  share_layout->addWidget(
      link_row("share-link", AppIcon::Link, t("share_copy_link"), [this] { state_.open_share_sheet(); }));
  layout->addWidget(share);
  return panel;
}

void InspectorView::copy(const std::string& text) { state_.copy_to_clipboard(text); }

void InspectorView::resizeEvent(QResizeEvent*) {
  // Centred on the whole pane, the strip included.
  empty_->setGeometry(rect());
}

void InspectorView::update_from_state() {
  const std::optional<ObjectEntry> object = state_.single_selected_object();
  // An object selection takes priority, and the folder is only asked for when no single object is
  // selected. With neither, the empty state covers the pane.
  const std::optional<std::string> folder = object ? std::nullopt : state_.single_selected_prefix();
  if (!object && !folder) {
    scroll_->hide();
    empty_->show();
    return;
  }
  empty_->hide();
  scroll_->show();
  if (folder) {
    object_panel_->hide();
    folder_panel_->show();
    folder_rows_->set_rows(folder_detail_rows(*folder));
    return;
  }
  folder_panel_->hide();
  object_panel_->show();
  // The head of the object inspected now, not of an earlier selection.
  std::optional<ObjectHead> head;
  // A head is used only when its key matches, so the head of an earlier selection never fills this
  // object's rows.
  if (state_.inspector.inspected_head && state_.inspector.inspected_head->entry.key == object->key)
    head = state_.inspector.inspected_head;
  object_rows_->set_rows(object_detail_rows(*object, head));
  show_preview(preview_element(state_.inspector.preview, *object, head, state_.inspector.preview_progress));
}

void InspectorView::show_preview(const PreviewElement& element) {
  // Message is the fallback, and it also stands in for an image whose decode failed; show_image
  // has set its text by then.
  QWidget* shown = message_;
  switch (element.kind) {
    case PreviewElement::Kind::Message:
      message_->set_message(element.message);
      break;
    case PreviewElement::Kind::Ring:
      ring_->set_progress(element.progress);
      shown = ring_;
      break;
    case PreviewElement::Kind::Text:
      show_text(element);
      shown = text_box_;
      break;
    case PreviewElement::Kind::Image:
      show_image(element);
      shown = image_failed_ ? static_cast<QWidget*>(message_) : image_box_;
      break;
  }
  // The other widgets are hidden before the chosen one is shown, so one element at most is
  // visible.
  for (QWidget* element_widget : {static_cast<QWidget*>(message_), static_cast<QWidget*>(ring_),
                                  static_cast<QWidget*>(image_box_), static_cast<QWidget*>(text_box_)})
    if (element_widget != shown) element_widget->hide();
  shown->show();
}

void InspectorView::show_text(const PreviewElement& element) {
  // The file is read and split only when the path changes, so repeated state updates keep the text
  // box and its scroll position.
  if (text_path_ != element.path) {
    text_path_ = element.path;
    const QString text = QString::fromStdString(load_text_preview(text_cache_, element.path));
    static_cast<PreviewTextBox*>(text_box_)->show_text(text);
  }
  const int height = element.tall ? 420 : 380;
  // setFixedHeight sets both the minimum and the maximum, so both are checked before setting it
  // again.
  if (text_box_->height() != height || text_box_->minimumHeight() != height) text_box_->setFixedHeight(height);
}

void InspectorView::show_image(const PreviewElement& element) {
  // The same path is not decoded again. After a failed decode, the unsupported message is set
  // anew, because another preview kind may have changed the message box in the meantime.
  if (image_path_ == element.path) {
    if (image_failed_) message_->set_message(t("preview_unsupported"));
    return;
  }
  image_path_ = element.path;
  image_failed_ = false;
  image_box_->set_image({});
  ++image_decodes_;
  const qreal ratio = devicePixelRatioF();
  // The target width is at least the widest inspector less its padding, and both sides are
  // converted to device pixels. At a ratio of 2, a box 200 px high asks for 400 pixels.
  const int width = std::max(image_box_->width(), static_cast<int>(kMaxInspectorWidth) - 2 * kPadX);
  const QSize box(static_cast<int>(std::ceil(width * ratio)), static_cast<int>(std::ceil(image_box_->height() * ratio)));
  image_task_ = executor_.spawn(
      lifetime_.token(), [path = QString::fromStdString(element.path), box] { return decode_preview_image(path, box); },
      [this, path = element.path, ratio](QImage image) {
        // A result for a path that is no longer the current one is dropped, because a later call
        // has already started another decode.
        if (image_path_ != path) return;
        if (image.isNull()) {
          image_failed_ = true;
        } else {
          // Giving the image the screen's ratio makes it paint at its logical size.
          image.setDevicePixelRatio(ratio);
          image_box_->set_image(std::move(image));
        }
        // Running the update again lets show_preview choose between the image and the message.
        // After a failure it calls show_image for the same path, which sets the unsupported
        // message.
        update_from_state();
      });
}

}  // namespace ostrel
