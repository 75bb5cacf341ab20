/*
 * Implements StorageService by forwarding calls to a held StorageClient. Two methods do more than
 * pass their arguments through and return the client's result. with_request_log makes a new
 * service around a copy of the client with the given log sink, leaving the existing service and
 * its holders untouched. upload_multipart_parts builds a MultipartUploadJob from the request and
 * hands it to the free function of the same name, using a never-set cancel flag when the request
 * has none.
 */
#include "app/state/storage_service.h"

namespace ostrel {

// The client is copied by value, so only the returned service logs to the new sink and the old
// service keeps its own. An empty sink is set in the same way.
std::shared_ptr<StorageService> ClientStorageService::with_request_log(RequestLogSink sink) const {
  StorageClient copy = client_;
  copy.set_request_log(std::move(sink));
  return std::make_shared<ClientStorageService>(std::move(copy));
}

// Unlike the bucket calls, this one is addressed by endpoint and region alone; the client's result
// is returned unchanged.
StorageResult<std::vector<BucketSummary>> ClientStorageService::list_buckets(std::string_view endpoint,
                                                                             std::string_view region,
                                                                             const Credentials& credentials) {
  return client_.list_buckets(endpoint, region, credentials);
}

// Requests a single page. The delimiter and continuation token pass through as optional values,
// including none.
StorageResult<ObjectListPage> ClientStorageService::list_objects_page(
    const BucketEntry& bucket, const Credentials& credentials, std::string_view prefix,
    const std::optional<std::string>& delimiter, const std::optional<std::string>& continuation_token) {
  return client_.list_objects_page(bucket, credentials, prefix, delimiter, continuation_token);
}

// The cancel pointer goes on as given, possibly null; no substitute flag is made here, unlike in
// upload_multipart_parts.
StorageResult<ObjectListPage> ClientStorageService::list_objects_all_pages(const BucketEntry& bucket,
                                                                           const Credentials& credentials,
                                                                           std::string_view prefix,
                                                                           const std::optional<std::string>& delimiter,
                                                                           const std::atomic<bool>* cancel) {
  return client_.list_objects_all_pages(bucket, credentials, prefix, delimiter, cancel);
}

// Forwards the recursive listing the same way; it returns a vector of entries instead of a page.
StorageResult<std::vector<ObjectEntry>> ClientStorageService::list_objects_recursive(const BucketEntry& bucket,
                                                                                     const Credentials& credentials,
                                                                                     std::string_view prefix,
                                                                                     const std::atomic<bool>* cancel) {
  return client_.list_objects_recursive(bucket, credentials, prefix, cancel);
}

// Takes a name and a parent prefix, whereas put_folder_marker below takes a full key; both forward
// unchanged.
StorageResult<void> ClientStorageService::create_folder(std::string_view name, std::string_view parent_prefix,
                                                        const BucketEntry& bucket, const Credentials& credentials) {
  return client_.create_folder(name, parent_prefix, bucket, credentials);
}

StorageResult<void> ClientStorageService::put_folder_marker(std::string_view key, const BucketEntry& bucket,
                                                            const Credentials& credentials) {
  return client_.put_folder_marker(key, bucket, credentials);
}

StorageResult<void> ClientStorageService::delete_object(std::string_view key, const BucketEntry& bucket,
                                                        const Credentials& credentials) {
  return client_.delete_object(key, bucket, credentials);
}

// The key vector is passed on as is, including when it is empty.
StorageResult<void> ClientStorageService::delete_objects(const std::vector<std::string>& keys,
                                                         const BucketEntry& bucket, const Credentials& credentials) {
  return client_.delete_objects(keys, bucket, credentials);
}

// Copy and move share one client call, selected by the move flag.
StorageResult<void> ClientStorageService::copy_object(std::string_view source_key, std::string_view destination_key,
                                                      const BucketEntry& bucket, const Credentials& credentials,
                                                      bool move) {
  return client_.copy_object(source_key, destination_key, bucket, credentials, move);
}

// Forwards to the client's update_object_metadata overload without object headers.
StorageResult<void> ClientStorageService::update_object_metadata(std::string_view key, const ObjectMetadata& metadata,
                                                                 const std::optional<std::string>& content_type,
                                                                 const BucketEntry& bucket,
                                                                 const Credentials& credentials) {
  return client_.update_object_metadata(key, metadata, content_type, bucket, credentials);
}

// Reaches the client overload that also takes object_headers; the interface uses a separate name
// for it.
StorageResult<void> ClientStorageService::update_object_metadata_with_headers(
    std::string_view key, const ObjectMetadata& metadata, const std::optional<std::string>& content_type,
    const HeaderList& object_headers, const BucketEntry& bucket, const Credentials& credentials) {
  return client_.update_object_metadata(key, metadata, content_type, object_headers, bucket, credentials);
}

// Passes the whole ObjectEntry rather than a key and returns the client's ObjectHead as is.
StorageResult<ObjectHead> ClientStorageService::get_object_metadata(const ObjectEntry& entry,
                                                                    const BucketEntry& bucket,
                                                                    const Credentials& credentials) {
  return client_.get_object_metadata(entry, bucket, credentials);
}

// Fetches into memory, with max_bytes handed to the client as its cap.
StorageResult<std::vector<std::uint8_t>> ClientStorageService::fetch_url(std::string_view url,
                                                                         std::size_t max_bytes) {
  return client_.fetch_url(url, max_bytes);
}

// The optional key, progress callback, cancel pointer and read_once_limit all pass through
// unchanged; the returned string comes from the client.
StorageResult<std::string> ClientStorageService::put_object_file(const std::filesystem::path& path,
                                                                 const BucketEntry& bucket,
                                                                 const Credentials& credentials,
                                                                 const std::optional<std::string>& key,
                                                                 const ProgressCallback& progress,
                                                                 const std::atomic<bool>* cancel,
                                                                 std::uint64_t read_once_limit) {
  return client_.put_object_file(path, bucket, credentials, key, progress, cancel, read_once_limit);
}

// Writes to target with max_bytes and the possibly null cancel pointer forwarded as given.
StorageResult<void> ClientStorageService::download_object(std::string_view key, const std::filesystem::path& target,
                                                          const BucketEntry& bucket, const Credentials& credentials,
                                                          const ProgressCallback& progress,
                                                          const std::atomic<bool>* cancel, std::uint64_t max_bytes) {
  return client_.download_object(key, target, bucket, credentials, progress, cancel, max_bytes);
}

// A content_type of none is forwarded as none.
StorageResult<std::string> ClientStorageService::create_multipart_upload(
    std::string_view key, const BucketEntry& bucket, const Credentials& credentials,
    const std::optional<std::string>& content_type) {
  return client_.create_multipart_upload(key, bucket, credentials, content_type);
}

// The upload_id and the parts vector pass through unchanged, in the caller's order.
StorageResult<void> ClientStorageService::complete_multipart_upload(std::string_view key, std::string_view upload_id,
                                                                    const std::vector<CompletedPart>& parts,
                                                                    const BucketEntry& bucket,
                                                                    const Credentials& credentials) {
  return client_.complete_multipart_upload(key, upload_id, parts, bucket, credentials);
}

StorageResult<void> ClientStorageService::abort_multipart_upload(std::string_view key, std::string_view upload_id,
                                                                 const BucketEntry& bucket,
                                                                 const Credentials& credentials) {
  return client_.abort_multipart_upload(key, upload_id, bucket, credentials);
}

// Both markers are forwarded as optional values.
StorageResult<MultipartUploadPage> ClientStorageService::list_multipart_uploads(
    const BucketEntry& bucket, const Credentials& credentials, const std::optional<std::string>& key_marker,
    const std::optional<std::string>& upload_id_marker) {
  return client_.list_multipart_uploads(bucket, credentials, key_marker, upload_id_marker);
}

// The job refers to this service's client and to the request's fields. Its cancel member is a
// reference, so a request without a cancel pointer gets the static flag below.
MultipartOutcome ClientStorageService::upload_multipart_parts(const MultipartPartsRequest& request,
                                                              const std::vector<CompletedPart>& resume,
                                                              const ProgressCallback& progress,
                                                              const PartDoneCallback& part_done) {
  // Static lifetime keeps the reference held by the job valid for the whole call; nothing writes
  // the flag.
  static const std::atomic<bool> never{false};
  // C++ designated initialisers must follow the member order of MultipartUploadJob; reordering
  // these lines stops the build.
  const MultipartUploadJob job{.retry_policy = request.retry_policy,
                               .client = client_,
                               .bucket = request.bucket,
                               .credentials = request.credentials,
                               .key = request.key,
                               .upload_id = request.upload_id,
                               .path = request.path,
                               .cancel = request.cancel ? *request.cancel : never,
                               .total_size = request.total_size,
                               .part_size = request.part_size,
                               .workers = request.workers};
  // Qualified with ostrel:: so the call reaches the free function and not this member of the same
  // name.
  return ostrel::upload_multipart_parts(job, resume, progress, part_done);
}

// Unlike fetch_url, this streams to target and returns a std::uint64_t from the client instead of
// the bytes.
StorageResult<std::uint64_t> ClientStorageService::download_url(std::string_view url,
                                                                const std::filesystem::path& target,
                                                                std::uint64_t max_bytes,
                                                                const ProgressCallback& progress,
                                                                const std::atomic<bool>* cancel) {
  return client_.download_url(url, target, max_bytes, progress, cancel);
}

// Takes a keep_going callback instead of the cancel pointer the other long calls use, and forwards
// it unchanged.
StorageResult<ObjectTotals> ClientStorageService::total_objects(const BucketEntry& bucket,
                                                                const Credentials& credentials,
                                                                std::string_view prefix,
                                                                const std::function<bool()>& keep_going) {
  return client_.total_objects(bucket, credentials, prefix, keep_going);
}

}  // namespace ostrel
