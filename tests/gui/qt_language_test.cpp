// Qt's own dialogs in the interface language: Qt's translations, and our
// titles on the file dialogs.

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>

#include "app/views/qt_platform.h"
#include "app/views/qt_translations.h"
#include "tests/gui/gui_fixture.h"
#include "tests/unit/l10n/language_guard.h"

namespace ostrel::testing {
namespace {

// Qt's translations as they were: none, as the other tests expect.
struct QtTranslationsGuard {
  // Resets Qt's translations to English even when an assertion returns early.
  ~QtTranslationsGuard() { use_qt_translations(Language::English); }
};

// Gathers the texts of the buttons in every button box of the dialog, so the Cancel text can be
// found without knowing the layout.
QStringList button_texts(QWidget* dialog) {
  QStringList texts;
  for (auto* box : dialog->findChildren<QDialogButtonBox*>())
    for (QAbstractButton* button : box->buttons()) texts << button->text();
  return texts;
}

TEST(QtLanguage, FileDialogsCarryOurTitlesAndQtsTextsInTheLanguage) {
  QtTranslationsGuard restore;
  QWidget parent;
  parent.show();
  // The dialogs are parented to a shown widget so `findChild` can reach each one opened.
  QtFileDialogs dialogs;
  dialogs.set_parent(&parent);
  using Open = std::function<void()>;
  struct Dialog {
    const char* name;
    Open open;
    const char* english;
    const char* chinese;
  };
  const Dialog cases[] = {
      {"download", [&] { dialogs.choose_folder([](auto) {}); }, "Choose a Folder to Download To", "选择下载到的文件夹"},
      {"upload", [&] { dialogs.choose_upload_paths([](auto) {}); }, "Choose Files or Folders to Upload",
       "选择要上传的文件或文件夹"},
      {"import", [&] { dialogs.choose_open_file([](auto) {}); }, "Import Configuration", "导入配置"},
      {"export", [&] { dialogs.choose_save_path(QDir::tempPath().toStdString(), "a.json", [](auto) {}); },
       "Export Configuration", "导出配置"},
  };
  const std::pair<Language, const char*> languages[] = {{Language::English, "Cancel"}, {Language::Chinese, "取消"}};
  for (const auto& [language, cancel] : languages) {
    LanguageGuard guard(language);
    // Qt's translations are switched along with the interface language, so Qt's own buttons follow
    // it.
    ASSERT_TRUE(use_qt_translations(language)) << "Qt's translations are installed";
    for (const Dialog& d : cases) {
      SCOPED_TRACE(std::string(d.name) + (language == Language::Chinese ? " zh" : " en"));
      d.open();
      auto* dialog = parent.findChild<QFileDialog*>();
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(language == Language::Chinese ? d.chinese : d.english));
      EXPECT_TRUE(button_texts(dialog).contains(QString::fromUtf8(cancel))) << button_texts(dialog).join('|').toStdString();
      // The dialog is rejected and deferred deletions are flushed, so the next case cannot find
      // this dialog. The check below confirms it was deleted.
      dialog->reject();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      ASSERT_EQ(parent.findChild<QFileDialog*>(), nullptr);
    }
  }
}

}  // namespace
}  // namespace ostrel::testing
