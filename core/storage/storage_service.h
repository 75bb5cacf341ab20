#pragma once
// What the program asks of the storage service, as an interface: the
// program sends through StorageClient, which implements it, and tests answer
// with a fake. Every call blocks and runs on a background thread or the
// transfer thread, never on the UI thread; one service is shared by all of
// them and never changed in place, so every call is const.
//
// One argument order for every call: the bucket, the credentials, the
// key(s), then the rest.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "core/storage/bucket_contents.h"
#include "core/storage/multipart_outcome.h"
#include "core/storage/progress_reader.h"
#include "core/storage/request_log.h"
#include "core/storage/retry_policy.h"
#include "core/storage/storage_error.h"
#include "core/storage/storage_request.h"

namespace ostrel {

// The parts of one multipart upload to send (the uploader's job without the
// client, which the service supplies).
struct MultipartPartsRequest {
  RetryPolicy retry_policy;
  BucketEntry bucket;
  Credentials credentials;
  std::string key;
  std::string upload_id;
  std::filesystem::path path;
  const std::atomic<bool>* cancel = nullptr;  // the caller's; must outlive the call
  std::uint64_t total_size = 0;
  std::uint64_t part_size = 0;
  unsigned workers = 1;
};

// The largest single-PUT body held in memory when the caller names no limit:
// the smallest multipart part size, below which every upload is one PUT.
inline constexpr std::uint64_t kReadOnceUploadLimit = 10 * 1024 * 1024;
inline constexpr std::uint64_t kNoDownloadLimit = std::numeric_limits<std::uint64_t>::max();

class StorageService {
 public:
  virtual ~StorageService() = default;

  // A service that shares this one's connections and writes to `sink`
  // (none: no request log).
  virtual std::shared_ptr<StorageService> with_request_log(RequestLogSink sink) const = 0;

  // Buckets and listings.
  virtual StorageResult<std::vector<BucketSummary>> list_buckets(std::string_view endpoint, std::string_view region,
                                                                 const Credentials& credentials) const = 0;
  virtual StorageResult<ObjectListPage> list_objects_page(
      const BucketEntry& bucket, const Credentials& credentials, std::string_view prefix,
      const std::optional<std::string>& delimiter, const std::optional<std::string>& continuation_token) const = 0;
  // Every page of a listing. A token that comes round again, or a run of
  // truncated pages that bring nothing, fails with UnexpectedResponse; a set
  // `cancel` flag (may be null), read before each page, stops with Cancelled.
  virtual StorageResult<ObjectListPage> list_objects_all_pages(const BucketEntry& bucket,
                                                               const Credentials& credentials, std::string_view prefix,
                                                               const std::optional<std::string>& delimiter,
                                                               const std::atomic<bool>* cancel) const = 0;
  virtual StorageResult<std::vector<ObjectEntry>> list_objects_recursive(const BucketEntry& bucket,
                                                                         const Credentials& credentials,
                                                                         std::string_view prefix,
                                                                         const std::atomic<bool>* cancel) const = 0;
  // Every object whose key begins with the prefix (no delimiter), counted
  // and summed page by page as the pages arrive: memory stays that of one
  // page however large the bucket. `keep_going`, when set, is asked before
  // each page; false stops with Cancelled. Pages are followed as
  // list_objects_all_pages follows them.
  virtual StorageResult<ObjectTotals> total_objects(const BucketEntry& bucket, const Credentials& credentials,
                                                    std::string_view prefix,
                                                    const std::function<bool()>& keep_going) const = 0;

  // Objects.
  virtual StorageResult<void> create_folder(const BucketEntry& bucket, const Credentials& credentials,
                                            std::string_view name, std::string_view parent_prefix) const = 0;
  virtual StorageResult<void> put_folder_marker(const BucketEntry& bucket, const Credentials& credentials,
                                                std::string_view key) const = 0;
  virtual StorageResult<void> delete_object(const BucketEntry& bucket, const Credentials& credentials,
                                            std::string_view key) const = 0;
  // Keys the service reports as not deleted fail the call (RequestFailed
  // with the reply's status, naming each key with its code and message). A
  // 2xx body that is an error document fails as that error; any other
  // document that is not a DeleteResult is UnexpectedResponse.
  virtual StorageResult<void> delete_objects(const BucketEntry& bucket, const Credentials& credentials,
                                             const std::vector<std::string>& keys) const = 0;
  virtual StorageResult<void> copy_object(const BucketEntry& bucket, const Credentials& credentials,
                                          std::string_view source_key, std::string_view destination_key,
                                          bool move) const = 0;
  virtual StorageResult<void> update_object_metadata(const BucketEntry& bucket, const Credentials& credentials,
                                                     std::string_view key, const ObjectMetadata& metadata,
                                                     const std::optional<std::string>& content_type) const = 0;
  // As update_object_metadata, sending along those of `object_headers` that
  // kObjectHeadersKeptOnReplace names (any other header there is ignored),
  // so the copy keeps them: a head read (ObjectHead::object_headers) gives
  // them.
  virtual StorageResult<void> update_object_metadata_with_headers(const BucketEntry& bucket,
                                                                  const Credentials& credentials,
                                                                  std::string_view key,
                                                                  const ObjectMetadata& metadata,
                                                                  const std::optional<std::string>& content_type,
                                                                  const HeaderList& object_headers) const = 0;
  virtual StorageResult<ObjectHead> get_object_metadata(const BucketEntry& bucket, const Credentials& credentials,
                                                        const ObjectEntry& entry) const = 0;
  // An unsigned GET of a full (presigned or public) URL; a body longer than
  // `max_bytes` is a Network error.
  virtual StorageResult<std::vector<std::uint8_t>> fetch_url(std::string_view url, std::size_t max_bytes) const = 0;

  // Whole-object transfers. A file of at most `read_once_limit` bytes is
  // read once, into memory, and sent from the bytes that were hashed; a
  // larger one is hashed, then streamed from the file. Without a key the
  // file's name is the key.
  virtual StorageResult<std::string> put_object_file(const BucketEntry& bucket, const Credentials& credentials,
                                                     const std::optional<std::string>& key,
                                                     const std::filesystem::path& path,
                                                     const ProgressCallback& progress,
                                                     const std::atomic<bool>* cancel,
                                                     std::uint64_t read_once_limit = kReadOnceUploadLimit) const = 0;
  // A body longer than `max_bytes` fails as download_url's does.
  virtual StorageResult<void> download_object(const BucketEntry& bucket, const Credentials& credentials,
                                              std::string_view key, const std::filesystem::path& target,
                                              const ProgressCallback& progress, const std::atomic<bool>* cancel,
                                              std::uint64_t max_bytes = kNoDownloadLimit) const = 0;
  // An unsigned GET of a full (presigned or public) URL streamed to `target`
  // as download_object writes it: the target holds its old content or the
  // whole reply body. A body longer than `max_bytes` (announced or counted
  // while it arrives) stops the transfer with a Network error and leaves the
  // target untouched. Returns the bytes written.
  virtual StorageResult<std::uint64_t> download_url(std::string_view url, const std::filesystem::path& target,
                                                    std::uint64_t max_bytes, const ProgressCallback& progress,
                                                    const std::atomic<bool>* cancel) const = 0;

  // Multipart uploads.
  virtual StorageResult<std::string> create_multipart_upload(const BucketEntry& bucket, const Credentials& credentials,
                                                             std::string_view key,
                                                             const std::optional<std::string>& content_type) const = 0;
  virtual StorageResult<void> complete_multipart_upload(const BucketEntry& bucket, const Credentials& credentials,
                                                        std::string_view key, std::string_view upload_id,
                                                        const std::vector<CompletedPart>& parts) const = 0;
  virtual StorageResult<void> abort_multipart_upload(const BucketEntry& bucket, const Credentials& credentials,
                                                     std::string_view key, std::string_view upload_id) const = 0;
  virtual StorageResult<MultipartUploadPage> list_multipart_uploads(
      const BucketEntry& bucket, const Credentials& credentials, const std::optional<std::string>& key_marker,
      const std::optional<std::string>& upload_id_marker) const = 0;
  // Sends the parts the service does not have yet (the multipart uploader).
  virtual MultipartOutcome upload_multipart_parts(const MultipartPartsRequest& request,
                                                  const std::vector<CompletedPart>& resume,
                                                  const ProgressCallback& progress,
                                                  const PartDoneCallback& part_done) const = 0;
};

}  // namespace ostrel
