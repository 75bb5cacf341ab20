// Single-request operations on the objects of one bucket.

#include <algorithm>

#include "core/common/digests.h"
#include "core/common/object_keys.h"
#include "core/common/text.h"
#include "core/storage/s3_client.h"
#include "core/storage/url.h"
#include "core/storage/xml_reply.h"

namespace ostrel {

namespace {

// delete_objects sends keys in slices of at most this many per request; for example, 2,500 keys go
// as three POSTs of 1,000, 1,000 and 500.
constexpr std::size_t kDeleteBatch = 1000;
// A metadata read asks for one byte; a server that ignores the range gets
// this much read before its connection is dropped.
constexpr std::size_t kHeadBodyLimit = 65536;

// Case-insensitive membership test against kObjectHeadersKeptOnReplace;
// update_object_metadata_with_headers uses it to choose which caller headers ride along on the
// replacing copy.
bool is_kept_object_header(std::string_view name) {
  return std::any_of(kObjectHeadersKeptOnReplace.begin(), kObjectHeadersKeptOnReplace.end(),
                     [name](std::string_view kept) { return ascii_iequals(name, kept); });
}

// Byte-for-byte copy of the text, so the Content-MD5 is computed over exactly the bytes that are
// sent.
std::vector<std::uint8_t> to_bytes(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

// Quiet mode makes the reply list only the keys that failed. Each key is XML-escaped, so a key
// holding "&" or "<" cannot break the document, and keys keep their given order.
std::string delete_body(std::span<const std::string> keys) {
  std::string body = R"(<?xml version="1.0" encoding="UTF-8"?><Delete><Quiet>true</Quiet>)";
  for (const auto& key : keys) body += "<Object><Key>" + xml_escape_text(key) + "</Key></Object>";
  body += "</Delete>";
  return body;
}

// For example, two errors in a batch of 1000 give "2 of 1000 objects were not deleted:" followed
// by one "key: code" line per error, with ": message" added only when the message is not empty.
std::string not_deleted_message(const std::vector<DeleteError>& errors, std::size_t batch_size) {
  std::string text = std::to_string(errors.size()) + " of " + std::to_string(batch_size) + " objects were not deleted:";
  for (const auto& e : errors) text += "\n" + e.key + ": " + e.code + (e.message.empty() ? "" : ": " + e.message);
  return text;
}

}  // namespace

StorageResult<void> StorageClient::create_folder(const BucketEntry& bucket, const Credentials& credentials,
                                                 std::string_view name, std::string_view parent_prefix) const {
  // The folder's key comes from join_folder_key of the name and parent prefix; the marker itself
  // is written by put_folder_marker.
  return StorageClient::put_folder_marker(bucket, credentials, join_folder_key(name, parent_prefix));
}

// Writes an empty object with content type application/x-directory under the key; the reply body
// is discarded and only success or failure is returned.
StorageResult<void> StorageClient::put_folder_marker(const BucketEntry& bucket, const Credentials& credentials,
                                                     std::string_view key) const {
  auto url = object_url(bucket, key);
  if (!url) return url.failure();
  auto body = send_checked("PUT", *url, bucket, credentials, {}, std::string("application/x-directory"), {});
  if (!body) return body.failure();
  return {};
}

StorageResult<void> StorageClient::delete_object(const BucketEntry& bucket, const Credentials& credentials,
                                                 std::string_view key) const {
  auto url = object_url(bucket, key);
  if (!url) return url.failure();
  // Failures from building the URL or from send_checked are passed through unchanged.
  auto body = send_checked("DELETE", *url, bucket, credentials, {}, std::nullopt, {});
  if (!body) return body.failure();
  return {};
}

StorageResult<void> StorageClient::delete_objects(const BucketEntry& bucket, const Credentials& credentials,
                                                  const std::vector<std::string>& keys) const {
  // An empty key list succeeds without building a URL or sending anything.
  if (keys.empty()) return {};
  auto url = delete_objects_url(bucket);
  if (!url) return url.failure();
  // The URL is built once and reused for every batch.
  for (std::size_t start = 0; start < keys.size(); start += kDeleteBatch) {
    // The min keeps the last slice in bounds; with 2,500 keys the slice at start 2000 holds 500.
    std::span<const std::string> batch(keys.data() + start, std::min(kDeleteBatch, keys.size() - start));
    std::vector<std::uint8_t> body = to_bytes(delete_body(batch));
    // Base64 of the raw MD5 digest of the body, taken before the body is moved into the request.
    std::string content_md5 = base64_encode(md5(std::span<const std::uint8_t>(body)));
    auto reply = send_checked("POST", *url, bucket, credentials, std::move(body), std::string("application/xml"),
                              {{"Content-MD5", content_md5}});
    if (!reply) return reply.failure();
    // A 2xx reply still lists the keys the service could not delete. A quiet
    // delete lists only those, so a reply with nothing in it reports none; a
    // reply that cannot be read tells nothing about them and is no success.
    std::string_view text(reinterpret_cast<const char*>(reply->body.data()), reply->body.size());
    // A blank body means the quiet delete had nothing to report, so this batch succeeded.
    if (trim_whitespace(text).empty()) continue;
    // An error document inside a 2xx reply is treated as a failure of the whole request.
    if (error_document(reply->body)) return fail(reply_failure(reply->status, reply->body));
    auto errors = parse_delete_errors(reply->body);
    if (!errors) return errors.failure();
    // Any listed failure stops the loop: later batches are never sent, while earlier batches stay
    // deleted.
    if (!errors->empty())
      return fail(StorageError::request_failed(reply->status, not_deleted_message(*errors, batch.size())));
  }
  return {};
}

StorageResult<void> StorageClient::copy_object(const BucketEntry& bucket, const Credentials& credentials,
                                               std::string_view source_key, std::string_view destination_key,
                                               bool move) const {
  // The copy is a PUT to the destination, with the source named in x-amz-copy-source; the move
  // flag only changes what copy_source builds.
  auto url = object_url(bucket, destination_key);
  if (!url) return url.failure();
  return send_checked_no_error_document("PUT", *url, bucket, credentials, {}, std::nullopt,
                                        {{"x-amz-copy-source", copy_source(bucket.bucket_name, source_key, move)}});
}

StorageResult<void> StorageClient::update_object_metadata(const BucketEntry& bucket, const Credentials& credentials,
                                                          std::string_view key, const ObjectMetadata& metadata,
                                                          const std::optional<std::string>& content_type) const {
  // Passes no object headers, so none of the kept headers are re-sent with the new metadata.
  return StorageClient::update_object_metadata_with_headers(bucket, credentials, key, metadata, content_type, {});
}

StorageResult<void> StorageClient::update_object_metadata_with_headers(
    const BucketEntry& bucket, const Credentials& credentials, std::string_view key, const ObjectMetadata& metadata,
    const std::optional<std::string>& content_type, const HeaderList& object_headers) const {
  // A metadata update copies the object onto itself with directive REPLACE. The given metadata is
  // the complete new set, and only caller headers named in kObjectHeadersKeptOnReplace are sent
  // again.
  auto url = object_url(bucket, key);
  if (!url) return url.failure();
  HeaderList headers = {{"x-amz-copy-source", copy_source(bucket.bucket_name, key, false)},
                        {"x-amz-metadata-directive", "REPLACE"}};
  for (const auto& [name, value] : object_headers)
    if (is_kept_object_header(name)) headers.emplace_back(name, value);
  // Each pair gets the prefix; for example, {"author": "x"} becomes the header x-amz-meta-author:
  // x.
  for (const auto& [name, value] : metadata) headers.emplace_back("x-amz-meta-" + name, value);
  return send_checked_no_error_document("PUT", *url, bucket, credentials, {}, content_type, headers);
}

StorageResult<ObjectHead> StorageClient::get_object_metadata(const BucketEntry& bucket, const Credentials& credentials,
                                                             const ObjectEntry& entry) const {
  auto url = object_url(bucket, entry.key);
  if (!url) return url.failure();
  // A one-byte ranged GET reads the object's headers instead of a HEAD request.
  auto request =
      StorageRequest::make_signed("GET", *url, bucket.region, credentials, {}, std::nullopt, {{"Range", "bytes=0-0"}});
  if (!request) return request.failure();
  auto response = execute(*request, TransferControl::none());
  if (!response) return response.failure();
  // The headers are copied first, because check_response_limited takes the response by move.
  HeaderList headers = response->headers;
  // The body is cut at kHeadBodyLimit and then ignored; only the success of the check matters
  // here.
  auto body = check_response_limited(std::move(*response), true, kHeadBodyLimit, BeyondLimit::Cut);
  if (!body) return body.failure();

  ObjectHead head;
  head.entry = entry;
  for (const auto& [name, value] : headers) {
    // The first content-type and etag headers win, and later duplicates are ignored.
    if (!head.content_type && ascii_iequals(name, "content-type")) head.content_type = value;
    if (!head.etag && ascii_iequals(name, "etag")) head.etag = value;
    // Metadata names are lower-cased with the prefix removed, so "X-Amz-Meta-Author" is stored as
    // "author"; a later duplicate overwrites an earlier one.
    std::string lower = ascii_lower(name);
    constexpr std::string_view kMetaPrefix = "x-amz-meta-";
    if (lower.starts_with(kMetaPrefix)) head.metadata[lower.substr(kMetaPrefix.size())] = value;
  }
  // Kept headers are collected in the list's order and under its spelling, ready to hand back to
  // update_object_metadata_with_headers.
  for (std::string_view kept : kObjectHeadersKeptOnReplace) {
    if (auto value = find_header(headers, kept)) head.object_headers.emplace_back(kept, *value);
  }
  // Falls back to the etag from the listing when the reply carries none.
  if (!head.etag) head.etag = entry.etag;
  return head;
}

// An unsigned GET to any URL; unlike get_object_metadata, a body past max_bytes fails instead of
// being cut.
StorageResult<std::vector<std::uint8_t>> StorageClient::fetch_url(std::string_view url, std::size_t max_bytes) const {
  StorageRequest request;
  request.method = "GET";
  request.url = std::string(url);
  auto response = execute(request, TransferControl::none());
  if (!response) return response.failure();
  return check_response_limited(std::move(*response), true, max_bytes, BeyondLimit::Fail);
}

// Returns the key unchanged if it is free. Otherwise it tries numbered names in the same parent:
// with "docs/a.txt" and "docs/a 2.txt" taken, it builds stem "a", extension "txt" and returns
// "docs/a 3.txt".
std::string unique_upload_key(std::string_view key, const std::unordered_set<std::string>& taken) {
  if (!taken.contains(std::string(key))) return std::string(key);
  std::string parent = parent_prefix(key);
  std::string name = file_name_of_key(key);
  std::string extension = file_extension(name);
  std::string stem = extension.empty() ? name : file_stem(name);
  // The loop ends only when a candidate is not in the set; a finite set always leaves one free.
  for (std::uint64_t n = 2;; ++n) {
    std::string candidate = stem + " " + std::to_string(n);
    if (!extension.empty()) candidate += "." + extension;
    // An empty parent or "." means the top level, so no prefix is added.
    if (!parent.empty() && parent != ".") candidate = parent + "/" + candidate;
    if (!taken.contains(candidate)) return candidate;
  }
}

}  // namespace ostrel
