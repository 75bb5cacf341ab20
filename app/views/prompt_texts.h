#pragma once
// The texts and buttons of the main window's questions, in the interface
// language at the moment they are asked.

#include <cstddef>

#include "app/state/sheets_and_events.h"
#include "app/views/platform.h"

namespace ostrel {

// Counted from the request itself, so the question names exactly what the
// confirmed delete removes (the selection may have changed since).
PromptSpec delete_prompt(const DeleteRequest& request);
PromptSpec import_prompt(std::size_t account_count);
PromptSpec import_report_prompt(const std::string& title, const std::string& message);
PromptSpec abort_all_prompt();
// Quitting while transfers are running or queued.
PromptSpec quit_prompt();

}  // namespace ostrel
