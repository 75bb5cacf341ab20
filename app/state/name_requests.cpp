// Requests that name something in the current bucket: a new folder from its
// sheet, a rename or move from the rename/move sheet, and a rename typed in
// the browser's row. Folders are created at once; renames and moves become
// Rename jobs.

#include <algorithm>
#include <climits>
#include <system_error>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/state/name_rules.h"
#include "app/state/temp_folders.h"
#include "core/common/mime_type_detector.h"
#include "core/common/object_keys.h"
#include "core/common/text.h"

namespace ostrel {

namespace fs = std::filesystem;

bool is_valid_folder_name(std::string_view trimmed) {
  return trimmed.find('/') == std::string_view::npos && trimmed != "." && trimmed != "..";
}

std::string object_move_destination(std::string_view source_key, std::string destination) {
  // A folder's marker key is no place for an object: it would turn the
  // folder into a file and hide what lies below it.
  if (destination.ends_with('/')) destination += file_name_of_key(source_key);
  return destination;
}

bool folder_move_into_itself(std::string_view source, std::string_view destination) {
  return destination.starts_with(source);
}

namespace {

void submit_rename_move(AppState& state, const std::string& text) {
  if (!state.current_bucket || !state.find_bucket(*state.current_bucket) || text.empty()) return state.close_sheet();
  state.active_sheet.reset();
  if (auto objects = state.selected_objects(); !objects.empty()) {
    const ObjectEntry& source = objects.front();
    std::string destination = object_move_destination(source.key, text);
    if (destination != source.key) {
      std::optional<std::string> etag = state.known_etag(source.key);
      state.selection.clear();
      state.enqueue_rename(source.key, std::move(destination), false,
                           static_cast<std::uint64_t>(std::max<std::int64_t>(source.size, 0)), std::move(etag));
    }
  } else if (auto prefixes = state.selected_prefixes(); !prefixes.empty()) {
    const std::string& source = prefixes.front();
    std::string destination = ensure_trailing_slash(text);
    if (folder_move_into_itself(source, destination)) {
      // The worker would refuse it too, but only after the sheet had closed
      // on a job that can never succeed.
      state.toast(t_args("move_into_itself", {destination}), false);
    } else {
      state.selection.clear();
      state.enqueue_rename(source, std::move(destination), true, 0, std::nullopt);
    }
  }
  state.refresh_preview();
  state.close_sheet();
}

// Copies the cached preview of `source` to the name `destination` will have,
// so the renamed object shows without being fetched again. Failures only
// cost that fetch.
void copy_cached_preview(const fs::path& system_temp, const Uuid& bucket_id, const std::string& source,
                         const std::string& destination, std::uint64_t size, const std::string& etag) {
  const auto signed_size = static_cast<std::int64_t>(std::min<std::uint64_t>(size, INT64_MAX));
  const std::string from = preview_cache_file_name(source, signed_size, std::nullopt, etag);
  const std::string to = preview_cache_file_name(destination, signed_size, std::nullopt, etag);
  if (from == to) return;
  std::error_code ec;
  if (!fs::is_regular_file(temp_bucket_dir(system_temp, bucket_id) / kPreviewFolderName / from, ec)) return;
  // The folder is checked as ours before anything is written in it.
  auto folder = prepare_temp_bucket_dir(system_temp, bucket_id, kPreviewFolderName);
  if (!folder) return;
  fs::remove(*folder / to, ec);
  // A link costs nothing on the UI thread, where a copy of a large preview
  // would freeze the window; cached files are only ever replaced by rename,
  // so the two names never share a change.
  fs::create_hard_link(*folder / from, *folder / to, ec);
  if (ec) fs::copy_file(*folder / from, *folder / to, ec);
}

}  // namespace

void AppState::submit_new_folder(const std::string& text) {
  const std::string name(trim_unicode_whitespace(text));
  std::optional<BucketEntry> bucket = current_bucket ? find_bucket(*current_bucket) : std::nullopt;
  if (!bucket || name.empty()) return close_sheet();
  if (!is_valid_folder_name(name)) {
    toast(t("invalid_name"), false);
    return close_sheet();
  }
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    toast(credentials.error(), false);
    return close_sheet();
  }
  const std::string in_prefix = prefix;
  run_busy_operation(
      "status_loading",
      [service = storage, name, in_prefix, bucket = *bucket,
       credentials = *credentials]() -> std::optional<std::string> {
        auto created = service->create_folder(bucket, credentials, name, in_prefix);
        if (!created) return error_text(created.error());
        return std::nullopt;
      },
      [this, name, in_prefix, bucket_id = bucket->id](std::optional<std::string> failure) {
        if (failure) {
          toast(std::move(*failure), false);
        } else if (current_bucket == bucket_id && prefix == in_prefix) {
          // The user is still where the folder was made: show it selected.
          listing.reselect_key = join_folder_key(name, in_prefix);
          listing.reveal_on_reselect = true;
          load_prefix(in_prefix);
          refresh_current_usage();
        }
        notify();
      });
  close_sheet();
}

void AppState::submit_text_input(const ActiveSheet& sheet, const std::string& text) {
  if (sheet.is<ActiveSheet::NewFolder>()) {
    submit_new_folder(text);
  } else if (sheet.is<ActiveSheet::RenameMove>()) {
    submit_rename_move(*this, text);
  }
}

void AppState::rename_inline(const std::string& typed_name, const std::string& source,
                             std::optional<std::uint64_t> size) {
  const std::string name(trim_unicode_whitespace(typed_name));
  if (!current_bucket) return;
  std::optional<BucketEntry> bucket = find_bucket(*current_bucket);
  if (!bucket || name.empty()) return;
  if (!is_valid_folder_name(name)) return toast(t("invalid_name"), false);

  // The row's own folder: an in-place rename never moves anything elsewhere.
  std::string_view bare = source;
  if (bare.ends_with('/')) bare.remove_suffix(1);
  const std::size_t slash = bare.rfind('/');
  const std::string parent = slash == std::string_view::npos ? std::string() : std::string(bare.substr(0, slash + 1));

  if (source.ends_with('/')) {
    std::string destination = parent + name + "/";
    if (destination == source) return;
    selection.clear();
    enqueue_rename(source, std::move(destination), true, 0, std::nullopt);
    refresh_preview();
    notify();
    return;
  }
  std::string destination = parent + name;
  if (destination == source) return;
  std::optional<std::string> etag = known_etag(source);
  const std::uint64_t bytes = size ? *size : known_size(source);
  if (etag) copy_cached_preview(system_temp_dir, bucket->id, source, destination, bytes, *etag);
  const TransferId id = enqueue_rename(source, std::move(destination), false, bytes, std::move(etag));
  // The item stays selected under its pending row while the job runs.
  selection = {std::string(kTransferRowPrefix) + id.to_string()};
  refresh_preview();
  notify();
}

}  // namespace ostrel
