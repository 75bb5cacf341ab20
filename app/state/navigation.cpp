// Moving between prefixes of the current bucket, and the queries on the
// selection every operation on it uses.

#include "app/state/app_state.h"

namespace ostrel {

namespace {

// A job in one of these three statuses counts as shown in the listing; job_row_object and
// known_size apply it to renames only, while a finished upload is tested for Done alone.
bool is_active_or_done(TransferStatus status) {
  return status == TransferStatus::Queued || status == TransferStatus::Running || status == TransferStatus::Done;
}

}  // namespace

// Adds one '/' unless the text already ends with one: "a/b" gives "a/b/", "a/b/" stays as it is,
// and an empty string becomes "/".
std::string ensure_trailing_slash(std::string text) {
  if (text.empty() || !text.ends_with('/')) text += '/';
  return text;
}

// The stacks change when the new listing is shown (apply_first_page), so a
// folder that never opened is not recorded and Back still leads somewhere.
void AppState::navigate_to(std::string to) {
  // Same prefix: nothing is cancelled or reloaded and nothing is recorded for Back.
  if (to == prefix) return;
  set_prefix(std::move(to), StackMove::Push);
}

void AppState::set_prefix(std::string to, StackMove move) {
  // The pending fetches are stopped and the selection and filter cleared before refresh_preview
  // and load_prefix, so the preview sees an empty selection and falls back to none, and no old
  // result lands in the new folder.
  listing.paging_task.cancel();
  listing.page_loading = false;
  // A filter reload still waiting would list the folder being left.
  listing.filter_task.cancel();
  selection.clear();
  listing.filter_text.clear();
  refresh_preview();
  load_prefix(std::move(to), move);
  notify();
}

void AppState::go_back() {
  if (navigation.back_stack.empty()) return;
  // The stack is read but not popped here; the StackMove passed on decides how the stacks change.
  set_prefix(navigation.back_stack.back(), StackMove::Back);
}

void AppState::go_forward() {
  if (navigation.forward_stack.empty()) return;
  set_prefix(navigation.forward_stack.back(), StackMove::Forward);
}

void AppState::go_up() {
  // At the bucket root there is no parent to go to.
  if (prefix.empty()) return;
  std::string parent = prefix;
  while (parent.ends_with('/')) parent.pop_back();
  const auto slash = parent.rfind('/');
  // Trailing slashes are stripped first, then everything after the last '/' is cut: "a/b/" gives
  // "a/b", slash at 1, parent "a/"; "a/" gives "a", no slash, parent "" (the root).
  parent = slash == std::string::npos ? std::string() : parent.substr(0, slash + 1);
  navigate_to(std::move(parent));
}

void AppState::select_keys(std::unordered_set<std::string> ids) {
  // Same size and every id contained means the same set: no preview refresh and no notify.
  if (ids.size() == selection.size() &&
      std::all_of(ids.begin(), ids.end(), [&](const std::string& id) { return selection.contains(id); }))
    return;
  selection = std::move(ids);
  refresh_preview();
  notify();
}

// The object or folder a selected job row stands for, if any.
std::optional<ObjectEntry> AppState::job_row_object(const TransferJob& job) const {
  // Job rows are selected by row_id and only count in the bucket they belong to.
  if (job.bucket_id != current_bucket || !selection.contains(job.row_id())) return std::nullopt;
  // A finished upload with a final key stands for that object, sized by its transferred bytes and
  // without an etag.
  if (job.kind == TransferKind::Upload && job.status == TransferStatus::Done && job.final_key) {
    ObjectEntry entry;
    entry.key = *job.final_key;
    entry.size = static_cast<std::int64_t>(job.progress.bytes_total);
    entry.last_modified = job.result_modified;
    return entry;
  }
  // A file rename that is queued, running or done stands for its destination, carrying the job's
  // etag.
  if (const auto* rn = job.rename(); rn && !job.is_folder && is_active_or_done(job.status)) {
    ObjectEntry entry;
    entry.key = rn->destination;
    entry.size = static_cast<std::int64_t>(job.progress.bytes_total);
    entry.last_modified = job.result_modified;
    entry.etag = job.etag;
    return entry;
  }
  return std::nullopt;
}

std::optional<std::string> AppState::job_row_prefix(const TransferJob& job) const {
  if (job.bucket_id != current_bucket || !selection.contains(job.row_id())) return std::nullopt;
  // Only finished folder jobs count: an upload gives its target key, a folder rename its
  // destination with a trailing '/'.
  if (job.status != TransferStatus::Done || !job.is_folder) return std::nullopt;
  if (job.kind == TransferKind::Upload) return job.target_key();
  if (const auto* rn = job.rename(); rn && rn->is_folder) return ensure_trailing_slash(rn->destination);
  return std::nullopt;
}

std::vector<ObjectEntry> AppState::selected_objects() const {
  std::vector<ObjectEntry> selected;
  // Listing rows come first, then job rows in queue order.
  for (const auto& object : objects())
    if (selection.contains(object.key)) selected.push_back(object);
  for (const auto& job : transfer_queue.transfers.jobs())
    if (auto entry = job_row_object(job)) selected.push_back(std::move(*entry));
  return selected;
}

std::vector<std::string> AppState::selected_prefixes() const {
  std::vector<std::string> selected;
  for (const auto& p : common_prefixes())
    if (selection.contains(p)) selected.push_back(p);
  for (const auto& job : transfer_queue.transfers.jobs())
    if (auto target = job_row_prefix(job)) selected.push_back(std::move(*target));
  return selected;
}

// Builds both full vectors just to count them.
std::size_t AppState::selection_count() const { return selected_objects().size() + selected_prefixes().size(); }

// From the selection's side: it is small, the listing may hold 100,000 rows
// and these run on every render.
bool AppState::has_selected_object() const {
  for (const auto& id : selection)
    if (listing.index.has_key(id)) return true;
  // Job rows still take one pass over the queue; job_row_object rejects a job outside the bucket
  // or selection before looking further.
  for (const auto& job : transfer_queue.transfers.jobs())
    if (job_row_object(job)) return true;
  return false;
}

bool AppState::has_selection() const {
  // Objects are checked first, then prefixes with the same lookups from the selection's side.
  if (has_selected_object()) return true;
  for (const auto& id : selection)
    if (listing.index.has_prefix(id)) return true;
  for (const auto& job : transfer_queue.transfers.jobs())
    if (job_row_prefix(job)) return true;
  return false;
}

std::optional<ObjectEntry> AppState::single_selected_object() const {
  auto objects_now = selected_objects();
  // Exactly one object and no folder: one file with one folder selected gives nothing.
  if (objects_now.size() != 1 || !selected_prefixes().empty()) return std::nullopt;
  return std::move(objects_now.front());
}

std::optional<std::string> AppState::single_selected_prefix() const {
  auto prefixes_now = selected_prefixes();
  // Exactly one folder and no object, as for single_selected_object.
  if (prefixes_now.size() != 1 || !selected_objects().empty()) return std::nullopt;
  return std::move(prefixes_now.front());
}

std::vector<MultipartUploadInfo> AppState::selected_multipart_uploads() const {
  std::vector<MultipartUploadInfo> selected;
  // Kept in the order of multipart_uploads; a selected id whose upload is no longer listed drops
  // out.
  for (const auto& upload : multipart.multipart_uploads)
    if (multipart.selected_upload_ids.contains(upload.upload_id)) selected.push_back(upload);
  return selected;
}

std::optional<std::string> AppState::known_etag(const std::string& key) const {
  // The inspector's head is used only when it is for this key and has an etag.
  if (inspector.inspected_head && inspector.inspected_head->entry.key == key && inspector.inspected_head->etag)
    return inspector.inspected_head->etag;
  // A listed row returns its own etag even when that is empty; the selection is not tried then.
  if (const ObjectEntry* listed = listing.index.find_object(key)) return listed->etag;
  // Reached for keys shown only as job rows, e.g. a renamed or uploaded object.
  if (auto single = single_selected_object(); single && single->key == key) return single->etag;
  return std::nullopt;
}

std::uint64_t AppState::known_size(const std::string& key) const {
  // Listing first; then the first non-folder job for this key that is shown in the listing; 0 when
  // neither knows the key.
  if (const ObjectEntry* listed = listing.index.find_object(key)) return static_cast<std::uint64_t>(listed->size);
  for (const auto& job : transfer_queue.transfers.jobs()) {
    if (job.is_folder || job.target_key() != key) continue;
    const bool rename_shown = job.kind == TransferKind::Rename && is_active_or_done(job.status);
    const bool upload_done = job.kind == TransferKind::Upload && job.status == TransferStatus::Done;
    if (rename_shown || upload_done) return job.progress.bytes_total;
  }
  return 0;
}

std::string AppState::relative_key(const std::string& key) const {
  // Prefix "a/" and key "a/b.txt" give "b.txt"; at the root or outside the prefix the key comes
  // back whole.
  if (!prefix.empty() && key.starts_with(prefix)) return key.substr(prefix.size());
  return key;
}

}  // namespace ostrel
