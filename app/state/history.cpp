// Saving the configuration, and the operation history batched into one
// save 800 ms after the first unsaved entry.

#include "app/l10n/error_text.h"
#include "app/state/app_state.h"
#include "core/config/config_file.h"

namespace ostrel {

namespace {

constexpr std::size_t kMaxHistory = 100;
constexpr Millis kHistorySaveDelay{800};

}  // namespace

void AppState::save_config() {
  auto saved = save_config_file(config_path, config);
  if (!saved) toast(error_text(saved.error()), false);
  notify();
}

void AppState::record_history(std::string action, std::string detail, std::string bucket_name, bool succeeded,
                              std::optional<std::int64_t> bytes, std::optional<double> duration) {
  OperationHistoryEntry entry;
  entry.id = Uuid::random_v4();
  entry.date = executor_.clock().utc_now();
  entry.bucket_name = std::move(bucket_name);
  entry.action = std::move(action);
  entry.detail = std::move(detail);
  entry.succeeded = succeeded;
  entry.bytes = bytes;
  entry.duration = duration;
  pending_history.insert(pending_history.begin(), std::move(entry));
  if (pending_history.size() > kMaxHistory) pending_history.resize(kMaxHistory);
  if (history_save_task.pending()) return;
  history_save_task = executor_.after(kHistorySaveDelay, token(), [this] {
    // Cleared before the merge, so an entry recorded from here on schedules
    // a save of its own.
    history_save_task.detach();
    flush_history();
  });
}

void AppState::flush_history() {
  if (pending_history.empty()) return;
  std::vector<OperationHistoryEntry> merged = std::move(pending_history);
  pending_history.clear();
  merged.insert(merged.end(), config.history.begin(), config.history.end());
  if (merged.size() > kMaxHistory) merged.resize(kMaxHistory);
  config.history = std::move(merged);
  save_config();
}

}  // namespace ostrel
