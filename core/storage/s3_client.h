#pragma once
// The storage client: one shared, immutable handle through which every S3
// request is sent, checked and logged, and the single-request operations on
// buckets, objects and multipart uploads built on it.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/storage/http_agent.h"
#include "core/storage/progress_reader.h"
#include "core/storage/request_log.h"
#include "core/storage/storage_error.h"
#include "core/storage/storage_request.h"
#include "core/storage/storage_service.h"
#include "core/common/types.h"
#include "core/storage/bucket_contents.h"
#include "core/storage/xml_reply.h"

namespace ostrel {

// The progress callable and cancel flag of one send.
struct TransferControl {
  ProgressCallback progress;
  const std::atomic<bool>* cancel = nullptr;

  static TransferControl none() { return {}; }
};

// A reply whose body has not been read yet.
struct StorageResponse {
  std::optional<std::uint64_t> content_length;
  HeaderList headers;
  HeaderList request_headers;  // as the request carried them, for the failure log
  std::chrono::steady_clock::time_point started;
  std::unique_ptr<HttpTransfer> body;
  std::uint16_t status = 0;

  bool succeeded() const { return status >= 200 && status <= 299; }
};

struct LocalFileInfo {
  std::uint64_t size = 0;
  std::optional<std::filesystem::file_time_type> modified;
};

// The most of a reply body read into memory: listing pages, XML replies and
// error bodies are far smaller (a page of 1000 keys with long names is a few
// MB), so anything beyond this is a fault of the server, not data to hold.
inline constexpr std::size_t kMaxReplyInMemory = 64 * 1024 * 1024;
// The most of an error reply's body read: an S3 error document is a few KB,
// and only a short part of any body reaches the error (reply_failure).
inline constexpr std::size_t kMaxErrorReplyInMemory = 1024 * 1024;

// What a body longer than its limit gives: an error (2xx replies, whose
// body the caller wants whole), or its first bytes (error replies, whose
// body only names the failure).
enum class BeyondLimit { Fail, Cut };

// Reads a reply body into memory, at most `limit` bytes. With Fail, a 2xx
// body beyond the limit is a Network error; every other body is cut there.
// Memory peaks at the limit plus a few MiB, whatever the body's size.
StorageResult<std::vector<std::uint8_t>> read_reply_body(StorageResponse& response, std::size_t limit,
                                                         BeyondLimit beyond);

// The storage service over S3 requests: every call of StorageService is
// implemented here. Copies share the agent (its connections); a copy may
// get its own request log before it is shared.
class StorageClient : public StorageService {
 public:
  static StorageClient create(const AgentSettings& settings = {});

  // Applied to a fresh copy before it is shared; an empty sink means none.
  void set_request_log(RequestLogSink sink);

  const std::shared_ptr<HttpAgent>& agent() const { return agent_; }
  const AgentFactory& agent_factory() const { return agent_factory_; }
  const RequestLogSink& request_log() const { return request_log_; }
  // Writes one message when the client has a log.
  void log(std::string_view message) const;

  // Sends the request and returns once the reply's head has arrived. The
  // request must stay alive until the response body has been read or dropped.
  StorageResult<StorageResponse> execute(const StorageRequest& request, const TransferControl& control) const;
  // The whole body of a 2xx reply, or the error of any other. Bodies are
  // read up to kMaxReplyInMemory: a longer 2xx body is a Network error; an
  // error body is cut at kMaxErrorReplyInMemory.
  StorageResult<std::vector<std::uint8_t>> check_response(StorageResponse response, bool body_preview) const;
  StorageError request_failed(const StorageResponse& response, std::span<const std::uint8_t> body) const;

  // A copy with the sink as its request log.
  std::shared_ptr<StorageService> with_request_log(RequestLogSink sink) const override;

  // Buckets and listings (s3_listing.cpp).
  StorageResult<std::vector<BucketSummary>> list_buckets(std::string_view endpoint, std::string_view region,
                                                         const Credentials& credentials) const override;
  StorageResult<ObjectListPage> list_objects_page(const BucketEntry& bucket, const Credentials& credentials,
                                                  std::string_view prefix, const std::optional<std::string>& delimiter,
                                                  const std::optional<std::string>& continuation_token) const override;
  StorageResult<ObjectListPage> list_objects_all_pages(const BucketEntry& bucket, const Credentials& credentials,
                                                       std::string_view prefix,
                                                       const std::optional<std::string>& delimiter,
                                                       const std::atomic<bool>* cancel = nullptr) const override;
  StorageResult<std::vector<ObjectEntry>> list_objects_recursive(
      const BucketEntry& bucket, const Credentials& credentials, std::string_view prefix,
      const std::atomic<bool>* cancel = nullptr) const override;
  StorageResult<ObjectTotals> total_objects(const BucketEntry& bucket, const Credentials& credentials,
                                            std::string_view prefix,
                                            const std::function<bool()>& keep_going) const override;

  // Objects (s3_objects.cpp).
  StorageResult<void> create_folder(const BucketEntry& bucket, const Credentials& credentials, std::string_view name,
                                    std::string_view parent_prefix) const override;
  StorageResult<void> put_folder_marker(const BucketEntry& bucket, const Credentials& credentials,
                                        std::string_view key) const override;
  StorageResult<void> delete_object(const BucketEntry& bucket, const Credentials& credentials,
                                    std::string_view key) const override;
  StorageResult<void> delete_objects(const BucketEntry& bucket, const Credentials& credentials,
                                     const std::vector<std::string>& keys) const override;
  StorageResult<void> copy_object(const BucketEntry& bucket, const Credentials& credentials,
                                  std::string_view source_key, std::string_view destination_key,
                                  bool move) const override;
  StorageResult<void> update_object_metadata(const BucketEntry& bucket, const Credentials& credentials,
                                             std::string_view key, const ObjectMetadata& metadata,
                                             const std::optional<std::string>& content_type) const override;
  StorageResult<void> update_object_metadata_with_headers(const BucketEntry& bucket, const Credentials& credentials,
                                                          std::string_view key, const ObjectMetadata& metadata,
                                                          const std::optional<std::string>& content_type,
                                                          const HeaderList& object_headers) const override;
  StorageResult<ObjectHead> get_object_metadata(const BucketEntry& bucket, const Credentials& credentials,
                                                const ObjectEntry& entry) const override;
  StorageResult<std::vector<std::uint8_t>> fetch_url(std::string_view url, std::size_t max_bytes) const override;

  // Whole-object transfers (s3_transfers.cpp).
  StorageResult<std::string> put_object_file(const BucketEntry& bucket, const Credentials& credentials,
                                             const std::optional<std::string>& key, const std::filesystem::path& path,
                                             const ProgressCallback& progress, const std::atomic<bool>* cancel,
                                             std::uint64_t read_once_limit = kReadOnceUploadLimit) const override;
  StorageResult<void> download_object(const BucketEntry& bucket, const Credentials& credentials, std::string_view key,
                                      const std::filesystem::path& target, const ProgressCallback& progress,
                                      const std::atomic<bool>* cancel,
                                      std::uint64_t max_bytes = kNoDownloadLimit) const override;
  StorageResult<std::uint64_t> download_url(std::string_view url, const std::filesystem::path& target,
                                            std::uint64_t max_bytes, const ProgressCallback& progress,
                                            const std::atomic<bool>* cancel) const override;

  // Multipart uploads (s3_multipart.cpp).
  StorageResult<std::string> create_multipart_upload(const BucketEntry& bucket, const Credentials& credentials,
                                                     std::string_view key,
                                                     const std::optional<std::string>& content_type) const override;
  StorageResult<void> complete_multipart_upload(const BucketEntry& bucket, const Credentials& credentials,
                                                std::string_view key, std::string_view upload_id,
                                                const std::vector<CompletedPart>& parts) const override;
  StorageResult<void> abort_multipart_upload(const BucketEntry& bucket, const Credentials& credentials,
                                             std::string_view key, std::string_view upload_id) const override;
  StorageResult<MultipartUploadPage> list_multipart_uploads(
      const BucketEntry& bucket, const Credentials& credentials, const std::optional<std::string>& key_marker,
      const std::optional<std::string>& upload_id_marker) const override;
  MultipartOutcome upload_multipart_parts(const MultipartPartsRequest& request,
                                          const std::vector<CompletedPart>& resume, const ProgressCallback& progress,
                                          const PartDoneCallback& part_done) const override;

 private:
  StorageClient() = default;

  // As check_response with a limit of `limit` bytes; beyond it the body is
  // refused or cut (and its connection dropped).
  StorageResult<std::vector<std::uint8_t>> check_response_limited(StorageResponse response, bool body_preview,
                                                                  std::size_t limit, BeyondLimit beyond) const;
  // The error of a download reply that is not 2xx (its body read, cut at
  // the limit); none for a 2xx head, which is logged.
  std::optional<StorageError> check_download_head(StorageResponse& response) const;
  // A checked 2xx reply: its status and whole body.
  struct CheckedReply {
    std::uint16_t status = 0;
    std::vector<std::uint8_t> body;
  };
  // Signs an in-memory request with the bucket's region, sends it and checks
  // the reply (body preview allowed).
  StorageResult<CheckedReply> send_checked(std::string_view method, const std::string& url, const BucketEntry& bucket,
                                           const Credentials& credentials, std::vector<std::uint8_t> body,
                                           const std::optional<std::string>& content_type,
                                           const HeaderList& headers) const;
  // As send_checked, where a 2xx reply may still carry an <Error> document.
  StorageResult<void> send_checked_no_error_document(std::string_view method, const std::string& url,
                                                     const BucketEntry& bucket, const Credentials& credentials,
                                                     std::vector<std::uint8_t> body,
                                                     const std::optional<std::string>& content_type,
                                                     const HeaderList& headers) const;
  // Writes a 2xx reply's body to a temporary file beside `target`, at most
  // `max_bytes`, and renames it over the target.
  StorageResult<void> stream_body_to_file(StorageResponse& response, const std::filesystem::path& target,
                                          std::uint64_t max_bytes, const ProgressCallback& progress,
                                          const std::atomic<bool>* cancel) const;
  StorageResult<ObjectListPage> list_pages(const BucketEntry& bucket, const Credentials& credentials,
                                           std::string_view prefix, const std::optional<std::string>& delimiter,
                                           bool keep_prefixes, const std::atomic<bool>* cancel) const;

  std::shared_ptr<HttpAgent> agent_;
  AgentFactory agent_factory_;
  RequestLogSink request_log_;
};

// A key not in `taken`: the key itself, or its stem with " 2", " 3", ... added.
std::string unique_upload_key(std::string_view key, const std::unordered_set<std::string>& taken);

// Size and last-write time; size 0 and no time when unreadable.
LocalFileInfo local_file_size(const std::filesystem::path& path);

// The temporary file a download writes beside its target: "." + the target's
// file name + ".ostreldownload-" + `hex` (32 digits). When that is longer
// than `name_max` bytes, the file name is cut (never inside a UTF-8
// sequence, and to nothing at worst) so that it fits; the target keeps its
// own name.
std::string download_temp_name(std::string_view file_name, std::string_view hex, std::size_t name_max);

// Whether `name` is one download_temp_name gives, whole or cut.
bool is_download_temp_name(std::string_view name);

// A download in progress writes to its temporary file all the time, and a
// stalled one fails within minutes; one untouched for a day was left by a
// process that died.
inline constexpr std::chrono::hours kStaleDownloadAge{24};

// Removes the temporary download files that killed processes left directly
// in `folder`, once they are kStaleDownloadAge old; nothing else.
void remove_stale_download_files(const std::filesystem::path& folder);

// Whole milliseconds since `started`; 0 for a clock reading before it.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started);

}  // namespace ostrel
