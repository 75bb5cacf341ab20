// What the user asks of the selection that becomes a transfer job: download
// into a chosen folder, delete after a confirmation, rename or move one item.
// Nothing here touches the network; the worker does the work later.

#include <algorithm>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/state/name_rules.h"
#include "app/transfer/upload_items.h"
#include "core/common/local_path.h"
#include "core/common/object_keys.h"

namespace ostrel {

namespace fs = std::filesystem;

void AppState::download_selection() {
  if (!current_bucket || !find_bucket(*current_bucket) || selection_count() == 0) return;
  if (!file_dialogs) return;
  // The selection and bucket of now: the user may click elsewhere while the
  // prompt is open.
  file_dialogs->choose_folder([this, owner = token(), selected = selected_objects(),
                               selected_folders = selected_prefixes(),
                               bucket = current_bucket](std::vector<fs::path> paths) {
    if (paths.empty() || paths.front().empty() || !owner.alive()) return;
    enqueue_downloads(paths.front(), selected, selected_folders, bucket);
  });
}

void AppState::enqueue_downloads(const fs::path& folder, const std::vector<ObjectEntry>& selected,
                                 const std::vector<std::string>& selected_folders, std::optional<Uuid> bucket) {
  if (!bucket) bucket = current_bucket;
  const std::string subtitle = path_file_name(folder);
  const DateTime now = executor_.clock().utc_now();
  std::size_t queued = 0;
  std::vector<UnsafeLocalPath> refused;

  auto add = [&](const std::string& key, std::string local_name, bool is_prefix, std::uint64_t size,
                 std::optional<std::string> etag) {
    // The name comes from the server: "..", "" or a control character would
    // put the file somewhere other than inside the chosen folder.
    auto target = safe_local_path(folder, local_name);
    if (!target) {
      UnsafeLocalPath why = target.error();
      why.key = key;  // the whole key tells the user which item it was
      refused.push_back(std::move(why));
      return;
    }
    TransferJob job = TransferJob::make(TransferKind::Download, std::move(local_name), subtitle, is_prefix,
                                        DownloadSpec{is_prefix, key, std::move(*target)}, now);
    job.bucket_id = bucket;
    job.progress.bytes_total = size;
    // Lets the worker keep a local copy that is provably this object.
    job.etag = std::move(etag);
    transfer_queue.transfers.append(std::move(job));
    ++queued;
  };
  for (const auto& object : selected)
    add(object.key, file_name_of_key(object.key), false, static_cast<std::uint64_t>(std::max<std::int64_t>(object.size, 0)),
        object.etag);
  for (const auto& folder_prefix : selected_folders)
    add(folder_prefix, display_name_of_key(folder_prefix), true, 0, std::nullopt);

  if (!refused.empty())
    toast(refused.size() == 1 ? error_text(refused.front()) : unsafe_keys_text(refused.size(), refused.front()), false);
  if (queued != 0) emit_event(AppStateEvent{AppStateEvent::Flash{t_args("downloading_n_files", {queued})}});
  start_next_transfer();
  notify();
}

void AppState::request_delete_selection() {
  if (!current_bucket || !find_bucket(*current_bucket)) return;
  DeleteRequest request;
  for (const auto& object : selected_objects()) request.keys.push_back(object.key);
  request.prefixes = selected_prefixes();
  const std::size_t count = request.keys.size() + request.prefixes.size();
  if (count == 0) return;
  if (count > 1) {
    request.title = t_args("transfer_delete_title_multi", {count});
  } else if (!request.keys.empty()) {
    request.title = file_name_of_key(request.keys.front());
  } else {
    request.title = display_name_of_key(request.prefixes.front());
  }
  request.bucket_id = current_bucket;
  emit_event(AppStateEvent{AppStateEvent::ConfirmDelete{std::move(request)}});
}

void AppState::enqueue_delete(const DeleteRequest& request) {
  // The user confirmed what was selected when asked; another bucket's
  // selection is not that.
  if (current_bucket == request.bucket_id) {
    selection.clear();
    refresh_preview();
  }
  const std::size_t count = request.keys.size() + request.prefixes.size();
  TransferJob job = TransferJob::make(TransferKind::Delete, request.title, t_args("transfer_delete_subtitle", {count}),
                                      !request.prefixes.empty(), DeleteSpec{request.keys, request.prefixes},
                                      executor_.clock().utc_now());
  job.bucket_id = request.bucket_id;
  transfer_queue.transfers.append(std::move(job));
  start_next_transfer();
  notify();
}

TransferId AppState::enqueue_rename(const std::string& source, std::string destination, bool is_folder,
                                    std::uint64_t size, std::optional<std::string> etag) {
  if (!is_folder) destination = object_move_destination(source, std::move(destination));
  std::string bare = destination;
  while (bare.ends_with('/')) bare.pop_back();
  TransferJob job = TransferJob::make(TransferKind::Rename, file_name_of_key(bare), destination, is_folder,
                                      RenameSpec{is_folder, source, destination}, executor_.clock().utc_now());
  job.bucket_id = current_bucket;
  job.progress.bytes_total = size;
  job.etag = std::move(etag);
  const TransferId id = job.id;
  transfer_queue.transfers.append(std::move(job));
  start_next_transfer();
  notify();
  return id;
}

}  // namespace ostrel
