// The current bucket's incomplete multipart uploads: the list behind the
// incomplete-uploads sheet, and aborting some or all of them.

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"

namespace ostrel {

namespace {

// A truncated page continues only when it brought something and its
// markers lead somewhere new: otherwise asking on would fetch nothing new
// for ever.
bool multipart_more_follow(const MultipartUploadPage& page, bool brought_new,
                           const std::optional<std::string>& key_sent,
                           const std::optional<std::string>& upload_id_sent) {
  if (!page.is_truncated || !brought_new) return false;
  if (!page.next_key_marker && !page.next_upload_id_marker) return false;
  return page.next_key_marker != key_sent || page.next_upload_id_marker != upload_id_sent;
}

}  // namespace

void AppState::open_multipart_sheet() {
  multipart.multipart_uploads.clear();
  multipart.selected_upload_ids.clear();
  multipart.multipart_has_more = false;
  // Loading only when a load can start: without a bucket entry no reply
  // would ever turn the sheet's loading state off.
  multipart.multipart_loading = current_bucket && find_bucket(*current_bucket);
  active_sheet = ActiveSheet{ActiveSheet::Multipart{}};
  notify();
  load_multipart_uploads();
}

void AppState::load_multipart_uploads() {
  if (!current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  // The list shown so far stays until the reply replaces it, but no
  // further page of it is asked for any more.
  multipart.multipart_loading = true;
  multipart.multipart_has_more = false;
  multipart.multipart_key_marker.reset();
  multipart.multipart_upload_id_marker.reset();
  ++multipart.multipart_list_generation;
  notify();
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    toast(credentials.error(), false);
    multipart.multipart_loading = false;
    notify();
    return;
  }
  // No task handle: a newer load does not cancel an older one, whichever
  // completes last decides the list.
  executor_
      .spawn(
          token(),
          [service = storage, bucket = *bucket, credentials = std::move(*credentials)] {
            return service->list_multipart_uploads(bucket, credentials, std::nullopt, std::nullopt);
          },
          [this, requested = bucket->id](StorageResult<MultipartUploadPage> page) {
            multipart.multipart_loading = false;
            if (current_bucket != requested) return;
            if (page) {
              ++multipart.multipart_list_generation;
              multipart.multipart_has_more =
                  multipart_more_follow(*page, !page->uploads.empty(), std::nullopt, std::nullopt);
              multipart.multipart_key_marker = std::move(page->next_key_marker);
              multipart.multipart_upload_id_marker = std::move(page->next_upload_id_marker);
              multipart.multipart_uploads = std::move(page->uploads);
            } else {
              toast(error_text(page.error()), false);
            }
            notify();
          })
      .detach();
}

void AppState::load_more_multipart_uploads() {
  if (!multipart.multipart_has_more || multipart.multipart_loading || !current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    toast(credentials.error(), false);
    return;
  }
  multipart.multipart_loading = true;
  notify();
  executor_
      .spawn(
          token(),
          [service = storage, bucket = *bucket, credentials = std::move(*credentials),
           key_marker = multipart.multipart_key_marker, upload_id_marker = multipart.multipart_upload_id_marker] {
            return service->list_multipart_uploads(bucket, credentials, key_marker, upload_id_marker);
          },
          [this, requested = bucket->id, generation = multipart.multipart_list_generation,
           key_sent = multipart.multipart_key_marker,
           upload_id_sent = multipart.multipart_upload_id_marker](StorageResult<MultipartUploadPage> page) {
            if (current_bucket != requested) {
              multipart.multipart_loading = false;
              return;
            }
            // A list started over since belongs to a newer request, which
            // owns the loading flag now.
            if (generation != multipart.multipart_list_generation) return;
            multipart.multipart_loading = false;
            if (!page) {
              // The markers stay: scrolling to the end again asks again.
              toast(error_text(page.error()), false);
              notify();
              return;
            }
            const std::size_t listed_before = multipart.multipart_uploads.size();
            std::set<std::string> listed;
            for (const auto& upload : multipart.multipart_uploads) listed.insert(upload.upload_id);
            for (auto& upload : page->uploads)
              if (listed.insert(upload.upload_id).second) multipart.multipart_uploads.push_back(std::move(upload));
            multipart.multipart_has_more = multipart_more_follow(
                *page, multipart.multipart_uploads.size() > listed_before, key_sent, upload_id_sent);
            multipart.multipart_key_marker = std::move(page->next_key_marker);
            multipart.multipart_upload_id_marker = std::move(page->next_upload_id_marker);
            notify();
          })
      .detach();
}

void AppState::abort_selected_uploads(std::set<std::string> upload_ids) {
  multipart.selected_upload_ids = std::move(upload_ids);
  abort_multipart_uploads(false);
}

void AppState::request_abort_all_uploads() { emit_event(AppStateEvent{AppStateEvent::ConfirmAbortAllUploads{}}); }

void AppState::abort_all_uploads() { abort_multipart_uploads(true); }

void AppState::abort_multipart_uploads(bool all) {
  std::vector<MultipartUploadInfo> targets = all ? multipart.multipart_uploads : selected_multipart_uploads();
  if (!current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket || targets.empty()) return;
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    toast(credentials.error(), false);
    return;
  }
  const std::size_t count = targets.size();
  std::set<std::string> target_ids;
  for (const auto& upload : targets) target_ids.insert(upload.upload_id);
  run_busy_operation(
      "status_loading",
      [service = storage, targets = std::move(targets), bucket = *bucket,
       credentials = std::move(*credentials)]() -> Result<void, std::string> {
        // One after another; what follows a failure is not attempted.
        for (const auto& upload : targets) {
          auto aborted = service->abort_multipart_upload(bucket, credentials, upload.key, upload.upload_id);
          if (!aborted) return fail(error_text(aborted.error()));
        }
        return {};
      },
      [this, count, target_ids = std::move(target_ids), bucket_name = bucket->bucket_name](Result<void, std::string> result) {
        if (!result) {
          // The list stays as it was, also the uploads aborted before the
          // failure: the next load shows what the server still holds.
          toast(result.error(), false);
          notify();
          return;
        }
        std::erase_if(multipart.multipart_uploads,
                      [&](const MultipartUploadInfo& upload) { return target_ids.contains(upload.upload_id); });
        multipart.selected_upload_ids.clear();
        record_history(t("abort_upload"), t_args("abort_upload_count", {count}), bucket_name, true,
                       std::nullopt, std::nullopt);
        notify();
      });
}

}  // namespace ostrel
