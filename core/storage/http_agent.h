#pragma once
// The HTTP/1.1 agent on libcurl through which every storage request goes.
// One agent pools connections for every thread that uses it: a transfer
// borrows an idle channel (a curl multi handle with its connection cache and
// one easy handle), so a connection made by one thread is reused by the next
// request of any thread. DNS results and TLS sessions are shared between
// channels through a curl share handle.
//
// The wire carries exactly what the request holds: its own Host header, a
// fixed Content-Length for every body (never chunked), no "Expect:
// 100-continue", no redirects followed. Error statuses come back as replies.
//
// Every phase of a request has a time-out: connecting (name lookup
// included), sending the body (no byte taken by the server for the limit),
// waiting for the reply head once the request is out, and reading the reply
// body (no byte arriving for the limit).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/storage/progress_reader.h"
#include "core/storage/storage_error.h"
#include "core/storage/storage_request.h"

namespace ostrel {

struct AgentSettings {
  // Name lookup and connection, together.
  std::chrono::milliseconds connect_timeout{30000};
  // While the request body goes out: the longest time the server may take
  // no byte of it.
  std::chrono::milliseconds send_stall_timeout{60000};
  // From the moment the whole request (body included) has been sent until
  // the reply's status line and headers have arrived.
  std::chrono::milliseconds reply_head_timeout{60000};
  // While the reply body is read: the longest wait for its next byte, so a
  // server that stops sending mid-body cannot hold a caller forever.
  std::chrono::milliseconds body_stall_timeout{60000};

  // Each limit lowered to at most `cap`.
  AgentSettings capped_at(std::chrono::milliseconds cap) const;
};

// What libcurl reported about a request that got no reply, kept free of
// curl types so that callers can classify it and tests can build it.
struct TransportFault {
  int curl_code = 0;            // CURLcode
  int os_errno = 0;             // CURLINFO_OS_ERRNO, 0 when none
  bool name_resolved = false;   // the host name lookup had finished
  bool connected = false;       // a connection was ready to carry the request
  bool stalled = false;         // our own time-out of a later phase ended it
  bool closed = false;          // the agent closed its connections
  long proxy_status = 0;        // CURLINFO_HTTP_CONNECTCODE
  std::string detail;           // curl's error text
};

// Why a transfer did not deliver a reply head.
struct HttpFailure {
  // False when the request was refused before anything was sent (bad URL,
  // method or header).
  bool sent = true;
  // The HTTP client's own description, for the request log.
  std::string description;
  // The text to report: the body reader's error text when reading the body
  // failed, else the description.
  std::string text;
  // The body reader stopped because the cancel flag was set.
  bool cancelled = false;
  TransportFault fault;
};

class HttpAgent;

// A reply whose head has arrived and whose body is read on demand. Dropping
// it before the end of the body closes its connection.
class HttpTransfer {
 public:
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  std::uint16_t status() const;
  // Lower-case names; values as UTF-8 (invalid sequences replaced); one pair
  // per occurrence.
  const HeaderList& headers() const;
  // As announced by the reply.
  std::optional<std::uint64_t> content_length() const;

  // Up to out.size() bytes of the body; 0 at its end. A body that ends before
  // its announced length is a Network error, and so is a wait for the next
  // byte longer than the body stall time-out. While waiting for data, a set
  // cancel flag ends the wait with Cancelled.
  StorageResult<std::size_t> read(std::span<std::uint8_t> out, const std::atomic<bool>* cancel = nullptr);

  // Hands the rest of the body to `sink` piece by piece, straight from
  // curl's receive buffer (no copy in between), until its end. An error of
  // the sink ends the transfer and is returned as it is; a short body, a
  // stall and a set cancel flag end it as they end read().
  using BodySink = std::function<StorageResult<void>(std::span<const std::uint8_t>)>;
  StorageResult<void> drain(const BodySink& sink, const std::atomic<bool>* cancel = nullptr);

  struct State;

 private:
  friend class HttpAgent;
  explicit HttpTransfer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

class HttpAgent : public std::enable_shared_from_this<HttpAgent> {
 public:
  static std::shared_ptr<HttpAgent> create(const AgentSettings& settings = {});
  ~HttpAgent();
  HttpAgent(const HttpAgent&) = delete;
  HttpAgent& operator=(const HttpAgent&) = delete;

  const AgentSettings& settings() const { return settings_; }

  // Sends the request and waits for the reply's head. Without a body nothing
  // is sent after the headers and no Content-Length is added; with one (also
  // an empty one) the body is pulled from the reader with Content-Length set
  // to its expected total. Header values carrying CR, LF or NUL are refused.
  // `timeouts` replaces the agent's own limits for this request.
  Result<std::unique_ptr<HttpTransfer>, HttpFailure> start(std::string_view method, std::string_view url,
                                                           const HeaderList& headers,
                                                           std::optional<ProgressReader> body,
                                                           const AgentSettings* timeouts = nullptr);

  // Closes every pooled connection and ends every transfer still running on
  // this agent at once (a waiting transfer is woken); later requests open
  // new connections. Other agents are not touched.
  void close_connections();

  struct Channel;

 private:
  explicit HttpAgent(const AgentSettings& settings);
  std::unique_ptr<Channel> acquire();
  void release(std::unique_ptr<Channel> channel);
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }

  friend class HttpTransfer;
  friend struct HttpTransfer::State;

  AgentSettings settings_;
  struct Share;
  std::unique_ptr<Share> share_;
  std::atomic<std::uint64_t> generation_{0};
  std::mutex pool_lock_;
  std::vector<std::unique_ptr<Channel>> idle_;
  std::unordered_set<Channel*> active_;
};

// Builds a new, independent agent with the same settings.
using AgentFactory = std::function<std::shared_ptr<HttpAgent>()>;

}  // namespace ostrel
