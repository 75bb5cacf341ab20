#include "core/storage/http_agent.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>

#include "core/common/text.h"

namespace ostrel {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest one wait for socket activity lasts before time-outs, cancel
// flags and closed agents are looked at again; close_connections() also
// wakes a waiting transfer at once.
constexpr milliseconds kMaxPollSlice{100};
// Reply bytes held between the socket and the reader; beyond this curl is
// paused, so memory stays bounded whatever the body size.
constexpr std::size_t kMaxBufferedBody = 256 * 1024;
constexpr std::size_t kMaxIdleChannels = 8;
// Large bodies go out in bigger pieces per read callback and per send():
// fewer calls for the multi-megabyte bodies of parts and whole files.
constexpr std::uint64_t kLargeBody = 256 * 1024;
constexpr long kLargeUploadBuffer = 512 * 1024;
// Reply bodies come off the socket in pieces of up to this size: with curl's
// default of 16 KiB a 1 GiB download takes some 65,000 receive calls and as
// many polls.
constexpr long kDownloadBuffer = 256 * 1024;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool is_token_char(unsigned char c) {
  if (c >= 'a' && c <= 'z') return true;
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= '0' && c <= '9') return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != 0;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_token_char(static_cast<unsigned char>(c)); });
}

// Why the request cannot go on the wire as it stands; none when it can.
std::optional<std::string> request_problem(std::string_view method, std::string_view url, const HeaderList& headers) {
  if (!is_token(method)) return "invalid HTTP method";
  for (const auto& [name, value] : headers) {
    if (!is_token(name)) return "invalid header name \"" + utf8_lossy(name) + "\"";
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
      return "header value of \"" + name + "\" contains CR, LF or NUL";
  }
  CURLU* u = curl_url();
  std::string url_text(url);
  CURLUcode rc = curl_url_set(u, CURLUPART_URL, url_text.c_str(), 0);
  std::optional<std::string> problem;
  if (rc != CURLUE_OK) {
    problem = std::string("invalid URL: ") + curl_url_strerror(rc);
  } else {
    char* scheme = nullptr;
    if (curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr) {
      if (!ascii_iequals(scheme, "http") && !ascii_iequals(scheme, "https"))
        problem = std::string("unsupported URL scheme \"") + scheme + "\"";
      curl_free(scheme);
    }
  }
  curl_url_cleanup(u);
  return problem;
}

bool has_header(const HeaderList& headers, std::string_view name) {
  return std::any_of(headers.begin(), headers.end(), [&](const Header& h) { return ascii_iequals(h.first, name); });
}

long to_curl_ms(milliseconds d) { return static_cast<long>(std::clamp<milliseconds::rep>(d.count(), 1, 0x7fffffff)); }

std::string ms_text(milliseconds d) { return std::to_string(d.count()) + " ms"; }

}  // namespace

AgentSettings AgentSettings::capped_at(milliseconds cap) const {
  AgentSettings s = *this;
  for (auto* limit : {&s.connect_timeout, &s.send_stall_timeout, &s.reply_head_timeout, &s.body_stall_timeout})
    *limit = std::min(*limit, cap);
  return s;
}

// DNS cache and TLS sessions shared by all channels of one agent.
struct HttpAgent::Share {
  CURLSH* handle = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  Share() {
    handle = curl_share_init();
    curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &Share::lock);
    curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &Share::unlock);
    curl_share_setopt(handle, CURLSHOPT_USERDATA, this);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }
  ~Share() { curl_share_cleanup(handle); }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
    static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* user) {
    static_cast<Share*>(user)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

// One multi handle (which owns the connection cache and is the wake-up point
// of a waiting transfer) and one easy handle. Used by one transfer at a
// time; idle channels wait in the agent's pool.
struct HttpAgent::Channel {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  std::uint64_t generation = 0;

  Channel() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~Channel() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

struct HttpTransfer::State {
  // Where a request stands. Each phase has its own time-out, from the
  // agent's settings: connecting (curl's connect time-out, name lookup
  // included), sending (no byte of the body taken), waiting for the head
  // (since the whole request went out) and reading (no byte of the body
  // arriving). Phases only change in enter().
  enum class Phase { Connecting, Sending, WaitingForHead, Reading };

  std::shared_ptr<HttpAgent> agent;
  std::unique_ptr<HttpAgent::Channel> channel;
  AgentSettings limits;
  curl_slist* header_list = nullptr;
  bool added = false;
  std::optional<ProgressReader> reader;
  std::optional<ProgressReadError> read_error;

  Phase phase = Phase::Connecting;
  // When the current phase began; for Sending, when the server last took a
  // byte of the body.
  Clock::time_point phase_since{};
  std::uint64_t sent = 0;  // body bytes the server has taken, while Sending
  // One of our own phase time-outs ended the request.
  bool stalled = false;
  bool closed_by_agent = false;
  std::uint16_t status = 0;
  HeaderList headers;
  std::optional<std::uint64_t> content_length;

  std::vector<std::uint8_t> buffer;
  std::size_t buffer_pos = 0;
  bool paused = false;
  // While drain() runs: where curl's pieces go instead of the buffer, what
  // it refused, and how many bytes it took.
  const HttpTransfer::BodySink* sink = nullptr;
  std::optional<StorageError> sink_error;
  std::uint64_t sunk = 0;

  bool done = false;
  CURLcode result = CURLE_OK;
  std::string multi_error;
  char errbuf[CURL_ERROR_SIZE] = {};

  ~State() {
    if (added) curl_multi_remove_handle(channel->multi, channel->easy);  // mid-body: curl closes the connection
    if (header_list) curl_slist_free_all(header_list);
    if (channel) agent->release(std::move(channel));
  }

  // The one place a request changes phase; its clock starts `at`.
  void enter(Phase next, Clock::time_point at = Clock::now()) {
    phase = next;
    phase_since = at;
    sent = 0;
  }

  milliseconds timeout(Phase of) const {
    switch (of) {
      case Phase::Connecting:
        return limits.connect_timeout;
      case Phase::Sending:
        return limits.send_stall_timeout;
      case Phase::WaitingForHead:
        return limits.reply_head_timeout;
      case Phase::Reading:
        return limits.body_stall_timeout;
    }
    return limits.connect_timeout;
  }

  std::size_t buffered() const { return buffer.size() - buffer_pos; }
  bool agent_closed() const { return channel->generation != agent->generation(); }

  std::string description() const {
    if (!multi_error.empty()) return multi_error;
    if (errbuf[0] != '\0') return errbuf;
    return curl_easy_strerror(result);
  }

  std::uint64_t bytes_sent() const {
    curl_off_t n = 0;
    curl_easy_getinfo(channel->easy, CURLINFO_SIZE_UPLOAD_T, &n);
    return n > 0 ? static_cast<std::uint64_t>(n) : 0;
  }

  HttpFailure failure(std::string description_text) const {
    HttpFailure f;
    f.description = std::move(description_text);
    if (read_error) {
      f.cancelled = read_error->cancelled;
      f.text = read_error->text;
    } else if (closed_by_agent) {
      f.text = "connection closed";
    } else {
      f.text = f.description;
    }
    TransportFault& t = f.fault;
    t.curl_code = result;
    long os_errno = 0;
    curl_easy_getinfo(channel->easy, CURLINFO_OS_ERRNO, &os_errno);
    t.os_errno = static_cast<int>(os_errno);
    curl_easy_getinfo(channel->easy, CURLINFO_HTTP_CONNECTCODE, &t.proxy_status);
    curl_off_t lookup_us = 0;
    curl_easy_getinfo(channel->easy, CURLINFO_NAMELOOKUP_TIME_T, &lookup_us);
    // curl's own words, which the classification of part failures reads.
    t.detail = result != CURLE_OK ? description() : f.description;
    t.name_resolved = lookup_us > 0 || !t.detail.starts_with("Resolving");
    t.connected = phase != Phase::Connecting;
    t.stalled = stalled;
    t.closed = closed_by_agent;
    return f;
  }

  // One turn of the transfer: let curl work, then note whether it ended.
  void perform() {
    int running = 0;
    CURLMcode mc = curl_multi_perform(channel->multi, &running);
    if (mc != CURLM_OK) {
      multi_error = curl_multi_strerror(mc);
      done = true;
      result = CURLE_FAILED_INIT;
      return;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(channel->multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == channel->easy) {
        done = true;
        result = msg->data.result;
      }
    }
  }

  // Waits for socket activity, a wake-up, or a quarter of the tightest
  // limit, so a time-out is noticed close to when it falls due.
  void wait() {
    milliseconds slice = std::min({kMaxPollSlice, timeout(Phase::Sending) / 4, timeout(Phase::WaitingForHead) / 4,
                                   timeout(Phase::Reading) / 4});
    curl_multi_poll(channel->multi, nullptr, 0, static_cast<int>(std::max<milliseconds::rep>(slice.count(), 1)),
                    nullptr);
  }

  // Sets the channel's easy handle up for the request and adds it to the
  // channel's multi handle; the failure when it cannot start.
  std::optional<HttpFailure> set_up(std::string_view method, std::string_view url, const HeaderList& headers,
                                    CURLSH* share);
  // Drives the request through its phases until the reply head has arrived
  // (none) or the request ended without one.
  std::optional<HttpFailure> await_head();

  // curl callbacks, all on the thread that drives the transfer.
  static size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<State*>(user);
    std::size_t len = size * count;
    if (s.sink) {
      auto taken = (*s.sink)(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(data), len));
      if (!taken) {
        s.sink_error = std::move(taken).error();
        return 0;  // curl ends the transfer with a write error
      }
      s.sunk += len;
      return len;
    }
    if (s.buffered() >= kMaxBufferedBody) {
      s.paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (s.buffer_pos > 0) {
      s.buffer.erase(s.buffer.begin(), s.buffer.begin() + static_cast<std::ptrdiff_t>(s.buffer_pos));
      s.buffer_pos = 0;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);  // one block copy, not a byte loop
    s.buffer.insert(s.buffer.end(), bytes, bytes + len);
    return len;
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<State*>(user);
    std::size_t len = size * count;
    if (s.phase == Phase::Reading) return len;  // trailers
    std::string_view line(data, len);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
      // A new head (after a 1xx): only the final one counts.
      s.headers.clear();
      s.status = 0;
      auto sp = line.find(' ');
      std::string_view code = sp == std::string_view::npos ? std::string_view() : line.substr(sp + 1, 3);
      if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        s.status = static_cast<std::uint16_t>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
    } else if (line.empty()) {
      if (s.status >= 200) {
        s.enter(Phase::Reading);
        curl_off_t cl = -1;
        if (curl_easy_getinfo(s.channel->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl) == CURLE_OK && cl >= 0)
          s.content_length = static_cast<std::uint64_t>(cl);
      }
    } else if ((line.front() == ' ' || line.front() == '\t') && !s.headers.empty()) {
      s.headers.back().second += " " + std::string(trim_whitespace(utf8_lossy(line)));
    } else {
      auto colon = line.find(':');
      if (colon != std::string_view::npos) {
        s.headers.emplace_back(ascii_lower(line.substr(0, colon)),
                               std::string(trim_whitespace(utf8_lossy(line.substr(colon + 1)))));
      }
    }
    return len;
  }

  static size_t on_read(char* data, size_t size, size_t count, void* user) {
    auto& s = *static_cast<State*>(user);
    if (!s.reader) return 0;
    auto n = s.reader->read(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(data), size * count));
    if (!n) {
      s.read_error = n.error();
      return CURL_READFUNC_ABORT;
    }
    return *n;
  }

  static int on_seek(void* user, curl_off_t offset, int origin) {
    auto& s = *static_cast<State*>(user);
    if (origin != SEEK_SET || offset < 0 || !s.reader) return CURL_SEEKFUNC_CANTSEEK;
    return s.reader->rewind(static_cast<std::uint64_t>(offset)) ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
  }

  static int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& s = *static_cast<State*>(user);
    if (s.agent_closed()) {
      s.closed_by_agent = true;
      return 1;
    }
    // The cancel flag counts while the body is still being sent, also when
    // the server has stopped taking it and the reader is not called.
    if (s.reader && !s.reader->finished() && s.reader->cancel_requested()) {
      s.read_error = ProgressReadError{true, "cancelled"};
      return 1;
    }
    return 0;
  }

  // A connection is ready and the request is about to go out: from here on
  // our own phase limits run (before, curl's connect time-out does).
  static int on_prereq(void* user, char*, char*, int, int) {
    static_cast<State*>(user)->enter(Phase::Sending);
    return CURL_PREREQFUNC_OK;
  }
};

HttpAgent::HttpAgent(const AgentSettings& settings) : settings_(settings) {
  global_init();
  share_ = std::make_unique<Share>();
}

HttpAgent::~HttpAgent() {
  idle_.clear();  // channels go before the share they use
}

std::shared_ptr<HttpAgent> HttpAgent::create(const AgentSettings& settings) {
  return std::shared_ptr<HttpAgent>(new HttpAgent(settings));
}

std::unique_ptr<HttpAgent::Channel> HttpAgent::acquire() {
  std::unique_ptr<Channel> channel;
  std::vector<std::unique_ptr<Channel>> stale;
  {
    // The generation is read together with the pop and the registration,
    // so a close in between cannot hand an old connection the new one, nor
    // miss waking this transfer.
    std::lock_guard<std::mutex> guard(pool_lock_);
    while (!idle_.empty() && !channel) {
      auto candidate = std::move(idle_.back());
      idle_.pop_back();
      if (candidate->generation == generation()) {
        channel = std::move(candidate);
      } else {
        stale.push_back(std::move(candidate));
      }
    }
    if (!channel) {
      channel = std::make_unique<Channel>();
      channel->generation = generation();
    }
    active_.insert(channel.get());
  }
  return channel;
}

void HttpAgent::release(std::unique_ptr<Channel> channel) {
  std::lock_guard<std::mutex> guard(pool_lock_);
  active_.erase(channel.get());
  if (channel->generation != generation() || idle_.size() >= kMaxIdleChannels) return;
  idle_.push_back(std::move(channel));
}

void HttpAgent::close_connections() {
  std::vector<std::unique_ptr<Channel>> closing;
  std::lock_guard<std::mutex> guard(pool_lock_);
  generation_.fetch_add(1, std::memory_order_acq_rel);
  closing.swap(idle_);
  for (Channel* c : active_) curl_multi_wakeup(c->multi);
}

Result<std::unique_ptr<HttpTransfer>, HttpFailure> HttpAgent::start(std::string_view method, std::string_view url,
                                                                    const HeaderList& headers,
                                                                    std::optional<ProgressReader> body,
                                                                    const AgentSettings* timeouts) {
  if (auto problem = request_problem(method, url, headers)) {
    HttpFailure f;
    f.sent = false;
    f.description = *problem;
    f.text = *problem;
    f.fault.detail = *problem;
    return fail(std::move(f));
  }

  auto st = std::make_unique<HttpTransfer::State>();
  st->agent = shared_from_this();
  st->channel = acquire();
  st->limits = timeouts ? *timeouts : settings_;
  st->reader = std::move(body);
  if (auto failure = st->set_up(method, url, headers, share_->handle)) return fail(std::move(*failure));
  if (auto failure = st->await_head()) return fail(std::move(*failure));
  return std::unique_ptr<HttpTransfer>(new HttpTransfer(std::move(st)));
}

std::optional<HttpFailure> HttpTransfer::State::set_up(std::string_view method, std::string_view url,
                                                       const HeaderList& headers, CURLSH* share) {
  CURL* easy = channel->easy;
  curl_easy_reset(easy);

  const std::string url_text(url);
  const std::string method_text(method);
  curl_easy_setopt(easy, CURLOPT_URL, url_text.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keys may hold "." and ".." segments: the path goes out exactly as signed.
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  // Through a proxy, its CONNECT reply must not be taken for the service's.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, to_curl_ms(timeout(Phase::Connecting)));
  curl_easy_setopt(easy, CURLOPT_SHARE, share);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &State::on_write);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &State::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &State::on_progress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &State::on_prereq);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

  const std::uint64_t body_length = reader ? reader->expected_total() : 0;
  if (reader) {
    curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(body_length));
    if (body_length >= kLargeBody) curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, kLargeUploadBuffer);
    curl_easy_setopt(easy, CURLOPT_READFUNCTION, &State::on_read);
    curl_easy_setopt(easy, CURLOPT_READDATA, this);
    curl_easy_setopt(easy, CURLOPT_SEEKFUNCTION, &State::on_seek);
    curl_easy_setopt(easy, CURLOPT_SEEKDATA, this);
    if (method != "PUT") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_text.c_str());
  } else if (method == "GET") {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, kDownloadBuffer);
  } else if (method == "HEAD") {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method_text.c_str());
  }

  for (const auto& [name, value] : headers) {
    if (ascii_iequals(name, "content-length") || ascii_iequals(name, "transfer-encoding")) continue;
    // "Name;" is curl's spelling of a header sent with an empty value.
    std::string line = value.empty() ? name + ";" : name + ": " + value;
    header_list = curl_slist_append(header_list, line.c_str());
  }
  // Nothing curl would add on its own: no 100-continue wait, no Accept.
  header_list = curl_slist_append(header_list, "Expect:");
  if (!has_header(headers, "accept")) header_list = curl_slist_append(header_list, "Accept:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, header_list);

  if (curl_multi_add_handle(channel->multi, easy) != CURLM_OK) {
    HttpFailure f;
    f.description = f.text = f.fault.detail = "could not start the transfer";
    return f;
  }
  added = true;
  return std::nullopt;
}

std::optional<HttpFailure> HttpTransfer::State::await_head() {
  const std::uint64_t body_length = reader ? reader->expected_total() : 0;
  for (;;) {
    perform();
    if (phase == Phase::Reading || done) break;
    if (agent_closed()) closed_by_agent = true;
    if (closed_by_agent) return failure("connection closed");
    if (phase == Phase::Connecting) {
      wait();  // curl's own connect time-out runs here
      continue;
    }
    const auto now = Clock::now();
    if (phase == Phase::Sending) {
      const std::uint64_t sent_now = bytes_sent();
      if (sent_now != sent) {
        sent = sent_now;
        phase_since = now;
      }
      if (sent >= body_length) {
        enter(Phase::WaitingForHead, now);
      } else if (now - phase_since >= timeout(Phase::Sending)) {
        stalled = true;
        return failure("timed out after " + ms_text(timeout(Phase::Sending)) +
                       " without the server taking any of the request body (" + std::to_string(sent) + " of " +
                       std::to_string(body_length) + " bytes sent)");
      }
    }
    if (phase == Phase::WaitingForHead && now - phase_since >= timeout(Phase::WaitingForHead)) {
      stalled = true;
      return failure("timed out after " + ms_text(timeout(Phase::WaitingForHead)) + " waiting for the reply headers");
    }
    wait();
  }
  if (phase == Phase::Reading) return std::nullopt;
  if (result == CURLE_OK) return failure("the connection ended without a reply");
  if (result == CURLE_OPERATION_TIMEDOUT && phase == Phase::Connecting) {
    return failure("timed out after " + ms_text(timeout(Phase::Connecting)) + " connecting to the server (" +
                   description() + ")");
  }
  return failure(description());
}

HttpTransfer::HttpTransfer(std::unique_ptr<State> state) : state_(std::move(state)) {}
HttpTransfer::~HttpTransfer() = default;

std::uint16_t HttpTransfer::status() const { return state_->status; }
const HeaderList& HttpTransfer::headers() const { return state_->headers; }
std::optional<std::uint64_t> HttpTransfer::content_length() const { return state_->content_length; }

StorageResult<std::size_t> HttpTransfer::read(std::span<std::uint8_t> out, const std::atomic<bool>* cancel) {
  State& s = *state_;
  const auto waiting_since = Clock::now();
  for (;;) {
    if (s.buffered() > 0) {
      std::size_t n = std::min(out.size(), s.buffered());
      std::copy_n(s.buffer.data() + s.buffer_pos, n, out.data());
      s.buffer_pos += n;
      if (s.buffer_pos == s.buffer.size()) {
        s.buffer.clear();
        s.buffer_pos = 0;
      }
      return n;
    }
    if (s.done) {
      if (s.result == CURLE_OK) return std::size_t{0};
      return fail(StorageError::network(s.closed_by_agent ? std::string("connection closed") : s.description()));
    }
    if (cancel != nullptr && cancel->load()) return fail(StorageError::cancelled());
    if (s.agent_closed()) return fail(StorageError::network("connection closed"));
    if (s.paused) {
      s.paused = false;
      curl_easy_pause(s.channel->easy, CURLPAUSE_CONT);  // may deliver held data at once
      continue;
    }
    s.perform();
    if (s.buffered() == 0 && !s.done) {
      const auto limit = s.timeout(State::Phase::Reading);
      if (Clock::now() - waiting_since >= limit) {
        return fail(StorageError::network("timed out after " + ms_text(limit) + " waiting for reply data"));
      }
      s.wait();
    }
  }
}

StorageResult<void> HttpTransfer::drain(const BodySink& sink, const std::atomic<bool>* cancel) {
  State& s = *state_;
  if (cancel != nullptr && cancel->load()) return fail(StorageError::cancelled());
  // What arrived together with the head.
  if (s.buffered() > 0) {
    auto taken = sink(std::span<const std::uint8_t>(s.buffer.data() + s.buffer_pos, s.buffered()));
    if (!taken) return taken;
  }
  s.buffer = {};
  s.buffer_pos = 0;
  s.sink = &sink;
  struct Unhook {
    State& s;
    ~Unhook() { s.sink = nullptr; }
  } unhook{s};

  auto last_data = Clock::now();
  for (;;) {
    if (s.sink_error) return fail(std::move(*s.sink_error));
    if (s.done) {
      if (s.result == CURLE_OK) return {};
      return fail(StorageError::network(s.closed_by_agent ? std::string("connection closed") : s.description()));
    }
    if (cancel != nullptr && cancel->load()) return fail(StorageError::cancelled());
    if (s.agent_closed()) return fail(StorageError::network("connection closed"));
    const std::uint64_t before = s.sunk;
    if (s.paused) {
      s.paused = false;
      curl_easy_pause(s.channel->easy, CURLPAUSE_CONT);  // may hand over held data at once
    } else {
      s.perform();
    }
    if (s.sunk != before) {
      last_data = Clock::now();
    } else if (!s.done && !s.sink_error) {
      const auto limit = s.timeout(State::Phase::Reading);
      if (Clock::now() - last_data >= limit) {
        return fail(StorageError::network("timed out after " + ms_text(limit) + " waiting for reply data"));
      }
      s.wait();
    }
  }
}

}  // namespace ostrel
