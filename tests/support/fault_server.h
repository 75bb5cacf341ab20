#pragma once
// A loopback server for the transport faults an HTTP library will not
// produce on demand: connections dropped in the middle of a body, closed
// without a reply, bodies that stop being read, replies that never come or
// stop halfway through the status line. Each request follows the next step
// of a script; requests past its end are answered 200 with an ETag.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/common/types.h"

namespace ostrel::testing {

class FaultServer {
 public:
  enum class Step {
    Ok,                 // read the body, reply 200 with ETag "etag-N" (N: request index)
    DropMidBody,        // read a little of the body, then reset the connection
    CloseWithoutReply,  // read the whole body, then close
    StallBody,          // stop reading the body
    StallHead,          // read the whole body, then send nothing
    StallMidHead,       // read the whole body, send half a status line
    StallReplyBody,     // read the whole body, send a head announcing 100000 bytes and 1000 of them
  };

  struct Seen {
    std::string target;
    std::uint64_t content_length = 0;
    std::string body;  // kept for Ok steps
    std::chrono::steady_clock::time_point at;
  };

  explicit FaultServer(std::vector<Step> script);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  std::string endpoint() const { return "http://localhost:" + std::to_string(port_); }
  BucketEntry bucket() const;
  std::vector<Seen> requests() const;

 private:
  void accept_loop();
  void serve(int fd);
  // Blocks until the server shuts down.
  void hold();

  int listen_fd_ = -1;
  int port_ = 0;
  std::vector<Step> script_;
  mutable std::mutex lock_;
  std::condition_variable stopping_cv_;
  bool stopping_ = false;
  std::vector<Seen> seen_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace ostrel::testing
