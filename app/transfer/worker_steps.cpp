// The steps of the transfer worker: folder moves, single downloads, deletes
// with retry, failure texts and single-request progress.

#include "app/transfer/worker_steps.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "app/l10n/error_text.h"
#include "app/l10n/l10n.h"
#include "core/common/digests.h"
#include "core/common/text.h"
#include "core/storage/bucket_contents.h"
#include "core/storage/service_endpoint.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

// Longest excerpt of a failure body or message shown to the user, counted by collapse_excerpt
// after white space is collapsed.
constexpr std::size_t kBodyExcerptChars = 120;
constexpr int kDeleteAttempts = 7;
// Base delay between delete attempts, multiplied by the attempt number: 250 ms after the first
// failure up to 1500 ms after the sixth.
constexpr std::chrono::milliseconds kDeleteRetryStep{250};

// A single-request ETag is 32 hex digits, so a value of any other length, such as one with a "-"
// part count after the hash, is not treated as an MD5.
bool is_hex_md5(std::string_view etag) {
  if (etag.size() != 32) return false;
  for (char c : etag)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

// An injected sleep in WorkerInput takes over the wait; without one the transfer thread itself
// sleeps.
void wait(const WorkerInput& input, std::chrono::milliseconds delay) {
  if (input.sleep) return input.sleep(delay);
  std::this_thread::sleep_for(delay);
}

// Cancellation ends a step as a failure with the translated cancel text.
StepResult cancelled_step() { return fail(t("transfer_cancelled")); }

}  // namespace

// Only RequestFailed gets the status line; the S3 code is joined to the status when the reply
// named one (for example "409 BucketNotEmpty"), and then its S3 message is the excerpt instead of
// the raw message.
std::string storage_error_text(const StorageError& error) {
  if (!error.is(StorageError::Kind::RequestFailed)) return error_text(error);
  const std::string status = std::to_string(error.status());
  if (!error.s3_code().empty()) {
    return t_args("request_failed_detail",
                  {status + " " + error.s3_code(), collapse_excerpt(error.s3_message(), kBodyExcerptChars)});
  }
  return t_args("request_failed_detail", {status, collapse_excerpt(error.message(), kBodyExcerptChars)});
}

// Example: base 1000, size 1000 and 250 bytes so far give bytes_done 1250 and item_fraction 0.25;
// an unknown size of 0 keeps the fraction at 0 rather than dividing by zero.
void ItemProgress::operator()(std::uint64_t bytes) const {
  TransferEvent::Progress p;
  p.bytes_done = base + bytes;
  p.item_fraction = size == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(size);
  if (events) events(TransferEvent{p});
}

StepResult delete_object_with_retry(const WorkerInput& input, const std::string& key) {
  for (int attempt = 1;; ++attempt) {
    auto deleted = input.storage->delete_object(input.bucket, input.credentials, key);
    if (deleted) return {};
    const StorageError& error = deleted.error();
    // Only 403 and 409 replies are retried; any other error, or the seventh attempt, returns at
    // once.
    const bool conflict = error.is(StorageError::Kind::RequestFailed) && (error.status() == 403 || error.status() == 409);
    if (!conflict || attempt == kDeleteAttempts) return fail(error_text(error));
    wait(input, kDeleteRetryStep * attempt);
  }
}

bool file_matches_md5_etag(const fs::path& path, std::string_view etag) {
  // Surrounding double quotes, as S3 sends them, are removed before the format check.
  if (etag.size() >= 2 && etag.front() == '"' && etag.back() == '"') etag = etag.substr(1, etag.size() - 2);
  if (!is_hex_md5(etag)) return false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  Md5 md5;
  // The file is hashed in 256 KiB reads; a read interrupted by a signal is repeated, and any other
  // read error means no match.
  std::vector<std::uint8_t> buffer(262144);
  bool ok = true;
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    md5.update(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  if (!ok) return false;
  // Both sides are lower-cased, so an upper-case ETag still matches the lower-case digest.
  auto digest = md5.finish();
  return ascii_lower(hex_lower(std::span<const std::uint8_t>(digest.data(), digest.size()))) ==
         ascii_lower(etag);
}

// An existing file is skipped only when the expected size is non-zero and equal to the file's and
// the ETag matches its MD5; an empty object or a missing ETag is always fetched.
StepResult download_object(const WorkerInput& input, const TransferEventSink& events, const std::string& key,
                           std::uint64_t expected_size, const std::optional<std::string>& expected_etag,
                           const fs::path& target, std::uint64_t base) {
  std::error_code ec;
  const fs::file_status status = fs::status(target, ec);
  if (!ec && fs::exists(status)) {
    if (fs::is_directory(status)) return fail(t_args("move_dest_is_folder", {target.string()}));
    std::error_code size_ec;
    const auto length = fs::file_size(target, size_ec);
    if (!size_ec && expected_size != 0 && length == expected_size && expected_etag &&
        file_matches_md5_etag(target, *expected_etag)) {
      TransferEvent::Progress p;
      // A skipped file still reports its full size, so the job's byte count advances as if it had
      // been fetched.
      p.bytes_done = base + expected_size;
      if (events) events(TransferEvent{p});
      return {};
    }
    // Anything else is fetched again; the old file is only replaced once the
    // new one is complete.
  } else if (target.has_parent_path()) {
    // A target that does not exist, or whose status could not be read, gets its parent folders
    // made first.
    fs::create_directories(target.parent_path(), ec);
    if (ec) return fail(ec.message());
  }
  // The cancel flag goes to the storage call, which can stop mid-transfer.
  auto fetched = input.storage->download_object(input.bucket, input.credentials, key, target,
                                                ItemProgress{events, base, expected_size}, input.cancel_flag());
  if (!fetched) return fail(storage_error_text(fetched.error()));
  return {};
}

StorageResult<void> move_object(const WorkerInput& input, const std::string& source, const std::string& destination) {
  // A copy onto itself followed by a delete would lose the object.
  if (source == destination) return {};
  // On the service's own endpoint the copy is asked to move, so no delete follows.
  const bool own = is_service_endpoint_host(input.bucket.endpoint);
  auto copied = input.storage->copy_object(input.bucket, input.credentials, source, destination, own);
  // A failed copy returns before any delete, so the source is never removed without a copy.
  if (!copied || own) return copied;
  // Plain S3 has no rename: the copy keeps the source, so it goes now.
  for (int attempt = 1;; ++attempt) {
    auto deleted = input.storage->delete_object(input.bucket, input.credentials, source);
    if (deleted) return {};
    const StorageError& error = deleted.error();
    // Same retry rule and delays as delete_object_with_retry, but the StorageError itself is
    // returned.
    const bool conflict = error.is(StorageError::Kind::RequestFailed) && (error.status() == 403 || error.status() == 409);
    if (!conflict || attempt == kDeleteAttempts) return deleted;
    wait(input, kDeleteRetryStep * attempt);
  }
}

// Example: source "a/" to "b/" moves "a/x" to "b/x", then recurses with "a/c/" to "b/c/", and
// finally deletes the "a/" marker.
StepResult move_folder(const WorkerInput& input, const TransferEventSink& events, const std::string& source,
                       const std::string& destination, std::uint64_t& moved) {
  // Cancellation is checked before each level and before each object.
  if (input.cancelled()) return cancelled_step();
  auto marker = input.storage->put_folder_marker(input.bucket, input.credentials, destination);
  if (!marker) return fail(storage_error_text(marker.error()));
  // The "/" delimiter lists only this level: direct objects plus sub-folder prefixes, fetched page
  // by page.
  auto level = input.storage->list_objects_all_pages(input.bucket, input.credentials, source, std::string("/"),
                                                     input.cancel_flag());
  if (!level) return fail(storage_error_text(level.error()));
  for (const auto& object : level->objects) {
    // The folder's own marker and other keys ending in "/" are not moved as objects; the marker is
    // deleted at the end.
    if (object.key == source || object.key.ends_with('/')) continue;
    if (input.cancelled()) return cancelled_step();
    // The key's part below the source is kept and put below the destination; a key outside the
    // source keeps its whole name.
    const std::string relative =
        source.empty() ? object.key : object.key.starts_with(source) ? object.key.substr(source.size()) : object.key;
    auto done = move_object(input, object.key, destination + relative);
    if (!done) return fail(storage_error_text(done.error()));
    // The counter is shared by the whole recursion, so each event carries the job's total so far.
    ++moved;
    TransferEvent::Progress p;
    p.files_done = moved;
    if (events) events(TransferEvent{p});
  }
  for (const auto& sub : level->common_prefixes) {
    // A listing that hands back the folder itself, or something outside it,
    // would never end.
    if (sub.size() <= source.size() || !sub.starts_with(source)) continue;
    // A failure in any sub-folder stops the move and leaves the source marker in place.
    auto below = move_folder(input, events, sub, destination + sub.substr(source.size()), moved);
    if (!below) return below;
  }
  // The source marker goes last, after all its contents moved.
  return delete_object_with_retry(input, source);
}

}  // namespace ostrel
