// The current bucket's incomplete multipart uploads: the list behind the
// incomplete-uploads sheet, and aborting some or all of them.

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"

namespace ostrel {

void AppState::open_multipart_sheet() {
  multipart_uploads.clear();
  selected_upload_ids.clear();
  // Loading only when a load can start: without a bucket entry no reply
  // would ever turn the sheet's loading state off.
  multipart_loading = current_bucket && find_bucket(*current_bucket);
  active_sheet = ActiveSheet{ActiveSheet::Multipart{}};
  notify();
  load_multipart_uploads();
}

void AppState::load_multipart_uploads() {
  if (!current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  // The list shown so far stays until the reply replaces it.
  multipart_loading = true;
  notify();
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) {
    toast(credentials.error(), false);
    multipart_loading = false;
    notify();
    return;
  }
  // No task handle: a newer load does not cancel an older one, whichever
  // completes last decides the list.
  executor_
      .spawn(
          token(),
          [service = storage, bucket = *bucket, credentials = std::move(*credentials)] {
            // Only the first page: the sheet shows at most the 1,000 uploads it holds.
            return service->list_multipart_uploads(bucket, credentials, std::nullopt, std::nullopt);
          },
          [this, requested = bucket->id](StorageResult<MultipartUploadPage> page) {
            multipart_loading = false;
            if (current_bucket != requested) return;
            if (page) {
              multipart_uploads = std::move(page->uploads);
            } else {
              toast(error_text(page.error()), false);
            }
            notify();
          })
      .detach();
}

void AppState::abort_selected_uploads(std::set<std::string> upload_ids) {
  selected_upload_ids = std::move(upload_ids);
  abort_multipart_uploads(false);
}

void AppState::request_abort_all_uploads() { emit_event(AppStateEvent{AppStateEvent::ConfirmAbortAllUploads{}}); }

void AppState::abort_all_uploads() { abort_multipart_uploads(true); }

void AppState::abort_multipart_uploads(bool all) {
  std::vector<MultipartUploadInfo> targets = all ? multipart_uploads : selected_multipart_uploads();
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
          auto aborted = service->abort_multipart_upload(upload.key, upload.upload_id, bucket, credentials);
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
        std::erase_if(multipart_uploads,
                      [&](const MultipartUploadInfo& upload) { return target_ids.contains(upload.upload_id); });
        selected_upload_ids.clear();
        record_history(t("abort_upload"), t_args("abort_upload_count", {count}), bucket_name, true,
                       std::nullopt, std::nullopt);
        notify();
      });
}

}  // namespace ostrel
