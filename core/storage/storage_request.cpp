/*
 * Provides header lookup and replacement for one request, plus two constructors of signed
 * requests. Both constructors gather the method, URL and headers, take the current system time and
 * call sign_request, then attach the body only once signing has succeeded. make_signed hashes an
 * in-memory body itself, while make_signed_with_hash takes the caller's hash and the bucket's
 * region.
 */
#include "core/storage/storage_request.h"

#include <chrono>

#include "core/common/digests.h"
#include "core/common/text.h"
#include "core/storage/sigv4.h"

namespace ostrel {

// BodyNone counts as zero bytes; a file range reports its stated length without looking at the
// file.
std::uint64_t body_length(const RequestBody& body) {
  if (const auto* b = std::get_if<BodyBytes>(&body)) return b->bytes.size();
  if (const auto* f = std::get_if<BodyFileRange>(&body)) return f->length;
  return 0;
}

void StorageRequest::set_header(std::string_view name, std::string_view value) {
  // Only the first match changes, so later duplicates of the same name stay as they are.
  for (auto& h : headers) {
    if (ascii_iequals(h.first, name)) {
      h.first = std::string(name);
      h.second = std::string(value);
      return;
    }
  }
  headers.emplace_back(std::string(name), std::string(value));
}

std::optional<std::string_view> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (ascii_iequals(h.first, name)) return std::string_view(h.second);
  }
  return std::nullopt;
}

std::optional<std::string_view> StorageRequest::header(std::string_view name) const {
  return find_header(headers, name);
}

namespace {

StorageResult<StorageRequest> build_signed(std::string_view method, std::string_view url, std::string_view region,
                                           const Credentials& credentials, RequestBody body,
                                           std::string_view payload_hash,
                                           const std::optional<std::string>& content_type,
                                           const HeaderList& extra_headers) {
  StorageRequest request;
  request.method = std::string(method);
  request.url = std::string(url);
  // Content-Type goes in before the extra headers, so an extra Content-Type replaces it instead of
  // being added twice; every header is in place before sign_request sees the request.
  if (content_type) request.set_header("Content-Type", *content_type);
  for (const auto& [name, value] : extra_headers) request.set_header(name, value);
  DateTime now = std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
  auto signed_ok = sign_request(request, region, credentials, payload_hash, now);
  if (!signed_ok) return signed_ok.failure();
  // The body is moved in after signing, so a signing failure returns no request and the body is
  // discarded.
  request.body = std::move(body);
  return request;
}

}  // namespace

StorageResult<StorageRequest> StorageRequest::make_signed(std::string_view method, std::string_view url,
                                                          std::string_view region, const Credentials& credentials,
                                                          std::vector<std::uint8_t> body,
                                                          const std::optional<std::string>& content_type,
                                                          const HeaderList& extra_headers) {
  // An empty body is still hashed, giving the SHA-256 of zero bytes, but it is stored as BodyNone
  // rather than as an empty byte vector.
  std::string hash = hex_lower(sha256(std::span<const std::uint8_t>(body)));
  RequestBody stored = body.empty() ? RequestBody(BodyNone{}) : RequestBody(BodyBytes{std::move(body)});
  return build_signed(method, url, region, credentials, std::move(stored), hash, content_type, extra_headers);
}

StorageResult<StorageRequest> StorageRequest::make_signed_with_hash(std::string_view method, std::string_view url,
                                                                    const BucketEntry& bucket,
                                                                    const Credentials& credentials, RequestBody body,
                                                                    std::string_view payload_hash,
                                                                    const std::optional<std::string>& content_type,
                                                                    const HeaderList& extra_headers) {
  return build_signed(method, url, bucket.region, credentials, std::move(body), payload_hash, content_type,
                      extra_headers);
}

}  // namespace ostrel
