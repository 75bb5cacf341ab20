/*
 * Sends one part of a multipart upload and keeps the progress that all parts share.
 * upload_part_with_retry reads the part once into a reusable mapped buffer, hashing it on the way,
 * then loops over attempts. Each attempt, in run_attempt, signs and PUTs the bytes through the
 * agent, streams progress into UploadProgress, and turns the reply or transport fault into an
 * outcome. classify_transport_fault maps curl and errno codes to PartFailure kinds whose
 * retryability decides whether the loop goes on. Between attempts the loop backs off by waiting on
 * the StopSignal, so a stop also ends the wait.
 */
#include "core/storage/part_upload.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "core/common/digests.h"
#include "core/common/text.h"
#include "core/storage/url.h"
#include "core/storage/xml_reply.h"

namespace ostrel {

namespace {

using Clock = std::chrono::steady_clock;

// Merges lambdas into one callable with every operator(), so std::visit in report takes one lambda
// per Update alternative.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// --- progress ------------------------------------------------------------

UploadProgress::UploadProgress(std::size_t workers, std::uint64_t base, std::uint64_t total_size,
                               ProgressCallback callback, NowFn now)
    : in_flight_(workers, 0), base_(base), total_size_(total_size), callback_(std::move(callback)),
      now_(std::move(now)) {
  // Starts the throttle window at construction, so an unforced report within the first
  // kMinInterval only updates the counts.
  last_report_ = this->now();
}

void UploadProgress::report(bool force, const Update& update) {
  std::lock_guard<std::mutex> guard(lock_);
  // A worker index outside the vector has no slot; a FinishPart for it still adds its length to
  // base_.
  auto slot = [&](std::size_t worker) -> std::uint64_t* {
    return worker < in_flight_.size() ? &in_flight_[worker] : nullptr;
  };
  std::visit(Overloaded{
                 [&](const SetInFlight& u) {
                   // Clamped to the part length, so a slot never claims more bytes than its part
                   // has.
                   if (auto* s = slot(u.worker)) *s = std::min(u.bytes_sent, u.part_length);
                 },
                 [&](const FinishPart& u) {
                   if (auto* s = slot(u.worker)) *s = 0;
                   // The finished part's bytes move from its slot into base_ within one locked
                   // step, so the total never dips between the two.
                   base_ += u.part_length;
                 },
                 [&](const DropInFlight& u) {
                   // A failed or cancelled attempt withdraws its bytes, so the reported total can
                   // go back when a part is retried.
                   if (auto* s = slot(u.worker)) *s = 0;
                 },
             },
             update);
  auto t = now();
  // A clock reading earlier than the last report skips it; otherwise, after a report at 0 ms,
  // updates at 10 and 40 ms are only applied and one at 60 ms goes out.
  if (!force && (t < last_report_ || t - last_report_ < kMinInterval)) return;
  last_report_ = t;
  std::uint64_t done = base_;
  for (auto b : in_flight_) done += b;
  // Capped at the file's size, so the caller never sees more done than the total.
  if (callback_) callback_(std::min(total_size_, done));
}

// --- transport failures ----------------------------------------------------

namespace {

// An errno's name for the log, its network kind, and whether a retry may help.
struct IoKind {
  std::string_view name;
  NetworkErrorKind kind;
  bool transient;
};

IoKind io_kind(int err) {
  switch (err) {
    // A send or receive error with no errno is taken as an unexpected end of stream.
    case 0: return {"UnexpectedEof", NetworkErrorKind::ConnectionLost, true};
    case ECONNRESET: return {"ConnectionReset", NetworkErrorKind::ConnectionLost, true};
    case ECONNABORTED: return {"ConnectionAborted", NetworkErrorKind::ConnectionLost, true};
    case ENOTCONN: return {"NotConnected", NetworkErrorKind::ConnectionLost, true};
    case EPIPE: return {"BrokenPipe", NetworkErrorKind::ConnectionLost, true};
    case ECONNREFUSED: return {"ConnectionRefused", NetworkErrorKind::CannotConnect, true};
    case EHOSTUNREACH: return {"HostUnreachable", NetworkErrorKind::CannotConnect, true};
    case EADDRNOTAVAIL: return {"AddrNotAvailable", NetworkErrorKind::CannotConnect, true};
    case ENETUNREACH: return {"NetworkUnreachable", NetworkErrorKind::Offline, true};
    case ENETDOWN: return {"NetworkDown", NetworkErrorKind::Offline, true};
    case EAGAIN: return {"WouldBlock", NetworkErrorKind::TimedOut, true};
    case ETIMEDOUT: return {"TimedOut", NetworkErrorKind::TimedOut, true};
    // Permission, argument and unsupported-operation errors are marked not transient, so the part
    // is not retried.
    case EACCES:
    case EPERM: return {"PermissionDenied", NetworkErrorKind::Other, false};
    case EINVAL: return {"InvalidInput", NetworkErrorKind::Other, false};
    case EOPNOTSUPP:
    case ENOSYS: return {"Unsupported", NetworkErrorKind::Other, false};
    case EINTR: return {"Interrupted", NetworkErrorKind::Other, true};
    // Unlisted errnos are transient, so an unknown cause is retried rather than failing the part
    // at once.
    default: return {"Uncategorized", NetworkErrorKind::Other, true};
  }
}

PartFailure network(NetworkErrorKind kind, bool transient, std::string message) {
  return PartFailure::Network{kind, transient, std::move(message)};
}

}  // namespace

// Order matters: a stall and a closed connection are judged before anything else, then a proxy
// status of 300 or more or CURLE_PROXY, and only then the curl code.
PartFailure classify_transport_fault(const TransportFault& f, Duration stall_timeout) {
  const std::string client = "curl";
  if (f.stalled) return PartFailure::Stalled{stall_timeout};
  if (f.closed) return network(NetworkErrorKind::ConnectionLost, true, client + " connection closed");
  if (f.proxy_status >= 300 || f.curl_code == CURLE_PROXY)
    return network(NetworkErrorKind::CannotConnect, true, client + " connect proxy failed: " + f.detail);
  switch (f.curl_code) {
    case CURLE_OPERATION_TIMEDOUT:
      // A timeout after the connection was made counts as a stall; before it, the message names
      // the phase from whether the name had been resolved.
      if (f.connected) return PartFailure::Stalled{stall_timeout};
      return network(NetworkErrorKind::TimedOut, true,
                     client + " timeout: " + (f.name_resolved ? "connect" : "resolve"));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return network(NetworkErrorKind::DnsFailed, true, client + " host not found");
    case CURLE_COULDNT_CONNECT:
      return network(NetworkErrorKind::CannotConnect, true, client + " connection failed");
    // Replies that broke mid-protocol count as a lost connection and are retried.
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return network(NetworkErrorKind::ConnectionLost, true, client + " protocol: " + f.detail);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: {
      // Classified by the OS errno, so ECONNRESET gives ConnectionLost, transient; the message
      // text comes from the errno, or from curl's detail when there is none.
      IoKind io = io_kind(f.os_errno);
      std::string code = f.os_errno != 0 ? std::to_string(f.os_errno) : "-";
      std::string text = f.os_errno != 0 ? std::generic_category().message(f.os_errno) : f.detail;
      return network(io.kind, io.transient,
                     "io " + std::string(io.name) + " code=" + code + " \"" + text + "\"");
    }
    default:
      // Any other curl code is a non-transient Other failure, so the part is not retried.
      return network(NetworkErrorKind::Other, false, client + " " + f.detail);
  }
}

// --- one part ------------------------------------------------------------

PartBuffer::~PartBuffer() { release(); }

void PartBuffer::release() {
  // Unmaps the whole rounded size held in capacity_, not the n last asked for.
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

std::optional<std::span<std::uint8_t>> PartBuffer::take(std::size_t n) {
  // Zero bytes need no memory: an empty span, and any mapping already held is kept.
  if (n == 0) return std::span<std::uint8_t>();
  if (n > capacity_) {
    release();  // the old bytes are not needed: never hold both
    constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    // Rounds up to whole 2 MiB pages: 5 MiB maps 6 MiB, and 1 byte maps 2 MiB.
    const std::size_t size = (n + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // The old mapping is already gone, so after a failure the buffer holds nothing and the caller
    // gets none.
    if (p == MAP_FAILED) return std::nullopt;
    ::madvise(p, size, MADV_HUGEPAGE);  // a hint; ordinary pages otherwise
    data_ = static_cast<std::uint8_t*>(p);
    capacity_ = size;
  }
  // A smaller request reuses the mapping, and bytes left from the last part are not cleared.
  return std::span<std::uint8_t>(data_, n);
}

PartRange part_range(std::uint64_t total_size, std::uint64_t part_size, std::uint32_t part_number) {
  PartRange r;
  // Part numbers start at 1: with a total of 10 and a part size of 4, part 3 is at offset 8 with
  // length 2.
  r.offset = static_cast<std::uint64_t>(part_number - 1) * part_size;
  // A part starting at or past the end has length 0, which is how the single part of an empty file
  // gets length 0.
  r.length = total_size > r.offset ? std::min(part_size, total_size - r.offset) : 0;
  return r;
}

namespace {

// Bytes per pread while reading a part. Each chunk is hashed as soon as it
// has landed, while it is still in the core's cache; bigger chunks would no
// longer fit there, smaller ones only add system calls.
constexpr std::size_t kReadChunkBytes = 512 * 1024;

// Reads the part's bytes into `out` (exactly its length) and hashes them on
// the way; the error's text when that fails.
Result<Sha256Digest, std::string> read_part(const std::filesystem::path& path, const PartRange& range,
                                            std::span<std::uint8_t> out) {
  // Each part opens the file anew and reads with pread at explicit offsets, so workers share no
  // descriptor or file position.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(std::generic_category().message(errno));
  Sha256 hash;
  std::size_t got = 0;
  while (got < out.size()) {
    const std::size_t want = std::min(kReadChunkBytes, out.size() - got);
    ssize_t n = ::pread(fd, out.data() + got, want, static_cast<off_t>(range.offset + got));
    // An interrupted read is retried without advancing.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string text = std::generic_category().message(errno);
      ::close(fd);
      return fail(std::move(text));
    }
    // End of file before the part's length means the file got shorter; the check after the loop
    // turns that into an error.
    if (n == 0) break;
    // Only the bytes just read are hashed, in file order, so the digest covers exactly the part.
    hash.update(out.subspan(got, static_cast<std::size_t>(n)));
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < out.size()) return fail(std::string("file changed during upload"));
  return hash.finish();
}

// One attempt's result; status, request id and Retry-After are kept for the log lines and the
// back-off.
struct AttemptOutcome {
  std::optional<PartFailure> failure;  // none: success
  std::string etag;
  std::uint16_t status = 0;
  std::optional<std::string> request_id;
  std::optional<Duration> retry_after;
};

// Wall-clock time, against which a Retry-After date is turned into a delay.
DateTime utc_now() { return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now()); }

// The part's limits: the stall timeout for every phase, or the agent's own
// limit where that is lower.
AgentSettings part_timeouts(const HttpAgent& agent, Duration stall_timeout) {
  // Rounded up to whole milliseconds and at least 1, so even a sub-millisecond stall timeout never
  // becomes a limit of 0.
  auto stall = std::chrono::ceil<std::chrono::milliseconds>(stall_timeout);
  return agent.settings().capped_at(std::max(stall, std::chrono::milliseconds(1)));
}

// The reply body, at most `limit` bytes; a longer one, or one that cannot be
// read to its end, counts as empty.
std::vector<std::uint8_t> read_reply_body(HttpTransfer& reply, std::size_t limit) {
  std::vector<std::uint8_t> body;
  std::uint8_t piece[16384];
  for (;;) {
    // A read that fails discards everything gathered so far.
    auto n = reply.read(piece);
    if (!n) return {};
    if (*n == 0) return body;
    if (body.size() + *n > limit) return {};
    body.insert(body.end(), piece, piece + *n);
  }
}

std::optional<std::string> reply_header(const HttpTransfer& reply, std::string_view name) {
  // Header names match regardless of case; the first match wins.
  for (const auto& [n, v] : reply.headers())
    if (ascii_iequals(n, name)) return v;
  return std::nullopt;
}

AttemptOutcome run_attempt(const MultipartUploadJob& job, HttpAgent& agent, StopSignal& stop,
                           std::uint32_t part_number, std::size_t worker, UploadProgress& progress,
                           std::span<const std::uint8_t> bytes, const std::string& hash) {
  AttemptOutcome out;
  // URL and signing errors become Http failures before any byte is sent.
  auto url = upload_part_url(job.bucket, job.key, part_number, job.upload_id);
  if (!url) {
    out.failure = PartFailure::Http{url.error()};
    return out;
  }
  // Signed with the precomputed hex SHA-256, so every attempt reuses the hash instead of hashing
  // the part again.
  auto request = StorageRequest::make_signed_with_hash("PUT", *url, job.bucket, job.credentials, BodyNone{}, hash,
                                                       std::nullopt, {});
  if (!request) {
    out.failure = PartFailure::Http{request.error()};
    return out;
  }
  const std::uint64_t length = bytes.size();
  // Each time the reader hands bytes on, it reports the amount sent as this worker's in-flight
  // count, throttled by report; it also gets the stop flag.
  ProgressReader body(
      bytes, [&](std::uint64_t sent) { progress.report(false, UploadProgress::set_in_flight(worker, sent, length)); },
      &stop.flag());
  const AgentSettings limits = part_timeouts(agent, job.retry_policy.stall_timeout);
  auto reply = agent.start("PUT", *url, request->headers, std::move(body), &limits);
  if (!reply) {
    // A failed start after a stop counts as a cancel whatever curl reported, so a connection
    // closed by the coordinator is not retried as a network fault.
    out.failure = stop.stopped() ? PartFailure(PartFailure::Cancelled{})
                                 : classify_transport_fault(reply.error().fault, job.retry_policy.stall_timeout);
    return out;
  }
  HttpTransfer& transfer = **reply;
  out.status = transfer.status();
  out.request_id = reply_header(transfer, "x-amz-request-id");
  const bool ok_status = out.status >= 200 && out.status <= 299;
  // Read to the end even on success, so the connection can carry the next part.
  const std::vector<std::uint8_t> body_bytes = read_reply_body(transfer, kMaxPartReplyBody);
  if (ok_status) {
    auto etag = reply_header(transfer, "etag");
    // An empty ETag is as unusable in the complete request as a missing one.
    if (etag && !trim_whitespace(*etag).empty()) {
      out.etag = std::move(*etag);
      return out;
    }
    out.failure = PartFailure::Http{StorageError::unexpected_response()};
    return out;
  }
  // A non-2xx reply becomes the error parsed from its status and body, the body being empty when
  // too long or unreadable; a Retry-After header is kept for the back-off.
  out.failure = PartFailure::Http{reply_failure(out.status, body_bytes)};
  if (auto ra = reply_header(transfer, "retry-after")) out.retry_after = parse_retry_after(*ra, utc_now());
  return out;
}

// A fresh random byte handed to retry_delay for each back-off.
std::uint8_t random_byte() {
  std::uint8_t b = 0;
  random_bytes(std::span<std::uint8_t>(&b, 1));
  return b;
}

}  // namespace

Result<std::string, PartError> upload_part_with_retry(const MultipartUploadJob& job, HttpAgent& agent,
                                                      StopSignal& stop, std::uint32_t part_number,
                                                      std::size_t worker, UploadProgress& progress,
                                                      PartBuffer* buffer) {
  const RetryPolicy& policy = job.retry_policy;
  const std::string p = std::to_string(part_number);
  const PartRange range = part_range(job.total_size, job.part_size, part_number);
  const std::string bytes_text = std::to_string(range.length);

  PartBuffer own_buffer;
  // Uses the worker's buffer when given, else memory that lives only for this call; a failed
  // mapping is reported with ENOMEM's text.
  const auto memory = (buffer ? *buffer : own_buffer).take(range.length);
  const std::span<std::uint8_t> bytes = memory.value_or(std::span<std::uint8_t>());
  auto read = memory ? read_part(job.path, range, bytes)
                     : Result<Sha256Digest, std::string>(fail(std::generic_category().message(ENOMEM)));
  // A local read failure is never retried, and its attempts are 0 because nothing was sent.
  if (!read) {
    PartFailure f = PartFailure::LocalFile{read.error()};
    job.client.log("分片 " + p + " 读取本地文件失败 key=" + job.key + " " + part_failure_summary(f, std::nullopt) +
                   " → 不重试");
    return fail(PartError{std::move(f), 0});
  }
  // A stop seen after reading returns Cancelled before any request goes out.
  if (stop.stopped()) return fail(PartError{PartFailure::Cancelled{}, 0});
  // The bytes in memory do not change between attempts, nor does their hash.
  const std::string hash = hex_lower(*read);

  // Attempts count from 1, and each logs its start, then its duration and outcome.
  for (std::uint32_t a = 1;; ++a) {
    const std::string prefix = "分片 " + p + " 第 " + std::to_string(a) + "/" + std::to_string(policy.max_attempts) + " 次";
    job.client.log(prefix + " 开始 key=" + job.key + " bytes=" + bytes_text);
    const auto started = Clock::now();
    AttemptOutcome out = run_attempt(job, agent, stop, part_number, worker, progress, bytes, hash);
    const std::string elapsed = format_seconds(Clock::now() - started, 2);

    if (!out.failure) {
      job.client.log(prefix + " 成功 key=" + job.key + " bytes=" + bytes_text + " 耗时=" + elapsed +
                     "s status=" + std::to_string(out.status) + " request-id=" + out.request_id.value_or("-"));
      // Forced, so the finished part shows at once and base_ grows by its length.
      progress.report(true, UploadProgress::finish_part(worker, range.length));
      return std::move(out.etag);
    }

    PartFailure& f = *out.failure;
    // Every failure withdraws the in-flight bytes first, so a retry counts its progress from 0.
    progress.report(true, UploadProgress::drop_in_flight(worker));
    // A cancel is never retried and returns with the attempts made so far.
    if (f.is<PartFailure::Cancelled>()) {
      job.client.log(prefix + " 取消 key=" + job.key + " bytes=" + bytes_text + " 耗时=" + elapsed + "s");
      return fail(PartError{std::move(f), a});
    }
    const std::string fail_line = prefix + " 失败 key=" + job.key + " bytes=" + bytes_text + " 耗时=" + elapsed +
                                  "s " + part_failure_summary(f, out.request_id);
    // Non-retryable failures end the part at once; with max_attempts of 3, a retryable failure on
    // the third attempt is returned instead of waiting.
    if (!f.retryable()) {
      job.client.log(fail_line + " → 不重试");
      return fail(PartError{std::move(f), a});
    }
    if (a >= policy.max_attempts) {
      job.client.log(fail_line + " → 次数用尽，不再重试");
      return fail(PartError{std::move(f), a});
    }
    // The delay comes from the attempt number, the server's Retry-After when there was one, and a
    // random byte.
    const Duration delay = retry_delay(policy, a, out.retry_after, random_byte());
    job.client.log(fail_line + " → 重试，等待 " + format_seconds(delay, 2) + "s");
    // The back-off waits on the stop signal, so a stop during the wait ends the part as Cancelled
    // instead of sleeping out the delay.
    if (stop.wait_for(delay)) {
      job.client.log(prefix + " 等待重试时取消 key=" + job.key);
      return fail(PartError{PartFailure::Cancelled{}, a});
    }
  }
}

}  // namespace ostrel
