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

#include "core/common/codec.h"
#include "core/storage/curl_options.h"
#include "core/common/text.h"
#include "core/storage/url.h"

namespace ostrel {

namespace {

using Clock = std::chrono::steady_clock;

// Bigger pieces per read callback and per send(): fewer calls for the
// multi-megabyte bodies parts are made of.
constexpr long kUploadBufferBytes = 512 * 1024;
// The longest a worker sleeps in curl before it looks at the agent again;
// close_connections() also wakes it at once.
constexpr std::chrono::milliseconds kMaxPollSlice{100};
// Reply bodies kept for the failure message.
constexpr std::size_t kFailureMessageBytes = 4096;

void curl_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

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
  last_report_ = this->now();
}

void UploadProgress::report(bool force, const Update& update) {
  std::lock_guard<std::mutex> guard(lock_);
  auto slot = [&](std::size_t worker) -> std::uint64_t* {
    return worker < in_flight_.size() ? &in_flight_[worker] : nullptr;
  };
  std::visit(Overloaded{
                 [&](const SetInFlight& u) {
                   if (auto* s = slot(u.worker)) *s = std::min(u.bytes_sent, u.part_length);
                 },
                 [&](const FinishPart& u) {
                   if (auto* s = slot(u.worker)) *s = 0;
                   base_ += u.part_length;
                 },
                 [&](const DropInFlight& u) {
                   if (auto* s = slot(u.worker)) *s = 0;
                 },
             },
             update);
  auto t = now();
  if (!force && (t < last_report_ || t - last_report_ < kMinInterval)) return;
  last_report_ = t;
  std::uint64_t done = base_;
  for (auto b : in_flight_) done += b;
  if (callback_) callback_(std::min(total_size_, done));
}

// --- the upload agent ----------------------------------------------------

std::optional<std::string> PartReply::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (ascii_iequals(n, name)) return v;
  return std::nullopt;
}

// DNS results and TLS sessions shared by the channels of one agent.
struct UploadAgent::Share {
  CURLSH* handle = curl_share_init();
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Share() {
    curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, +[](CURL*, curl_lock_data d, curl_lock_access, void* u) {
      static_cast<Share*>(u)->locks[d].lock();
    });
    curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC,
                      +[](CURL*, curl_lock_data d, void* u) { static_cast<Share*>(u)->locks[d].unlock(); });
    curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Share() { curl_share_cleanup(handle); }
};

// A multi handle (its connection cache and a wake-up point for
// close_connections) with one easy handle; one request at a time.
struct UploadAgent::Channel {
  CURLM* multi = curl_multi_init();
  CURL* easy = curl_easy_init();
  std::uint64_t generation = 0;

  ~Channel() {
    curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }
};

namespace {

// One PUT while curl runs it; all callbacks run on the calling thread.
struct Exchange {
  Exchange(const std::atomic<std::uint64_t>& agent_generation, std::uint64_t generation, ProgressReader reader,
           Duration stall_timeout, std::size_t max_body)
      : agent_generation(agent_generation), generation(generation), reader(std::move(reader)),
        stall_timeout(stall_timeout), max_body(max_body) {}

  const std::atomic<std::uint64_t>& agent_generation;
  std::uint64_t generation;
  ProgressReader reader;
  Duration stall_timeout;
  std::size_t max_body;

  std::uint16_t status = 0;
  HeaderList headers;
  bool head_done = false;
  std::vector<std::uint8_t> body;
  bool body_too_long = false;

  bool connected = false;
  std::uint64_t head_bytes = 0;
  std::uint64_t moved = 0;
  Clock::time_point last_move;
  bool stalled = false;
  bool closed = false;
  char errbuf[CURL_ERROR_SIZE] = {};

  bool agent_closed() const { return agent_generation.load(std::memory_order_acquire) != generation; }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t len = size * count;
    x.head_bytes += len;
    if (x.head_done) return len;
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // Each head starts afresh; only the final (non-1xx) one counts.
      x.headers.clear();
      x.status = 0;
      auto sp = line.find(' ');
      std::string_view code = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1, 3);
      if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        x.status = static_cast<std::uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
    } else if (line.empty()) {
      x.head_done = x.status >= 200;
    } else if (line.front() == ' ' || line.front() == '\t') {
      if (!x.headers.empty()) x.headers.back().second += " " + std::string(trim_whitespace(utf8_lossy(line)));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      x.headers.emplace_back(ascii_lower(line.substr(0, colon)),
                             std::string(trim_whitespace(utf8_lossy(line.substr(colon + 1)))));
    }
    return len;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    const size_t len = size * count;
    if (x.body.size() + len > x.max_body) {
      // Longer than anything worth reading: the body counts as empty.
      x.body_too_long = true;
      x.body.clear();
      return 0;
    }
    x.body.insert(x.body.end(), data, data + len);
    return len;
  }

  static size_t on_read(char* data, size_t size, size_t count, void* user) {
    auto& x = *static_cast<Exchange*>(user);
    auto n = x.reader.read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data), size * count));
    return n ? *n : CURL_READFUNC_ABORT;
  }

  static int on_seek(void* user, curl_off_t offset, int origin) {
    auto& x = *static_cast<Exchange*>(user);
    if (origin != SEEK_SET || offset < 0) return CURL_SEEKFUNC_CANTSEEK;
    return x.reader.rewind(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
  }

  // A connection is ready and the request is about to go out: from here on
  // the stall clock runs (before, curl's connect time-out does).
  static int on_prereq(void* user, char*, char*, int, int) {
    auto& x = *static_cast<Exchange*>(user);
    x.connected = true;
    x.moved = x.head_bytes;
    x.last_move = Clock::now();
    return CURL_PREREQFUNC_OK;
  }

  static int on_xferinfo(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto& x = *static_cast<Exchange*>(user);
    if (x.agent_closed()) {
      x.closed = true;
      return 1;
    }
    // curl stops calling the reader while the socket is full, so the stop
    // is looked at here too.
    if (!x.reader.finished() && x.reader.cancel_requested()) return 1;
    if (!x.connected) return 0;
    const auto now = Clock::now();
    const std::uint64_t moved = static_cast<std::uint64_t>(ulnow) + static_cast<std::uint64_t>(dlnow) + x.head_bytes;
    if (moved != x.moved) {
      x.moved = moved;
      x.last_move = now;
    } else if (now - x.last_move >= x.stall_timeout) {
      x.stalled = true;
      return 1;
    }
    return 0;
  }
};

long to_ms(Duration d) {
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  return static_cast<long>(std::clamp<decltype(ms)>(ms, 1, 0x7fffffff));
}

}  // namespace

UploadAgent::UploadAgent() {
  curl_init_once();
  share_ = std::make_unique<Share>();
}

UploadAgent::~UploadAgent() { idle_.clear(); }

std::shared_ptr<UploadAgent> UploadAgent::create() { return std::shared_ptr<UploadAgent>(new UploadAgent()); }

std::unique_ptr<UploadAgent::Channel> UploadAgent::acquire() {
  std::unique_ptr<Channel> channel;
  std::uint64_t generation;
  {
    // Read together with the pop, so a close in between cannot hand an old
    // connection the new generation.
    std::lock_guard<std::mutex> guard(lock_);
    if (!idle_.empty()) {
      channel = std::move(idle_.back());
      idle_.pop_back();
    }
    generation = generation_.load(std::memory_order_acquire);
  }
  if (!channel) channel = std::make_unique<Channel>();
  channel->generation = generation;
  return channel;
}

void UploadAgent::release(std::unique_ptr<Channel> channel) {
  std::lock_guard<std::mutex> guard(lock_);
  if (channel->generation == generation_.load(std::memory_order_acquire)) idle_.push_back(std::move(channel));
}

void UploadAgent::close_connections() {
  std::vector<std::unique_ptr<Channel>> closing;
  std::lock_guard<std::mutex> guard(lock_);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  closing.swap(idle_);
  for (Channel* c : active_) curl_multi_wakeup(c->multi);
}

Result<PartReply, PartFailure> UploadAgent::put(std::string_view url, const HeaderList& headers, ProgressReader body,
                                                Duration stall_timeout, std::size_t max_body) {
  auto channel = acquire();
  CURL* easy = channel->easy;
  curl_easy_reset(easy);
  Exchange x(generation_, channel->generation, std::move(body), stall_timeout, max_body);

  curl_slist* header_list = nullptr;
  for (const auto& [name, value] : headers) {
    if (ascii_iequals(name, "content-length") || ascii_iequals(name, "transfer-encoding")) continue;
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list = curl_slist_append(header_list, line.c_str());
  }
  // Nothing beyond the request itself: no 100-continue round trip, no Accept.
  header_list = curl_slist_append(header_list, "Expect:");
  header_list = curl_slist_append(header_list, "Accept:");

  const std::string url_text(url);
  apply_storage_curl_options(easy, url_text.c_str(), to_ms(stall_timeout), share_->handle, x.errbuf);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);
  curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(x.reader.expected_total()));
  curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferBytes);
  curl_easy_setopt(easy, CURLOPT_READFUNCTION, &Exchange::on_read);
  curl_easy_setopt(easy, CURLOPT_READDATA, &x);
  curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &Exchange::on_seek);
  curl_easy_setopt(easy, CURLOPT_SEEKDATA, &x);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &x);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Exchange::on_prereq);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, &x);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Exchange::on_xferinfo);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &x);

  // Perform often enough that the transfer-info callback sees a stall soon
  // after it reaches the time-out.
  const int slice_ms = static_cast<int>(std::min<long>(to_ms(stall_timeout / 4), kMaxPollSlice.count()));

  {
    std::lock_guard<std::mutex> guard(lock_);
    active_.insert(channel.get());
  }
  CURLcode result = CURLE_OK;
  std::string multi_error;
  if (curl_multi_add_handle(channel->multi, easy) != CURLM_OK) {
    result = CURLE_FAILED_INIT;
  } else {
    for (bool done = false; !done;) {
      int running = 0;
      if (CURLMcode mc = curl_multi_perform(channel->multi, &running); mc != CURLM_OK) {
        multi_error = curl_multi_strerror(mc);
        result = CURLE_FAILED_INIT;
        break;
      }
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(channel->multi, &queued)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
          done = true;
          result = msg->data.result;
        }
      }
      if (done) break;
      if (x.agent_closed()) {
        x.closed = true;
        result = CURLE_ABORTED_BY_CALLBACK;
        break;
      }
      curl_multi_poll(channel->multi, nullptr, 0, slice_ms, nullptr);
    }
    curl_multi_remove_handle(channel->multi, easy);
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    active_.erase(channel.get());
  }
  curl_slist_free_all(header_list);

  TransportFault fault;
  if (!x.head_done) {
    fault.curl_code = result;
    long os_errno = 0;
    curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
    fault.os_errno = static_cast<int>(os_errno);
    curl_easy_getinfo(easy, CURLINFO_HTTP_CONNECTCODE, &fault.proxy_status);
    fault.detail = !multi_error.empty() ? multi_error : x.errbuf[0] != '\0' ? std::string(x.errbuf)
                                                                             : std::string(curl_easy_strerror(result));
    curl_off_t lookup_us = 0;
    curl_easy_getinfo(easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup_us);
    fault.name_resolved = lookup_us > 0 || !fault.detail.starts_with("Resolving");
    fault.connected = x.connected;
    fault.stalled = x.stalled;
    fault.closed = x.closed;
  }
  // A connection that ended cleanly stays pooled for the worker's next part.
  if (result == CURLE_OK) release(std::move(channel));
  if (!x.head_done) return fail(classify_transport_fault(fault, stall_timeout));

  PartReply reply;
  reply.status = x.status;
  reply.headers = std::move(x.headers);
  // A body that could not be read to its end counts as empty.
  if (result == CURLE_OK && !x.body_too_long) reply.body = std::move(x.body);
  return reply;
}

// --- transport failures ----------------------------------------------------

namespace {

struct IoKind {
  std::string_view name;
  NetworkErrorKind kind;
  bool transient;
};

IoKind io_kind(int err) {
  switch (err) {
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
    case EACCES:
    case EPERM: return {"PermissionDenied", NetworkErrorKind::Other, false};
    case EINVAL: return {"InvalidInput", NetworkErrorKind::Other, false};
    case EOPNOTSUPP:
    case ENOSYS: return {"Unsupported", NetworkErrorKind::Other, false};
    case EINTR: return {"Interrupted", NetworkErrorKind::Other, true};
    default: return {"Uncategorized", NetworkErrorKind::Other, true};
  }
}

PartFailure network(NetworkErrorKind kind, bool transient, std::string message) {
  return PartFailure::Network{kind, transient, std::move(message)};
}

}  // namespace

PartFailure classify_transport_fault(const TransportFault& f, Duration stall_timeout) {
  const std::string client = "curl";
  if (f.stalled) return PartFailure::Stalled{stall_timeout};
  if (f.closed) return network(NetworkErrorKind::ConnectionLost, true, client + " connection closed");
  if (f.proxy_status >= 300 || f.curl_code == CURLE_PROXY)
    return network(NetworkErrorKind::CannotConnect, true, client + " connect proxy failed: " + f.detail);
  switch (f.curl_code) {
    case CURLE_OPERATION_TIMEDOUT:
      if (f.connected) return PartFailure::Stalled{stall_timeout};
      return network(NetworkErrorKind::TimedOut, true,
                     client + " timeout: " + (f.name_resolved ? "connect" : "resolve"));
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return network(NetworkErrorKind::DnsFailed, true, client + " host not found");
    case CURLE_COULDNT_CONNECT:
      return network(NetworkErrorKind::CannotConnect, true, client + " connection failed");
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_BAD_CONTENT_ENCODING:
      return network(NetworkErrorKind::ConnectionLost, true, client + " protocol: " + f.detail);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR: {
      IoKind io = io_kind(f.os_errno);
      std::string code = f.os_errno != 0 ? std::to_string(f.os_errno) : "-";
      std::string text = f.os_errno != 0 ? std::generic_category().message(f.os_errno) : f.detail;
      return network(io.kind, io.transient,
                     "io " + std::string(io.name) + " code=" + code + " \"" + text + "\"");
    }
    default:
      return network(NetworkErrorKind::Other, false, client + " " + f.detail);
  }
}

// --- one part ------------------------------------------------------------

PartBuffer::~PartBuffer() { release(); }

void PartBuffer::release() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = nullptr;
  capacity_ = 0;
}

std::optional<std::span<std::uint8_t>> PartBuffer::take(std::size_t n) {
  if (n == 0) return std::span<std::uint8_t>();
  if (n > capacity_) {
    release();  // the old bytes are not needed: never hold both
    constexpr std::size_t kHugePage = 2 * 1024 * 1024;
    const std::size_t size = (n + kHugePage - 1) / kHugePage * kHugePage;
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return std::nullopt;
    ::madvise(p, size, MADV_HUGEPAGE);  // a hint; ordinary pages otherwise
    data_ = static_cast<std::uint8_t*>(p);
    capacity_ = size;
  }
  return std::span<std::uint8_t>(data_, n);
}

PartRange part_range(std::uint64_t total_size, std::uint64_t part_size, std::uint32_t part_number) {
  PartRange r;
  r.offset = static_cast<std::uint64_t>(part_number - 1) * part_size;
  r.length = total_size > r.offset ? std::min(part_size, total_size - r.offset) : 0;
  return r;
}

namespace {

// Reads the part's bytes into `out` (exactly its length); the error's text
// when that fails.
std::optional<std::string> read_part(const std::filesystem::path& path, const PartRange& range,
                                     std::span<std::uint8_t> out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::generic_category().message(errno);
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(range.offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string text = std::generic_category().message(errno);
      ::close(fd);
      return text;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < out.size()) return "file changed during upload";
  return std::nullopt;
}

struct AttemptOutcome {
  std::optional<PartFailure> failure;  // none: success
  std::string etag;
  std::uint16_t status = 0;
  std::optional<std::string> request_id;
  std::optional<Duration> retry_after;
};

DateTime utc_now() { return std::chrono::time_point_cast<Duration>(std::chrono::system_clock::now()); }

AttemptOutcome run_attempt(const MultipartUploadJob& job, UploadAgent& agent, StopSignal& stop,
                           std::uint32_t part_number, std::size_t worker, UploadProgress& progress,
                           std::span<const std::uint8_t> bytes) {
  AttemptOutcome out;
  auto url = upload_part_url(job.bucket, job.key, part_number, job.upload_id);
  if (!url) {
    out.failure = PartFailure::Http{url.error()};
    return out;
  }
  const std::string hash = hex_lower(sha256(bytes));
  auto request = StorageRequest::make_signed_with_hash("PUT", *url, job.bucket, job.credentials, BodyNone{}, hash,
                                                       std::nullopt, {});
  if (!request) {
    out.failure = PartFailure::Http{request.error()};
    return out;
  }
  const std::uint64_t length = bytes.size();
  ProgressReader body(
      bytes, [&](std::uint64_t sent) { progress.report(false, UploadProgress::set_in_flight(worker, sent, length)); },
      &stop.flag());
  auto reply = agent.put(*url, request->headers, std::move(body), job.retry_policy.stall_timeout, kMaxPartReplyBody);
  if (!reply) {
    out.failure = stop.stopped() ? PartFailure(PartFailure::Cancelled{}) : std::move(reply).error();
    return out;
  }
  out.status = reply->status;
  out.request_id = reply->header("x-amz-request-id");
  const bool ok_status = reply->status >= 200 && reply->status <= 299;
  if (ok_status) {
    auto etag = reply->header("etag");
    // An empty ETag is as unusable in the complete request as a missing one.
    if (etag && !trim_whitespace(*etag).empty()) {
      out.etag = std::move(*etag);
      return out;
    }
    out.failure = PartFailure::Http{StorageError::unexpected_response()};
    return out;
  }
  const auto& body_bytes = reply->body;
  std::string_view text(reinterpret_cast<const char*>(body_bytes.data()),
                        std::min(body_bytes.size(), kFailureMessageBytes));
  out.failure = PartFailure::Http{StorageError::request_failed(reply->status, utf8_lossy(text))};
  if (auto ra = reply->header("retry-after")) out.retry_after = parse_retry_after(*ra, utc_now());
  return out;
}

std::uint8_t random_byte() {
  std::uint8_t b = 0;
  random_bytes(std::span<std::uint8_t>(&b, 1));
  return b;
}

}  // namespace

Result<std::string, PartError> upload_part_with_retry(const MultipartUploadJob& job, UploadAgent& agent,
                                                      StopSignal& stop, std::uint32_t part_number,
                                                      std::size_t worker, UploadProgress& progress,
                                                      PartBuffer* buffer) {
  const RetryPolicy& policy = job.retry_policy;
  const std::string p = std::to_string(part_number);
  const PartRange range = part_range(job.total_size, job.part_size, part_number);
  const std::string bytes_text = std::to_string(range.length);

  PartBuffer own_buffer;
  const auto memory = (buffer ? *buffer : own_buffer).take(range.length);
  const std::span<std::uint8_t> bytes = memory.value_or(std::span<std::uint8_t>());
  auto problem = memory ? read_part(job.path, range, bytes) : std::generic_category().message(ENOMEM);
  if (problem) {
    PartFailure f = PartFailure::LocalFile{*problem};
    job.client.log("分片 " + p + " 读取本地文件失败 key=" + job.key + " " + part_failure_summary(f, std::nullopt) +
                   " → 不重试");
    return fail(PartError{std::move(f), 0});
  }
  if (stop.stopped()) return fail(PartError{PartFailure::Cancelled{}, 0});

  for (std::uint32_t a = 1;; ++a) {
    const std::string prefix = "分片 " + p + " 第 " + std::to_string(a) + "/" + std::to_string(policy.max_attempts) + " 次";
    job.client.log(prefix + " 开始 key=" + job.key + " bytes=" + bytes_text);
    const auto started = Clock::now();
    AttemptOutcome out = run_attempt(job, agent, stop, part_number, worker, progress, bytes);
    const std::string elapsed = format_seconds(Clock::now() - started, 2);

    if (!out.failure) {
      job.client.log(prefix + " 成功 key=" + job.key + " bytes=" + bytes_text + " 耗时=" + elapsed +
                     "s status=" + std::to_string(out.status) + " request-id=" + out.request_id.value_or("-"));
      progress.report(true, UploadProgress::finish_part(worker, range.length));
      return std::move(out.etag);
    }

    PartFailure& f = *out.failure;
    progress.report(true, UploadProgress::drop_in_flight(worker));
    if (f.is<PartFailure::Cancelled>()) {
      job.client.log(prefix + " 取消 key=" + job.key + " bytes=" + bytes_text + " 耗时=" + elapsed + "s");
      return fail(PartError{std::move(f), a});
    }
    const std::string fail_line = prefix + " 失败 key=" + job.key + " bytes=" + bytes_text + " 耗时=" + elapsed +
                                  "s " + part_failure_summary(f, out.request_id);
    if (!f.retryable()) {
      job.client.log(fail_line + " → 不重试");
      return fail(PartError{std::move(f), a});
    }
    if (a >= policy.max_attempts) {
      job.client.log(fail_line + " → 次数用尽，不再重试");
      return fail(PartError{std::move(f), a});
    }
    const Duration delay = retry_delay(policy, a, out.retry_after, random_byte());
    job.client.log(fail_line + " → 重试，等待 " + format_seconds(delay, 2) + "s");
    if (stop.wait_for(delay)) {
      job.client.log(prefix + " 等待重试时取消 key=" + job.key);
      return fail(PartError{PartFailure::Cancelled{}, a});
    }
  }
}

}  // namespace ostrel
