/*
 * Runs a loopback HTTP/1.1 server on its own threads: one thread per accepted connection reads
 * each request head, reads the body by Content-Length, and acts on the script step picked by the
 * request's arrival index across all connections. An acceptor thread polls the listening socket so
 * it can notice the stop flag. The destructor sets that flag under the lock, shuts down every open
 * connection to wake blocked reads, and wakes every thread parked in hold(). It then joins the
 * acceptor before the connection threads. seen_ records requests in arrival order under the same
 * lock, and requests() returns a copy of it.
 */
#include "tests/support/fault_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "core/common/text.h"
#include "tests/support/storage_fixtures.h"

namespace ostrel::testing {

namespace {

// Loops because send may take only part of the data. MSG_NOSIGNAL turns writing to a closed peer
// into a failed call instead of a SIGPIPE that would end the test program. A zero or negative
// return counts as failure.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Reads up to `want` more bytes into `buffer`; false at end or error.
bool read_more(int fd, std::string& buffer, std::size_t want) {
  char chunk[65536];
  // Never asks for more than `want`, so DropMidBody stops near its 1024-byte mark instead of
  // draining a whole 64 KiB chunk.
  ssize_t n = ::recv(fd, chunk, std::min(sizeof chunk, want), 0);
  if (n <= 0) return false;
  buffer.append(chunk, static_cast<std::size_t>(n));
  return true;
}

// Scans the head in CRLF-separated lines for the first header named content-length in any ASCII
// case, and parses its trimmed value, so "Content-Length:  42 " gives 42. A head without one gives
// 0, and the request is handled as bodyless.
std::uint64_t content_length_of(std::string_view head) {
  std::size_t pos = 0;
  while (pos < head.size()) {
    std::size_t end = head.find("\r\n", pos);
    if (end == std::string_view::npos) end = head.size();
    std::string_view line = head.substr(pos, end - pos);
    auto colon = line.find(':');
    if (colon != std::string_view::npos && ascii_iequals(line.substr(0, colon), "content-length"))
      return std::stoull(std::string(trim_whitespace(line.substr(colon + 1))));
    // Steps over the CRLF; on the last line end is head.size(), so pos passes the size and the
    // loop ends.
    pos = end + 2;
  }
  return 0;
}

}  // namespace

FaultServer::FaultServer(std::vector<Step> script) : script_(std::move(script)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // A small receive buffer, so a body that is no longer read stalls its sender soon.
  int small = 131072;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  port_ = listen_on_loopback(listen_fd_, 16, "fault server: cannot listen");
  // Started last, once listen_fd_ and port_ are set, because accept_loop reads them.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FaultServer::~FaultServer() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    stopping_ = true;
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Wakes every connection thread blocked in hold() so it can reach its cleanup and be joined.
  stopping_cv_.notify_all();
  ::shutdown(listen_fd_, SHUT_RDWR);
  // The acceptor is joined first so threads_ no longer grows while it is iterated below.
  acceptor_.join();
  for (auto& t : threads_) t.join();
  ::close(listen_fd_);
}

// The names here are fixed values that serve() never checks; only the endpoint matters for
// reaching this server.
BucketEntry FaultServer::bucket() const {
  BucketEntry entry;
  entry.bucket_name = "bkt";
  entry.endpoint = endpoint();
  entry.region = "us-east-1";
  entry.access_key_id = "AKIDEXAMPLE";
  return entry;
}

// Returns a copy under the lock, so a test can read it while connection threads still append.
std::vector<FaultServer::Seen> FaultServer::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return seen_;
}

void FaultServer::hold() {
  std::unique_lock<std::mutex> guard(lock_);
  stopping_cv_.wait(guard, [this] { return stopping_; });
}

// Polls with a 50 ms timeout instead of blocking in accept, so the stop flag is seen within about
// that long. A poll error ends the loop.
void FaultServer::accept_loop() {
  for (;;) {
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, 50) < 0) return;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_) return;
    }
    if (!(p.revents & POLLIN)) continue;
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    // A failed accept is skipped and the loop polls again rather than ending the server.
    if (fd < 0) continue;
    std::lock_guard<std::mutex> guard(lock_);
    // The fd is listed before its thread starts, so the destructor's shutdown sweep can reach a
    // connection as soon as it exists.
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

// Serves the requests of one keep-alive connection in turn; bytes past one request stay in buffer
// for the next.
void FaultServer::serve(int fd) {
  std::string buffer;
  for (;;) {
    std::size_t head_end;
    // End of stream before the blank line that ends the head ends the connection.
    while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos)
      if (!read_more(fd, buffer, 65536)) goto done;
    {
      const std::string head = buffer.substr(0, head_end);
      buffer.erase(0, head_end + 4);
      const std::uint64_t length = content_length_of(head);
      std::size_t line_end = head.find("\r\n");
      std::string request_line = head.substr(0, line_end);
      std::size_t sp1 = request_line.find(' ');
      // The target is the text between the first and last space, so "PUT /bkt/a.txt HTTP/1.1"
      // gives "/bkt/a.txt".
      std::size_t sp2 = request_line.rfind(' ');
      Seen seen{request_line.substr(sp1 + 1, sp2 - sp1 - 1), length, {}, std::chrono::steady_clock::now()};

      std::size_t index;
      Step step;
      {
        std::lock_guard<std::mutex> guard(lock_);
        // The index counts requests over all connections. With script {DropMidBody}, a retry on a
        // new connection is request 1 and gets Ok.
        index = seen_.size();
        step = index < script_.size() ? script_[index] : Step::Ok;
        // Recorded before the body is read, so requests() lists a request even when its step
        // stalls or drops it.
        seen_.push_back(seen);
      }
      // Grown once: a slow (sanitised) build must not stop reading while it copies.
      buffer.reserve(length + 65536);
      // The body starts at the front of buffer once the head is erased, so this reads until buffer
      // holds `upto` body bytes.
      auto read_body = [&](std::uint64_t upto) {
        while (buffer.size() < upto)
          if (!read_more(fd, buffer, upto - buffer.size())) return false;
        return true;
      };
      switch (step) {
        case Step::StallBody:
          // Stops reading with the body still unread; with the small receive buffer, the client's
          // send soon blocks.
          hold();
          goto done;
        case Step::DropMidBody: {
          // Reads at most 1024 body bytes, or fewer for a shorter body. The result is ignored
          // because the connection is dropped either way, and the zero-timeout linger makes the
          // close at done send a reset.
          read_body(std::min<std::uint64_t>(length, 1024));
          linger reset{1, 0};  // close with RST
          ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
          goto done;
        }
        default:
          break;
      }
      if (!read_body(length)) goto done;
      std::string body;
      // When buffer holds exactly this body with no pipelined bytes after it, swapping also leaves
      // buffer empty for the next request.
      if (buffer.size() == length) {
        body.swap(buffer);  // no copy before the reply goes out
      } else {
        body = buffer.substr(0, length);
        buffer.erase(0, length);
      }
      switch (step) {
        case Step::CloseWithoutReply:
          goto done;
        case Step::StallHead:
          hold();
          goto done;
        case Step::StallMidHead:
          // Sends half a status line, so the client gets bytes but can never complete a head.
          send_all(fd, "HTTP/1.1 2");
          hold();
          goto done;
        case Step::StallReplyBody:
          // Sends 1000 of the announced 100000 body bytes, so the head parses but the body never
          // completes.
          send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(1000, 'b'));
          hold();
          goto done;
        default: {
          {
            std::lock_guard<std::mutex> guard(lock_);
            // The body is stored only on this path, which is the one that replies normally.
            seen_[index].body = std::move(body);
          }
          std::string reply = "HTTP/1.1 200 OK\r\nETag: \"etag-" + std::to_string(index) +
                              "\"\r\nx-amz-request-id: req-" + std::to_string(index) + "\r\nContent-Length: 0\r\n\r\n";
          if (!send_all(fd, reply)) goto done;
        }
      }
    }
  }
// Each exit removes the fd from open_fds_ and closes it under the lock, so the destructor's sweep
// never shuts down a number that is already closed and possibly reused.
done:
  std::lock_guard<std::mutex> guard(lock_);
  open_fds_.erase(std::remove(open_fds_.begin(), open_fds_.end(), fd), open_fds_.end());
  ::close(fd);
}

}  // namespace ostrel::testing
