// The inspector preview: which object is inspected, the decision what to
// show, and the local preview file, fetched in the background and applied
// only while it belongs to the newest refresh.

#include "app/state/preview.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <atomic>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/state/app_state.h"
#include "app/state/temp_folders.h"
#include "core/common/mime_type_detector.h"
#include "core/common/object_keys.h"
#include "core/common/size_text.h"
#include "core/common/text.h"
#include "core/storage/share_links.h"

namespace ostrel {

namespace {

// Long enough for one rendition fetch; the link is used once.
constexpr std::int64_t kRenditionLinkSeconds = 600;

// lstat, so a symlink at the cache path is not taken as a copy; the size must match the listed
// size exactly, and the content is not compared, so the cache name, built from key, size,
// modification time and etag, is what ties the file to one version.
bool is_cached_copy(const std::filesystem::path& path, std::int64_t size) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && st.st_size == size;
}

}  // namespace

bool preview_decodes_image_extension(std::string_view lower_extension) {
  static constexpr std::array<std::string_view, 10> kDecoded = {"png", "jpg", "gif",  "bmp",  "svg",
                                                                "ico", "tif", "jpeg", "webp", "tiff"};
  // Matched exactly against these names, so the caller lowercases the extension; an image outside
  // this list is previewed through a rendition.
  return std::find(kDecoded.begin(), kDecoded.end(), lower_extension) != kDecoded.end();
}

// The rendition's file sits beside the cached copies, named after the cache name with a suffix
// matching the w=1000 query.
std::string rendition_file_name(const std::string& cache_name) { return file_stem(cache_name) + "_w1000.jpg"; }

std::optional<ObjectHead> fetch_preview_head(StorageService& service, const ObjectEntry& entry,
                                             const BucketEntry& bucket, const Credentials& credentials) {
  auto head = service.get_object_metadata(bucket, credentials, entry);
  // Any failure gives no head, and the preview then decides from the key alone.
  if (!head) return std::nullopt;
  return std::move(*head);
}

Result<std::string, std::string> fetch_preview_file(StorageService& service, const PreviewFileRequest& request,
                                                    const Sender<double>& progress) {
  // The folder is checked before anything in it is trusted, the cached
  // copy included.
  auto dir = prepare_temp_bucket_dir(request.system_temp, request.bucket.id, kPreviewFolderName);
  if (!dir) return fail(error_text(dir.error()));

  // A rendition is not looked up in the cache: each refresh fetches it again, with no progress and
  // no cancel flag.
  if (request.rendition) {
    auto url = presign_get_url(request.bucket, request.entry.key, request.credentials, kRenditionLinkSeconds,
                               {QueryPair("w", "1000")});
    if (!url) return fail(error_text(url.error()));
    const std::filesystem::path target = *dir / rendition_file_name(request.cache_name);
    // An endpoint that ignores the rendition pair sends the whole object:
    // it is streamed to the file and stopped at the preview limit.
    auto fetched = service.download_url(*url, target, request.max_bytes, {}, nullptr);
    if (!fetched) return fail(error_text(fetched.error()));
    return target.string();
  }

  const std::filesystem::path target = *dir / request.cache_name;
  if (is_cached_copy(target, request.entry.size)) return target.string();
  // Divisor at least 1 so an empty object divides safely; 5 MB received of a 20 MB listing sends
  // 0.25.
  const double whole = static_cast<double>(std::max<std::int64_t>(request.entry.size, 1));
  // The copy cannot be stopped: a stale one runs to its end and its result is dropped by the
  // generation check.
  static const std::atomic<bool> kNeverCancelled{false};
  // The object may have grown since it was listed: the copy stops at the
  // preview limit, as a rendition does.
  auto downloaded = service.download_object(
      request.bucket, request.credentials, request.entry.key, target,
      [&progress, whole](std::uint64_t received) { progress.send(static_cast<double>(received) / whole); },
      &kNeverCancelled, request.max_bytes);
  if (!downloaded) return fail(error_text(downloaded.error()));
  return target.string();
}

void AppState::refresh_preview() {
  // Bumped first, on every path, so a fetch started by any earlier call is ignored even when this
  // call returns early.
  ++inspector.preview_generation;
  auto object = single_selected_object();
  if (!object) {
    PreviewState shown =
        single_selected_prefix() ? PreviewState{PreviewState::Folder{}} : PreviewState{PreviewState::None{}};
    // Views render again only when this changed something.
    if (shown == inspector.preview && !inspector.inspected_head) return;
    inspector.preview = std::move(shown);
    inspector.inspected_head.reset();
    notify();
    return;
  }
  // A hidden inspector fetches nothing and keeps its old head and preview; toggle_inspector
  // refreshes when it is shown again.
  if (!inspector_visible) return;
  inspector.inspected_head.reset();
  // In demo mode nothing is read from storage.
  if (demo) {
    inspector.preview = PreviewState{PreviewState::Unsupported{t("preview_unsupported")}};
    notify();
    return;
  }
  // Loading shows before the head is read, so the old object's preview is gone at once.
  inspector.preview = PreviewState{PreviewState::Loading{object->key}};
  notify();

  // A missing bucket or credentials leave the Loading state standing.
  if (!current_bucket) return;
  auto bucket = find_bucket(*current_bucket);
  if (!bucket) return;
  auto credentials = bucket_credentials(*bucket);
  if (!credentials) return;
  // Captured so each callback can tell whether it still belongs to the newest refresh.
  const std::uint64_t generation = inspector.preview_generation;
  executor_
      .spawn(
          token(),
          [service = storage, entry = *object, bucket = *bucket, credentials = *credentials] {
            return fetch_preview_head(*service, entry, bucket, credentials);
          },
          [this, entry = *object, bucket = *bucket, credentials = *credentials,
           generation](std::optional<ObjectHead> head) {
            apply_preview_head(entry, bucket, credentials, generation, std::move(head));
          })
      .detach();
}

void AppState::apply_preview_head(const ObjectEntry& entry, const BucketEntry& bucket, const Credentials& credentials,
                                  std::uint64_t generation, std::optional<ObjectHead> head) {
  // A head from an earlier refresh is dropped, leaving the current state untouched.
  if (generation != inspector.preview_generation) return;
  inspector.inspected_head = std::move(head);
  std::optional<std::string> content_type;
  if (inspector.inspected_head && inspector.inspected_head->content_type)
    content_type = inspector.inspected_head->content_type;
  const std::string& key = entry.key;
  const std::string_view type = content_type ? std::string_view(*content_type) : std::string_view();

  // Audio and video are refused before the size check, whatever their size.
  if (is_media_file(key) || type.starts_with("video/") || type.starts_with("audio/")) {
    inspector.preview = PreviewState{PreviewState::Unsupported{t("preview_unsupported")}};
    notify();
    return;
  }
  // An image is recognised by its key, its stored type or the type guessed from the key; one whose
  // extension the list above lacks goes through a rendition.
  const bool image = is_image_file(key) || type.starts_with("image/") || content_type_for_key(key).starts_with("image/");
  const bool rendition = image && !preview_decodes_image_extension(ascii_lower(lowercase_extension(key)));
  const bool previewable = image || is_text_content(key, content_type) || is_previewable_file(key);
  if (!previewable) {
    inspector.preview = PreviewState{PreviewState::Unsupported{t("preview_unsupported")}};
    notify();
    return;
  }
  // As stored, but never past what the stepper offers: an edited file must
  // not let a preview fetch an object of any size.
  const std::int64_t limit = std::clamp<std::int64_t>(config.preview_size_limit_bytes, 0, kMaxPreviewSizeLimitBytes);
  // Renditions skip this check; their download is still capped by max_bytes.
  if (!rendition && entry.size > limit) {
    inspector.preview = PreviewState{PreviewState::Unsupported{t_args("preview_too_large", {format_size(limit)})}};
    notify();
    return;
  }
  // Only a large direct copy shows progress; a rendition never does.
  const bool large = !rendition && entry.size > kLargePreviewBytes;
  if (large) {
    inspector.preview = PreviewState{PreviewState::LoadingLarge{key}};
    inspector.preview_progress = 0.0;
  } else {
    inspector.preview = PreviewState{PreviewState::Loading{key}};
  }

  std::optional<std::string> etag = known_etag(key);
  // The head's or listing's etag is preferred; the entry's own etag is the fallback for the cache
  // name.
  if (!etag) etag = entry.etag;
  PreviewFileRequest request{entry,
                             bucket,
                             credentials,
                             preview_cache_file_name(key, entry.size, entry.last_modified, etag),
                             system_temp_dir,
                             static_cast<std::uint64_t>(limit),
                             rendition};

  // The sender goes with the fetch; the receiver is listened to only for a large copy.
  auto [sender, receiver] = make_channel<double>();
  executor_
      .spawn(
          token(),
          [service = storage, request = std::move(request), sender = std::move(sender)] {
            return fetch_preview_file(*service, request, sender);
          },
          [this, key, generation](Result<std::string, std::string> result) {
            store_preview_content(key, generation, std::move(result));
          })
      .detach();

  // The listener keeps itself alive through the shared handle it captures, and cancels through it
  // once stale.
  if (large) {
    // The listener stops itself once its refresh is stale; it holds its own
    // handle until the channel closes with the download's end.
    auto listening = std::make_shared<TaskHandle>();
    *listening = std::move(receiver).listen(
        executor_, token(),
        [this, generation, listening](double value) {
          if (!store_preview_progress(generation, value)) listening->cancel();
        },
        [] {});
  }
  // A small copy's receiver goes here: its progress goes nowhere.
  notify();
}

bool AppState::store_preview_progress(std::uint64_t generation, double value) {
  // False tells the listener its refresh is stale, and it cancels itself.
  if (generation != inspector.preview_generation) return false;
  inspector.preview_progress = value;
  notify();
  return true;
}

void AppState::store_preview_content(const std::string& key, std::uint64_t generation,
                                     Result<std::string, std::string> result) {
  // A file or error from an earlier refresh never replaces the current preview.
  if (generation != inspector.preview_generation) return;
  if (result) {
    inspector.preview = PreviewState{PreviewState::Loaded{key, std::move(*result)}};
  } else {
    inspector.preview = PreviewState{PreviewState::Failed{std::move(result).error()}};
  }
  notify();
}

void AppState::toggle_inspector() {
  inspector_visible = !inspector_visible;
  // Only showing refreshes; hiding leaves the preview as it was.
  if (inspector_visible) refresh_preview();
  notify();
}

}  // namespace ostrel
