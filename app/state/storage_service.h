/*
 * Declares StorageService, the abstract set of blocking storage calls (bucket and object listings,
 * single-object edits, whole-object and URL transfers, multipart uploads and prefix totals), and
 * ClientStorageService, which overrides every one of them over a single StorageClient held by
 * value. Callers share one service through std::shared_ptr. with_request_log is how a logging
 * variant is made, and it returns a new service rather than altering the receiver. A multipart
 * upload uses create_multipart_upload for an upload id, then upload_multipart_parts with that id
 * in a MultipartPartsRequest. It ends with complete_multipart_upload and the collected
 * CompletedPart list, or abort_multipart_upload to drop it.
 */
#pragma once
// What AppState and the transfer engine ask of the storage service, as an
// interface: the program sends through core's StorageClient, tests answer
// with a fake. Every call blocks and runs on a background thread or the
// transfer thread, never on the UI thread; one service is shared by all of
// them and never changed in place.

#include <atomic>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/multipart_uploader.h"
#include "core/storage/request_log.h"
#include "core/storage/s3_client.h"

namespace ostrel {

// The parts of one multipart upload to send (the uploader's job without the
// client, which the service supplies).
struct MultipartPartsRequest {
  // Retry settings the parts upload runs under; the type comes from core's storage headers.
  RetryPolicy retry_policy;
  // Bucket and credentials are held by value, so the request stays valid after the caller's own
  // copies are gone.
  BucketEntry bucket;
  Credentials credentials;
  // Key and upload_id must name the upload that create_multipart_upload returned for this same
  // key; parts sent under another key or id belong to a different upload.
  std::string key;
  std::string upload_id;
  // The local file whose bytes are sent as the parts.
  std::filesystem::path path;
  // A pointer rather than a value, so the caller can set the flag while the call blocks.
  const std::atomic<bool>* cancel = nullptr;  // the caller's; must outlive the call
  std::uint64_t total_size = 0;
  std::uint64_t part_size = 0;
  // Defaults to 1, so a request that leaves it unset never asks for zero workers.
  unsigned workers = 1;
};

// The largest uint64_t, used as the default `max_bytes` of download_object: no length can exceed
// it, so by default a download is never cut off for size.
inline constexpr std::uint64_t kNoDownloadLimit = std::numeric_limits<std::uint64_t>::max();

// Pure interface: every operation is pure virtual, and errors travel in the returned StorageResult
// or MultipartOutcome, so callers test the result of each call.
class StorageService {
 public:
  // Virtual, so deleting through a StorageService pointer runs the concrete type's destructor.
  virtual ~StorageService() = default;

  // A service that shares this one's connections and writes to `sink`
  // (none: no request log).
  virtual std::shared_ptr<StorageService> with_request_log(RequestLogSink sink) const = 0;

  // Buckets and listings.
  virtual StorageResult<std::vector<BucketSummary>> list_buckets(std::string_view endpoint, std::string_view region,
                                                                 const Credentials& credentials) = 0;
  // One page per call. Pass the previous page's continuation token to get the next page; no token
  // asks for the first. With a delimiter, keys below it come back grouped as common prefixes
  // instead of listed one by one.
  virtual StorageResult<ObjectListPage> list_objects_page(const BucketEntry& bucket, const Credentials& credentials,
                                                          std::string_view prefix,
                                                          const std::optional<std::string>& delimiter,
                                                          const std::optional<std::string>& continuation_token) = 0;
  // Whole-prefix listings; a set `cancel` flag (may be null) stops them
  // between pages with Cancelled.
  virtual StorageResult<ObjectListPage> list_objects_all_pages(const BucketEntry& bucket,
                                                               const Credentials& credentials, std::string_view prefix,
                                                               const std::optional<std::string>& delimiter,
                                                               const std::atomic<bool>* cancel) = 0;
  // Returns plain entries rather than a page, so there is no continuation token for the caller to
  // follow.
  virtual StorageResult<std::vector<ObjectEntry>> list_objects_recursive(const BucketEntry& bucket,
                                                                         const Credentials& credentials,
                                                                         std::string_view prefix,
                                                                         const std::atomic<bool>* cancel) = 0;

  // Objects.
  virtual StorageResult<void> create_folder(std::string_view name, std::string_view parent_prefix,
                                            const BucketEntry& bucket, const Credentials& credentials) = 0;
  // Takes the marker's full key, whereas create_folder builds it from a name and the parent
  // prefix; the transfer queue removes a marker its folder rename created through delete_object.
  virtual StorageResult<void> put_folder_marker(std::string_view key, const BucketEntry& bucket,
                                                const Credentials& credentials) = 0;
  // One key per call; delete_objects below sends a whole list against the same bucket and gives
  // one result for all of it.
  virtual StorageResult<void> delete_object(std::string_view key, const BucketEntry& bucket,
                                            const Credentials& credentials) = 0;
  virtual StorageResult<void> delete_objects(const std::vector<std::string>& keys, const BucketEntry& bucket,
                                             const Credentials& credentials) = 0;
  // Both keys are in the same `bucket`; `move` selects whether the source is kept.
  virtual StorageResult<void> copy_object(std::string_view source_key, std::string_view destination_key,
                                          const BucketEntry& bucket, const Credentials& credentials, bool move) = 0;
  // Sets new metadata and, when given, a new content type on an existing key; the _with_headers
  // variant below also carries the object's standard headers.
  virtual StorageResult<void> update_object_metadata(std::string_view key, const ObjectMetadata& metadata,
                                                     const std::optional<std::string>& content_type,
                                                     const BucketEntry& bucket, const Credentials& credentials) = 0;
  // Takes the listed entry rather than a bare key, and returns an ObjectHead whose object_headers
  // feed update_object_metadata_with_headers.
  virtual StorageResult<ObjectHead> get_object_metadata(const ObjectEntry& entry, const BucketEntry& bucket,
                                                        const Credentials& credentials) = 0;
  // As update_object_metadata, sending the standard object headers a head
  // read (ObjectHead::object_headers) again so the copy keeps them.
  virtual StorageResult<void> update_object_metadata_with_headers(std::string_view key,
                                                                  const ObjectMetadata& metadata,
                                                                  const std::optional<std::string>& content_type,
                                                                  const HeaderList& object_headers,
                                                                  const BucketEntry& bucket,
                                                                  const Credentials& credentials) = 0;
  // Fetches a whole URL into memory, capped at `max_bytes`; download_url is the counterpart that
  // streams to a file.
  virtual StorageResult<std::vector<std::uint8_t>> fetch_url(std::string_view url, std::size_t max_bytes) = 0;

  // Whole-object transfers.
  virtual StorageResult<std::string> put_object_file(const std::filesystem::path& path, const BucketEntry& bucket,
                                                     const Credentials& credentials,
                                                     const std::optional<std::string>& key,
                                                     const ProgressCallback& progress,
                                                     const std::atomic<bool>* cancel,
                                                     std::uint64_t read_once_limit = kReadOnceUploadLimit) = 0;
  // A body longer than `max_bytes` fails with a Network error.
  virtual StorageResult<void> download_object(std::string_view key, const std::filesystem::path& target,
                                              const BucketEntry& bucket, const Credentials& credentials,
                                              const ProgressCallback& progress, const std::atomic<bool>* cancel,
                                              std::uint64_t max_bytes = kNoDownloadLimit) = 0;

  // Multipart uploads.
  virtual StorageResult<std::string> create_multipart_upload(std::string_view key, const BucketEntry& bucket,
                                                             const Credentials& credentials,
                                                             const std::optional<std::string>& content_type) = 0;
  // Needs the finished parts in `parts`, each with the number and ETag its upload reported; the
  // transfer queue collects these from PartDone events.
  virtual StorageResult<void> complete_multipart_upload(std::string_view key, std::string_view upload_id,
                                                        const std::vector<CompletedPart>& parts,
                                                        const BucketEntry& bucket,
                                                        const Credentials& credentials) = 0;
  // Drops an unfinished upload; the transfer queue calls this for uploads whose job was removed.
  virtual StorageResult<void> abort_multipart_upload(std::string_view key, std::string_view upload_id,
                                                     const BucketEntry& bucket, const Credentials& credentials) = 0;
  // Paged by the key and upload-id markers of the previous page; both empty asks for the first
  // page.
  virtual StorageResult<MultipartUploadPage> list_multipart_uploads(
      const BucketEntry& bucket, const Credentials& credentials, const std::optional<std::string>& key_marker,
      const std::optional<std::string>& upload_id_marker) = 0;
  // `resume` holds parts from an earlier attempt and `part_done` reports parts as they finish; the
  // result is a MultipartOutcome rather than a StorageResult.
  virtual MultipartOutcome upload_multipart_parts(const MultipartPartsRequest& request,
                                                  const std::vector<CompletedPart>& resume,
                                                  const ProgressCallback& progress,
                                                  const PartDoneCallback& part_done) = 0;

  // A full URL (a presigned link) streamed to a file, at most `max_bytes`.
  virtual StorageResult<std::uint64_t> download_url(std::string_view url, const std::filesystem::path& target,
                                                    std::uint64_t max_bytes, const ProgressCallback& progress,
                                                    const std::atomic<bool>* cancel) = 0;
  // Object count and byte sum below a prefix, summed page by page.
  virtual StorageResult<ObjectTotals> total_objects(const BucketEntry& bucket, const Credentials& credentials,
                                                    std::string_view prefix,
                                                    const std::function<bool()>& keep_going) = 0;
};

// The service over a StorageClient (copied: copies share its agent).
class ClientStorageService : public StorageService {
 public:
  // Takes the client by value and moves it in; as the class comment says, copies of a client share
  // its agent.
  explicit ClientStorageService(StorageClient client) : client_(std::move(client)) {}

  // Read-only access to the held client; the reference is valid only while this service lives.
  const StorageClient& client() const { return client_; }

  // Const: builds a fresh service with the sink and leaves this one, and every holder sharing it,
  // as it was.
  std::shared_ptr<StorageService> with_request_log(RequestLogSink sink) const override;

  StorageResult<std::vector<BucketSummary>> list_buckets(std::string_view endpoint, std::string_view region,
                                                         const Credentials& credentials) override;
  StorageResult<ObjectListPage> list_objects_page(const BucketEntry& bucket, const Credentials& credentials,
                                                  std::string_view prefix,
                                                  const std::optional<std::string>& delimiter,
                                                  const std::optional<std::string>& continuation_token) override;
  StorageResult<ObjectListPage> list_objects_all_pages(const BucketEntry& bucket, const Credentials& credentials,
                                                       std::string_view prefix,
                                                       const std::optional<std::string>& delimiter,
                                                       const std::atomic<bool>* cancel) override;
  StorageResult<std::vector<ObjectEntry>> list_objects_recursive(const BucketEntry& bucket,
                                                                 const Credentials& credentials,
                                                                 std::string_view prefix,
                                                                 const std::atomic<bool>* cancel) override;
  StorageResult<void> create_folder(std::string_view name, std::string_view parent_prefix, const BucketEntry& bucket,
                                    const Credentials& credentials) override;
  StorageResult<void> put_folder_marker(std::string_view key, const BucketEntry& bucket,
                                        const Credentials& credentials) override;
  StorageResult<void> delete_object(std::string_view key, const BucketEntry& bucket,
                                    const Credentials& credentials) override;
  StorageResult<void> delete_objects(const std::vector<std::string>& keys, const BucketEntry& bucket,
                                     const Credentials& credentials) override;
  StorageResult<void> copy_object(std::string_view source_key, std::string_view destination_key,
                                  const BucketEntry& bucket, const Credentials& credentials, bool move) override;
  StorageResult<void> update_object_metadata(std::string_view key, const ObjectMetadata& metadata,
                                             const std::optional<std::string>& content_type,
                                             const BucketEntry& bucket, const Credentials& credentials) override;
  StorageResult<ObjectHead> get_object_metadata(const ObjectEntry& entry, const BucketEntry& bucket,
                                                const Credentials& credentials) override;
  StorageResult<void> update_object_metadata_with_headers(std::string_view key, const ObjectMetadata& metadata,
                                                          const std::optional<std::string>& content_type,
                                                          const HeaderList& object_headers, const BucketEntry& bucket,
                                                          const Credentials& credentials) override;
  StorageResult<std::vector<std::uint8_t>> fetch_url(std::string_view url, std::size_t max_bytes) override;
  // The default argument is restated because defaults bind to the static type: a call through a
  // StorageService pointer takes the base's default, and a call through ClientStorageService takes
  // this one.
  StorageResult<std::string> put_object_file(const std::filesystem::path& path, const BucketEntry& bucket,
                                             const Credentials& credentials, const std::optional<std::string>& key,
                                             const ProgressCallback& progress, const std::atomic<bool>* cancel,
                                             std::uint64_t read_once_limit = kReadOnceUploadLimit) override;
  // Same rule for kNoDownloadLimit: the default comes from the type the call is made through.
  StorageResult<void> download_object(std::string_view key, const std::filesystem::path& target,
                                      const BucketEntry& bucket, const Credentials& credentials,
                                      const ProgressCallback& progress, const std::atomic<bool>* cancel,
                                      std::uint64_t max_bytes = kNoDownloadLimit) override;
  StorageResult<std::string> create_multipart_upload(std::string_view key, const BucketEntry& bucket,
                                                     const Credentials& credentials,
                                                     const std::optional<std::string>& content_type) override;
  StorageResult<void> complete_multipart_upload(std::string_view key, std::string_view upload_id,
                                                const std::vector<CompletedPart>& parts, const BucketEntry& bucket,
                                                const Credentials& credentials) override;
  StorageResult<void> abort_multipart_upload(std::string_view key, std::string_view upload_id,
                                             const BucketEntry& bucket, const Credentials& credentials) override;
  StorageResult<MultipartUploadPage> list_multipart_uploads(const BucketEntry& bucket, const Credentials& credentials,
                                                            const std::optional<std::string>& key_marker,
                                                            const std::optional<std::string>& upload_id_marker) override;
  MultipartOutcome upload_multipart_parts(const MultipartPartsRequest& request,
                                          const std::vector<CompletedPart>& resume, const ProgressCallback& progress,
                                          const PartDoneCallback& part_done) override;
  StorageResult<std::uint64_t> download_url(std::string_view url, const std::filesystem::path& target,
                                            std::uint64_t max_bytes, const ProgressCallback& progress,
                                            const std::atomic<bool>* cancel) override;
  StorageResult<ObjectTotals> total_objects(const BucketEntry& bucket, const Credentials& credentials,
                                            std::string_view prefix,
                                            const std::function<bool()>& keep_going) override;

 private:
  // The service's only state; every call goes through it.
  StorageClient client_;
};

}  // namespace ostrel
