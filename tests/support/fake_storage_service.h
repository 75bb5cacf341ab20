/*
 * Two records are kept, both behind lock_. Every operation appends a Call (name and one formatted
 * argument) to calls_. list_objects_page also keeps its full arguments in list_calls_. Listings
 * are answered by the locked list_handler_ or the queued replies. Every other operation reads a
 * public handler field without locking. total_objects falls back to list_recursive_handler when it
 * has no handler of its own. with_request_log hands back this same object, so the fake must be
 * owned by a shared_ptr.
 */
#pragma once
// A storage service for AppState and transfer tests: every call is recorded,
// and each operation answers through a handler the test sets (set them
// before the code under test runs; the calls may come from any thread).
// Without a handler, listings answer from queued replies and then with empty
// pages, other reads with empty results, and writes with success.

#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/storage/storage_service.h"

namespace ostrel::testing {

// shared_from_this in with_request_log needs the object to be held by a std::shared_ptr; otherwise
// it throws std::bad_weak_ptr.
class FakeStorageService final : public StorageService, public std::enable_shared_from_this<FakeStorageService> {
 public:
  // Keeps every argument of a list_objects_page call, including credentials and continuation
  // token. The Call for the same listing keeps only the prefix.
  struct ListCall {
    BucketEntry bucket;
    Credentials credentials;
    std::string prefix;
    std::optional<std::string> delimiter;
    std::optional<std::string> token;
  };
  // One recorded call: the operation's name and its main argument (a key,
  // a prefix or an endpoint).
  struct Call {
    // The name of the overriding method, exactly as written in record, e.g. "delete_object".
    std::string op;
    // Formatted per operation. create_folder gives "parent|name", copy_object gives
    // "source->destination", and delete_objects gives only the number of keys.
    // list_multipart_uploads gives the key marker, or "" without one. Example: copy_object("a/x",
    // "b/x", true) records {"copy_object", "a/x->b/x"}.
    std::string arg;
    // Defaulted equality lets a test compare calls() or calls_of() against an expected vector
    // directly.
    bool operator==(const Call&) const = default;
  };
  using ListReply = StorageResult<ObjectListPage>;
  using ListHandler = std::function<ListReply(const ListCall&)>;

  // Listings.
  void on_list(ListHandler handler) {
    // Locked because list_objects_page reads it from whatever thread calls it.
    std::lock_guard<std::mutex> guard(lock_);
    list_handler_ = std::move(handler);
  }
  // Replies are used first in, first out, one per call, and only while no list handler is set.
  // Once on_list has a handler, the queue is left as it is.
  void queue_list_reply(ListReply reply) {
    std::lock_guard<std::mutex> guard(lock_);
    list_replies_.push_back(std::move(reply));
  }
  // Returns a copy taken under the lock, so the test can iterate it while other threads keep
  // listing.
  std::vector<ListCall> list_calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return list_calls_;
  }
  std::vector<Call> calls() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
  }
  // Filters one snapshot from calls(); calls made after that snapshot are not included.
  std::vector<Call> calls_of(std::string_view op) const {
    std::vector<Call> out;
    for (auto& c : calls())
      if (c.op == op) out.push_back(c);
    return out;
  }
  void on_list_buckets(std::function<StorageResult<std::vector<BucketSummary>>(std::string_view endpoint)> handler) {
    // Unlike on_list, this writes the public field without the lock, so it must happen before the
    // code under test runs.
    list_buckets_handler = std::move(handler);
  }

  // Handlers of the other operations (public: set them before use).
  std::function<StorageResult<std::vector<BucketSummary>>(std::string_view endpoint)> list_buckets_handler;
  std::function<StorageResult<ObjectListPage>(const BucketEntry&, std::string_view prefix,
                                              const std::optional<std::string>& delimiter)>
      list_all_pages_handler;
  std::function<StorageResult<std::vector<ObjectEntry>>(const BucketEntry&, std::string_view prefix)>
      list_recursive_handler;
  std::function<StorageResult<void>(std::string_view name, std::string_view parent)> create_folder_handler;
  std::function<StorageResult<void>(std::string_view key)> put_folder_marker_handler;
  std::function<StorageResult<void>(std::string_view key)> delete_object_handler;
  std::function<StorageResult<void>(const std::vector<std::string>& keys)> delete_objects_handler;
  std::function<StorageResult<void>(std::string_view source, std::string_view destination, bool move)>
      copy_object_handler;
  std::function<StorageResult<void>(std::string_view key, const ObjectMetadata&, const std::optional<std::string>&)>
      update_metadata_handler;
  std::function<StorageResult<void>(std::string_view key, const ObjectMetadata&, const std::optional<std::string>&,
                                    const HeaderList& object_headers)>
      update_metadata_with_headers_handler;
  std::function<StorageResult<ObjectHead>(const ObjectEntry&)> get_metadata_handler;
  std::function<StorageResult<std::vector<std::uint8_t>>(std::string_view url, std::size_t max_bytes)>
      fetch_url_handler;
  std::function<StorageResult<std::string>(const std::filesystem::path&, const std::optional<std::string>& key,
                                           const ProgressCallback&, const std::atomic<bool>*)>
      put_object_file_handler;
  std::function<StorageResult<void>(std::string_view key, const std::filesystem::path& target,
                                    const ProgressCallback&, const std::atomic<bool>*)>
      download_object_handler;
  // The size limit of each download_object call, in order.
  mutable std::vector<std::uint64_t> download_limits;
  std::function<StorageResult<std::string>(std::string_view key, const std::optional<std::string>& content_type)>
      create_multipart_handler;
  std::function<StorageResult<void>(std::string_view key, std::string_view upload_id,
                                    const std::vector<CompletedPart>&)>
      complete_multipart_handler;
  std::function<StorageResult<void>(std::string_view key, std::string_view upload_id)> abort_multipart_handler;
  std::function<StorageResult<MultipartUploadPage>(const std::optional<std::string>& key_marker,
                                                   const std::optional<std::string>& upload_id_marker)>
      list_multipart_handler;
  std::function<MultipartOutcome(const MultipartPartsRequest&, const std::vector<CompletedPart>&,
                                 const ProgressCallback&, const PartDoneCallback&)>
      upload_parts_handler;
  std::function<StorageResult<std::uint64_t>(std::string_view url, const std::filesystem::path& target,
                                             std::uint64_t max_bytes, const ProgressCallback&)>
      download_url_handler;
  // Without a handler: the totals of list_recursive_handler's entries (none
  // without one either).
  std::function<StorageResult<ObjectTotals>(const BucketEntry&, std::string_view prefix,
                                            const std::function<bool()>& keep_going)>
      total_objects_handler;
  // The sink handed to with_request_log, last one wins.
  RequestLogSink request_log;

  std::shared_ptr<StorageService> with_request_log(RequestLogSink sink) const override {
    // The cast is needed because the method is const. The returned pointer is this very object, so
    // the stored sink is visible to every holder, and a later call replaces it.
    auto self = std::const_pointer_cast<FakeStorageService>(shared_from_this());
    self->request_log = std::move(sink);
    return self;
  }

  StorageResult<ObjectListPage> list_objects_page(const BucketEntry& bucket, const Credentials& credentials,
                                                  std::string_view prefix, const std::optional<std::string>& delimiter,
                                                  const std::optional<std::string>& continuation_token) const override {
    // Built before locking, so the handler gets exactly the arguments that were recorded.
    ListCall call{bucket, credentials, std::string(prefix), delimiter, continuation_token};
    ListHandler handler;
    {
      std::lock_guard<std::mutex> guard(lock_);
      list_calls_.push_back(call);
      calls_.push_back({"list_objects_page", std::string(prefix)});
      if (!list_handler_) {
        // With no handler and nothing queued, the answer is an empty ObjectListPage.
        if (list_replies_.empty()) return ObjectListPage{};
        ListReply reply = std::move(list_replies_.front());
        list_replies_.pop_front();
        return reply;
      }
      // Copied under the lock and called after releasing it, so a handler may block or call
      // on_list or queue_list_reply without deadlocking on lock_.
      handler = list_handler_;
    }
    return handler(call);
  }

  StorageResult<std::vector<BucketSummary>> list_buckets(std::string_view endpoint, std::string_view,
                                                         const Credentials&) const override {
    // Recorded before the handler runs, so a call appears in calls() even when its handler returns
    // a failure.
    record("list_buckets", endpoint);
    if (!list_buckets_handler) return std::vector<BucketSummary>{};
    return list_buckets_handler(endpoint);
  }
  StorageResult<ObjectListPage> list_objects_all_pages(const BucketEntry& bucket, const Credentials&,
                                                       std::string_view prefix,
                                                       const std::optional<std::string>& delimiter,
                                                       const std::atomic<bool>*) const override {
    record("list_objects_all_pages", prefix);
    if (!list_all_pages_handler) return ObjectListPage{};
    return list_all_pages_handler(bucket, prefix, delimiter);
  }
  StorageResult<std::vector<ObjectEntry>> list_objects_recursive(const BucketEntry& bucket, const Credentials&,
                                                                 std::string_view prefix,
                                                                 const std::atomic<bool>*) const override {
    record("list_objects_recursive", prefix);
    if (!list_recursive_handler) return std::vector<ObjectEntry>{};
    return list_recursive_handler(bucket, prefix);
  }
  StorageResult<void> create_folder(const BucketEntry&, const Credentials&, std::string_view name,
                                    std::string_view parent) const override {
    // Parent comes first, then name, separated by "|". Example: name "new" under "docs/" records
    // "docs/|new".
    record("create_folder", std::string(parent) + "|" + std::string(name));
    return create_folder_handler ? create_folder_handler(name, parent) : StorageResult<void>{};
  }
  StorageResult<void> put_folder_marker(const BucketEntry&, const Credentials&, std::string_view key) const override {
    record("put_folder_marker", key);
    return put_folder_marker_handler ? put_folder_marker_handler(key) : StorageResult<void>{};
  }
  StorageResult<void> delete_object(const BucketEntry&, const Credentials&, std::string_view key) const override {
    record("delete_object", key);
    return delete_object_handler ? delete_object_handler(key) : StorageResult<void>{};
  }
  StorageResult<void> delete_objects(const BucketEntry&, const Credentials&,
                                     const std::vector<std::string>& keys) const override {
    // Only the number of keys is recorded; the handler, if set, receives the keys themselves.
    record("delete_objects", std::to_string(keys.size()));
    return delete_objects_handler ? delete_objects_handler(keys) : StorageResult<void>{};
  }
  StorageResult<void> copy_object(const BucketEntry&, const Credentials&, std::string_view source,
                                  std::string_view destination, bool move) const override {
    // The move flag is not part of the recorded argument; only the handler sees it.
    record("copy_object", std::string(source) + "->" + std::string(destination));
    return copy_object_handler ? copy_object_handler(source, destination, move) : StorageResult<void>{};
  }
  StorageResult<void> update_object_metadata(const BucketEntry&, const Credentials&, std::string_view key,
                                             const ObjectMetadata& metadata,
                                             const std::optional<std::string>& content_type) const override {
    record("update_object_metadata", key);
    return update_metadata_handler ? update_metadata_handler(key, metadata, content_type) : StorageResult<void>{};
  }
  StorageResult<void> update_object_metadata_with_headers(const BucketEntry&, const Credentials&, std::string_view key,
                                                          const ObjectMetadata& metadata,
                                                          const std::optional<std::string>& content_type,
                                                          const HeaderList& object_headers) const override {
    record("update_object_metadata_with_headers", key);
    return update_metadata_with_headers_handler
               ? update_metadata_with_headers_handler(key, metadata, content_type, object_headers)
               : StorageResult<void>{};
  }
  StorageResult<ObjectHead> get_object_metadata(const BucketEntry&, const Credentials&,
                                                const ObjectEntry& entry) const override {
    record("get_object_metadata", entry.key);
    // By default the head repeats the given entry and its etag, with every other field left at its
    // default.
    if (get_metadata_handler) return get_metadata_handler(entry);
    ObjectHead head;
    head.entry = entry;
    head.etag = entry.etag;
    return head;
  }
  StorageResult<std::vector<std::uint8_t>> fetch_url(std::string_view url, std::size_t max_bytes) const override {
    record("fetch_url", url);
    if (!fetch_url_handler) return std::vector<std::uint8_t>{};
    return fetch_url_handler(url, max_bytes);
  }
  StorageResult<std::string> put_object_file(const BucketEntry&, const Credentials&,
                                             const std::optional<std::string>& key, const std::filesystem::path& path,
                                             const ProgressCallback& progress, const std::atomic<bool>* cancel,
                                             std::uint64_t = kReadOnceUploadLimit) const override {
    // The argument is the key when one is given, otherwise the file name of path. Without a
    // handler, the same string is returned as the stored key. Example: no key and path
    // "/tmp/a.txt" give "a.txt".
    record("put_object_file", key.value_or(path.filename().string()));
    if (put_object_file_handler) return put_object_file_handler(path, key, progress, cancel);
    return key.value_or(path.filename().string());
  }
  StorageResult<void> download_object(const BucketEntry&, const Credentials&, std::string_view key,
                                      const std::filesystem::path& target, const ProgressCallback& progress,
                                      const std::atomic<bool>* cancel,
                                      std::uint64_t max_bytes = kNoDownloadLimit) const override {
    record("download_object", key);
    // Keeps the limit each call received, so a test can check which size cap the caller applied.
    download_limits.push_back(max_bytes);
    return download_object_handler ? download_object_handler(key, target, progress, cancel) : StorageResult<void>{};
  }
  StorageResult<std::string> create_multipart_upload(const BucketEntry&, const Credentials&, std::string_view key,
                                                     const std::optional<std::string>& content_type) const override {
    record("create_multipart_upload", key);
    if (create_multipart_handler) return create_multipart_handler(key, content_type);
    // Every call without a handler gets this same upload id.
    return std::string("upload-1");
  }
  StorageResult<void> complete_multipart_upload(const BucketEntry&, const Credentials&, std::string_view key,
                                                std::string_view upload_id,
                                                const std::vector<CompletedPart>& parts) const override {
    record("complete_multipart_upload", key);
    return complete_multipart_handler ? complete_multipart_handler(key, upload_id, parts) : StorageResult<void>{};
  }
  StorageResult<void> abort_multipart_upload(const BucketEntry&, const Credentials&, std::string_view key,
                                             std::string_view upload_id) const override {
    record("abort_multipart_upload", key);
    return abort_multipart_handler ? abort_multipart_handler(key, upload_id) : StorageResult<void>{};
  }
  StorageResult<MultipartUploadPage> list_multipart_uploads(
      const BucketEntry&, const Credentials&, const std::optional<std::string>& key_marker,
      const std::optional<std::string>& upload_id_marker) const override {
    record("list_multipart_uploads", key_marker.value_or(""));
    if (!list_multipart_handler) return MultipartUploadPage{};
    return list_multipart_handler(key_marker, upload_id_marker);
  }
  MultipartOutcome upload_multipart_parts(const MultipartPartsRequest& request,
                                          const std::vector<CompletedPart>& resume, const ProgressCallback& progress,
                                          const PartDoneCallback& part_done) const override {
    record("upload_multipart_parts", request.key);
    if (upload_parts_handler) return upload_parts_handler(request, resume, progress, part_done);
    // By default the parts are reported as completed, exactly the resume parts given. Neither
    // progress nor part_done is called.
    return MultipartOutcome{MultipartOutcome::Completed{resume}};
  }
  StorageResult<std::uint64_t> download_url(std::string_view url, const std::filesystem::path& target,
                                            std::uint64_t max_bytes, const ProgressCallback& progress,
                                            const std::atomic<bool>*) const override {
    record("download_url", url);
    // By default nothing is written to target and zero bytes are reported.
    if (!download_url_handler) return std::uint64_t{0};
    return download_url_handler(url, target, max_bytes, progress);
  }
  StorageResult<ObjectTotals> total_objects(const BucketEntry& bucket, const Credentials&, std::string_view prefix,
                                            const std::function<bool()>& keep_going) const override {
    record("total_objects", prefix);
    // A set total_objects_handler takes precedence, and the fallback below is skipped.
    if (total_objects_handler) return total_objects_handler(bucket, prefix, keep_going);
    ObjectTotals totals;
    // keep_going is not consulted on this fallback path.
    if (!list_recursive_handler) return totals;
    // Totals come from the recursive listing. Example: entries of sizes 3 and 5 give count 2 and
    // bytes 8.
    auto entries = list_recursive_handler(bucket, prefix);
    // A failed recursive listing is returned as this operation's failure.
    if (!entries) return entries.failure();
    for (const auto& e : *entries) {
      ++totals.count;
      totals.bytes += static_cast<std::uint64_t>(e.size);
    }
    return totals;
  }

 private:
  // Takes lock_ itself, and std::mutex is not recursive, so it must not be called while lock_ is
  // held. For that reason, list_objects_page appends to calls_ directly inside its own locked
  // block.
  void record(std::string op, std::string_view arg) const {
    std::lock_guard<std::mutex> guard(lock_);
    calls_.push_back({std::move(op), std::string(arg)});
  }

  // Guards list_handler_, list_replies_, list_calls_ and calls_. It is mutable because the const
  // overrides record calls.
  mutable std::mutex lock_;
  ListHandler list_handler_;
  // Mutable because the const list_objects_page pops replies from it.
  mutable std::deque<ListReply> list_replies_;
  mutable std::vector<ListCall> list_calls_;
  mutable std::vector<Call> calls_;
};

}  // namespace ostrel::testing
