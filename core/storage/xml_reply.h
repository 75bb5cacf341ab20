#pragma once
// Readers of the storage service's XML replies, and a small text search for
// one element of an error body.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/common/date.h"
#include "core/storage/bucket_contents.h"
#include "core/storage/storage_error.h"

namespace ostrel {

// One key that a batch delete reports as not deleted.
struct DeleteError {
  std::string key;
  std::string code;
  std::string message;

  bool operator==(const DeleteError&) const = default;
};

// The code and message of an <Error> document.
struct ErrorDocument {
  std::string code;
  std::string message;
};

StorageResult<ObjectListPage> parse_list_objects_v2(std::span<const std::uint8_t> body);
StorageResult<std::vector<BucketSummary>> parse_bucket_list(std::span<const std::uint8_t> body);
StorageResult<MultipartUploadPage> parse_multipart_uploads(std::span<const std::uint8_t> body);
// The <Error> entries of a DeleteObjects reply, in document order; a
// document whose root is not <DeleteResult> is UnexpectedResponse.
StorageResult<std::vector<DeleteError>> parse_delete_errors(std::span<const std::uint8_t> body);
// The code and message when the body is a well-formed document whose root
// element is <Error>; none for any other body (empty, other root, not XML).
std::optional<ErrorDocument> error_document(std::span<const std::uint8_t> body);

// The most of an error reply's body that reaches its error: a few lines a
// person can read in a toast, not the page a proxy or a server sent.
inline constexpr std::size_t kErrorCodeChars = 64;
inline constexpr std::size_t kErrorTextChars = 200;

// The RequestFailed error of a reply with this status and body (which may
// have been cut). An S3 error document gives its Code and Message, as
// StorageError::s3_error; any other body its first kErrorTextChars
// characters with white space collapsed, or "(binary N bytes)" when it is
// not UTF-8.
StorageError reply_failure(std::uint16_t status, std::span<const std::uint8_t> body);

std::optional<std::string> xml_tag_text(std::optional<std::string_view> body, std::string_view name);
std::optional<std::string> xml_error_code(std::optional<std::string_view> body);
std::optional<std::string> xml_error_message(std::optional<std::string_view> body);

// Text for the element content of a request body: "&", "<" and ">" escaped.
std::string xml_escape_text(std::string_view text);

// The number of entries and the sum of their sizes, saturated at the ends of
// int64 (sizes come from the server).
std::pair<std::size_t, std::int64_t> object_entries_total(const std::vector<ObjectEntry>& entries);

// Reply texts as the readers take them; dates with parse_rfc3339
// (core/common/date.h), none when unreadable or beyond DateTime.
std::int64_t parse_xml_integer(std::string_view text);
// None for valid UTF-8; otherwise the reader's error text naming the index.
std::optional<std::string> utf8_error_text(std::string_view bytes);

}  // namespace ostrel
