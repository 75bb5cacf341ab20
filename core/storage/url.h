#pragma once
// A small URL toolkit that works on URL texts directly, and the builders of
// every virtual-hosted request URL. All pure functions.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/storage_error.h"
#include "core/common/types.h"

namespace ostrel {

// The five parts of a URL text, as views into that text. An absent part and
// an empty part differ ("a?" has an empty query, "a" none).
struct UrlParts {
  std::optional<std::string_view> scheme;
  std::optional<std::string_view> authority;
  std::string_view path;
  std::optional<std::string_view> query;
  std::optional<std::string_view> fragment;
};

struct HostAndPort {
  std::optional<std::string_view> host;
  std::optional<std::string_view> port;
};

// A query pair: a pair without a value is written as its name alone, one with
// an empty value as the name followed by "=".
struct QueryPair {
  std::string name;
  std::optional<std::string> value;

  QueryPair(std::string n) : name(std::move(n)) {}
  QueryPair(std::string n, std::string v) : name(std::move(n)), value(std::move(v)) {}
  QueryPair(std::string n, std::optional<std::string> v) : name(std::move(n)), value(std::move(v)) {}
  QueryPair(const char* n) : name(n) {}
  QueryPair(const char* n, const char* v) : name(n), value(std::string(v)) {}

  bool operator==(const QueryPair&) const = default;
};

UrlParts split_url(std::string_view url);
std::optional<std::string> normalize_endpoint_url(std::string_view url);
HostAndPort url_host_and_port(std::string_view url);
std::optional<std::string_view> url_host(std::string_view url);
std::optional<std::uint16_t> url_port(std::string_view url);
std::string join_url_parts(std::optional<std::string_view> scheme, std::optional<std::string_view> authority,
                           std::string_view path, std::optional<std::string_view> query,
                           std::optional<std::string_view> fragment);
std::optional<std::vector<QueryPair>> url_query_pairs(std::string_view url);
std::optional<std::string> percent_decode(std::string_view text);
std::string set_url_query_pairs(std::string_view url, const std::vector<QueryPair>& pairs);
std::string append_url_query_pairs(std::string_view url, const std::vector<QueryPair>& pairs);
void push_url_path_segment(std::string& url, std::string_view segment);
std::string encode_query_component(std::string_view text);
std::string normalize_query_text(std::string_view text);
std::string uri_encode(std::string_view text);
// uri_encode of each "/"-separated piece, joined by "/": every slash, doubled
// or trailing, is kept and each piece is encoded exactly once.
std::string encode_key_path(std::string_view key);

// The host and port to send in the Host header and to sign: the host (an IPv6
// literal in brackets), followed by ":" and the port when the URL names one
// that is not the scheme's default. Only the wire uses this form; bucket ids
// and credential-store names keep using url_host_and_port.
std::optional<std::string> url_host_header(std::string_view url);

StorageResult<std::string> build_object_url(const BucketEntry& bucket, std::string_view key,
                                            const std::optional<std::vector<QueryPair>>& pairs);
StorageResult<std::string> object_url(const BucketEntry& bucket, std::string_view key);
StorageResult<std::string> object_url_with_query(const BucketEntry& bucket, std::string_view key,
                                                 const std::vector<QueryPair>& pairs);
std::string copy_source(std::string_view bucket_name, std::string_view key, bool move);

StorageResult<std::string> create_multipart_upload_url(const BucketEntry& bucket, std::string_view key);
StorageResult<std::string> upload_part_url(const BucketEntry& bucket, std::string_view key, std::uint32_t part_number,
                                           std::string_view upload_id);
StorageResult<std::string> delete_objects_url(const BucketEntry& bucket);
StorageResult<std::string> list_multipart_uploads_url(const BucketEntry& bucket,
                                                      const std::optional<std::string>& key_marker,
                                                      const std::optional<std::string>& upload_id_marker,
                                                      std::uint32_t max_uploads);
StorageResult<std::string> list_objects_v2_url(const BucketEntry& bucket, const std::optional<std::string>& prefix,
                                               const std::optional<std::string>& delimiter,
                                               const std::optional<std::string>& continuation_token);

}  // namespace ostrel
