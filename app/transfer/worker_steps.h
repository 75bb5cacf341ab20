#pragma once
// The transfer worker's input and the steps it runs for every kind of job:
// moving a folder level by level, downloading one object, deleting a key
// while the service answers 403 or 409, the text a user sees for a storage
// failure, and the progress callback of single PUTs and GETs. All of them
// block the transfer thread and never touch AppState.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "core/storage/storage_service.h"
#include "app/transfer/transfer_job.h"
#include "core/common/result.h"

namespace ostrel {

// Where the worker's events go. Called from the transfer thread and, during
// a multipart upload, from its worker threads at the same time; it must
// never block. The program's sink sends on the job's channel.
using TransferEventSink = std::function<void(TransferEvent)>;

// What the transfer thread gets for its one job: copies and shared,
// immutable objects only; the cancel flag is the one thing shared with the
// UI thread.
struct WorkerInput {
  TransferJob job;
  BucketEntry bucket;
  Credentials credentials;
  std::shared_ptr<StorageService> storage;
  std::unordered_set<std::string> existing_keys;
  std::shared_ptr<const std::atomic<bool>> cancel;
  std::uint64_t part_size = 0;
  // How the worker waits between delete attempts; empty: this thread sleeps.
  std::function<void(std::chrono::milliseconds)> sleep;

  bool cancelled() const { return cancel && cancel->load(); }
  const std::atomic<bool>* cancel_flag() const { return cancel.get(); }
};

using StepResult = Result<void, std::string>;

// The text of a storage failure: HTTP failures as "Storage request failed
// (status code): message" (the body, white space collapsed, at most 120
// characters, when the reply names no code); every other error its fixed
// English text.
std::string storage_error_text(const StorageError& error);

// Progress of one file sent or fetched by a single request: bytes_done is
// `base` plus the bytes so far, item_fraction their share of `size` (0 when
// no size is known).
struct ItemProgress {
  TransferEventSink events;
  std::uint64_t base = 0;
  std::uint64_t size = 0;

  void operator()(std::uint64_t bytes) const;
};

// Deletes one key; a 403 or 409 reply is tried again after 250, 500, ...
// 1500 ms (seven attempts at most). Any other error, or the seventh, ends
// it with the error's fixed English text.
StepResult delete_object_with_retry(const WorkerInput& input, const std::string& key);

// Fetches one object into `target`. An existing file is kept only when it is
// proven to be the object: the expected size matches and the ETag is a plain
// MD5 equal to the file's. Otherwise the object is fetched into a temporary
// file that replaces the target in one rename, so the old file stays until
// the new one is complete. A folder at the target fails the item.
StepResult download_object(const WorkerInput& input, const TransferEventSink& events, const std::string& key,
                           std::uint64_t expected_size, const std::optional<std::string>& expected_etag,
                           const std::filesystem::path& target, std::uint64_t base);

// Moves every object below `source` to `destination` (both end in "/"), one
// level at a time: the destination marker first, then this level's objects,
// then each sub-folder, then the source marker. `moved` counts the objects
// moved by the whole job. On the service's own endpoint the copy moves; on
// any other S3 endpoint the source is deleted after its copy succeeded.
StepResult move_folder(const WorkerInput& input, const TransferEventSink& events, const std::string& source,
                       const std::string& destination, std::uint64_t& moved);

// Copies `source` to `destination` and makes sure the source is gone: one
// copy with the move flag on the service's own endpoint, a copy and a
// delete of the source elsewhere. Returns the copy's error as it came.
StorageResult<void> move_object(const WorkerInput& input, const std::string& source, const std::string& destination);

// Whether `etag` (quotes allowed) is a single-request MD5 ETag equal to the
// MD5 of the file's bytes.
bool file_matches_md5_etag(const std::filesystem::path& path, std::string_view etag);

}  // namespace ostrel
