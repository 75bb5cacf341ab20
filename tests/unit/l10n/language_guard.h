#pragma once
// Restores the process-wide interface language when a test ends.

#include "app/l10n/l10n.h"

namespace ostrel::testing {

class LanguageGuard {
 public:
  explicit LanguageGuard(Language language) : saved_(current_language()) { set_language(language); }
  ~LanguageGuard() { set_language(saved_); }
  LanguageGuard(const LanguageGuard&) = delete;
  LanguageGuard& operator=(const LanguageGuard&) = delete;

 private:
  Language saved_;
};

}  // namespace ostrel::testing
