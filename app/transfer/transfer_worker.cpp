// The transfer worker: uploads, downloads, deletes and renames, one job per
// thread, with the event sequences the UI side applies.

#include "app/transfer/transfer_worker.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>
#include <vector>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "app/transfer/upload_items.h"
#include "core/common/local_path.h"
#include "core/common/mime_type_detector.h"
#include "core/storage/bucket_contents.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Files are deleted in batches of this many keys, with a progress event after each batch. For
// example, 450 files go out as batches of 200, 200 and 50.
constexpr std::size_t kDeleteBatch = 200;

using Progress = TransferEvent::Progress;

// An empty sink is allowed. Events are then dropped, and the job still runs to its end.
void send(const TransferEventSink& events, TransferEvent event) {
  if (events) events(std::move(event));
}

// A cancelled job sends no Finished event, so a cancel decides the job's end without a success
// being reported on top of it. A key is passed only for a one-file upload.
void send_finished_ok(const WorkerInput& input, const TransferEventSink& events,
                      std::optional<std::string> key = std::nullopt) {
  if (input.cancelled()) return;
  send(events, TransferEvent{TransferEvent::Finished{true, std::move(key), std::nullopt}});
}

// Same cancellation rule as send_finished_ok: after a cancel, the failure text is dropped and no
// Finished event goes out.
void send_finished_error(const WorkerInput& input, const TransferEventSink& events, std::string text) {
  if (input.cancelled()) return;
  send(events, TransferEvent{TransferEvent::Finished{false, std::nullopt, std::move(text)}});
}

// Turns a network failure kind into user text. Other and any unlisted kind get the generic network
// message.
std::string network_kind_text(NetworkErrorKind kind) {
  switch (kind) {
    case NetworkErrorKind::ConnectionLost: return t("net_connection_lost");
    case NetworkErrorKind::TimedOut: return t("net_timed_out");
    case NetworkErrorKind::CannotConnect: return t("net_cannot_connect");
    case NetworkErrorKind::DnsFailed: return t("net_dns_failed");
    case NetworkErrorKind::Offline: return t("net_offline");
    case NetworkErrorKind::Other: break;
  }
  return t("net_error");
}

// Opens the file read-only and closes it at once. A multipart upload uses this so that an
// unreadable file fails before any upload is created on the server.
bool readable(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A negative size counts as 0, so byte totals and bases built from it never wrap around.
std::uint64_t object_size(const ObjectEntry& o) { return o.size > 0 ? static_cast<std::uint64_t>(o.size) : 0; }

// Retry settings for multipart part requests: backoff steps of 1, 2 and 4 seconds, a 30 s cap on
// delay, a 30 s stall timeout, 25% jitter and at most 4 attempts.
RetryPolicy worker_retry_policy() {
  RetryPolicy policy;
  policy.backoff = {std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
  policy.max_delay = std::chrono::seconds(30);
  policy.stall_timeout = std::chrono::seconds(30);
  policy.jitter = 0.25;
  policy.max_attempts = 4;
  return policy;
}

// ---- upload -------------------------------------------------------------

struct ItemOutcome {
  // Abandoned means the item stopped because of a cancel. run then returns at once and sends no
  // result for it.
  enum class Kind { Done, Failed, Abandoned } kind = Kind::Done;
  std::string reason;
};

// Runs one Upload job. It keeps running totals across the job's items, and these totals feed both
// the progress events and the final error text.
class Upload {
 public:
  Upload(const WorkerInput& input, const TransferEventSink& events)
      : input_(input), events_(events), spec_(*input.job.upload()) {}

  void run() {
    std::vector<UploadItem> items = collect_upload_items(spec_.local_path, spec_.dest_prefix);
    // Starts from the keys known to exist. Each chosen key is added to this set, so AutoRename
    // never gives two items of one job the same key.
    std::unordered_set<std::string> taken = input_.existing_keys;
    // Skip drops colliding items before one_file_ is set. A two-item job whose other item already
    // exists therefore becomes a one-file job.
    if (spec_.conflict_policy == UploadConflictPolicy::Skip && !items.empty() && !taken.empty())
      std::erase_if(items, [&](const UploadItem& item) { return taken.contains(item.key); });
    // Being a one-file job decides three things: whether the multipart upload is recorded for
    // resuming, the multipart threshold, and how failure text is worded.
    one_file_ = items.size() == 1;

    bool resuming = false;
    if (const auto& recorded = input_.job.multipart_resume) {
      std::error_code ec;
      (void)fs::status(spec_.local_path, ec);
      if (ec) return send_finished_error(input_, events_, t("file_unreadable"));
      bool match = false;
      // Only a one-file job can match. It must have the same source key as recorded, plus the same
      // size and modification time, so a changed file never continues old parts.
      if (one_file_) {
        const LocalFileInfo info = local_file_size(items[0].local_path);
        match = items[0].key == recorded->source_key && info.size == recorded->size &&
                info.modified == recorded->modified;
        // If the recorded renamed key is now among the existing keys, the old upload counts as not
        // matching.
        if (spec_.conflict_policy == UploadConflictPolicy::AutoRename && !taken.empty() &&
            taken.contains(recorded->key))
          match = false;
      }
      // On a mismatch, the recorded resume is cleared first with an empty Resume, then the server
      // upload is aborted with its result ignored. The item then uploads afresh.
      if (!match) {
        send(events_, TransferEvent{TransferEvent::Resume{std::nullopt}});
        (void)input_.storage->abort_multipart_upload(input_.bucket, input_.credentials, recorded->key,
                                                     recorded->upload_id);
        if (input_.cancelled()) return;
      } else {
        resuming = true;
      }
    }

    // Reported in Finished only for a one-file job.
    std::optional<std::string> last_key;
    for (const auto& item : items) {
      if (input_.cancelled()) return;
      std::string key;
      if (resuming) {
        // The recorded key already carries any automatic renaming, so unique_upload_key is not run
        // again on a resume.
        key = input_.job.multipart_resume->key;
      } else if (spec_.conflict_policy == UploadConflictPolicy::AutoRename) {
        key = unique_upload_key(item.key, taken);
      } else {
        key = item.key;
      }
      taken.insert(key);
      const std::uint64_t size = local_file_size(item.local_path).size;
      const auto started = std::chrono::steady_clock::now();

      // A one-file job goes multipart above the part size. Inside a larger job, an item goes
      // multipart only above kMaxSinglePutBytes. For example, with an 8 MiB part size, a 20 MiB
      // file alone goes multipart, but in a folder of ten files it is sent as one PUT if it is no
      // larger than kMaxSinglePutBytes.
      const bool multipart =
          resuming || (one_file_ && size > input_.part_size) || size > kMaxSinglePutBytes;
      ItemOutcome outcome = multipart ? send_multipart(item, key, resuming) : send_single(item, key, size);
      // A cancel ends the job with no result, progress or Finished event for this item.
      if (outcome.kind == ItemOutcome::Kind::Abandoned || input_.cancelled()) return;

      // Failed items count as processed too, so files_done advances once per item whatever the
      // outcome.
      ++processed_;
      if (outcome.kind == ItemOutcome::Kind::Done) {
        send(events_, TransferEvent{TransferEvent::ItemResult{size, seconds_since(started), t("upload"), key, true}});
        uploaded_ += size;
        last_key = key;
      } else {
        // Failures are reported by the local file name, not the key. Only the first failure is
        // kept for the final text.
        const std::string name = path_file_name(item.local_path);
        if (!first_failure_) first_failure_ = std::make_pair(name, outcome.reason);
        send(events_, TransferEvent{TransferEvent::ItemResult{std::nullopt, std::nullopt, t("upload"), name, false}});
        ++failed_;
      }
      Progress p;
      p.bytes_done = uploaded_;
      p.files_done = processed_;
      // The finished item's fraction is reset so the next item starts at 0.
      p.item_fraction = 0.0;
      send(events_, TransferEvent{p});
      // Resuming applies only to the first item, which is the only item when a resume matched.
      resuming = false;
    }

    // A one-file job reports the bare reason. A larger job reports the failure count and the first
    // failed name and reason, e.g. 3 failures out of 10 files give failed_ = 3.
    if (failed_ > 0) {
      std::string text = one_file_ ? first_failure_->second
                                   : t_args("upload_failed_reason",
                                            {failed_, first_failure_->first, first_failure_->second});
      return send_finished_error(input_, events_, std::move(text));
    }
    send_finished_ok(input_, events_, one_file_ ? last_key : std::nullopt);
  }

 private:
  ItemOutcome send_single(const UploadItem& item, const std::string& key, std::uint64_t size) {
    // Below the part size, as every single PUT of a one-file job is, the
    // file is read once and held; a larger file of a bigger job is not.
    auto put =
        input_.storage->put_object_file(input_.bucket, input_.credentials, key, item.local_path,
                                        ItemProgress{events_, uploaded_, size}, input_.cancel_flag(), input_.part_size);
    if (put) return {};
    // A failure caused by a cancel is abandoned rather than reported as a failed item.
    if (input_.cancelled()) return {ItemOutcome::Kind::Abandoned, {}};
    return {ItemOutcome::Kind::Failed, storage_error_text(put.error())};
  }

  // Creates a multipart upload or continues the recorded one, sends the parts, then completes the
  // upload.
  ItemOutcome send_multipart(const UploadItem& item, const std::string& key, bool resuming) {
    if (!readable(item.local_path)) return {ItemOutcome::Kind::Failed, t("file_unreadable")};
    // Only a one-file job can resume, so only its upload is recorded; the
    // upload of a big file inside a larger job is aborted when it fails.
    const bool recorded = one_file_;
    std::string upload_id;
    std::string upload_key = key;
    std::uint64_t total = 0;
    std::uint64_t part_size = 0;
    std::vector<CompletedPart> done;
    if (resuming) {
      // A resume takes the id, key, size, part size and finished parts from the job. The size is
      // the recorded one, which the match check already compared against the file.
      const MultipartResume& r = *input_.job.multipart_resume;
      upload_id = r.upload_id;
      upload_key = r.key;
      total = r.size;
      part_size = r.part_size;
      done = input_.job.completed_parts;
    } else {
      const LocalFileInfo info = local_file_size(item.local_path);
      total = info.size;
      // Grows the configured part size when needed, so the file fits within the part count limit.
      part_size = fitting_part_size(total, input_.part_size);
      // The same content type a single PUT of this file would carry.
      auto created = input_.storage->create_multipart_upload(input_.bucket, input_.credentials, key,
                                                             upload_content_type(item.local_path));
      if (!created) return {ItemOutcome::Kind::Failed, storage_error_text(created.error())};
      upload_id = *created;
      // The Resume event goes out before any part is sent. That way a later retry of this job can
      // find the upload id and continue it.
      if (recorded) {
        send(events_, TransferEvent{TransferEvent::Resume{
                          MultipartResume{upload_id, key, item.key, info.size, info.modified, part_size}}});
      }
    }
    // Only unrecorded uploads are aborted. A one-file upload stays open on the server after a
    // failure or cancel, so a retry can reuse its parts.
    auto abort_unrecorded = [&] {
      if (!recorded)
        (void)input_.storage->abort_multipart_upload(input_.bucket, input_.credentials, upload_key, upload_id);
    };

    MultipartPartsRequest request;
    request.retry_policy = worker_retry_policy();
    request.bucket = input_.bucket;
    request.credentials = input_.credentials;
    request.key = upload_key;
    request.upload_id = upload_id;
    request.path = item.local_path;
    request.cancel = input_.cancel_flag();
    request.total_size = total;
    request.part_size = part_size;
    request.workers = multipart_worker_count(part_size);
    // Bytes of earlier files come first, so bytes_done never falls back in
    // a job that holds more than this file.
    const MultipartProgress progress{events_, total, uploaded_};
    // done holds the parts already finished, which is empty for a new upload. Each newly finished
    // part is reported through PartDoneReport.
    MultipartOutcome outcome =
        input_.storage->upload_multipart_parts(request, done, progress, PartDoneReport{events_});
    if (const auto* completed = outcome.get_if<MultipartOutcome::Completed>()) {
      // The upload is completed with the part list the outcome returned. If completion fails, an
      // unrecorded upload is aborted so it does not stay open.
      auto finished = input_.storage->complete_multipart_upload(input_.bucket, input_.credentials, upload_key,
                                                                upload_id, completed->parts);
      if (!finished) {
        abort_unrecorded();
        return {ItemOutcome::Kind::Failed, storage_error_text(finished.error())};
      }
      return {};
    }
    abort_unrecorded();
    // A cancel seen here abandons the item. Any other non-completed outcome is read as Failed.
    if (outcome.is<MultipartOutcome::Cancelled>() || input_.cancelled()) return {ItemOutcome::Kind::Abandoned, {}};
    return {ItemOutcome::Kind::Failed, part_failure_text(*outcome.get_if<MultipartOutcome::Failed>())};
  }

  // These references point into the caller's input and sink, and spec_ into input.job. An Upload
  // must not outlive the transfer_worker call.
  const WorkerInput& input_;
  const TransferEventSink& events_;
  const UploadSpec& spec_;
  bool one_file_ = false;
  // The bytes of finished items. This is used as the base of each item's progress, so bytes_done
  // only rises.
  std::uint64_t uploaded_ = 0;
  std::uint64_t processed_ = 0;
  std::uint64_t failed_ = 0;
  std::optional<std::pair<std::string, std::string>> first_failure_;
};

// ---- download -----------------------------------------------------------

void run_download(const WorkerInput& input, const TransferEventSink& events) {
  // Runs a Download job: either a single object, or every object under a prefix into a local
  // folder.
  const DownloadSpec& spec = *input.job.download();
  if (!spec.is_prefix) {
    Progress total;
    total.files_total = 1;
    send(events, TransferEvent{total});
    // A single object uses the job's recorded byte total and etag, and counts its bytes from 0.
    remove_stale_download_files(spec.dest_path.parent_path());
    auto fetched = download_object(input, events, spec.key, input.job.progress.bytes_total, input.job.etag,
                                   spec.dest_path, 0);
    // A cancel is checked before the error, so a cancelled download reports no failure.
    if (input.cancelled()) return;
    if (!fetched) return send_finished_error(input, events, fetched.error());
    Progress one;
    one.files_done = 1;
    send(events, TransferEvent{one});
    return send_finished_ok(input, events);
  }

  auto listed = input.storage->list_objects_recursive(input.bucket, input.credentials, spec.key, input.cancel_flag());
  if (input.cancelled()) return;
  if (!listed) return send_finished_error(input, events, storage_error_text(listed.error()));
  std::vector<ObjectEntry> objects = std::move(*listed);
  // Folder markers (keys ending in "/") are dropped, so only files are downloaded and counted.
  std::erase_if(objects, [](const ObjectEntry& o) { return o.key.ends_with('/'); });
  std::uint64_t bytes_total = 0;
  for (const auto& o : objects) bytes_total += object_size(o);
  Progress totals;
  // files_total is never 0. An empty prefix counts as one file, like the TransferProgress default.
  totals.files_total = objects.empty() ? 1 : objects.size();
  totals.bytes_total = bytes_total;
  send(events, TransferEvent{totals});

  std::error_code ec;
  fs::create_directories(spec.dest_path, ec);
  if (ec) return send_finished_error(input, events, ec.message());

  std::uint64_t done_bytes = 0;
  std::size_t refused = 0;
  std::optional<UnsafeLocalPath> first_refused;
  std::set<fs::path> swept;
  for (std::size_t i = 0; i < objects.size(); ++i) {
    if (input.cancelled()) return;
    const ObjectEntry& object = objects[i];
    // The local name is the key without the prefix. A key that does not start with the prefix
    // keeps its whole key.
    const std::string relative =
        object.key.starts_with(spec.key) ? object.key.substr(spec.key.size()) : object.key;
    if (relative.empty()) continue;
    // The key decides the local name: only a name inside the chosen folder
    // is written; a hostile one is skipped and reported when the job ends.
    auto target = safe_local_path(spec.dest_path, relative);
    // A refused key still advances files_done. The job carries on, and it fails at the end with
    // the count of refused keys and the first refused one.
    if (!target) {
      if (!first_refused) first_refused = target.error();
      ++refused;
      Progress skipped;
      skipped.files_done = i + 1;
      send(events, TransferEvent{skipped});
      continue;
    }
    // Once per folder and job: a folder of many files is read once.
    if (swept.insert(target->parent_path()).second) remove_stale_download_files(target->parent_path());
    // done_bytes is passed as the base, so progress within this object adds to the bytes of
    // earlier files.
    auto fetched = download_object(input, events, object.key, object_size(object), object.etag, *target, done_bytes);
    if (input.cancelled()) return;
    // The first failed object ends the whole job. Files already written stay in place.
    if (!fetched) return send_finished_error(input, events, t_args("download_key_failed", {object.key, fetched.error()}));
    done_bytes += object_size(object);
    Progress p;
    p.bytes_done = done_bytes;
    p.files_done = i + 1;
    p.item_fraction = 0.0;
    send(events, TransferEvent{p});
  }
  if (refused > 0) return send_finished_error(input, events, unsafe_keys_text(refused, *first_refused));
  send_finished_ok(input, events);
}

// ---- delete -------------------------------------------------------------

void run_delete(const WorkerInput& input, const TransferEventSink& events) {
  const DeleteSpec& spec = *input.job.deletion();
  // The set removes duplicates and orders keys. A key also covered by a listed prefix is deleted
  // only once.
  std::set<std::string> keys(spec.keys.begin(), spec.keys.end());
  for (const auto& prefix : spec.prefixes) {
    if (input.cancelled()) return;
    auto listed = input.storage->list_objects_recursive(input.bucket, input.credentials, prefix, input.cancel_flag());
    if (input.cancelled()) return;
    if (!listed) return send_finished_error(input, events, storage_error_text(listed.error()));
    for (const auto& o : *listed) keys.insert(o.key);
    // The prefix's own marker key is added even when the listing did not return it.
    keys.insert(prefix);
  }
  std::vector<std::string> files;
  std::vector<std::string> markers;
  for (const auto& k : keys) (k.ends_with('/') ? markers : files).push_back(k);
  // Markers go deepest first, so a folder's marker is removed after those of its subfolders. For
  // example, "a/b/" (two slashes) comes before "a/" (one slash). The stable sort keeps set order
  // among markers of equal depth.
  std::stable_sort(markers.begin(), markers.end(),
                   [](const std::string& a, const std::string& b) { return compare_path_depth(a, b); });
  const std::uint64_t total = files.size() + markers.size();
  Progress totals;
  // files_total is never 0: an empty delete counts as one item.
  totals.files_total = total == 0 ? 1 : total;
  send(events, TransferEvent{totals});

  std::uint64_t deleted = 0;
  for (std::size_t start = 0; start < files.size(); start += kDeleteBatch) {
    if (input.cancelled()) return;
    std::vector<std::string> batch(files.begin() + static_cast<std::ptrdiff_t>(start),
                                   files.begin() + static_cast<std::ptrdiff_t>(std::min(files.size(), start + kDeleteBatch)));
    // Keys the reply lists as not deleted fail the batch (core reads them).
    auto done = input.storage->delete_objects(input.bucket, input.credentials, batch);
    // A failed batch ends the job. Keys from earlier batches stay deleted.
    if (!done) return send_finished_error(input, events, storage_error_text(done.error()));
    deleted += batch.size();
    Progress p;
    p.files_done = deleted;
    send(events, TransferEvent{p});
  }
  for (const auto& marker : markers) {
    // Markers are deleted one at a time, after all files.
    auto done = delete_object_with_retry(input, marker);
    if (!done) return send_finished_error(input, events, done.error());
    ++deleted;
    Progress p;
    p.files_done = deleted;
    send(events, TransferEvent{p});
  }
  if (input.cancelled()) return;
  // Success sends a single summary result giving the total count, not one result per key.
  send(events, TransferEvent{TransferEvent::ItemResult{std::nullopt, std::nullopt, t("delete"),
                                                       t_args("transfer_delete_subtitle", {total}), true}});
  send_finished_ok(input, events);
}

// ---- rename -------------------------------------------------------------

std::string rename_failure_text(const StorageError& error, const RenameSpec& spec) {
  // An empty code or message is treated as absent.
  const auto present = [](const std::string& text) { return text.empty() ? std::nullopt : std::optional(text); };
  const auto code = present(error.s3_code());
  const auto message = present(error.s3_message());
  const bool http = error.is(StorageError::Kind::RequestFailed);
  // Three cases mean the source is missing: a NoSuchKey code, an InvalidArgument code whose
  // message says the copy source must exist, or a 404 status with any other code or none. Only
  // request failures are tested.
  const bool missing = http && ((code && *code == "NoSuchKey") ||
                                (code && *code == "InvalidArgument" && message &&
                                 message->find("Copy Source must exist") != std::string::npos) ||
                                ((!code || (*code != "NoSuchKey" && *code != "InvalidArgument")) &&
                                 error.status() == 404));
  if (missing) return t_args("rename_source_missing", {spec.source});
  if (http && code && *code == "InvalidMoveDest") return t_args("move_dest_is_folder", {spec.destination});
  return storage_error_text(error);
}

// Whether the destination folder already has its marker (a failed look
// counts as yes: a marker we cannot prove ours is never taken away).
bool marker_exists(const WorkerInput& input, const std::string& marker) {
  // Lists with the marker itself as prefix and "/" as delimiter, reading the first page only. The
  // marker exists if a listed key equals it exactly.
  auto page = input.storage->list_objects_page(input.bucket, input.credentials, marker, std::string("/"), std::nullopt);
  if (!page) return true;
  for (const auto& o : page->objects)
    if (o.key == marker) return true;
  return false;
}

// Runs a Rename job: a single object move, or a folder move with a count of files and a possible
// marker at the destination.
void run_rename(const WorkerInput& input, const TransferEventSink& events) {
  const RenameSpec& spec = *input.job.rename();
  if (!spec.is_folder) {
    Progress total;
    total.files_total = 1;
    send(events, TransferEvent{total});
    auto moved = move_object(input, spec.source, spec.destination);
    if (!moved) return send_finished_error(input, events, rename_failure_text(moved.error(), spec));
    Progress one;
    one.files_done = 1;
    send(events, TransferEvent{one});
  } else {
    std::string source = spec.source;
    std::string destination = spec.destination;
    // The trailing slash matters for the check below. For source "a" and destination "ab", "ab/"
    // does not start with "a/", so the move is allowed; without the slashes, "ab" starts with "a"
    // and would be refused.
    if (!source.ends_with('/')) source += '/';
    if (!destination.ends_with('/')) destination += '/';
    // Into itself, the walk would meet its own copies for ever.
    if (destination.starts_with(source))
      return send_finished_error(input, events, t_args("move_into_itself", {spec.destination}));
    // Below 2 means the count still holds its default of 1, so the folder is listed and counted. A
    // count from an earlier attempt is kept.
    if (input.job.progress.files_total < 2) {
      auto listed =
          input.storage->list_objects_recursive(input.bucket, input.credentials, source, input.cancel_flag());
      if (input.cancelled()) return;
      if (!listed) return send_finished_error(input, events, storage_error_text(listed.error()));
      std::uint64_t count = 0;
      for (const auto& o : *listed)
        if (o.key.empty() || !o.key.ends_with('/')) ++count;
      Progress total;
      total.files_total = count == 0 ? 1 : count;
      send(events, TransferEvent{total});
    }
    // This is sent while the destination marker is still absent. The job then knows the marker is
    // its own, and that it may take it away.
    if (!marker_exists(input, destination)) send(events, TransferEvent{TransferEvent::MarkerCreated{destination}});
    // Counting continues from the files already moved, so a retried job's files_done does not
    // restart at 0.
    std::uint64_t moved = input.job.progress.files_done;
    auto result = move_folder(input, events, source, destination, moved);
    if (input.cancelled()) return;
    if (!result) return send_finished_error(input, events, result.error());
  }
  // A cancel during a single-file move also suppresses the result and the Finished event.
  if (input.cancelled()) return;
  send(events, TransferEvent{TransferEvent::ItemResult{std::nullopt, std::nullopt, t("rename_move"),
                                                       spec.source + " -> " + spec.destination, true}});
  send_finished_ok(input, events);
}

}  // namespace

// The needed size is file_size divided by kMaxPartCount, rounded up. The result is at least the
// configured size and at least 1, but never more than kMaxPartBytes. For example, with a file_size
// of 25 and a kMaxPartCount of 10, needed is 2 + 1 = 3.
std::uint64_t fitting_part_size(std::uint64_t file_size, std::uint64_t configured) {
  std::uint64_t needed = file_size / kMaxPartCount + (file_size % kMaxPartCount != 0 ? 1 : 0);
  return std::min(std::max({configured, needed, std::uint64_t{1}}), kMaxPartBytes);
}

bool compare_path_depth(std::string_view a, std::string_view b) {
  // The path with more slashes orders first. Paths of equal depth compare as equal.
  return std::count(a.begin(), a.end(), '/') > std::count(b.begin(), b.end(), '/');
}

std::string part_failure_text(const MultipartOutcome::Failed& failed) {
  const auto& f = failed.failure;
  // An unreadable local file gets its own message, which names the part.
  if (const auto* local = f.get_if<PartFailure::LocalFile>())
    return t_args("upload_part_unreadable", {failed.part_number, local->text});
  std::string why;
  if (const auto* net = f.get_if<PartFailure::Network>()) {
    why = network_kind_text(net->kind) + " (" + net->message + ")";
  } else if (const auto* stalled = f.get_if<PartFailure::Stalled>()) {
    const double secs = std::chrono::duration<double>(stalled->timeout).count();
    // The stall timeout is shown as a whole number of seconds, rounded to the nearest second.
    why = t_args("upload_part_stalled", {static_cast<long long>(std::llround(secs))});
  } else if (const auto* http = f.get_if<PartFailure::Http>()) {
    why = storage_error_text(http->error);
  } else {
    // Any failure that is none of the kinds above is reported as a cancel.
    why = t("transfer_cancelled");
  }
  return t_args("upload_part_failed", {failed.part_number, failed.attempts, why});
}

// bytes counts within the current file. For example, with a base of 30, a size of 100 and bytes of
// 40, bytes_done is 70 and item_fraction is 0.4. The fraction is capped at 1, and a size of 0 is
// treated as 1 to avoid dividing by zero.
void MultipartProgress::operator()(std::uint64_t bytes) const {
  Progress p;
  p.bytes_done = base + bytes;
  p.item_fraction =
      std::min(static_cast<double>(bytes) / static_cast<double>(std::max<std::uint64_t>(size, 1)), 1.0);
  if (events) events(TransferEvent{p});
}

void PartDoneReport::operator()(std::uint32_t part_number, const std::string& etag) const {
  if (events) events(TransferEvent{TransferEvent::PartDone{etag, part_number}});
}

// Runs the job matching its kind. If the spec's alternative does not match the kind, nothing runs
// and no event is sent.
void transfer_worker(WorkerInput input, TransferEventSink events) {
  switch (input.job.kind) {
    case TransferKind::Upload:
      if (input.job.upload()) Upload(input, events).run();
      break;
    case TransferKind::Download:
      if (input.job.download()) run_download(input, events);
      break;
    case TransferKind::Delete:
      if (input.job.deletion()) run_delete(input, events);
      break;
    case TransferKind::Rename:
      if (input.job.rename()) run_rename(input, events);
      break;
  }
}

}  // namespace ostrel
