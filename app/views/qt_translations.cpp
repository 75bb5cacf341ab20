/*
 * Swaps Qt's own translator for the one matching the interface language. A single installed
 * translator is kept in a function-static pointer, and each call removes and deletes it before
 * anything else.
 */
#include "app/views/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace ostrel {

bool use_qt_translations(Language language) {
  static QTranslator* installed = nullptr;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  // English installs nothing, so Qt's built-in texts show.
  if (language == Language::English) return true;
  auto* translator = new QTranslator;
  // "qt_" holds every Qt module's texts, "qtbase_" those of the dialogs.
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  // Every language other than English loads Simplified Chinese, trying the qtbase file first and
  // then qt.
  const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"), folder) &&
      !translator->load(chinese, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
    // If neither file loads, no translator stays installed, since the earlier one is already gone,
    // and the result is false.
    delete translator;
    return false;
  }
  QCoreApplication::installTranslator(translator);
  installed = translator;
  return true;
}

}  // namespace ostrel
