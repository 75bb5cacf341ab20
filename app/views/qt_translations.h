#pragma once
// Qt's own texts (its file dialogs' buttons and labels, its context menus)
// in the interface language, from the Qt translations installed with the
// system.

#include "app/l10n/l10n.h"

namespace ostrel {

// Installs Qt's translations for `language` in place of any installed
// before (English needs none). True when they were found, or not needed.
bool use_qt_translations(Language language);

}  // namespace ostrel
