#pragma once
// Transfer jobs as the tests make them. Header-only.

#include <chrono>
#include <string>
#include <utility>

#include "app/transfer/transfer_job.h"

namespace ostrel::testing {

// When a test's jobs were made, unless it says otherwise.
inline const DateTime kJobTime = DateTime(std::chrono::sys_days(std::chrono::year(2025) / 3 / 4).time_since_epoch());

// A rename of `source` to `destination` (a move, when their folders differ).
inline TransferJob rename_job(std::string source, std::string destination, bool folder = false,
                              DateTime created = kJobTime, std::string title = "t") {
  return TransferJob::make(TransferKind::Rename, std::move(title), "", folder,
                           RenameSpec{folder, std::move(source), std::move(destination)}, created);
}

}  // namespace ostrel::testing
