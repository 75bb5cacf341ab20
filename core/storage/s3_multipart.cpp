// The requests that frame a multipart upload: create, complete, abort, list.

#include <algorithm>

#include "core/storage/s3_client.h"
#include "core/common/text.h"
#include "core/storage/url.h"
#include "core/storage/xml_reply.h"

namespace ostrel {

namespace {

// Copies the text's bytes unchanged into a request body.
std::vector<std::uint8_t> to_bytes(std::string_view text) { return std::vector<std::uint8_t>(text.begin(), text.end()); }

}  // namespace

StorageResult<std::string> StorageClient::create_multipart_upload(
    const BucketEntry& bucket, const Credentials& credentials, std::string_view key,
    const std::optional<std::string>& content_type) const {
  auto url = create_multipart_upload_url(bucket, key);
  if (!url) return url.failure();
  auto body = send_checked("POST", *url, bucket, credentials, {}, content_type, {});
  if (!body) return body.failure();
  std::string_view text(reinterpret_cast<const char*>(body->body.data()), body->body.size());
  // A reply that is not valid UTF-8 counts as an unexpected response.
  if (!is_valid_utf8(text)) return fail(StorageError::unexpected_response());
  constexpr std::string_view kOpen = "<UploadId>";
  constexpr std::string_view kClose = "</UploadId>";
  auto open = text.find(kOpen);
  auto close = text.find(kClose);
  // Only the first open tag and the first close tag count, and a close tag that starts before the
  // open tag ends is refused. For "<UploadId>abc</UploadId>", open is 0 and close is 13, so the id
  // is the 3 bytes from offset 10. "<UploadId></UploadId>" gives an empty id.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open + kOpen.size())
    return fail(StorageError::unexpected_response());
  // Passed back exactly as the service wrote it.
  return std::string(text.substr(open + kOpen.size(), close - open - kOpen.size()));
}

StorageResult<void> StorageClient::complete_multipart_upload(const BucketEntry& bucket, const Credentials& credentials,
                                                             std::string_view key, std::string_view upload_id,
                                                             const std::vector<CompletedPart>& parts) const {
  // A sorted copy lets callers pass parts in any order. The stable sort keeps parts with equal
  // numbers in the order they were given.
  std::vector<CompletedPart> sorted = parts;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CompletedPart& a, const CompletedPart& b) { return a.part_number < b.part_number; });
  std::string body = "<CompleteMultipartUpload>";
  for (const auto& part : sorted) {
    // The ETag goes through XML escaping so that its characters cannot break the document's
    // markup.
    body += "<Part><PartNumber>" + std::to_string(part.part_number) + "</PartNumber><ETag>" + xml_escape_text(part.etag) +
            "</ETag></Part>";
  }
  body += "</CompleteMultipartUpload>";
  auto url = object_url_with_query(bucket, key, {QueryPair("uploadId", std::string(upload_id))});
  if (!url) return url.failure();
  // The reply to a completion can be a 2xx whose body is an error document, so this call checks
  // the body for one.
  return send_checked_no_error_document("POST", *url, bucket, credentials, to_bytes(body),
                                        std::string("application/xml"), {});
}

StorageResult<void> StorageClient::abort_multipart_upload(const BucketEntry& bucket, const Credentials& credentials,
                                                          std::string_view key, std::string_view upload_id) const {
  auto url = object_url_with_query(bucket, key, {QueryPair("uploadId", std::string(upload_id))});
  if (!url) return url.failure();
  // The reply is checked for errors, and its body is then dropped.
  auto body = send_checked("DELETE", *url, bucket, credentials, {}, std::nullopt, {});
  if (!body) return body.failure();
  return {};
}

StorageResult<MultipartUploadPage> StorageClient::list_multipart_uploads(
    const BucketEntry& bucket, const Credentials& credentials, const std::optional<std::string>& key_marker,
    const std::optional<std::string>& upload_id_marker) const {
  // When both markers are empty, the listing starts at the beginning; markers from an earlier page
  // continue after it.
  auto url = list_multipart_uploads_url(bucket, key_marker, upload_id_marker, 1000);
  if (!url) return url.failure();
  auto body = send_checked("GET", *url, bucket, credentials, {}, std::nullopt, {});
  if (!body) return body.failure();
  return parse_multipart_uploads(body->body);
}

}  // namespace ostrel
