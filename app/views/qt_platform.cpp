/*
 * Implements the Qt side of the app's and views' services. The file dialogs are opened
 * window-modally through open_dialog, which deletes each one when it closes and answers with files
 * only when it was accepted. The upload picker keeps its own accepted list, folders included, and
 * open_dialog reads that instead of the dialog's selection. Clipboard reads go through
 * clipboard_entries, at most one entry of each kind. Files are opened with an unparented xdg-open
 * process whose failure is reported at most once. Prompts are PromptDialogs answered with the
 * clicked index, and the window controls do nothing once their window is gone.
 */
#include "app/views/qt_platform.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QStyle>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>
#include <memory>
#include <utility>

#include "app/l10n/l10n.h"
#include "app/views/view_helpers.h"

namespace ostrel {

namespace {

QString our_text(std::string_view key) { return QString::fromStdString(t(key)); }

std::filesystem::path to_path(const QString& text) { return std::filesystem::path(text.toStdString()); }

std::vector<std::filesystem::path> to_paths(const QStringList& list) {
  std::vector<std::filesystem::path> out;
  out.reserve(static_cast<std::size_t>(list.size()));
  for (const QString& item : list) out.push_back(to_path(item));
  return out;
}

// Opens `dialog` window-modally and answers with its files once it closes.
void open_dialog(QFileDialog* dialog, std::function<void(QStringList)> answer) {
  // The dialog deletes itself on close, so no caller holds it. The finished connection uses the
  // dialog as its context, so it goes away with it.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
    QStringList files;
    // A cancelled or closed dialog answers an empty list, which each caller below turns into no
    // choice.
    if (result == QDialog::Accepted) {
      auto* picker = qobject_cast<UploadPickerDialog*>(dialog);
      files = picker ? picker->chosen() : dialog->selectedFiles();
    }
    answer(files);
  });
  // open() returns at once; the answer arrives later through finished.
  dialog->open();
}

struct ImageFormatName {
  const char* mime;
  ClipboardImageFormat format;
};
// Matched by exact MIME type; both icon types map to Ico. A listed type is taken only from the
// clipboard's own offered formats, and an image type not listed here is skipped.
constexpr ImageFormatName kImageFormats[] = {
    {"image/png", ClipboardImageFormat::Png},   {"image/jpeg", ClipboardImageFormat::Jpeg},
    {"image/webp", ClipboardImageFormat::WebP}, {"image/gif", ClipboardImageFormat::Gif},
    {"image/svg+xml", ClipboardImageFormat::Svg}, {"image/bmp", ClipboardImageFormat::Bmp},
    {"image/tiff", ClipboardImageFormat::Tiff}, {"image/x-icon", ClipboardImageFormat::Ico},
    {"image/vnd.microsoft.icon", ClipboardImageFormat::Ico}, {"image/x-portable-anymap", ClipboardImageFormat::Pnm},
};

std::vector<std::uint8_t> to_bytes(const QByteArray& data) {
  return std::vector<std::uint8_t>(data.begin(), data.end());
}

}  // namespace

// --- file dialogs ----------------------------------------------------------

void QtFileDialogs::choose_save_path(const std::filesystem::path& start_folder, const std::string& suggested_name,
                                     SaveAnswer answer) {
  // The dialog starts in start_folder with suggested_name in its name field. The first returned
  // file is the answer, and none when the dialog was cancelled.
  auto* dialog = new QFileDialog(parent_, our_text("dialog_export_title"), QString::fromStdString(start_folder.string()));
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->selectFile(QString::fromStdString(suggested_name));
  open_dialog(dialog, [answer = std::move(answer)](QStringList files) {
    answer(files.isEmpty() ? std::nullopt : std::optional<std::filesystem::path>(to_path(files.front())));
  });
}

void QtFileDialogs::choose_open_file(OpenAnswer answer) {
  auto* dialog = new QFileDialog(parent_, our_text("dialog_import_title"));
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  // ExistingFile allows a single existing file, so the answer holds one path, or none on cancel.
  dialog->setFileMode(QFileDialog::ExistingFile);
  open_dialog(dialog, [answer = std::move(answer)](QStringList files) { answer(to_paths(files)); });
}

void QtFileDialogs::choose_folder(OpenAnswer answer) {
  auto* dialog = new QFileDialog(parent_, our_text("dialog_download_title"));
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly, true);
  open_dialog(dialog, [answer = std::move(answer)](QStringList files) {
    // Only the first folder is kept, so the answer has at most one path.
    if (files.size() > 1) files = QStringList{files.front()};
    answer(to_paths(files));
  });
}

void QtFileDialogs::choose_upload_paths(OpenAnswer answer) {
  open_dialog(new UploadPickerDialog(parent_), [answer = std::move(answer)](QStringList files) {
    answer(to_paths(files));
  });
}

UploadPickerDialog::UploadPickerDialog(QWidget* parent) : QFileDialog(parent, our_text("dialog_upload_title")) {
  // Only Qt's own dialog has the child views and the name field that this constructor and accept()
  // look up with findChildren and findChild.
  setOption(QFileDialog::DontUseNativeDialog, true);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFiles);
  // Each list or tree view gets extended selection, so Ctrl and Shift can pick several entries,
  // folders among them.
  for (auto* view : findChildren<QAbstractItemView*>()) {
    if (qobject_cast<QListView*>(view) || qobject_cast<QTreeView*>(view))
      view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  }
}

namespace {

// The one folder the name field names, when it names exactly one entry and
// that entry is a folder: relative names are read from the shown folder,
// "~" as the home folder.
std::optional<QString> typed_folder(const QString& typed, const QString& shown_folder) {
  QString name = typed.trimmed();
  if (name.startsWith(u'"')) {
    // Quoted names: one quoted name is still one entry.
    if (name.size() < 2 || !name.endsWith(u'"') || name.count(u'"') != 2) return std::nullopt;
    name = name.mid(1, name.size() - 2);
  }
  if (name.isEmpty()) return std::nullopt;
  // "~/x" becomes the home folder plus "/x", and a bare "~" becomes the home folder itself; any
  // other name is left as typed.
  if (name == u"~" || name.startsWith(QStringLiteral("~/"))) name = QDir::homePath() + name.mid(1);
  const QFileInfo info(QDir(shown_folder), name);
  // Files and missing paths both answer none, so accept() goes on to treat the entry as a
  // selection.
  if (!info.isDir()) return std::nullopt;
  return info.absoluteFilePath();
}

}  // namespace

void UploadPickerDialog::accept() {
  // A typed folder is a place to go, as in any file dialog: Enter on "~/"
  // must not upload the home folder. Folders are uploaded when they are
  // selected in the list.
  if (auto* name_field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
    // Entering the folder clears the name field and returns before QDialog::accept, so the dialog
    // stays open.
    if (std::optional<QString> folder = typed_folder(name_field->text(), directory().absolutePath())) {
      setDirectory(*folder);
      name_field->clear();
      return;
    }
  }
  const QStringList files = selectedFiles();
  // With nothing selected, or any selected path missing on disk, the dialog stays open and chosen_
  // keeps its old value.
  if (files.isEmpty()) return;
  for (const QString& file : files)
    if (!QFileInfo::exists(file)) return;
  // chosen_ is set before QDialog::accept, which emits finished, so open_dialog's handler reads
  // the new list.
  chosen_ = files;
  QDialog::accept();
}

// --- clipboard and desktop ---------------------------------------------------

std::optional<std::vector<ClipboardEntry>> clipboard_entries(const QMimeData& data) {
  // One flag per kind keeps at most one entry of each kind. The first offered format of a kind
  // that yields something wins, so the entries follow the order of data.formats().
  std::vector<ClipboardEntry> entries;
  bool have_paths = false;
  bool have_image = false;
  bool have_text = false;
  for (const QString& format : data.formats()) {
    if (format == QLatin1String("text/uri-list") && !have_paths) {
      std::vector<std::filesystem::path> paths;
      // Non-local URLs are dropped. A list with no local file adds nothing and leaves have_paths
      // false for a later uri-list.
      for (const QUrl& url : data.urls())
        if (url.isLocalFile()) paths.push_back(to_path(url.toLocalFile()));
      if (!paths.empty()) {
        entries.emplace_back(std::move(paths));
        have_paths = true;
      }
    } else if (format.startsWith(QLatin1String("image/")) && !have_image) {
      for (const ImageFormatName& known : kImageFormats) {
        if (format != QLatin1String(known.mime)) continue;
        QByteArray bytes = data.data(format);
        // An empty payload adds nothing and leaves have_image false, so a later image type can
        // still supply the image.
        if (bytes.isEmpty()) break;
        entries.emplace_back(ClipboardImage{to_bytes(bytes), known.format});
        have_image = true;
        break;
      }
    } else if (format == QLatin1String("text/plain") && !have_text) {
      entries.emplace_back(data.text().toStdString());
      have_text = true;
    }
  }
  // An image offered only as Qt's own image type: hand it on as PNG.
  if (!have_image && data.hasImage()) {
    QImage image = qvariant_cast<QImage>(data.imageData());
    QByteArray png;
    QBuffer buffer(&png);
    if (!image.isNull() && buffer.open(QIODevice::WriteOnly) && image.save(&buffer, "PNG"))
      entries.emplace_back(ClipboardImage{to_bytes(png), ClipboardImageFormat::Png});
  }
  // Answers none, not an empty list, when nothing usable was offered.
  if (entries.empty()) return std::nullopt;
  return entries;
}

void QtClipboard::write_text(const std::string& text) {
  QGuiApplication::clipboard()->setText(QString::fromStdString(text));
}

std::optional<std::vector<ClipboardEntry>> QtClipboard::read() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  // Null MIME data reads as an empty clipboard.
  if (!data) return std::nullopt;
  return clipboard_entries(*data);
}

void QtShell::open_path(const std::filesystem::path& path, std::function<void()> failed) {
  // Not parented: an opener still waiting on its program when we quit is
  // left to run, not killed with us.
  auto* opener = new QProcess;
  // Both handlers share this callback. fail_once clears it on first use and skips an empty one, so
  // failure is reported at most once, whichever signal arrives.
  auto report = std::make_shared<std::function<void()>>(std::move(failed));
  const auto fail_once = [report] {
    if (*report) std::exchange(*report, nullptr)();
  };
  QObject::connect(opener, &QProcess::finished, opener, [opener, fail_once](int code, QProcess::ExitStatus status) {
    // A crash or any non-zero exit counts as failure. For example, exit code 3 reports failed, and
    // exit 0 reports nothing.
    if (status != QProcess::NormalExit || code != 0) fail_once();
    opener->deleteLater();
  });
  QObject::connect(opener, &QProcess::errorOccurred, opener, [opener, fail_once](QProcess::ProcessError error) {
    // Only a failed start is handled here; for other errors, reporting and deletion are left to
    // the finished handler.
    if (error != QProcess::FailedToStart) return;
    fail_once();
    opener->deleteLater();
  });
  // xdg-open's output goes to this program's own stdout and stderr.
  opener->setProcessChannelMode(QProcess::ForwardedChannels);
  opener->start(QStringLiteral("xdg-open"), {QString::fromStdString(path.string())});
}

void QtUrlOpener::open_url(const std::string& url) {
  // The URL is parsed strictly, and openUrl's result is ignored.
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url), QUrl::StrictMode));
}

// --- prompts -----------------------------------------------------------------

PromptDialog::PromptDialog(const PromptSpec& spec, QWidget* parent) : QDialog(parent) {
  // The fixed object names prompt, prompt-title, prompt-message and prompt-button-N, where N is
  // the button's index, let each part be found by name.
  setObjectName(QStringLiteral("prompt"));
  setWindowTitle(QString::fromStdString(spec.title));
  setWindowModality(Qt::WindowModal);

  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  auto* icon = new QLabel(this);
  icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(40, 40));
  icon->setAlignment(Qt::AlignTop);
  body->addWidget(icon);
  auto* texts = new QVBoxLayout;
  QLabel* title = text_label(spec.title, 15, palette().color(QPalette::WindowText), this);
  title->setObjectName(QStringLiteral("prompt-title"));
  QFont bold = title->font();
  bold.setBold(true);
  title->setFont(bold);
  QLabel* message = text_label(spec.message, 13, palette().color(QPalette::WindowText), this);
  message->setObjectName(QStringLiteral("prompt-message"));
  message->setMinimumWidth(320);
  texts->addWidget(title);
  texts->addWidget(message);
  body->addLayout(texts, 1);
  outer->addLayout(body);

  auto* row = new QHBoxLayout;
  row->addStretch(1);
  // A leading stretch pushes the buttons right, and they are added in spec order, so the action
  // comes first.
  for (std::size_t i = 0; i < spec.buttons.size(); ++i) {
    auto* button = new QPushButton(QString::fromStdString(spec.buttons[i]), this);
    button->setObjectName(QStringLiteral("prompt-button-%1").arg(i));
    // With autoDefault off, moving focus never makes a button the default, so only the one set
    // below answers Enter.
    button->setAutoDefault(false);
    const int index = static_cast<int>(i);
    // A click records its index and accepts. Escape or closing the window leaves chosen_ empty, so
    // the answer is none.
    connect(button, &QPushButton::clicked, this, [this, index] {
      chosen_ = index;
      done(QDialog::Accepted);
    });
    row->addWidget(button);
    buttons_.push_back(button);
  }
  outer->addLayout(row);
  // The safe answer is the one Enter gives.
  QPushButton* preferred = buttons_.size() >= 2 ? buttons_[1] : (buttons_.empty() ? nullptr : buttons_[0]);
  if (preferred) {
    preferred->setDefault(true);
    preferred->setFocus();
  }
}

void QtPrompts::ask(PromptSpec spec, Answer answer) {
  // If the parent widget has been destroyed, parent_ yields null and the dialog is created without
  // a parent.
  auto* dialog = new PromptDialog(spec, parent_);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog,
                   [dialog, answer = std::move(answer)](int) { answer(dialog->chosen()); });
  dialog->open();
}

// --- window ------------------------------------------------------------------

void QtWindowControl::start_system_move() {
  // Does nothing when the window is gone or has no native window yet.
  if (window_ && window_->windowHandle()) window_->windowHandle()->startSystemMove();
}

void QtWindowControl::toggle_maximized() {
  // With no window, nothing is toggled.
  if (!window_) return;
  if (window_->isMaximized())
    window_->showNormal();
  else
    window_->showMaximized();
}

void QtWindowControl::minimize() {
  if (window_) window_->showMinimized();
}

// Quits the application's event loop whether or not a window is set.
void QtWindowControl::quit() { QCoreApplication::quit(); }

}  // namespace ostrel
