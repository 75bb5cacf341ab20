// Upload requests: local paths into a bucket and prefix, after finding out
// which destination keys already exist, under the conflict policies; the
// upload held back while the conflict sheet asks; the open dialog.

#include "app/state/upload_requests.h"

#include <system_error>
#include <utility>

#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/transfer/upload_items.h"
#include "app/transfer/worker_steps.h"
#include "core/common/object_keys.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// A requested path that is a folder (links followed: the user chose it).
bool is_requested_folder(const fs::path& path) {
  // Any error from status, such as a missing or unreadable path, counts as not a folder, so
  // find_upload_conflicts then lists the destination prefix as it would for a file.
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::is_directory(status);
}

// Zero on any error, for example a file removed after collection, so the byte total comes out low
// instead of the request failing.
std::uint64_t size_or_zero(const fs::path& path) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  return ec ? 0 : static_cast<std::uint64_t>(size);
}

}  // namespace

UploadConflictCheck find_upload_conflicts(const std::vector<fs::path>& paths, std::string_view prefix,
                                          const BucketEntry& bucket, const Credentials& credentials,
                                          StorageService& storage) {
  UploadConflictCheck check;
  // Keeps only the first failed listing; keys from the listings that did succeed still go into
  // existing_keys.
  auto note_failure = [&](const StorageError& error) {
    if (!check.error) check.error = storage_error_text(error);
  };
  // One delimited listing of the prefix covers every file placed directly under it, however many
  // plain files are requested.
  bool list_prefix = false;
  std::vector<std::string> folder_keys;
  for (const auto& path : paths) {
    if (is_requested_folder(path))
      folder_keys.push_back(join_key(path_file_name(path), prefix) + "/");
    else
      list_prefix = true;
  }
  if (list_prefix) {
    // Only the objects of this listing are used; the names collected here are file-level keys
    // directly under the prefix.
    auto listed = storage.list_objects_all_pages(bucket, credentials, prefix, std::string("/"), nullptr);
    if (listed) {
      for (auto& object : listed->objects) check.existing_keys.insert(std::move(object.key));
    } else {
      note_failure(listed.error());
    }
  }
  // Each requested folder's key below the prefix is listed recursively, so nested files that would
  // land under it are found too.
  for (const auto& folder_key : folder_keys) {
    auto listed = storage.list_objects_recursive(bucket, credentials, folder_key, nullptr);
    if (listed) {
      for (auto& object : *listed) check.existing_keys.insert(std::move(object.key));
    } else {
      note_failure(listed.error());
    }
  }
  return check;
}

void AppState::upload_paths(std::vector<fs::path> paths, UploadConflictPolicy policy) {
  if (!current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  upload_with_conflict_check(std::move(paths), policy, std::move(*bucket), prefix);
}

void AppState::upload_with_conflict_check(std::vector<fs::path> paths, UploadConflictPolicy policy,
                                          BucketEntry bucket, std::string dest_prefix) {
  if (paths.empty()) return;
  // Replace overwrites whatever exists, so no listing is needed and the jobs are queued at once
  // with no known keys.
  if (policy == UploadConflictPolicy::Replace) {
    enqueue_uploads(paths, dest_prefix, policy, {}, bucket.id);
    return;
  }
  auto credentials = bucket_credentials(bucket);
  if (!credentials) {
    // Other operations report this too; silence would look like a lost drop.
    toast(credentials.error(), false);
    return;
  }
  // Taken before bucket is moved into the background closure.
  const Uuid bucket_id = bucket.id;
  // The first closure does the listing on its own copies, with the storage service captured by
  // value. The second receives its UploadConflictCheck and queues the uploads or opens the
  // conflict sheet.
  executor_
      .spawn(
          token(),
          [paths, dest_prefix, bucket = std::move(bucket), credentials = std::move(*credentials),
           service = storage] { return find_upload_conflicts(paths, dest_prefix, bucket, credentials, *service); },
          [this, paths, dest_prefix, policy, bucket_id](UploadConflictCheck check) {
            // Keys the user already sees count as existing, but only while the same bucket is
            // still shown; another bucket's listing would add unrelated keys.
            if (current_bucket == bucket_id) {
              auto listed = listing_key_snapshot();
              check.existing_keys.insert(listed.begin(), listed.end());
            }
            enqueue_uploads(paths, dest_prefix, policy, check.existing_keys, bucket_id, std::move(check.error));
          })
      .detach();
}

void AppState::enqueue_uploads(const std::vector<fs::path>& paths, const std::string& dest_prefix,
                               UploadConflictPolicy policy, const std::unordered_set<std::string>& existing_keys,
                               std::optional<Uuid> bucket, std::optional<std::string> check_error) {
  struct Root {
    fs::path path;
    std::vector<UploadItem> items;
    bool is_folder = false;
  };
  std::vector<Root> roots;
  std::uint64_t skipped = 0;
  bool collision = false;
  // Under Skip with no known keys, nothing is removed.
  const bool skipping = policy == UploadConflictPolicy::Skip && !existing_keys.empty();
  for (const auto& path : paths) {
    std::vector<UploadItem> items = collect_upload_items(path, dest_prefix);
    // A path that yields no items gets no job.
    if (items.empty()) continue;
    // Example: a folder of 3 files, 2 of whose keys exist, gives taken = 2 and sets collision.
    // Skip then drops those 2 and keeps the root with 1 item; had all 3 existed, the root is
    // dropped.
    if (!existing_keys.empty()) {
      std::size_t taken = 0;
      for (const auto& item : items)
        if (existing_keys.contains(item.key)) ++taken;
      if (taken > 0) collision = true;
      if (skipping) {
        std::erase_if(items, [&](const UploadItem& item) { return existing_keys.contains(item.key); });
        skipped += taken;
        if (items.empty()) continue;
      }
    }
    roots.push_back({path, std::move(items), is_requested_folder(path)});
  }

  // A failed check knows only part of what exists: queueing now could
  // overwrite objects the user never saw, so the user is asked first.
  const bool unchecked = check_error && policy != UploadConflictPolicy::Replace && !roots.empty();
  // The original paths are stored, not the filtered roots, so resolve_upload_conflict collects the
  // items again under whichever policy the user picks.
  if ((collision && policy == UploadConflictPolicy::Ask) || unchecked) {
    pending_upload.paths = paths;
    pending_upload.dest_prefix = dest_prefix;
    pending_upload.existing_keys = std::set<std::string>(existing_keys.begin(), existing_keys.end());
    pending_upload.bucket = bucket;
    // The error is kept only when it is what opened the sheet.
    pending_upload.check_error = unchecked ? check_error : std::nullopt;
    active_sheet = ActiveSheet{ActiveSheet::UploadConflict{}};
    if (unchecked) toast(*check_error, false);
    notify();
    return;
  }

  // Nothing to queue, either because every item was skipped or because no path yielded items; the
  // toast appears only in the first case.
  if (roots.empty()) {
    if (skipped > 0) toast(t_args("upload_skipped_count", {skipped}), true);
    return;
  }

  // Every job gets the whole set of known keys, as an ordered copy.
  const std::set<std::string> existing_copy(existing_keys.begin(), existing_keys.end());
  // With no bucket given, the jobs fall back to the bucket shown now.
  const std::optional<Uuid> job_bucket = bucket ? bucket : current_bucket;
  for (auto& root : roots) {
    std::uint64_t bytes = 0;
    for (const auto& item : root.items) bytes += size_or_zero(item.local_path);
    // The subtitle is the destination prefix, or the localized root label when uploading to the
    // top of the bucket.
    TransferJob job =
        TransferJob::make(TransferKind::Upload, path_file_name(root.path), dest_prefix.empty() ? t("root") : dest_prefix,
                          root.is_folder, UploadSpec{policy, root.path, dest_prefix}, executor_.clock().utc_now());
    job.existing_keys = existing_copy;
    job.progress.files_total = root.items.size();
    job.progress.bytes_total = bytes;
    job.bucket_id = job_bucket;
    transfer_queue.transfers.append(std::move(job));
  }
  start_next_transfer();
  notify();
}

void AppState::resolve_upload_conflict(UploadConflictPolicy policy) {
  // pending_upload is cleared before enqueue_uploads runs, so that call can fill it again if the
  // chosen policy still has to ask.
  PendingUpload taken = std::exchange(pending_upload, PendingUpload{});
  active_sheet.reset();
  // enqueue_uploads notifies only when it queues jobs or reopens the sheet. When it returns early,
  // for example with every item skipped, the count is unchanged and this notifies once.
  const std::uint64_t notified = notify_count();
  enqueue_uploads(taken.paths, taken.dest_prefix, policy,
                  std::unordered_set<std::string>(taken.existing_keys.begin(), taken.existing_keys.end()),
                  taken.bucket);
  // The sheet has closed even when nothing was queued: the views must see it.
  if (notify_count() == notified) notify();
}

void AppState::pick_files_to_upload() {
  if (!current_bucket || !file_dialogs) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  file_dialogs->choose_upload_paths(
      [this, owner = token(), bucket = std::move(*bucket), dest_prefix = prefix](std::vector<fs::path> paths) mutable {
        if (paths.empty() || !owner.alive()) return;
        upload_with_conflict_check(std::move(paths), UploadConflictPolicy::Ask, std::move(bucket),
                                   std::move(dest_prefix));
      });
}

}  // namespace ostrel
