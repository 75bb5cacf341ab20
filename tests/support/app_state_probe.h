/*
 * Gives tests and benches references to AppState fields and to fields inside its parts, fields
 * that the views do not read. Each accessor returns the field itself by reference, so a caller can
 * read it, assign it or clear it in place, as the tests do with the secret cache.
 */
#pragma once
// Reaches the AppState fields no view reads, so tests and benches can set
// up and check what they hold without the views being able to.

#include "app/state/app_state.h"

namespace ostrel {

// Holds only a reference, so it must not outlive its AppState; tests make a temporary one for each
// access.
class AppStateProbe {
 public:
  explicit AppStateProbe(AppState& state) : state_(state) {}

  // AppState's own.
  auto& config_path() { return state_.config_path; }
  auto& known_folders() { return state_.known_folders; }
  auto& pending_history() { return state_.pending_history; }
  auto& pending_import() { return state_.pending_import; }
  auto& pending_operations() { return state_.pending_operations; }
  auto& request_log_cell() { return state_.request_log_cell; }
  auto& storage() { return state_.storage; }
  auto& system_temp_dir() { return state_.system_temp_dir; }

  // The parts'.
  auto& continuation_token() { return state_.listing.continuation_token; }
  // These reach one level deeper, into the listing, multipart, secrets, usage, sync, metadata and
  // transfer parts that AppState holds.
  auto& reselect_key() { return state_.listing.reselect_key; }
  auto& reveal_on_reselect() { return state_.listing.reveal_on_reselect; }
  auto& selected_upload_ids() { return state_.multipart.selected_upload_ids; }
  auto& multipart_has_more() { return state_.multipart.multipart_has_more; }
  auto& secret_cache() { return state_.secrets.secret_cache; }
  auto& usage() { return state_.bucket_usage.usage; }
  auto& syncing() { return state_.bucket_sync.syncing; }
  auto& sync_loop_task() { return state_.bucket_sync.sync_loop_task; }
  auto& metadata_subject() { return state_.metadata_editing.metadata_subject; }
  auto& active_transfer() { return state_.transfer_queue.active_transfer; }
  auto& speed_samples() { return state_.transfer_queue.speed_samples; }
  auto& transfer_notified_at() { return state_.transfer_queue.transfer_notified_at; }
  auto& reload_when_idle() { return state_.transfer_queue.reload_when_idle; }
  auto& seen_failed_transfers() { return state_.transfer_queue.seen_failed_transfers; }
  auto& transfer_sleep() { return state_.transfer_queue.transfer_sleep; }

 private:
  AppState& state_;
};

}  // namespace ostrel
