/*
 * Sends S3 requests through a shared HTTP agent and turns their replies into checked bodies or
 * storage errors, writing log lines when a request log is set. execute starts a request and
 * returns as soon as the reply head arrives. The response it returns carries the start time and
 * the request headers, so later steps can log the elapsed time and what was sent. check_response
 * and check_response_limited then read the body through read_reply_body, which keeps memory within
 * a limit, and pass non-2xx replies to request_failed. send_checked chains signing, execute and
 * check_response for in-memory requests, and send_checked_no_error_document adds a check for an
 * error document inside a 2xx body.
 */
#include "core/storage/s3_client.h"

#include <algorithm>

#include "core/common/text.h"

namespace ostrel {

namespace {

// Size of each read into the body buffer, and also the smallest capacity that a growing buffer
// takes.
constexpr std::size_t kReadChunk = 65536;
// A buffer of unknown final size doubles up to this; past it the next step
// is the limit itself.
constexpr std::size_t kMaxDoubling = 2 * 1024 * 1024;

// These methods get a body reader even when their body is empty; any other method gets one only
// when its body is not empty.
bool method_always_has_body(std::string_view method) {
  return method == "PUT" || method == "POST" || method == "PATCH";
}

// Matching is done on a lowercased copy, so "Application/JSON" and "text/plain" pass while
// "image/png" does not.
bool previewable(std::string_view content_type) {
  std::string lower = ascii_lower(content_type);
  return lower.find("xml") != std::string::npos || lower.find("json") != std::string::npos ||
         lower.starts_with("text/");
}

}  // namespace

// Returns 0 instead of casting a negative span to a huge unsigned count when `started` lies after
// the current reading.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point started) {
  auto now = std::chrono::steady_clock::now();
  if (now < started) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count());
}

StorageClient StorageClient::create(const AgentSettings& settings) {
  StorageClient client;
  client.agent_ = HttpAgent::create(settings);
  // The lambda holds its own copy of the settings, so agents built later match the first one even
  // after the caller's settings are gone.
  client.agent_factory_ = [settings] { return HttpAgent::create(settings); };
  return client;
}

void StorageClient::set_request_log(RequestLogSink sink) { request_log_ = std::move(sink); }

// Copying the client copies the shared_ptr, so the new client uses the same agent and differs only
// in its log sink.
std::shared_ptr<StorageService> StorageClient::with_request_log(RequestLogSink sink) const {
  auto copy = std::make_shared<StorageClient>(*this);
  copy->set_request_log(std::move(sink));
  return copy;
}

void StorageClient::log(std::string_view message) const {
  if (request_log_) request_log_(message);
}

StorageResult<StorageResponse> StorageClient::execute(const StorageRequest& request,
                                                      const TransferControl& control) const {
  auto started = std::chrono::steady_clock::now();
  if (request_log_) {
    // Without an Authorization header the query may carry a signature.
    std::string_view shown = request.url;
    // When the URL has no '?', find returns npos and substr keeps the whole URL.
    if (!request.header("Authorization")) shown = shown.substr(0, shown.find('?'));
    log("→ " + request.method + " " + std::string(shown));
  }

  std::optional<ProgressReader> reader;
  if (body_length(request.body) != 0 || method_always_has_body(request.method)) {
    auto opened = ProgressReader::for_body(request.body, control.progress, control.cancel);
    if (!opened) return opened.failure();
    reader.emplace(std::move(*opened));
  }

  auto sent = agent_->start(request.method, request.url, request.headers, std::move(reader));
  if (!sent) {
    const HttpFailure& failure = sent.error();
    // A failure that happened before the request went out is returned without any log line.
    if (!failure.sent) return fail(StorageError::network(failure.text));
    std::uint64_t ms = elapsed_ms(started);
    // Once the request was sent, a set cancel flag turns the failure into a cancellation instead
    // of a network error.
    if (control.cancel != nullptr && control.cancel->load()) {
      log("✗ [" + std::to_string(ms) + "ms] cancelled");
      return fail(StorageError::cancelled());
    }
    log("✗ [" + std::to_string(ms) + "ms] " + failure.description);
    return fail(StorageError::network(failure.text));
  }

  StorageResponse response;
  response.body = std::move(*sent);
  response.status = response.body->status();
  response.content_length = response.body->content_length();
  response.headers = response.body->headers();
  // Copied so that request_failed can log the headers the request carried.
  response.request_headers = request.headers;
  response.started = started;
  return response;
}

StorageResult<std::vector<std::uint8_t>> StorageClient::check_response(StorageResponse response,
                                                                       bool body_preview) const {
  return check_response_limited(std::move(response), body_preview, kMaxReplyInMemory, BeyondLimit::Fail);
}

StorageResult<std::vector<std::uint8_t>> read_reply_body(StorageResponse& response, std::size_t limit,
                                                         BeyondLimit beyond) {
  // Only a 2xx reply read under Fail can be refused; an error reply is always cut at the limit
  // instead.
  const bool refuse = beyond == BeyondLimit::Fail && response.succeeded();
  auto too_large = [&] {
    return StorageError::network("reply body larger than the limit of " + std::to_string(limit) + " bytes");
  };
  // An announced length past the limit is refused before a byte is read.
  if (refuse && response.content_length && *response.content_length > limit) return fail(too_large());
  // The buffer never holds more than `limit` bytes and is never copied
  // while large: an announced length is reserved at once; otherwise it
  // doubles while small, then takes the whole limit in one step, so the
  // peak is the limit plus one small buffer.
  std::vector<std::uint8_t> body;
  if (response.content_length) {
    body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(*response.content_length, limit)));
  }
  for (;;) {
    // Both the empty start (capacity 0) and a reserved announced length that is now full come
    // here.
    if (body.size() == body.capacity()) {
      // Full: a byte more must arrive before the buffer grows, so a body
      // that fills its announced length is never copied.
      std::uint8_t next = 0;
      auto n = response.body->read(std::span<std::uint8_t>(&next, 1));
      if (!n) return fail(StorageError::network(n.error().message()));
      // End of stream: the body is complete and the buffer never grew.
      if (*n == 0) break;
      // The probed byte lies past the limit. Under Cut it is dropped, and the body ends at exactly
      // `limit` bytes.
      if (body.size() == limit) {
        if (refuse) return fail(too_large());
        break;
      }
      // With limit kMaxReplyInMemory and no announced length, the capacity goes 64 KiB, 128 KiB, …
      // up to 2 MiB. At that point the doubled 4 MiB exceeds kMaxDoubling, so the next reserve
      // takes the whole 64 MiB. A limit above kMaxReplyInMemory never jumps; it keeps doubling,
      // capped at the limit.
      const std::size_t doubled = std::max(kReadChunk, body.capacity() * 2);
      const bool jump = doubled > kMaxDoubling && limit <= kMaxReplyInMemory;
      body.reserve(std::min(jump ? limit : doubled, limit));
      body.push_back(next);
      continue;
    }
    const std::size_t old = body.size();
    // The size grows only within the reserved capacity, so this resize never reallocates; each
    // read fills at most kReadChunk bytes.
    body.resize(old + std::min(kReadChunk, body.capacity() - old));
    auto n = response.body->read(std::span<std::uint8_t>(body.data() + old, body.size() - old));
    if (!n) return fail(StorageError::network(n.error().message()));
    // Trims the zero-filled tail that a short read left behind.
    body.resize(old + *n);
    if (*n == 0) break;
  }
  return body;
}

StorageResult<std::vector<std::uint8_t>> StorageClient::check_response_limited(StorageResponse response,
                                                                               bool body_preview, std::size_t limit,
                                                                               BeyondLimit beyond) const {
  // An error reply is read up to kMaxErrorReplyInMemory at most, whatever limit the caller gave.
  const std::size_t read_limit = response.succeeded() ? limit : std::min(limit, kMaxErrorReplyInMemory);
  auto read = read_reply_body(response, read_limit, beyond);
  response.body.reset();  // a body cut at the limit drops its connection here
  if (!read) return read.failure();
  std::vector<std::uint8_t> body = std::move(*read);

  // The error body is read first so that request_failed can log it and build the error from it.
  if (!response.succeeded()) return fail(request_failed(response, body));
  if (request_log_) {
    log("← " + std::to_string(response.status) + " [" + std::to_string(elapsed_ms(response.started)) + "ms] " +
        std::to_string(body.size()) + " bytes | " + header_summary(response.headers));
    // A reply with no content-type gives an empty string here, which is not previewable.
    if (body_preview && previewable(find_header(response.headers, "content-type").value_or("")))
      log("  body: " + ostrel::body_preview(body));
  }
  return body;
}

// Logs the status, elapsed time, reply and request headers, and a body preview, then builds the
// error from the status and body.
StorageError StorageClient::request_failed(const StorageResponse& response, std::span<const std::uint8_t> body) const {
  if (request_log_) {
    log("← " + std::to_string(response.status) + " [" + std::to_string(elapsed_ms(response.started)) + "ms] " +
        header_summary(response.headers));
    log("  request headers: " + header_summary(headers_for_log(response.request_headers)));
    log("  body: " + body_preview(body));
  }
  return reply_failure(response.status, body);
}

StorageResult<StorageClient::CheckedReply> StorageClient::send_checked(
    std::string_view method, const std::string& url, const BucketEntry& bucket, const Credentials& credentials,
    std::vector<std::uint8_t> body, const std::optional<std::string>& content_type, const HeaderList& headers) const {
  auto request = StorageRequest::make_signed(method, url, bucket.region, credentials, std::move(body), content_type,
                                             headers);
  if (!request) return request.failure();
  auto response = execute(*request, TransferControl::none());
  if (!response) return response.failure();
  // The status is read now because the response is moved into check_response on the next line.
  std::uint16_t status = response->status;
  auto reply = check_response(std::move(*response), true);
  if (!reply) return reply.failure();
  return CheckedReply{status, std::move(*reply)};
}

StorageResult<void> StorageClient::send_checked_no_error_document(std::string_view method, const std::string& url,
                                                                  const BucketEntry& bucket,
                                                                  const Credentials& credentials,
                                                                  std::vector<std::uint8_t> body,
                                                                  const std::optional<std::string>& content_type,
                                                                  const HeaderList& headers) const {
  auto reply = send_checked(method, url, bucket, credentials, std::move(body), content_type, headers);
  if (!reply) return reply.failure();
  // Copies and multipart completions can fail after the 200 head was sent;
  // the service then reports the failure in the body.
  if (error_document(reply->body)) return fail(reply_failure(reply->status, reply->body));
  return {};
}

}  // namespace ostrel
