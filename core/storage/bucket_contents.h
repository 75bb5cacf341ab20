#pragma once
// What a bucket holds as the storage service describes it: objects and
// their heads, listing pages, usage sums, and multipart uploads in progress
// with their parts. Plain values, shared by the client, its interface and
// the program's state.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/types.h"
#include "core/storage/storage_request.h"

namespace ostrel {

struct ObjectEntry {
  std::string key;
  std::int64_t size = 0;
  std::optional<DateTime> last_modified;
  std::optional<std::string> etag;  // without surrounding quotes
  std::optional<std::string> storage_class;

  bool operator==(const ObjectEntry&) const = default;
};

struct ObjectListPage {
  std::vector<ObjectEntry> objects;
  std::vector<std::string> common_prefixes;
  bool is_truncated = false;
  std::optional<std::string> next_continuation_token;  // present, possibly empty, when the element occurs

  bool operator==(const ObjectListPage&) const = default;
};

struct BucketSummary {
  std::string name;
  // Sums of the bucket's usage elements, saturated at the ends of int64.
  std::int64_t bytes = 0;
  std::int64_t files = 0;

  bool operator==(const BucketSummary&) const = default;
};

// How many objects and bytes lie below a prefix. Both sums saturate at
// INT64_MAX (the range of the usage figures); a negative size counts as 0.
struct ObjectTotals {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
  bool operator==(const ObjectTotals&) const = default;
};

struct MultipartUploadInfo {
  std::string key;
  std::string upload_id;
  std::optional<DateTime> initiated;
  std::optional<std::string> storage_class;

  bool operator==(const MultipartUploadInfo&) const = default;
};

struct MultipartUploadPage {
  std::vector<MultipartUploadInfo> uploads;
  bool is_truncated = false;
  std::optional<std::string> next_key_marker;        // none when empty
  std::optional<std::string> next_upload_id_marker;  // none when empty

  bool operator==(const MultipartUploadPage&) const = default;
};

// User metadata: the part after "x-amz-meta-" of each header name, lower-cased.
using ObjectMetadata = std::map<std::string, std::string>;

// The standard object headers a copy with the metadata directive REPLACE
// keeps only when they are sent again: without them a gzip object would be
// served undecoded, a download name or caching rule would be lost.
inline constexpr std::array<std::string_view, 5> kObjectHeadersKeptOnReplace = {
    "Cache-Control", "Content-Disposition", "Content-Encoding", "Content-Language", "Expires"};

struct ObjectHead {
  ObjectEntry entry;
  std::optional<std::string> content_type;
  std::optional<std::string> etag;
  ObjectMetadata metadata;
  // The reply's headers that kObjectHeadersKeptOnReplace names: the first of
  // each, under the name as that list spells it, in the list's order.
  HeaderList object_headers;
};

struct CompletedPart {
  std::uint32_t part_number = 0;  // from 1
  std::string etag;               // as the part's reply sent it, quotes included

  bool operator==(const CompletedPart&) const = default;
};

}  // namespace ostrel
