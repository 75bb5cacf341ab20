// The Qt services: clipboard content, the upload picker, the prompt dialog.

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QListView>
#include <QMimeData>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/views/qt_platform.h"
#include "tests/gui/gui_fixture.h"

namespace ostrel::testing {
namespace {

// A 4×3 red image encoded as PNG in memory, used as raw clipboard data.
QByteArray png_bytes() {
  QImage image(4, 3, QImage::Format_ARGB32);
  image.fill(Qt::red);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

TEST(QtClipboardContent, ReadsPathsImagesAndTextInTheOfferedOrder) {
  QMimeData data;
  // Offered together: raw JPEG bytes, three URLs and text.
  data.setData("image/jpeg", "jpeg-bytes");
  data.setUrls({QUrl::fromLocalFile("/tmp/a.txt"), QUrl("https://example.com/x"), QUrl::fromLocalFile("/tmp/b")});
  data.setText("hello");
  auto entries = clipboard_entries(data);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  // The order is image first, then local paths, then text. The JPEG bytes come through unchanged.
  const auto* image = std::get_if<ClipboardImage>(&(*entries)[0]);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->format, ClipboardImageFormat::Jpeg);
  EXPECT_EQ(std::string(image->bytes.begin(), image->bytes.end()), "jpeg-bytes");
  const auto* paths = std::get_if<std::vector<std::filesystem::path>>(&(*entries)[1]);
  ASSERT_NE(paths, nullptr);
  // Only local files: a web URL is no path.
  EXPECT_EQ(*paths, (std::vector<std::filesystem::path>{"/tmp/a.txt", "/tmp/b"}));
  EXPECT_EQ(std::get<std::string>((*entries)[2]), "hello");
}

// Only a decoded QImage is offered here, with no raw image bytes.
TEST(QtClipboardContent, AnImageOnlyQtKnowsIsHandedOnAsPng) {
  QMimeData data;
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::blue);
  data.setImageData(image);
  auto entries = clipboard_entries(data);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 1u);
  const auto& png = std::get<ClipboardImage>((*entries)[0]);
  EXPECT_EQ(png.format, ClipboardImageFormat::Png);
  QImage back;
  // The encoded bytes must decode back to the same 2×2 size.
  ASSERT_TRUE(back.loadFromData(png.bytes.data(), static_cast<int>(png.bytes.size()), "PNG"));
  EXPECT_EQ(back.size(), QSize(2, 2));
}

TEST(QtClipboardContent, NothingReadableIsNone) {
  QMimeData data;
  data.setData("application/x-whatever", "x");
  // An unknown MIME type, or only web URLs, yields no entries at all rather than an empty list.
  EXPECT_EQ(clipboard_entries(data), std::nullopt);
  QMimeData web;
  web.setUrls({QUrl("https://example.com/")});
  EXPECT_EQ(clipboard_entries(web), std::nullopt);
}

TEST(QtClipboardContent, WrittenTextReadsBack) {
  QtClipboard clipboard;
  clipboard.write_text("copied key");
  auto entries = clipboard.read();
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(std::get<std::string>(entries->front()), "copied key");
  auto* png = new QMimeData;
  png->setData("image/png", png_bytes());
  // Qt's clipboard takes ownership of the mime data, so no delete follows. A raw PNG is then read
  // back as PNG.
  QGuiApplication::clipboard()->setMimeData(png);
  entries = clipboard.read();
  ASSERT_TRUE(entries.has_value());
  EXPECT_EQ(std::get<ClipboardImage>(entries->front()).format, ClipboardImageFormat::Png);
}

TEST(UploadPicker, AcceptsFilesAndFoldersTogether) {
  ScratchDir dir;
  dir.write_file("one.txt", "1");
  dir.write_file("two.txt", "2");
  std::filesystem::create_directory(dir.path() / "folder");
  UploadPickerDialog dialog;
  dialog.setDirectory(QString::fromStdString(dir.path().string()));
  auto* view = dialog.findChild<QListView*>("listView");
  ASSERT_NE(view, nullptr);
  // Extended selection is what allows several files and folders to be picked at once.
  EXPECT_EQ(view->selectionMode(), QAbstractItemView::ExtendedSelection);
  // A quoted, space-separated list selects a file and a folder together; both are returned as full
  // paths.
  dialog.selectFile("\"one.txt\" \"folder\"");
  dialog.accept();
  QStringList chosen = dialog.chosen();
  chosen.sort();
  const QString base = QString::fromStdString(dir.path().string());
  EXPECT_EQ(chosen, (QStringList{base + "/folder", base + "/one.txt"}));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(UploadPicker, APathThatIsGoneIsNotAccepted) {
  ScratchDir dir;
  UploadPickerDialog dialog;
  dialog.setDirectory(QString::fromStdString(dir.path().string()));
  // A name that does not exist yields no chosen paths.
  dialog.selectFile("missing.txt");
  dialog.accept();
  EXPECT_TRUE(dialog.chosen().isEmpty());
}

// Enter on a typed folder goes into it; nothing is uploaded.
TEST(UploadPicker, EnterOnATypedFolderEntersItInsteadOfUploadingIt) {
  ScratchDir dir;
  const std::filesystem::path home = dir.path() / "home";
  std::filesystem::create_directories(home / "folder");
  // HOME points into the scratch folder, so "~" and "~/" resolve to `base`.
  ScopedEnv home_env("HOME", home.string());
  const QString base = QString::fromStdString(home.string());
  struct Case {
    QString start;
    QString typed;
    QString entered;
  };
  const QString inner = base + "/folder";
  // A name, a trailing slash, a quoted name and an absolute path all enter the folder. "~/", "~"
  // and ".." go up to `base`.
  const Case cases[] = {
      {base, "folder", inner},
      {base, "folder/", inner},
      {base, "\"folder\"", inner},
      {base, inner, inner},
      {inner, "~/", base},
      {inner, "~", base},
      {inner, "..", base},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    UploadPickerDialog dialog;
    dialog.setDirectory(c.start);
    dialog.show();
    auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setFocus();
    name->setText(c.typed);
    // After Return the dialog must stay open and unaccepted, with the typed name cleared.
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.chosen().isEmpty());
    EXPECT_EQ(dialog.directory().absolutePath(), c.entered);
    EXPECT_TRUE(name->text().isEmpty());
  }
}

// A folder the user selects in the list is uploaded, as are typed files.
TEST(UploadPicker, AFolderSelectedInTheListIsUploaded) {
  ScratchDir dir;
  std::filesystem::create_directory(dir.path() / "folder");
  dir.write_file("one.txt", "1");
  const QString base = QString::fromStdString(dir.path().string());
  UploadPickerDialog dialog;
  dialog.setDirectory(base);
  dialog.show();
  auto* view = dialog.findChild<QListView*>("listView");
  ASSERT_NE(view, nullptr);
  // The file model reads the folder on a thread of its own.
  auto folder_index = [&] {
    const QModelIndex root = view->rootIndex();
    for (int row = 0; row < view->model()->rowCount(root); ++row) {
      const QModelIndex index = view->model()->index(row, 0, root);
      if (index.data().toString() == "folder") return index;
    }
    return QModelIndex();
  };
  // Polls for up to 120 s until the model has listed the folder.
  QTRY_VERIFY_WITH_TIMEOUT(folder_index().isValid(), 120000);
  const QModelIndex folder = folder_index();
  view->scrollTo(folder);
  // Clicks the centre of the folder's row in the view.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->visualRect(folder).center());
  ASSERT_TRUE(view->selectionModel()->isSelected(folder));
  dialog.accept();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.chosen(), QStringList{base + "/folder"});

  // A second dialog checks that a typed file name is still accepted.
  UploadPickerDialog typed_file;
  typed_file.setDirectory(base);
  typed_file.selectFile("one.txt");
  typed_file.accept();
  EXPECT_EQ(typed_file.chosen(), QStringList{base + "/one.txt"});
}

TEST(PromptDialogs, ButtonsKeepTheirOrderAndCancelIsTheDefault) {
  QWidget parent;
  PromptDialog dialog(PromptSpec{"Delete selected item?", "This removes…", {"Delete", "Cancel"}}, &parent);
  dialog.layout()->activate();
  auto buttons = dialog.buttons();
  ASSERT_EQ(buttons.size(), 2u);
  EXPECT_EQ(buttons[0]->text(), "Delete");
  EXPECT_EQ(buttons[1]->text(), "Cancel");
  // The action button is on the left; Cancel is the default, so Enter does not confirm.
  EXPECT_LT(buttons[0]->x(), buttons[1]->x()) << "the action comes first";
  EXPECT_FALSE(buttons[0]->isDefault());
  EXPECT_TRUE(buttons[1]->isDefault());
  EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
}

TEST(PromptDialogs, AnswersWithTheChosenIndexOrNoneWhenClosed) {
  QWidget parent;
  parent.show();
  QtPrompts prompts;
  prompts.set_parent(&parent);
  std::vector<std::optional<int>> answers;
  // The callback is stored, not run: the answer arrives only when a button is pressed or the
  // dialog closes.
  prompts.ask(PromptSpec{"t", "m", {"Abort All", "Cancel"}}, [&](std::optional<int> a) { answers.push_back(a); });
  auto* dialog = parent.findChild<PromptDialog*>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(answers.empty()) << "asynchronous";
  dialog->buttons()[0]->click();
  prompts.ask(PromptSpec{"t", "m", {"Abort All", "Cancel"}}, [&](std::optional<int> a) { answers.push_back(a); });
  // Flushes the first dialog's deferred deletion, so `findChild` returns the second.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  dialog = parent.findChild<PromptDialog*>();
  ASSERT_NE(dialog, nullptr);
  QTest::keyClick(dialog, Qt::Key_Escape);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  // The first button gives 0; Escape gives nullopt. Afterwards no dialog remains under the parent.
  EXPECT_EQ(answers, (std::vector<std::optional<int>>{0, std::nullopt}));
  EXPECT_EQ(parent.findChild<PromptDialog*>(), nullptr);
}

}  // namespace
}  // namespace ostrel::testing
