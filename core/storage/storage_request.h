#pragma once
// One storage request before sending: method, URL, ordered headers, body.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/storage/storage_error.h"
#include "core/common/types.h"

namespace ostrel {

using Header = std::pair<std::string, std::string>;
using HeaderList = std::vector<Header>;

// The value of the first header of that name (ASCII case-insensitive).
std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name);

struct BodyNone {
  bool operator==(const BodyNone&) const = default;
};
struct BodyBytes {
  std::vector<std::uint8_t> bytes;
  bool operator==(const BodyBytes&) const = default;
};
// `length` bytes of a local file starting `offset` bytes from its start, read
// while the request is sent.
struct BodyFileRange {
  std::filesystem::path path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  bool operator==(const BodyFileRange&) const = default;
};
using RequestBody = std::variant<BodyNone, BodyBytes, BodyFileRange>;

std::uint64_t body_length(const RequestBody& body);

struct StorageRequest {
  std::string method;
  std::string url;
  HeaderList headers;
  RequestBody body;

  // Replaces the first header of the same name (ASCII case-insensitive) in
  // place, name spelling included; appends otherwise.
  void set_header(std::string_view name, std::string_view value);
  // The value of the first header of that name (ASCII case-insensitive).
  std::optional<std::string_view> header(std::string_view name) const;

  // A request with an in-memory body, signed with the SHA-256 of that body at
  // the current time. A content type goes first; extra headers may replace it.
  static StorageResult<StorageRequest> make_signed(std::string_view method, std::string_view url,
                                                   std::string_view region, const Credentials& credentials,
                                                   std::vector<std::uint8_t> body,
                                                   const std::optional<std::string>& content_type,
                                                   const HeaderList& extra_headers);
  // As make_signed, with the bucket's region, the caller's payload hash (not
  // checked against the body) and any body, file ranges included.
  static StorageResult<StorageRequest> make_signed_with_hash(std::string_view method, std::string_view url,
                                                             const BucketEntry& bucket, const Credentials& credentials,
                                                             RequestBody body, std::string_view payload_hash,
                                                             const std::optional<std::string>& content_type,
                                                             const HeaderList& extra_headers);
};

}  // namespace ostrel
